/*
 * Disables or re-enables an operator by writing the flag column of oper. Both windows share one
 * class and differ only in the Variant they pass to it, which holds the texts, the geometry and
 * the status to write. The administrator test runs when the window opens and again before the
 * write. Leaving an edited code looks the operator up and only warns; the confirm picture does the
 * update and judges by its row count whether the operator exists.
 */
#include "operators/w_opstatus.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "operators/access.h"
#include "app/events.h"
#include "app/look.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar regRetire("w_retireczy", [] { return new w_retireczy; });
static rt::WindowRegistrar regReuse("w_reuseczy", [] { return new w_reuseczy; });

namespace {
// The values are positional and must keep the order that Variant declares. The status decides the
// effect: w_login admits an operator only when the trimmed flag is "0", so "2" shuts the operator
// out at the next log-in and "0" lets them in again.
const operator_status_window::Variant kRetire{"w_retireczy", " :::停用操作员::: ", "请输入停用操作代码", 667, 425, 232,
                                              283,           540, "2", "停用操作员 "};
const operator_status_window::Variant kReuse{"w_reuseczy", " :::启用操作员::: ", "请输入启用操作代码", 677, 393, 236,
                                             370,          560, "0", "启用操作员 "};
}  // namespace

w_retireczy::w_retireczy() : operator_status_window(kRetire) {}
w_reuseczy::w_reuseczy() : operator_status_window(kReuse) {}

operator_status_window::operator_status_window(const Variant& v)
    : rt::Window(v.className, rt::WindowKind::Response), m_v(v)
{
    setWindowTitle(v.title);
    setUnitsSize(1152, 672);
    useBackground(this);

    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 233, 384, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 599, 384, 297, 92);
    sle_1 = new QLineEdit(this);
    sle_1->setFont(rt::font("Arial", 10));
    place(sle_1, v.editX, v.editY, v.editWidth, 88);
    st_1 = rt::label(this, v.label, 242, 120, v.labelWidth, 100, {.face = "新宋体", .points = 11, .text = kLabelYellow});
    gb_1 = new QGroupBox(this);
    place(gb_1, 37, 4, 1070, v.frameHeight);
    gb_1->lower();

    setTabOrder(sle_1, p_2);
    setTabOrder(p_2, p_1);
    onModified(sle_1, [this] { sle_1_modified(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

// The windows are registered by name and can be opened without passing through the menu, so the
// level is tested here too.
void operator_status_window::onOpen()
{
    if (!require_admin()) {
        closeWindow();
        return;
    }
    sle_1->setFocus();
}

void operator_status_window::sle_1_modified()
{
    // An empty answer means the code is acceptable; a refused one never reaches the database.
    if (const QString why = operator_code_error(sle_1->text()); !why.isEmpty()) {
        rt::messagebox("错误!", why, rt::Icon::StopSign);
        focusAndSelectAll(sle_1);
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList o_oldname;
    const int rc = t.selectInto("select name from oper where id = ?", {sle_1->text()}, o_oldname);
    // A look-up that failed tells its failure, not an absence.
    sql_error();
    t.commit();
    // A negative rc has already been reported by sql_error(), so the field is only selected again.
    // A positive one means that no row was found, which sql_error() does not cover, hence the
    // separate box.
    if (rc < 0) {
        focusAndSelectAll(sle_1);
    } else if (rc != 0) {
        rt::messagebox("提示：", "操作员不存在!");
        focusAndSelectAll(sle_1);
    }
}

void operator_status_window::p_2_clicked()
{
    // Puts the focus back in the code field first, so it is there after each outcome that leaves
    // the window open.
    sle_1->setFocus();
    const QString o_operno = sle_1->text().trimmed();
    // The level test is made where the status is written, not only in the menu.
    if (!require_admin())
        return;
    rt::Transaction& t = sqlca();
    const int rc = t.execute("update oper set flag = ? where id = ?", {QString(m_v.status), o_operno});
    // Taken before the commit or rollback below acts on the same transaction object.
    const long rows = t.sqlNRows;
    // The unit of work ends before the result is shown.
    if (rc == 0 && rows > 0) {
        t.commit();
        rt::messagebox("提示：", QString(m_v.verb) + o_operno + "成功!");
        closeWindow();
        return;
    }
    // A failed statement and an update that matched no row both end here, and rc then tells them
    // apart. The window stays open in both cases.
    t.rollback();
    if (rc == 0) {
        // No operator has that code: nothing was changed.
        rt::messagebox("提示：", "操作员不存在!");
        focusAndSelectAll(sle_1);
        return;
    }
    // The legacy title of this box was a placeholder in Latin letters; the user reads a Chinese one.
    rt::messagebox("提示：", QString(m_v.verb) + o_operno + "失败!");
}

}  // namespace kestova
