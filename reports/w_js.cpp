/*
 * Drives the end of a business day from one response window: settlement takes the state letter
 * from "p" or "o" to "o", posting takes it from "o" to "f", and a local backup takes "f" to "0",
 * from which the next day can start. Settlement and posting check the cached letter g_srtx, then
 * go through runStep, which runs the database function and reads the stored letter back. The
 * cached letter only gives an early refusal; the functions' own UPDATE tests the stored one again.
 */
#include "reports/w_js.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "backup/backup.h"
#include "backup/common.h"
#include "reports/day_cycle.h"
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/filedialog.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QKeyEvent>

namespace kestova {

// Ties the name to a factory, so the window can be created by name alone, as cb_5_clicked asks for
// "w_ezftp".
static rt::WindowRegistrar reg("w_js", [] { return new w_js; });

w_js::w_js() : rt::Window("w_js", rt::WindowKind::Response)
{
    setWindowTitle(" ::: 积分结算 :::");
    backup::paintWindow(this);
    setUnitsSize(3600, 1800);
    const QFont f = rt::font("宋体", 10);
    gb_1 = new QGroupBox(" 功能选项 ", this);
    gb_1->setFont(f);
    backup::textColour(gb_1, Qt::white);
    place(gb_1, 37, 24, 640, 1380);
    cb_1 = new QPushButton("结    算", this);
    cb_2 = new QPushButton("入    账", this);
    cb_3 = new QPushButton("本地备份", this);
    cb_5 = new QPushButton("网络备份", this);
    // Buttons are 120 high at a pitch of 200: tops at 140, 340, 540 and 740, so the last ends at
    // 860, above the date label at 1000.
    int y = 140;
    for (QPushButton* b : {cb_1, cb_2, cb_3, cb_5}) {
        b->setFont(f);
        place(b, 130, y, 460, 120);
        y += 200;
    }
    st_2 = rt::label(this, "系统日期", 90, 1000, 540, 80,
                     {.face = "宋体", .points = 10, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    st_3 = new QLabel(this);
    st_3->setFont(rt::font("宋体", 12, 700));
    st_3->setAlignment(Qt::AlignCenter);
    backup::textColour(st_3, QColor(255, 255, 0));
    place(st_3, 90, 1100, 540, 90);
    gb_2 = new QGroupBox(" 结算结果 ", this);
    gb_2->setFont(f);
    backup::textColour(gb_2, Qt::white);
    place(gb_2, 714, 24, 2840, 1380);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject("d_js");
    dw_1->setReadOnly(true);
    place(dw_1, 750, 100, 2770, 1270);
    st_1 = rt::label(this, "进度条", 37, 1480, 260, 80, {.face = "宋体", .points = 10, .text = Qt::white});
    hpb_1 = new QProgressBar(this);
    hpb_1->setRange(0, 100);
    hpb_1->setValue(0);
    place(hpb_1, 300, 1480, 2600, 80);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 3200, 1460, 297, 120);
    setTabOrder(cb_1, cb_2);
    setTabOrder(cb_2, cb_3);
    setTabOrder(cb_3, cb_5);
    setTabOrder(cb_5, p_1);
    connect(cb_1, &QPushButton::clicked, this, &w_js::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_js::cb_2_clicked);
    connect(cb_3, &QPushButton::clicked, this, &w_js::cb_3_clicked);
    connect(cb_5, &QPushButton::clicked, this, &w_js::cb_5_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_js::p_1_clicked);
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    connect(dw_1, &rt::DataViewControl::buttonclicked, this, [this](int, const QString& object) {
        if (object == "b_1")
            dw_1->printpreview();
    });
    centre();
}

void w_js::onOpen()
{
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    // Ends the unit of work of the retrieve, so that none stays open while the window waits for
    // the user.
    sqlca().commit();
    // Month and day are not padded: 5 March 2024 shows as "2024 -3 -5".
    const QDate d = g_xtrq.date();
    st_3->setText(QString("%1 -%2 -%3").arg(d.year()).arg(d.month()).arg(d.day()));
}

void w_js::progress(int p)
{
    // No pause between the steps: the unit of work holds its locks meanwhile, and other counters wait.
    hpb_1->setValue(p);
    // The step runs inside the click handler without returning to the event loop, so a queued
    // update would not be drawn until it had ended.
    hpb_1->repaint();
}

// Reads the state back after a failure too, since another counter may have moved it. If that read
// fails, g_srtx becomes empty and both settlement and posting refuse. The exact code is reduced to
// -1; the details travel in `failure`.
int w_js::runStep(const Step& step, journal::DbFailure* failure)
{
    rt::BusyCursor busyPointer;
    const int rc = step(failure, [this](int p) { progress(p); });
    // The local copy of the state is what the table holds now.
    g_srtx = journal::stored_state(sqlca());
    // The step has already committed or rolled back its own work; this ends only the read of the
    // state.
    sqlca().commit();
    return rc == 0 ? 0 : -1;
}

void w_js::cb_1_clicked()
{
    // "o" is accepted so that a settlement can be repeated: settle_period rebuilds sell_js from
    // sell_kmye, which stays unchanged until posting, so a second run replaces the figures and
    // does not add to them.
    if (g_srtx != "o" && g_srtx != "p") {
        rt::messagebox("注意!", "入账后不能在此结算!", rt::Icon::StopSign);
        return;
    }
    journal::DbFailure failure;
    const int rc = runStep([](journal::DbFailure* f, const std::function<void(int)>& p) {
        return journal::settle_period(sqlca(), g_xtrq, f, p);
    }, &failure);
    if (rc != 0) {
        hpb_1->setValue(0);
        rt::messagebox("注意!", "数据库操作错不正确!", rt::Icon::StopSign);
        failure.show();
        return;
    }
    rt::messagebox("成功", "结算成功!请注意检查平衡!");
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    sqlca().commit();
    hpb_1->setValue(0);
}

void w_js::cb_2_clicked()
{
    // Stricter than settlement: "p" is refused because posting copies sell_js, which must be
    // settled first. After a success the letter is "f", so a second click cannot add the period to
    // the history twice.
    if (g_srtx != "o") {
        rt::messagebox("错误", "状态不正确!不允许结帐", rt::Icon::StopSign);
        return;
    }
    journal::DbFailure failure;
    const int rc = runStep([](journal::DbFailure* f, const std::function<void(int)>& p) {
        return journal::post_period(sqlca(), f, p);
    }, &failure);
    if (rc != 0) {
        hpb_1->setValue(0);
        failure.show();
        rt::messagebox("错误", "入账时发生错误", rt::Icon::StopSign);
        return;
    }
    rt::messagebox("提示", "入账成功!");
    hpb_1->setValue(0);
}

void w_js::cb_3_clicked()
{
    QString file;
    QString name;
    const int rc = rt::getSaveFileName("备份数据库文件文件", file, name, "", "备份文件(*.*),*");
    if (rc == 0) {
        rt::messagebox("备份数据库", "用户取消备份!");
        return;
    }
    if (rc < 0) {
        rt::messagebox("备份数据库", "拷贝文件失败!");
        return;
    }
    QString error;
    QString details;
    bool ok;
    {
        rt::BusyCursor busyPointer;
        // The database this program is connected to, by the engine's own backup: never a raw copy of a
        // live file.
        ok = backup::backupDatabase(backup::configuredDatabase(), file, &error, &details);
    }
    hpb_1->setValue(40);
    setcurrentdirectorya(current_dir);
    if (!ok) {
        rt::messagebox_with_details("备份数据库", "备份数据库文件失败!\n" + error, details, rt::Icon::Information);
        hpb_1->setValue(0);
        return;
    }
    hpb_1->setValue(100);
    rt::Transaction& t = sqlca();
    // No row in state "f" is still a success: a backup made during the day leaves the letter
    // alone, and only one made after posting opens the way to the next day.
    if (t.execute("UPDATE xtcs SET jdbz = '0' WHERE jdbz = 'f'") == 0 && t.commit() == 0) {
        g_srtx = journal::stored_state(t);
        t.commit();
        rt::messagebox("备份数据库", "备份数据库文件成功!");
    } else {
        // Taken before the rollback, which may replace the transaction's error fields.
        const journal::DbFailure f = journal::DbFailure::of(t);
        t.rollback();
        rt::messagebox("备份数据库", "备份数据库文件失败!\n" + f.text);
    }
    hpb_1->setValue(0);
}

void w_js::cb_5_clicked()
{
    journal::open_window("w_ezftp", "网络备份");
}

void w_js::p_1_clicked()
{
    closeWithReturn("insert_ok");
}

void w_js::keyPressEvent(QKeyEvent* e)
{
    // Escape closes without the "insert_ok" value that the exit button returns.
    if (e->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    rt::Window::keyPressEvent(e);
}

}  // namespace kestova
