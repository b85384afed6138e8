/*
 * Lets the administrator set the business date and start a new business day. On opening, the
 * window turns away an operator whose level is not "9" or a progress flag g_srtx other than "0";
 * otherwise it offers today's date. After a confirmation, the date and the current time go to
 * journal::start_business_day, and the globals g_srtx and vg_open_flag move on only when that
 * returns 0.
 */
#include "reports/w_startwork.h"

#include "app/globals.h"
#include "backup/common.h"
#include "reports/day_cycle.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QTimer>

namespace kestova {

static rt::WindowRegistrar reg("w_startwork", [] { return new w_startwork; });

w_startwork::w_startwork() : rt::Window("w_startwork", rt::WindowKind::Response)
{
    setWindowTitle(" :::工作准备::: ");
    backup::paintWindow(this);
    setUnitsSize(1225, 676);
    gb_1 = new QGroupBox(this);
    place(gb_1, 27, 4, 1152, 560);
    st_1 = rt::label(this, "请设定本次营业日期", 279, 92, 699, 72,
                     {.face = "新宋体", .points = 12, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    sle_1 = new QLineEdit(this);
    sle_1->setFont(rt::font("新宋体", 11));
    place(sle_1, 306, 228, 608, 88);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 251, 404, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 658, 404, 297, 92);
    setTabOrder(sle_1, p_2);
    setTabOrder(p_2, p_1);
    // Qt sends editingFinished on Enter and on loss of focus, even when nothing was typed, so the
    // modified flag limits the check to one run per edit. It is cleared before the check because
    // the message box takes the focus and could otherwise bring the same check up again.
    connect(sle_1, &QLineEdit::editingFinished, this, [this] {
        if (sle_1->isModified()) {
            sle_1->setModified(false);
            sle_1_modified();
        }
    });
    connect(p_2, &rt::PictureButton::clicked, this, &w_startwork::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_startwork::p_1_clicked);
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    centre();
}

void w_startwork::onOpen()
{
    // Emptying the journal is the administrator's work, as its clearing is.
    if (g_lev != "9") {
        rt::messagebox("错误!", "只有系统管理员才能开始营业日！", rt::Icon::StopSign);
        closeWindow();
        return;
    }
    if (g_srtx != "0") {
        rt::messagebox("错误!", "进度标志不正确!", rt::Icon::StopSign);
        closeWindow();
        return;
    }
    sle_1->setText(rt::today().toString("yyyy-MM-dd"));
    // setText leaves the field unmodified, so the date offered here does not set off the edit
    // check.
    p_2->setFocus();
}

void w_startwork::sle_1_modified()
{
    if (!journal::parse_date(sle_1->text()).isValid()) {
        rt::messagebox("错误!", "日期不正确!", rt::Icon::StopSign);
        journal::focus_all(sle_1);
    }
}

void w_startwork::p_2_clicked()
{
    // The text is parsed again because sle_1_modified only warns; a wrong date can still be in the
    // field when the button is pressed.
    const QDate day = journal::parse_date(sle_1->text());
    if (!day.isValid()) {
        rt::messagebox("错误!", "日期不正确!", rt::Icon::StopSign);
        journal::focus_all(sle_1);
        return;
    }
    // Nothing has been changed up to this point, and any answer other than 1 leaves the window
    // open with the date as typed.
    if (rt::messagebox("提示!", "开始新的营业日将把当前流水帐转入历史流水表并清空，是否继续？", rt::Icon::Question,
                       rt::Buttons::YesNo, 2) != 1)
        return;
    p_2->setPicture("image\\lt_button1.gif");
    // The typed day is joined to the clock's time: 2024-03-05 entered at 08:30 gives 2024-03-05
    // 08:30, even if the clock's own date is another day.
    const QDateTime when(day, rt::now().time());
    journal::DbFailure failure;
    int rc;
    {
        // The inner block ends the busy cursor before any of the message boxes below appears.
        rt::BusyCursor busy;
        rc = journal::start_business_day(sqlca(), when, &failure);
    }
    if (rc != 0) {
        failure.toldAsJobRefusal(sqlca(), "开始新的营业日");
        failure.show();
        rt::messagebox("错误!", "修改系统参数失败!", rt::Icon::StopSign);
        closeWithReturn("insert_ok");
        return;
    }
    // The local copy changes only with what was committed.
    g_srtx = "p";
    vg_open_flag = "w_post";
    rt::messagebox("提示!", "营业日期已设定，请开始刷卡营业!");
    closeWithReturn("insert_ok");
}

void w_startwork::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
