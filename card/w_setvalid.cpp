#include "card/w_setvalid.h"

#include "app/globals.h"
#include "card/form.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QIcon>

namespace kestova {

static rt::WindowRegistrar regSetvalid("w_setvalid", [] { return new w_setvalid; });

using namespace cardform;

namespace {

QStringList zeroToTwelve()
{
    QStringList l;
    for (int i = 0; i <= 12; ++i)
        l << QString::number(i);
    return l;
}

// Shows a stored value: its item when the list has it, else the text itself on an unchosen list.
void showStored(QComboBox* list, const QString& value)
{
    list->setCurrentIndex(list->findText(value));
    list->setPlaceholderText(list->currentIndex() < 0 ? value : QString());
}

void store(const char* key, const QString& value)
{
    if (rt::SetProfileString(ini_file, "SHOW", key, value) != 1)
        rt::messagebox("错误", "有效期设置未能保存到配置文件，请检查配置文件是否可写！", rt::Icon::StopSign);
}

}  // namespace

// Opened for the modal card sale window, it must take input beside it: a window of that window's own
// (popup), where an independent main window would be blocked until the sale window closes.
w_setvalid::w_setvalid() : rt::Window("w_setvalid", rt::WindowKind::Popup)
{
    setWindowTitle("发卡有效期设置");
    setWindowIcon(QIcon(rt::picture("image\\setup.ico")));
    setUnitsSize(1531, 616);
    useBackground(this);

    st_2 = label(this, "月", 1262, 148, 110, 80, 12, Qt::white, "Tahoma");
    ddlb_2 = dropDown(this, zeroToTwelve(), false, 1029, 140, 210, 92, "Tahoma", 10);
    st_3 = label(this, "请选择有效期：", 119, 144, 526, 76, 12, kLabelYellow, "Tahoma");
    ddlb_1 = dropDown(this, zeroToTwelve(), false, 658, 136, 219, 92, "Tahoma", 10);
    st_1 = label(this, "年", 910, 140, 96, 76, 12, Qt::white, "Tahoma");
    p_2 = pictureButton(this, "image\\lt_button.gif", 590, 368, 297, 92);
    gb_1 = new QGroupBox(this);
    place(gb_1, 27, 0, 1440, 332);
    gb_1->lower();
    for (QComboBox* c : {ddlb_1, ddlb_2})
        c->setMaxVisibleItems(13);
    tabOrder({ddlb_1, ddlb_2, p_2});

    connect(ddlb_1, &QComboBox::activated, this, [this] { ddlb_1_selectionchanged(); });
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_selectionchanged(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    centre();
}

void w_setvalid::onOpen()
{
    const QString years = rt::ProfileString(ini_file, "SHOW", "Valid_Year", "");
    const QString months = rt::ProfileString(ini_file, "SHOW", "Valid_Month", "");
    showStored(ddlb_1, years.isEmpty() ? "0" : years);
    showStored(ddlb_2, months.isEmpty() ? "0" : months);
    ddlb_1->setFocus();
}

void w_setvalid::ddlb_1_selectionchanged()
{
    ddlb_1->setPlaceholderText({});
    store("Valid_Year", ddlb_1->currentText());
}

void w_setvalid::ddlb_2_selectionchanged()
{
    ddlb_2->setPlaceholderText({});
    store("Valid_Month", ddlb_2->currentText());
}

void w_setvalid::p_2_clicked()
{
    g_valid = 1;
    closeWindow();
}

}  // namespace kestova
