/*
 * Builds the two popups that are opened by name and fills them from work tables. Each constructor
 * lays out its controls in layout units and assigns a data object; onOpen then connects the view
 * to sqlca, retrieves and commits. The statistics sheet finishes what tongji_report began: that
 * function leaves its row and the lock on tongji_tmp in an open unit of work, which ends here.
 */
#include "mainwin/report_windows.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "runtime/controls.h"
#include "runtime/layout.h"

namespace kestova {

static rt::WindowRegistrar regBirthday("w_birthdaybook", [] { return new w_birthdaybook; });
static rt::WindowRegistrar regTongji("w_jytongji", [] { return new w_jytongji; });

namespace {
// Red sits in the lowest byte: 73 + 39680 + 14942208 = 14981961. Qt's own 0xRRGGBB order is the
// reverse, so the value goes through rt::color.
const long kWindowBlue = 73 + 155 * 256 + 228 * 65536;  // RGB(73,155,228)

void paintBackground(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, rt::color(kWindowBlue));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
}  // namespace

w_birthdaybook::w_birthdaybook() : rt::Window("w_birthdaybook", rt::WindowKind::Popup)
{
    setWindowTitle("近期生日榜");
    paintBackground(this);
    setUnitsSize(3790, 1608);

    st_1 = rt::label(this, "注：显示倒计时7天以内过生日的客户", 105, 1392, 1143, 76,
                     {.face = "Tahoma", .points = 10, .text = QColor(255, 255, 0)});
    cb_1 = new QPushButton("确  定", this);
    cb_1->setFont(rt::font("Tahoma", 10));
    place(cb_1, 1810, 1368, 375, 108);
    dw_1_control = new rt::DataViewControl(this);
    dw_1 = &dw_1_control->view();
    dw_1_control->setdataobject("d_birthdaybooknew");
    list_focus(*dw_1_control);
    place(dw_1_control, 50, 52, 3680, 1240);
    gb_1 = new QGroupBox(this);
    place(gb_1, 32, 4, 3721, 1316);
    // Created last, the group box would lie above its siblings and take their clicks; lowering it
    // puts the frame beneath them.
    gb_1->lower();
    connect(cb_1, &QPushButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_birthdaybook::onOpen()
{
    // Replaces the fixed 7 of the constructor's caption with the reminder days in force.
    st_1->setText("注：显示倒计时" + g_srtx + "天以内过生日的客户");
    dw_1->settransobject(&sqlca());
    dw_1_control->setredraw(false);
    dw_1->setsort("syts A");
    dw_1->sort();
    dw_1_control->setredraw(true);
    dw_1->retrieve();
    sqlca().commit();
}

w_jytongji::w_jytongji() : rt::Window("w_jytongji", rt::WindowKind::Popup)
{
    setWindowTitle("交易统计");
    setWindowIcon(QIcon(rt::pictureResource("image\\tongji.ico")));
    paintBackground(this);
    setUnitsSize(2825, 2168);

    cb_1 = new QPushButton("关  闭", this);
    cb_1->setFont(rt::font("Tahoma", 10));
    place(cb_1, 1280, 1944, 357, 96);
    dw_1_control = new rt::DataViewControl(this);
    dw_1 = &dw_1_control->view();
    dw_1_control->setdataobject("dw_tongji");
    list_focus(*dw_1_control);
    place(dw_1_control, 50, 60, 2697, 1808);
    gb_1 = new QGroupBox(this);
    gb_1->setFont(rt::font("Tahoma", 12));
    place(gb_1, 23, 0, 2766, 1892);
    gb_1->lower();
    setTabOrder(dw_1_control, cb_1);
    connect(cb_1, &QPushButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_jytongji::onOpen()
{
    if (per_unit_case()) {
        dw_1_control->setdataobject("dw_tongji_1");
        // The constructor set the focus up for the former data object, so a new assignment needs
        // it again.
        list_focus(*dw_1_control);
    }
    dw_1->settransobject(&sqlca());
    // A read that fails ends the unit of work before its box, so that the work table's lock does not hold
    // another counter's report while the box waits for the clerk.
    dw_1->dberror = [](long, const QString&, const QString&) {
        // The row from tongji_report is still uncommitted here, so the rollback removes it
        // together with the lock.
        give_up_work(sqlca());
        return false;
    };
    dw_1->retrieve();
    // Ends the unit of work in which the statistics row was written.
    sqlca().commit();
}

}  // namespace kestova
