#include "backup/w_backup.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "backup/backup.h"
#include "backup/common.h"
#include "backup/schedule.h"
#include "runtime/controls.h"
#include "runtime/filedialog.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/serverwait.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar reg("w_backup", [] { return new w_backup; });

namespace {
const char* const kFilter = "备份文件(*.*),*";

// Counts a backup or a restore of the window as running for as long as it lives.
class JobRunning {
public:
    explicit JobRunning(int& jobs) : m_jobs(jobs) { ++m_jobs; }
    ~JobRunning() { --m_jobs; }
    JobRunning(const JobRunning&) = delete;
    JobRunning& operator=(const JobRunning&) = delete;

private:
    int& m_jobs;
};

// Every open window closed, newest first.
void closeEveryWindow()
{
    const QList<rt::Window*> open = rt::openWindows();
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        QPointer<rt::Window> w(*it);
        if (w && !w->isClosed())
            w->closeWindow();
    }
}

// The program's connection made again after a restore that changed nothing. Where the server cannot be
// reached, the clerk is told that nothing can be read or written and asked to try again once it can; a
// clerk who gives up leaves every window and goes back to the log-in, as the program starts: it connects
// (or tells why it cannot and opens the database settings) and asks for the log-in. False then.
bool connectAgain()
{
    while (connect_dbs() != 1) {
        if (rt::messagebox_with_details("提示 ",
                                        "与数据库的连接没能恢复，本系统现在不能读写数据：\r\n" + sqlca().sqlErrText +
                                            "\r\n\r\n数据库服务器可以连接后，请点“重试”；点“取消”则关闭所有窗口，重新登录。",
                                        sqlca().sqlErrDetail, rt::Icon::Exclamation, rt::Buttons::RetryCancel, 1) != 1) {
            closeEveryWindow();
            g_links = "0";
            rt::open("w_linkdbs");
            if (g_links == "1")
                rt::open("w_login");
            return false;
        }
    }
    return true;
}
}  // namespace

w_backup::w_backup() : rt::Window("w_backup", rt::WindowKind::Main)
{
    setWindowTitle("数据备份、恢复");
    backup::paintWindow(this);
    setUnitsSize(1586, 1008);
    gb_1 = new QGroupBox("数据备份与恢复", this);
    gb_1->setFont(rt::font("Tahoma", 9));
    backup::textColour(gb_1, Qt::white);
    place(gb_1, 41, 24, 1477, 668);
    cbx_1 = new QCheckBox("自动备份设置", this);
    cbx_1->setFont(rt::font("Tahoma", 9, 400, false, true));
    backup::textColour(cbx_1, Qt::white);
    place(cbx_1, 549, 420, 494, 72);
    st_1 = rt::label(this, "为了您的数据安全，请您经常备份！", 233, 552, 1111, 76,
                     {.face = "Tahoma", .points = 10, .text = QColor(255, 255, 0)});
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPicture("image\\lt_exit1.gif");
    place(p_1, 617, 748, 297, 92);
    cb_1 = new QPushButton("数据备份", this);
    cb_1->setFont(rt::font("Tahoma", 9));
    place(cb_1, 247, 164, 430, 188);
    cb_2 = new QPushButton("数据恢复", this);
    cb_2->setFont(rt::font("Tahoma", 9));
    place(cb_2, 832, 164, 430, 188);
    setTabOrder(cb_1, cb_2);
    setTabOrder(cb_2, cbx_1);
    setTabOrder(cbx_1, p_1);
    connect(cb_1, &QPushButton::clicked, this, &w_backup::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_backup::cb_2_clicked);
    connect(cbx_1, &QCheckBox::clicked, this, &w_backup::cbx_1_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_backup::p_1_clicked);
    centre();
}

void w_backup::onOpen()
{
    if (!backup::administrator_only()) {
        closeWindow();
        return;
    }
    cbx_1->setChecked(rt::ProfileString(ini_file, "BACKUP_WRING", "Autobackup", "") == "1");
    cb_1->setFocus();
}

void w_backup::cb_1_clicked()
{
    if (!backup::administrator_only())
        return;
    const JobRunning running(m_jobs);
    backup::ask_and_backup();
}

void w_backup::cb_2_clicked()
{
    if (!backup::administrator_only())
        return;
    QString path;
    QString name;
    // Where 数据备份 saves.
    rt::getOpenFileName("读取备份文件 ", path, name, " ", kFilter, backup::backup_folder());
    if (path.isEmpty()) {
        rt::messagebox("提示 ", "未选中有效的文件! ");
        return;
    }
    const backup::Database db = backup::configuredDatabase();
    if (rt::messagebox("提示 ",
                       "确定要用备份文件\n" + path + "\n恢复数据库 " + (db.isSqlite() ? db.sqliteFile() : db.database.trimmed()) +
                           " 吗？\n\n数据库中现有的全部数据将被备份文件中的数据替换！",
                       rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;
    rt::Transaction& t = sqlca();
    if (t.isConnected()) {
        if (t.commit() != 0)
            rt::messagebox("断开数据库出错！", t.sqlErrText);
        t.disconnect();
    }
    // The program's other connections to the database are closed too (they are made afresh when needed).
    for (rt::Transaction* other : {sqlca_second.get(), sqlca_master.get()})
        if (other && other->isConnected())
            other->disconnect();
    QString error;
    QString details;
    QString notice;
    backup::RestoreOutcome outcome = backup::RestoreOutcome::NothingChanged;
    bool ok = false;
    {
        rt::BusyCursor busy;
        const JobRunning running(m_jobs);
        // The restore runs on a thread of its own, on its own connections and files only: the windows are
        // repainted meanwhile, and the clerk's clicks and keys wait until it has ended.
        rt::runAside([&] { ok = backup::restoreDatabase(db, path, &error, &details, &notice, &outcome); });
    }
    if (ok)
        rt::messagebox("提示 ", "数据库还原成功！请退出系统后重新进入！ " + (notice.isEmpty() ? QString() : "\n\n" + notice));
    else if (outcome == backup::RestoreOutcome::NotKnown)
        rt::messagebox_with_details("提示 ", "不能确定数据库是否已经还原! \n" + error, details, rt::Icon::StopSign);
    else
        rt::messagebox_with_details("提示 ", "还原数据库时出错! \n" + error, details, rt::Icon::StopSign);
    if (outcome == backup::RestoreOutcome::NothingChanged) {
        connectAgain();
        return;
    }
    connect_dbs();
    // Every open window shows the database as it was before, and the program would go on from serials
    // and totals that the restore took back (or may have): the session ends here, newest window first.
    closeEveryWindow();
}

bool w_backup::onCloseQuery()
{
    // The handler of the job is still under way in this window's own click: the window stays until the
    // job has ended (the events that the job's wait runs may ask it to close).
    return m_jobs > 0;
}

void w_backup::cbx_1_clicked()
{
    if (!backup::administrator_only()) {
        cbx_1->setChecked(!cbx_1->isChecked());
        return;
    }
    if (cbx_1->isChecked()) {
        // The set-up window records "1" once the schedule is really in place; when it closes, the box
        // shows what was recorded.
        rt::Window* setup = nullptr;
        rt::open("w_autobackup", &setup, this);
        if (setup)
            connect(setup, &QObject::destroyed, this, [this] {
                cbx_1->setChecked(rt::ProfileString(ini_file, "BACKUP_WRING", "Autobackup", "") == "1");
            });
        else
            cbx_1->setChecked(false);
        return;
    }
    QString error;
    bool ok;
    {
        rt::BusyCursor busy;
        ok = backup::removeSchedule(&error);
    }
    if (ok && rt::SetProfileString(ini_file, "BACKUP_WRING", "Autobackup", "0") != 1) {
        ok = false;
        error = "配置文件 " + ini_file + " 不能写入。";
    }
    if (!ok) {
        rt::messagebox("提示信息", "取消自动备份计划失败2\r:" + error, rt::Icon::StopSign);
        cbx_1->setChecked(true);
        return;
    }
    rt::messagebox("提示信息", "取消自动备份计划成功!", rt::Icon::Exclamation);
}

void w_backup::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
