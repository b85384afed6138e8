#include "operators/w_addczy.h"

#include "app/globals.h"
#include "operators/access.h"
#include "app/events.h"
#include "app/look.h"
#include "app/password.h"
#include "app/schema.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QFocusEvent>

namespace kestova {

static rt::WindowRegistrar reg("w_addczy", [] { return new w_addczy; });

namespace {
const char* const kFocusList = "请选择 \r0.高级操作员(无使用积分功能；有添加积分、有会员卡发放功能) \r1.查询(只有查询功能)\r"
                               "8.一般操作员(无使用积分、无添加积分功能；有会员卡发放功能)\r9.主管(系统所有功能)";
const char* const kCorrectionList = "请选择 \r0.高级操作员(有添加积分功能) \r1.查询(只有查询功能)\r"
                                    "8.一般操作员(无添加积分功能)\r9.主管(系统所有功能)，重新输入!";
}  // namespace

w_addczy::w_addczy() : rt::Window("w_addczy", rt::WindowKind::Main)
{
    setWindowTitle(" :::增加操作员::: ");
    setUnitsSize(1440, 1176);
    useBackground(this);

    const QFont editFont = rt::font("Arial", 10);
    const rt::LabelStyle labelStyle{.face = "新宋体", .points = 10, .text = kLabelYellow};
    auto edit = [&](int y, bool masked) {
        auto* e = new QLineEdit(this);
        e->setFont(editFont);
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        place(e, 750, y, 407, 88);
        return e;
    };
    sle_5 = edit(620, true);
    st_5 = rt::label(this, "再次输入密码", 229, 640, 416, 72, labelStyle);
    sle_4 = edit(500, true);
    st_4 = rt::label(this, "请输入密码", 229, 520, 416, 72, labelStyle);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 361, 912, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 763, 908, 297, 92);
    sle_3 = edit(380, false);
    st_3 = rt::label(this, "操作员级别", 229, 404, 416, 72, labelStyle);
    sle_2 = edit(260, false);
    st_2 = rt::label(this, "操作员姓名", 229, 272, 416, 72, labelStyle);
    st_1 = rt::label(this, "操作员编号", 229, 156, 416, 72, labelStyle);
    sle_1 = edit(140, false);
    gb_1 = new QGroupBox(this);
    place(gb_1, 50, 12, 1312, 832);
    gb_1->lower();

    setTabOrder(sle_1, sle_2);
    setTabOrder(sle_2, sle_3);
    setTabOrder(sle_3, sle_4);
    setTabOrder(sle_4, sle_5);
    setTabOrder(sle_5, p_2);
    setTabOrder(p_2, p_1);
    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_3, [this] { sle_3_modified(); });
    sle_3->installEventFilter(this);
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

bool w_addczy::eventFilter(QObject* o, QEvent* e)
{
    // The level list shows when the user moves into the field, not when the focus comes back to it
    // after a message box has closed, so that the prompt cannot repeat without end.
    if (o == sle_3 && e->type() == QEvent::FocusIn) {
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason ||
            r == Qt::ShortcutFocusReason)
            sle_3_getfocus();
    }
    return rt::Window::eventFilter(o, e);
}

void w_addczy::onOpen()
{
    if (!require_admin()) {
        closeWindow();
        return;
    }
    sle_1->setFocus();
}

void w_addczy::sle_1_modified()
{
    if (const QString why = operator_code_error(sle_1->text()); !why.isEmpty()) {
        rt::messagebox("错误!", why, rt::Icon::StopSign);
        focusAndSelectAll(sle_1);
        return;
    }
    QVariantList row;
    if (sqlca().selectInto("select id from oper where id = ?", {sle_1->text()}, row) == 0) {
        rt::messagebox("提示：", "操作员已存在，重新增加");
        focusAndSelectAll(sle_1);
    } else {
        focusAndSelectAll(sle_2);
    }
}

void w_addczy::sle_3_getfocus()
{
    rt::messagebox("提示：", kFocusList);
}

void w_addczy::sle_3_modified()
{
    // Text that is no whole number is refused like an unknown level.
    bool number = false;
    const int lev = sle_3->text().trimmed().toInt(&number);
    if (!number || (lev != 0 && lev != 9 && lev != 1 && lev != 8)) {
        rt::messagebox("提示：", kCorrectionList);
        sle_3->clear();
        sle_3->setFocus(Qt::OtherFocusReason);
    }
}

int w_addczy::p_2_clicked()
{
    auto refuse = [](const char* text) {
        rt::messagebox("错误！", text, rt::Icon::StopSign);
        return -1;
    };
    if (sle_1->text().trimmed().isEmpty())
        return refuse("请填写操作员代码！");
    if (const QString why = operator_code_error(sle_1->text()); !why.isEmpty()) {
        rt::messagebox("错误!", why, rt::Icon::StopSign);
        return -1;
    }
    if (sle_2->text().trimmed().isEmpty())
        return refuse("请填写操作员姓名！");
    // A name longer than its column is refused alike on every engine, before anything is written.
    if (const QString tooLong = overlong_text("oper", {{"name", "操作员姓名", sle_2->text().trimmed()}});
        !tooLong.isEmpty()) {
        rt::messagebox("错误！", tooLong, rt::Icon::StopSign);
        focusAndSelectAll(sle_2);
        return -1;
    }
    if (sle_3->text().trimmed().isEmpty())
        return refuse("请填写操作员级别！");
    if (sle_4->text() != sle_5->text())
        return refuse("两次密码不一致，请重新填写！");
    if (!require_admin())
        return -1;

    const QString code = sle_1->text().trimmed();
    const QString name = sle_2->text().trimmed();
    const QString lev = sle_3->text().trimmed();
    const QString created = QDateTime(rt::today(), QTime(0, 0)).toString("yyyy-MM-dd HH:mm:ss");
    rt::Transaction& t = sqlca();
    QVariantList row;
    if (t.selectInto("select id from oper where id = ?", {sle_1->text()}, row) == 0) {
        rt::messagebox("提示：", "操作员" + code + "已存在，重新增加!");
        sle_1->setFocus();
        return 0;
    }
    // The password is kept as typed, outer blanks included.
    const QString hash = hash_password(sle_4->text());
    const int rc = hash.isEmpty() ? -1
                                  : t.execute("insert into oper ( id , name , passwd , kkdate , lev , flag ) "
                                              "values ( ? , ? , ? , ? , ? , ? )",
                                              {code, name, hash, created, lev, QString("0")});
    if (rc == 0) {
        rt::messagebox("提示：", "已成功添加操作员" + name);
        t.commit();
        closeWindow();
    } else {
        rt::messagebox("提示：", "增加操作员不成功，重新增加", rt::Icon::Question);
        t.commit();
    }
    return 0;
}

}  // namespace kestova
