/*
 * Lets the logged-in operator replace their own password: the old one is typed first, then the new
 * one twice. Each field's handler either moves the focus to the next step or reports the problem
 * and selects the text for retyping. The confirm picture runs the tests again, hashes the new
 * password and writes it. The read and the write share the sqlca() transaction and find the row by
 * g_oprid, so a log-in must have set that global before the window opens.
 */
#include "operators/w_chgpwd.h"

#include "app/globals.h"
#include "app/events.h"
#include "app/look.h"
#include "app/password.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar reg("w_chgpwd", [] { return new w_chgpwd; });

w_chgpwd::w_chgpwd() : rt::Window("w_chgpwd", rt::WindowKind::Response)
{
    setWindowTitle(" :::修改操作员密码::: ");
    setUnitsSize(1216, 780);
    useBackground(this);

    const QFont editFont = rt::font("Arial", 11);
    const rt::LabelStyle labelStyle{.face = "新宋体", .points = 10, .text = kLabelYellow};
    // All three fields come from this helper, so each one masks what is typed.
    auto edit = [&](int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setFont(editFont);
        e->setEchoMode(QLineEdit::Password);
        place(e, x, y, w, h);
        return e;
    };
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 393, 512, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 741, 512, 297, 92);
    sle_3 = edit(599, 108, 443, 88);
    st_3 = rt::label(this, "请输入原密码", 151, 124, 398, 68, labelStyle);
    st_2 = rt::label(this, "再次输入密码", 151, 392, 398, 80, labelStyle);
    sle_2 = edit(599, 372, 439, 88);
    sle_1 = edit(599, 236, 443, 88);
    st_1 = rt::label(this, "请输入新密码", 151, 256, 398, 68, labelStyle);
    gb_1 = new QGroupBox(this);
    place(gb_1, 32, 4, 1129, 656);
    // The group box is created after the controls it frames and would lie on top of them; lowering
    // it keeps them visible and clickable.
    gb_1->lower();

    // Tab follows the order of typing (old, new, repeat), which differs from the order in which
    // the fields are created.
    setTabOrder(sle_3, sle_1);
    setTabOrder(sle_1, sle_2);
    setTabOrder(sle_2, p_2);
    setTabOrder(p_2, p_1);
    // The window opens in its first field, ahead of the pictures that were made before the fields.
    sle_3->setFocus();
    onModified(sle_3, [this] { sle_3_modified(); });
    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { sle_2_modified(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

bool w_chgpwd::oldPasswordMatches(const QString& typed)
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    const int rc = t.selectInto("select passwd from oper where id = ?", {g_oprid}, row);
    t.commit();
    // A missing row or a failed read leaves rc other than 0 and counts as no match. Only Mismatch
    // is refused, so a legacy plain-text password still passes.
    return rc == 0 && verify_password(typed, row.value(0)) != PasswordCheck::Mismatch;
}

void w_chgpwd::sle_3_modified()
{
    if (!oldPasswordMatches(sle_3->text())) {
        rt::messagebox("错误!", "原密码错误!", rt::Icon::StopSign);
        focusAndSelectAll(sle_3);
        return;
    }
    sle_1->setFocus();
}

// Nothing is tested here: the comparison waits for the second entry and the blank test for
// p_2_clicked().
void w_chgpwd::sle_1_modified()
{
    sle_2->setFocus();
}

void w_chgpwd::sle_2_modified()
{
    if (sle_2->text() != sle_1->text()) {
        rt::messagebox("错误!", "两次密码输入不一致!", rt::Icon::StopSign);
        focusAndSelectAll(sle_2);
        return;
    }
    p_2->setFocus();
}

void w_chgpwd::p_2_clicked()
{
    // OK repeats every test itself: the fields' own checks run only when a field was edited.
    if (!oldPasswordMatches(sle_3->text())) {
        rt::messagebox("错误!", "原密码错误!", rt::Icon::StopSign);
        focusAndSelectAll(sle_3);
        return;
    }
    // Two empty fields count as equal here; the blank test further down is what stops them.
    if (sle_2->text() != sle_1->text()) {
        rt::messagebox("错误!", "两次密码输入不一致!", rt::Icon::StopSign);
        focusAndSelectAll(sle_2);
        return;
    }
    // The password is kept as typed, outer blanks included; one of blanks alone is none.
    const QString newPassword = sle_1->text();
    if (newPassword.trimmed().isEmpty()) {
        rt::messagebox("错误!", "新密码不能为空!", rt::Icon::StopSign);
        sle_1->setFocus();
        return;
    }
    rt::Transaction& t = sqlca();
    const QString hash = hash_password(newPassword);
    // An empty hash sets rc to -1 without sending the statement, so an empty value never replaces
    // the stored password.
    const int rc = hash.isEmpty() ? -1 : t.execute("update oper set passwd = ? where id = ?", {hash, g_oprid});
    // An update that matches no operator also ends without an error, so the row count is tested as
    // well.
    if (rc == 0 && t.sqlNRows > 0) {
        t.commit();
        rt::messagebox("提示：", "修改操作员密码 成功!");
    } else {
        t.rollback();
        rt::messagebox("提示：", "修改操作员密码失败!");
    }
    // Reached after success and failure alike; only the refused checks above return early and keep
    // the window open for another try.
    closeWindow();
}

}  // namespace kestova
