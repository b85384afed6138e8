/*
 * Runs the sales statistics by shopping guide, over all postings or over a period, and shows the
 * result in a list. The two radio buttons choose the scope, and the period choice enables the date
 * fields and the pictures that open their calendars. A picked day is put into its line edit, and
 * the run reads the dates from those fields alone. cb_1_clicked checks them, has
 * journal::fill_guide_statistics write the result, then retrieves dw_1 over the same sqlca
 * connection and commits. The list can then be previewed for printing or exported.
 */
#include "reports/w_tjdgy.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "backup/common.h"
#include "reports/guide_stats.h"
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/functions.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar reg("w_tjdgy", [] { return new w_tjdgy; });

w_tjdgy::w_tjdgy() : rt::Window("w_tjdgy", rt::WindowKind::Main)
{
    setWindowTitle("统计导购员销售情况");
    setWindowIcon(QIcon(rt::picture("image\\tongji.ico")));
    // Only the title, system menu and close hints are named, so the window asks for no minimise or
    // maximise button; its controls are placed at fixed positions.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    backup::paintWindow(this);
    setUnitsSize(3840, 1700);
    const QColor yellow(255, 255, 0);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject("d_tjdgy");
    dw_1->setReadOnly(true);
    place(dw_1, 23, 24, 2880, 1540);
    gb_1 = new QGroupBox("选择查询类型", this);
    gb_1->setFont(rt::font("宋体", 10));
    backup::textColour(gb_1, Qt::white);
    place(gb_1, 2940, 24, 860, 1180);
    rb_2 = new QRadioButton("所有导购信息", this);
    rb_2->setFont(rt::font("宋体", 10));
    backup::textColour(rb_2, yellow);
    place(rb_2, 3020, 120, 700, 80);
    rb_4 = new QRadioButton("按时间段查询", this);
    rb_4->setFont(rt::font("宋体", 10));
    backup::textColour(rb_4, yellow);
    place(rb_4, 3020, 240, 700, 80);
    p_5 = new rt::PictureButton("image\\ew_calendar.gif", this);
    p_5->setToolTip("选择起始日期");
    place(p_5, 3000, 384, 73, 60);
    sle_7 = new QLineEdit("起始日期", this);
    sle_7->setFont(rt::font("宋体", 10));
    sle_7->setEnabled(false);
    place(sle_7, 3100, 368, 620, 92);
    p_6 = new rt::PictureButton("image\\ew_calendar.gif", this);
    p_6->setToolTip("选择终止日期");
    place(p_6, 3000, 524, 73, 60);
    sle_8 = new QLineEdit("终止日期", this);
    sle_8->setFont(rt::font("宋体", 10));
    sle_8->setEnabled(false);
    place(sle_8, 3100, 508, 620, 92);
    cb_1 = new QPushButton("查询统计", this);
    cb_1->setFont(rt::font("宋体", 10));
    place(cb_1, 3100, 680, 500, 110);
    p_1 = new rt::PictureButton("image\\toexcel1.gif", this);
    p_1->setToolTip("导出到电子表格");
    place(p_1, 3100, 880, 411, 120);
    cb_2 = new QPushButton("退  出", this);
    cb_2->setFont(rt::font("宋体", 10));
    place(cb_2, 3100, 1300, 500, 110);
    // The calendars open to the left of their pictures, over the right part of the list.
    mc_3 = journal::new_calendar(this);
    place(mc_3, 1700, 384, 1280, 600);
    mc_4 = journal::new_calendar(this);
    place(mc_4, 1700, 524, 1280, 600);
    setTabOrder(rb_2, rb_4);
    setTabOrder(rb_4, sle_7);
    setTabOrder(sle_7, sle_8);
    setTabOrder(sle_8, cb_1);
    setTabOrder(cb_1, p_1);
    setTabOrder(p_1, cb_2);
    setTabOrder(cb_2, dw_1);
    connect(rb_2, &QRadioButton::clicked, this, &w_tjdgy::rb_2_clicked);
    connect(rb_4, &QRadioButton::clicked, this, &w_tjdgy::rb_4_clicked);
    connect(p_5, &rt::PictureButton::clicked, this, &w_tjdgy::p_5_clicked);
    connect(p_6, &rt::PictureButton::clicked, this, &w_tjdgy::p_6_clicked);
    // Qt sends clicked for a mouse click and activated for Enter or a double click, so both are
    // needed to serve mouse and keyboard. A double click can reach the slot through both signals,
    // so the slot must bear being run more than once for one choice. The same holds for mc_4.
    connect(mc_3, &QCalendarWidget::activated, this, &w_tjdgy::mc_3_dateselected);
    connect(mc_3, &QCalendarWidget::clicked, this, &w_tjdgy::mc_3_dateselected);
    connect(mc_4, &QCalendarWidget::activated, this, &w_tjdgy::mc_4_dateselected);
    connect(mc_4, &QCalendarWidget::clicked, this, &w_tjdgy::mc_4_dateselected);
    connect(p_1, &rt::PictureButton::clicked, this, &w_tjdgy::p_1_clicked);
    p_1->setFocusPicture("image\\toexcel1_1.gif");
    connect(cb_1, &QPushButton::clicked, this, &w_tjdgy::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_tjdgy::cb_2_clicked);
    // b_2 is a button inside the list's own data object, not a widget of this window, so its
    // clicks arrive by object name.
    connect(dw_1, &rt::DataViewControl::buttonclicked, this, [this](int, const QString& object) {
        if (object == "b_2")
            dw_1->printpreview();
    });
    journal::fit_calendar(mc_3);
    journal::fit_calendar(mc_4);
    centre();
}

void w_tjdgy::onOpen()
{
    // setChecked does not send clicked, so rb_2_clicked does not run here. The date fields are
    // disabled already because the constructor made them so.
    rb_2->setChecked(true);
    // The window opens on the first of its tab order, the chosen kind of statistics.
    rb_2->setFocus();
}

void w_tjdgy::rb_2_clicked()
{
    // Only editing is switched off. The texts stay, so dates entered earlier are there again when
    // the period is chosen once more, and cb_1_clicked ignores them meanwhile.
    sle_7->setEnabled(false);
    sle_8->setEnabled(false);
}

void w_tjdgy::rb_4_clicked()
{
    // The fields are enabled before the focus call, since a disabled Qt widget cannot take the
    // focus.
    sle_7->setEnabled(true);
    sle_8->setEnabled(true);
    journal::focus_all(sle_7);
}

void w_tjdgy::p_5_clicked()
{
    // Without the period choice the picture does nothing, so no calendar opens for a field that is
    // disabled.
    if (rb_4->isChecked())
        journal::toggle_calendar(mc_3);
}

void w_tjdgy::p_6_clicked()
{
    if (rb_4->isChecked())
        journal::toggle_calendar(mc_4);
}

void w_tjdgy::mc_3_dateselected()
{
    journal::take_date(mc_3, sle_7);
    // Focus moves on to the picture for the end date, and from there mc_4_dateselected passes it
    // to the run button, which leads the operator through the period in order.
    p_6->setFocus();
}

void w_tjdgy::mc_4_dateselected()
{
    journal::take_date(mc_4, sle_8);
    cb_1->setFocus();
}

void w_tjdgy::p_1_clicked()
{
    if (!holds_right(5, "该柜员没有导出客户信息的权限！", rt::Icon::StopSign)) {
        return;
    }
    QPointer<w_tjdgy> self(this);
    // Set by the call to tell whether a function of that name exists; it says nothing about how
    // the export itself went.
    bool found = false;
    rt::callFunction("f_dw2excel", {QVariant::fromValue<QObject*>(&dw_1->view())}, &found);
    if (!found)
        rt::messagebox("提示！", "导出功能在本系统中尚未提供，暂时不能使用。");
    // Done whether or not the export function was found, so the process is back in current_dir
    // even if the export moved it elsewhere.
    setcurrentdirectorya(current_dir);
}

void w_tjdgy::cb_1_clicked()
{
    // Left empty, it stands for all postings; it is filled only after both dates and their order
    // have passed the checks below.
    std::optional<journal::GuidePeriod> period;
    if (!rb_2->isChecked()) {
        // The dates are checked before anything is written: a refused run leaves the last result.
        const QDate start = journal::parse_date(sle_7->text());
        // The field starts with the caption 起始日期, which is no date, so choosing the period without
        // entering a start is refused here. The end date is handled the same way.
        if (!start.isValid()) {
            rt::messagebox("错误!", "输入日期错误!请输入 yyyy-mm-dd 格式!", rt::Icon::StopSign);
            journal::focus_all(sle_7);
            return;
        }
        const QDate end = journal::parse_date(sle_8->text());
        if (!end.isValid()) {
            rt::messagebox("错误!", "输入日期错误!请输入 yyyy-mm-dd 格式!", rt::Icon::StopSign);
            journal::focus_all(sle_8);
            return;
        }
        // Equal dates give 0 and are accepted as a one-day period; 2024-03-05 to 2024-03-04 gives
        // -1 and is refused.
        if (start.daysTo(end) < 0) {
            rt::messagebox("错误!", "输入日期错误!终止日期应该 >= 起始日期!", rt::Icon::StopSign);
            journal::focus_all(sle_8);
            return;
        }
        period = journal::GuidePeriod{start, end};
    }
    journal::DbFailure failure;
    {
        rt::BusyCursor busy;
        // Any result but 0 is a failure. The return skips the retrieve, so the list keeps showing
        // the rows it had before.
        if (journal::fill_guide_statistics(sqlca(), period, &failure) != 0) {
            failure.show();
            rt::messagebox("错误!", "统计导购员销售情况失败！原有统计结果未作改动。", rt::Icon::StopSign);
            return;
        }
        dw_1->settransobject(&sqlca());
        dw_1->retrieve();
        // The commit follows the retrieve, so the reading transaction is not left open while the
        // operator looks at the list.
        sqlca().commit();
    }
}

void w_tjdgy::cb_2_clicked()
{
    closeWindow();
}

}  // namespace kestova
