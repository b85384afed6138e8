/*
 * Lets the user choose a start and an end date and hands them back through the globals
 * g_start_date and g_end_date. Each picture toggles a calendar, and a day chosen there is written
 * as text into the matching line edit. Those texts are the only place where the choice is held:
 * cb_1_clicked parses them again. Only a period that passes all its checks sets the globals and
 * closes the window with select_date_ok; cancelling leaves both globals as they were.
 */
#include "reports/w_qlsz_by_rq.h"

#include "app/globals.h"
#include "backup/common.h"
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/layout.h"

namespace kestova {

static rt::WindowRegistrar reg("w_qlsz_by_rq", [] { return new w_qlsz_by_rq; });

w_qlsz_by_rq::w_qlsz_by_rq() : rt::Window("w_qlsz_by_rq", rt::WindowKind::Response)
{
    setWindowTitle(" :::选择交易区间:::");
    backup::paintWindow(this);
    setUnitsSize(1701, 1016);
    gb_1 = new QGroupBox(this);
    gb_1->setFont(rt::font("新宋体", 9));
    place(gb_1, 55, 16, 1595, 888);
    st_1 = rt::label(this, "请选择要显示的交易区间", 366, 144, 1079, 92,
                     {.face = "宋体", .points = 14, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    p_5 = new rt::PictureButton("image\\ew_calendar.gif", this);
    p_5->setToolTip("选择起始日期");
    place(p_5, 549, 304, 73, 60);
    sle_7 = new QLineEdit("起始日期", this);
    sle_7->setFont(rt::font("宋体", 10));
    // Disabled only until a day has been picked. From then on the user can also type here, which
    // is why cb_1_clicked parses the text instead of asking the calendar.
    sle_7->setEnabled(false);
    place(sle_7, 686, 288, 494, 92);
    p_6 = new rt::PictureButton("image\\ew_calendar.gif", this);
    p_6->setToolTip("选择终止日期");
    place(p_6, 549, 440, 73, 60);
    sle_8 = new QLineEdit("终止日期", this);
    sle_8->setFont(rt::font("宋体", 10));
    sle_8->setEnabled(false);
    place(sle_8, 686, 424, 489, 92);
    st_2 = rt::label(this, "操作提示：点击日历图标选择起止日期", 133, 596, 1449, 84,
                     {.face = "宋体", .points = 10, .text = Qt::white, .align = Qt::AlignCenter});
    cb_1 = new QPushButton("确定", this);
    place(cb_1, 526, 712, 288, 100);
    cb_2 = new QPushButton("取消", this);
    place(cb_2, 869, 712, 288, 100);
    // The calendars lie over the form when shown, from its top: the whole month in sight and 确定 and 取消
    // below them left free.
    mc_3 = journal::new_calendar(this);
    place(mc_3, 453, 16, 1221, 588);
    mc_4 = journal::new_calendar(this);
    place(mc_4, 439, 16, 1230, 596);
    setTabOrder(p_5, sle_7);
    setTabOrder(sle_7, p_6);
    setTabOrder(p_6, sle_8);
    setTabOrder(sle_8, cb_1);
    setTabOrder(cb_1, cb_2);
    connect(p_5, &rt::PictureButton::clicked, this, &w_qlsz_by_rq::p_5_clicked);
    connect(p_6, &rt::PictureButton::clicked, this, &w_qlsz_by_rq::p_6_clicked);
    connect(mc_3, &QCalendarWidget::activated, this, &w_qlsz_by_rq::mc_3_dateselected);
    // Both signals lead to the same handler, because activated also reports Enter and a double
    // click; one choice may therefore run the handler twice.
    connect(mc_3, &QCalendarWidget::clicked, this, &w_qlsz_by_rq::mc_3_dateselected);
    connect(mc_4, &QCalendarWidget::activated, this, &w_qlsz_by_rq::mc_4_dateselected);
    connect(mc_4, &QCalendarWidget::clicked, this, &w_qlsz_by_rq::mc_4_dateselected);
    connect(cb_1, &QPushButton::clicked, this, &w_qlsz_by_rq::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_qlsz_by_rq::cb_2_clicked);
    journal::fit_calendar(mc_3);
    journal::fit_calendar(mc_4);
    centre();
}

void w_qlsz_by_rq::p_5_clicked()
{
    journal::toggle_calendar(mc_3);
}

void w_qlsz_by_rq::p_6_clicked()
{
    journal::toggle_calendar(mc_4);
}

void w_qlsz_by_rq::mc_3_dateselected()
{
    journal::take_date(mc_3, sle_7);
    sle_7->setEnabled(true);
    p_6->setFocus();
}

void w_qlsz_by_rq::mc_4_dateselected()
{
    journal::take_date(mc_4, sle_8);
    sle_8->setEnabled(true);
    st_2->setText("查询【" + sle_7->text() + " 至 " + sle_8->text() + "】的交易流水");
    cb_1->setFocus();
}

void w_qlsz_by_rq::cb_1_clicked()
{
    const QDate start = journal::parse_date(sle_7->text());
    if (!start.isValid()) {
        st_2->setText("起始日期有误！请重新选择！");
        return;
    }
    const QDate end = journal::parse_date(sle_8->text());
    if (!end.isValid()) {
        st_2->setText("终止日期有误！请重新选择！");
        return;
    }
    // Both dates must be valid by now, since QDate::daysTo gives 0 for an invalid one and would
    // pass this test. A period of a single day also gives 0 and is accepted.
    if (start.daysTo(end) < 0) {
        st_2->setText("终止日期大于起始日期！请重新选择！");
        return;
    }
    // The main window reads and binds the period in this one form.
    g_start_date = journal::date_text(start);
    // Both globals are written only after the last check, so a refused period leaves the earlier
    // pair whole, and before the close, so that they are set when the return text reaches the
    // opener.
    g_end_date = journal::date_text(end);
    closeWithReturn("select_date_ok");
}

void w_qlsz_by_rq::cb_2_clicked()
{
    closeWindow();
}

}  // namespace kestova
