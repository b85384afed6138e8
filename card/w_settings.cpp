#include "card/w_settings.h"

#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/textlimit.h"

namespace kestova {

static rt::WindowRegistrar regSethkq("w_sethkq", [] { return new w_sethkq; });
static rt::WindowRegistrar regSetzkcs("w_setzkcs", [] { return new w_setzkcs; });

using namespace cardform;

namespace {

// The list control keeps its items sorted.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Selects the item whose text is `value`; an editable list shows a value that is no item as typed.
void selectText(QComboBox* c, const QString& value)
{
    const int i = c->findText(value, Qt::MatchExactly);
    c->setCurrentIndex(i);
    if (i < 0 && c->isEditable())
        c->setEditText(value);
}

int writeCard(const char* key, const QString& value)
{
    return rt::SetProfileString(ini_file, "CARD", key, value);
}

rt::PictureButton* picture(rt::Window* w, const char* name, int x, int y)
{
    auto* p = new rt::PictureButton(name, w);
    w->place(p, x, y, 366, 120);
    return p;
}

}  // namespace

// ---- reader settings -------------------------------------------------------------------------------

w_sethkq::w_sethkq() : rt::Window("w_sethkq", rt::WindowKind::Response)
{
    setWindowTitle(" ::: 划卡器设置 :::");
    setWindowIcon(QIcon(rt::picture("image\\setup.ico")));
    setUnitsSize(1403, 932);
    setFixedSize(size());
    useBackground(this);
    gb_1 = new QGroupBox(this);
    place(gb_1, 40, 10, 1310, 640);
    const int lx = 150, fx = 620, fw = 600, fh = 96;
    st_1 = label(this, "划卡器端口", lx, 80, 440, fh, 11, kLabelYellow, "Tahoma");
    st_2 = label(this, "连接速率", lx, 220, 440, fh, 11, kLabelYellow, "Tahoma");
    st_3 = label(this, "读写磁道", lx, 360, 440, fh, 11, kLabelYellow, "Tahoma");
    st_4 = label(this, "划卡器类型", lx, 500, 440, fh, 11, kLabelYellow, "Tahoma");
    QStringList ports;
    for (int n = 1; n <= 9; ++n)
        ports << QString("COM%1").arg(n);
    ddlb_1 = dropDown(this, sorted(ports), true, fx, 76, fw, fh, "Tahoma");
    ddlb_2 = dropDown(this, sorted({"9600", "3600", "2400", "1200"}), false, fx, 216, fw, fh, "Tahoma");
    ddlb_3 = dropDown(this, sorted({"1", "2", "3"}), false, fx, 356, fw, fh, "Tahoma");
    ddlb_4 = dropDown(this, sorted({kFamilyPortString, kFamilyPortNumber}), false, fx, 496, fw, fh, "Tahoma");
    // The window's height counts its title bar: the pictures end clear of the bottom edge.
    p_2 = picture(this, "image\\lt_button.gif", 260, 690);
    p_1 = picture(this, "image\\lt_exit.gif", 780, 690);
    gb_1->lower();
    tabOrder({ddlb_1, ddlb_2, ddlb_3, ddlb_4, p_2, p_1});
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_sethkq::onOpen()
{
    auto key = [](const char* k) { return rt::ProfileString(ini_file, "CARD", k, ""); };
    selectText(ddlb_1, key("SERIAL"));
    selectText(ddlb_2, key("BAUDRATE"));
    selectText(ddlb_3, key("TRACK"));
    selectText(ddlb_4, key("TYPE"));
}

void w_sethkq::p_2_clicked()
{
    // All four are written even when one fails.
    bool ok = writeCard("SERIAL", ddlb_1->currentText()) == 1;
    ok = writeCard("TRACK", ddlb_3->currentText()) == 1 && ok;
    ok = writeCard("BAUDRATE", ddlb_2->currentText()) == 1 && ok;
    ok = writeCard("TYPE", ddlb_4->currentText()) == 1 && ok;
    if (ok)
        rt::messagebox("提示", "更改划卡器设置成功!");
    else
        rt::messagebox("错误", "更改划卡器设置失败!", rt::Icon::StopSign);
    closeWindow();
}

// ---- card-making parameters ------------------------------------------------------------------------

w_setzkcs::w_setzkcs() : rt::Window("w_setzkcs", rt::WindowKind::Main)
{
    setWindowTitle("发卡参数设置");
    setWindowIcon(QIcon(rt::picture("image\\setup.ico")));
    // Wide enough that the warning under the merchant code ends inside the frame at the fonts we have.
    setUnitsSize(1600, 1000);
    useBackground(this);
    const QColor red(255, 0, 0);
    const int fh = 96;
    st_9 = label(this, "开始发卡后，商户编号不要改变", 560, 210, 920, fh, 10, red, "Tahoma");
    p_1 = picture(this, "image\\lt_exit.gif", 875, 760);
    p_2 = picture(this, "image\\lt_button.gif", 325, 760);
    st_7 = label(this, "3位数", 1150, 350, 260, fh, 10, red, "Tahoma");
    st_6 = label(this, "7位数", 1150, 100, 260, fh, 10, red, "Tahoma");
    sle_2 = field(this, 560, 346, 560, fh, 11, "Tahoma");
    rt::limitChars(sle_2, 3);
    st_2 = label(this, "制卡批次号", 110, 350, 420, fh, 11, kLabelYellow, "Tahoma");
    sle_1 = field(this, 560, 96, 560, fh, 11, "Tahoma");
    rt::limitChars(sle_1, 7);
    st_1 = label(this, "商户编号", 110, 100, 420, fh, 11, kLabelYellow, "Tahoma");
    gb_1 = new QGroupBox(this);
    place(gb_1, 40, 10, 1480, 700);
    // The validity row is kept but never shown: OK writes the stored validity back.
    st_4 = label(this, "有效年月", 110, 500, 420, fh, 11, kLabelYellow, "Tahoma");
    QStringList years{"10"};
    for (int y = 12; y <= 30; ++y)
        years << QString::number(y);
    QStringList months;
    for (int m = 1; m <= 12; ++m)
        months << QString("%1").arg(m, 2, 10, QChar('0'));
    ddlb_1 = dropDown(this, years, true, 560, 496, 200, fh, "Tahoma");
    st_3 = label(this, "年", 770, 500, 80, fh, 11, Qt::white, "Tahoma");
    ddlb_2 = dropDown(this, months, true, 860, 496, 200, fh, "Tahoma");
    st_5 = label(this, "月", 1070, 500, 80, fh, 11, Qt::white, "Tahoma");
    st_8 = label(this, "两位年份,如2015年到期则选15", 560, 600, 860, fh, 10, red, "Tahoma");
    for (QWidget* w : std::initializer_list<QWidget*>{st_4, ddlb_1, st_3, ddlb_2, st_5, st_8})
        w->hide();
    gb_1->lower();
    tabOrder({sle_1, sle_2, p_2, p_1});
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_setzkcs::onOpen()
{
    auto key = [](const char* k) { return rt::ProfileString(ini_file, "CARD", k, ""); };
    sle_1->setText(key("SHOP_CODE"));
    sle_2->setText(key("BATCH_NO"));
    const QString valid = key("VAL_DATE");
    ddlb_1->setEditText(valid.left(2));
    ddlb_2->setEditText(valid.mid(2, 2));
    p_1->setFocus();
}

void w_setzkcs::p_2_clicked()
{
    // Characters, as the fields bound them.
    if (rt::charCount(sle_1->text().trimmed()) != 7 || rt::charCount(sle_2->text().trimmed()) != 3) {
        rt::messagebox("错误", "请检查参数设置!", rt::Icon::StopSign);
        return;
    }
    bool ok = writeCard("SHOP_CODE", sle_1->text()) == 1;
    ok = writeCard("BATCH_NO", sle_2->text()) == 1 && ok;
    // A validity that is missing or not year and month of two characters each cannot be edited here:
    // it is left as stored, and the merchant code and batch number are still saved.
    if (ddlb_1->currentText().trimmed().size() == 2 && ddlb_2->currentText().trimmed().size() == 2)
        ok = writeCard("VAL_DATE", ddlb_1->currentText() + ddlb_2->currentText()) == 1 && ok;
    if (ok)
        rt::messagebox("提示", "更改制卡参数设置成功!");
    else
        rt::messagebox("错误", "更改制卡参数设置失败!", rt::Icon::StopSign);
    closeWindow();
}

}  // namespace kestova
