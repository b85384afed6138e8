/*
 * Edits the system parameters in a bound form together with the card input mode, which lives in
 * the configuration file, and keeps the two stores in step. A save updates the table, reads the
 * row back, writes the mode and then commits; only after that do the program's globals take the
 * new values. A failure after the update starts rolls back, tells the reason and closes the
 * window. The same window can also run the system initialisation, as a separate unit of work.
 */
#include "settings/w_updxtcs.h"

#include "app/globals.h"
#include "app/journal_common.h"
#include "ledger/upkeep.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "settings/editor_frame.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>

namespace kestova {

static rt::WindowRegistrar reg("w_updxtcs", [] { return new w_updxtcs; });

namespace {
const char* const kTyped = "手工输入卡号";
const char* const kSwipe = "刷卡方式";
}  // namespace

w_updxtcs::w_updxtcs() : rt::Window("w_updxtcs", rt::WindowKind::Popup)
{
    setWindowTitle(" :::更改系统参数::: ");
    setWindowIcon(QIcon(rt::pictureResource("image\\setup.ico")));
    setUnitsSize(2000, 1560);
    gb_1 = new QGroupBox(this);
    place(gb_1, 60, 20, 1860, 1130);
    dw_1 = new rt::DataViewControl(this);
    place(dw_1, 90, 70, 1800, 900);
    dw_1->setdataobject("w_xtcs");
    // The save reports a failed write in its own words.
    dw_1->view().dberror = [](long, const QString&, const QString&) { return true; };
    const QFont f = rt::font("宋体", 10);
    st_1 = rt::label(this, "刷卡方式", 127, 1000, 480, 80,
                     {.face = "宋体", .points = 10, .align = Qt::AlignRight | Qt::AlignVCenter});
    ddlb_1 = new QComboBox(this);
    ddlb_1->setFont(f);
    ddlb_1->addItems({kTyped, kSwipe});
    place(ddlb_1, 625, 996, 560, 90);
    p_1 = new rt::PictureButton("image\\lt_button.gif", this);
    p_1->setFocusPicture("image\\lt_button1.gif");
    place(p_1, 520, 1240, 366, 120);
    p_2 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_2->setFocusPicture("image\\lt_exit1.gif");
    place(p_2, 1060, 1240, 366, 120);
    cb_1 = new QPushButton("系统初始化", this);
    cb_1->setFont(f);
    place(cb_1, 1400, 960, 400, 90);
    cb_1->setVisible(false);
    cb_1->setEnabled(false);
    setTabOrder(dw_1, ddlb_1);
    setTabOrder(ddlb_1, p_1);
    setTabOrder(p_1, p_2);
    connect(p_1, &rt::PictureButton::clicked, this, &w_updxtcs::p_1_clicked);
    connect(p_2, &rt::PictureButton::clicked, this, &w_updxtcs::p_2_clicked);
    connect(cb_1, &QPushButton::clicked, this, &w_updxtcs::cb_1_clicked);
    centre();
}

void w_updxtcs::onOpen()
{
    // An operator without the level never gets the form filled, because the window closes before
    // the first read.
    if (!require_level9()) {
        closeWindow();
        return;
    }
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    // Ends the unit of work that the read began, so that none stays open on the shared transaction
    // while the operator edits.
    sqlca().commit();
    // Only "0" selects the swipe mode; a missing key or another value falls back to typed input.
    ddlb_1->setCurrentText(rt::ProfileString(ini_file, "setup", "INPUT_FLG", "") == "0" ? kSwipe : kTyped);
    // The form hands the focus on to its first field.
    dw_1->setFocus();
}

void w_updxtcs::keyPressEvent(QKeyEvent* e)
{
    // The pictures act on Enter themselves; a key that reaches the window comes from a field or a list
    // that left it. A held Enter moves on once: the application's key filter takes its repeats.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Passes the focused widget on for a forward Tab; returning without the base call uses up
        // the key.
        rt::simulateTab(false, QApplication::focusWidget());
        return;
    }
    rt::Window::keyPressEvent(e);
}

// The rollback comes before the box, so no unit of work stays open while the box waits for an
// answer. The window is closed at the end, which is why each caller returns straight after the
// call.
void w_updxtcs::failSave(QString reason, QString detail)
{
    sqlca().rollback();
    rt::messagebox_with_details("错误!", "更改系统参数失败!" + (reason.isEmpty() ? QString() : "\n" + reason), detail,
                                rt::Icon::StopSign);
    closeWindow();
}

void w_updxtcs::p_1_clicked()
{
    // The level is checked again at the save and not only on opening, since the form may have been
    // open for some time.
    if (!require_level9())
        return;
    // Takes over the field still being edited, whose text would otherwise miss the update. If the
    // text is refused, the form stays open and nothing has been written.
    if (dw_1->accepttext() != 1)
        return;
    rt::Transaction& t = sqlca();
    dw_1->settransobject(&t);
    if (dw_1->update(false) != 1) {
        // A negative sqlCode means that the database refused, so its text is shown; otherwise the
        // reason comes from the form's own view.
        if (t.sqlCode < 0)
            failSave(t.sqlErrText, t.sqlErrDetail);
        else
            failSave(dw_1->view().sqlErrText());
        return;
    }
    QVariantList row;
    // Reads the row inside the same unit of work, so it already shows the update just made. The
    // column order has to match the indexes used for the globals below; code 100 means that the
    // table holds no row.
    const int rc = t.selectInto("SELECT name, jdbz, cardlen, jfbz, qzkyxqbz FROM xtcs", {}, row);
    if (rc != 0) {
        if (rc == 100)
            failSave("系统参数表中没有参数记录。");
        else
            failSave(t.sqlErrText, t.sqlErrDetail);
        return;
    }
    // The input mode goes to the configuration file before the COMMIT; a COMMIT that fails puts the
    // former value back, so that the file and the table agree.
    const bool typed = ddlb_1->currentText() == kTyped;
    // Kept for the way back. A key that was missing gives empty text here, which onOpen again
    // reads as typed input.
    const QString before = rt::ProfileString(ini_file, "setup", "INPUT_FLG", "");
    if (rt::SetProfileString(ini_file, "setup", "INPUT_FLG", typed ? "1" : "0") != 1) {
        failSave("配置文件 " + ini_file + " 无法写入。");
        return;
    }
    if (t.commit() != 0) {
        const QString reason = t.sqlErrText;
        const QString detail = t.sqlErrDetail;
        rt::SetProfileString(ini_file, "setup", "INPUT_FLG", before);
        failSave(reason, detail);
        return;
    }
    // The form's change marks are cleared only now, because until the commit a rollback could
    // still undo the changes they stand for.
    dw_1->view().resetupdate();
    xt_name = row.value(0).toString();
    g_srtx = row.value(1).toString();
    g_cardlen = row.value(2).toInt();
    g_jfbz = row.value(3).toInt();
    g_qzkyxqbz = row.value(4).toInt();
    // Takes the same coding as INPUT_FLG. Choosing 刷卡方式 makes typed false, so the file and g_hkbz
    // both get "0", and the next opening selects that entry again.
    g_hkbz = typed ? "1" : "0";
    rt::messagebox("提示", "更改系统参数成功!");
    closeWindow();
}

void w_updxtcs::p_2_clicked()
{
    closeWindow();
}

void w_updxtcs::failInit(const char* text, rt::BusyCursor& busy)
{
    // The failure is captured before the rollback, which clears the transaction's texts.
    journal::DbFailure failure = journal::DbFailure::of(sqlca());
    sqlca().rollback();
    failure.toldAsJobRefusal(sqlca(), "进行系统初始化");
    const QString reason = failure.text;
    const QString detail = failure.detail;
    // Ends the busy cursor before the box appears, so that the operator does not answer it under a
    // wait cursor.
    busy.release();
    rt::messagebox_with_details("错误!", QString::fromUtf8(text) + (reason.isEmpty() ? QString() : "\n" + reason), detail,
                                rt::Icon::StopSign);
    closeWithReturn("insert_ok");
}

void w_updxtcs::cb_1_clicked()
{
    if (!require_level9())
        return;
    // Any answer but 1 leaves here, before the transaction is touched.
    if (rt::messagebox("提示！", "系统初始化将清空全部会员卡、机构账户和当前流水帐，且不能恢复！\n请确认数据已备份。是否继续？",
                       rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;
    rt::BusyCursor busy;
    rt::Transaction& t = sqlca();
    // One unit of work: a failing step leaves the journal and the cards as they were.
    switch (initialise_system(t)) {
    // The returned step names the one that failed and selects the title text. failInit shows its
    // box and closes the window; None falls through to the success box, after which the window
    // stays open.
    case InitStep::DropJournal: return failInit("删除流水表错误!", busy);
    case InitStep::CreateJournal: return failInit("重新建立流水表错误!", busy);
    case InitStep::DeleteCards: return failInit("删除卡信息表错误!", busy);
    case InitStep::DeleteAccounts: return failInit("删除机构积分账户表错误!", busy);
    case InitStep::Commit: return failInit("初始化数据库提交失败!", busy);
    case InitStep::None: break;
    }
    // Released by hand, because the destructor would run only after the box had been answered.
    busy.release();
    rt::messagebox("提示！ ", " 初始化数据库成功！ ");
}

}  // namespace kestova
