// The backup windows driven with mouse clicks and scripted dialogs and message boxes: backup, restore and
// its question, the scheduled backup switched on and off, the exit reminder, level refusals.
#include "backup/schedule.h"
#include "backup/w_autobackup.h"
#include "backup/w_backup.h"
#include "backup/w_exit.h"
#include "operators/w_login.h"
#include "runtime/clock.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/relay.h"

#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kestova;

namespace {

struct StubMain : rt::Window {
    StubMain() : rt::Window("main", rt::WindowKind::Main) {}
};
const rt::WindowRegistrar stubMain("main", [] { return new StubMain; });

struct FakeSystemctl : backup::SystemdRunner {
    QList<QStringList> calls;
    bool manager = true;
    bool disableFails = false;
    int run(const QStringList& args, QString* output) override
    {
        calls << args;
        if ((!manager && args.value(0) == "show-environment") || (disableFails && args.value(0) == "disable")) {
            if (output)
                *output = "Failed to connect to bus";
            return 1;
        }
        return 0;
    }
};

class BackupWindows : public BackupDb {
protected:
    void SetUp() override
    {
        BackupDb::SetUp();
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder("config").toUtf8());
        backup::setSystemdRunner(&systemctl);
        rt::openLog().clear();
    }
    void TearDown() override
    {
        backup::setSystemdRunner(nullptr);
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
        rt::setClock({});
        BackupDb::TearDown();
    }

    template <class W>
    W* openWindow(const char* name)
    {
        rt::Window* w = nullptr;
        rt::open(name, &w);
        return static_cast<W*>(w);
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    QString autobackup() const { return rt::ProfileString(ini_file, "BACKUP_WRING", "Autobackup", "<none>"); }
    QString lastBox() const { return boxes().value(boxes().size() - 1); }

    FakeSystemctl systemctl;
    QByteArray savedConfigHome;
};

TEST_P(BackupWindows, OnlyTheAdministratorGetsIn)
{
    g_lev = "1";
    for (const char* name : {"w_backup", "w_autobackup"}) {
        SCOPED_TRACE(name);
        rt::msgbox_script::clear();
        rt::Window* w = nullptr;
        EXPECT_EQ(rt::open(name, &w), 1);
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(rt::findOpenWindow(name), nullptr);
        EXPECT_EQ(boxes(), QStringList{"提示！|只有系统管理员才能使用数据备份功能！"});
    }
}

TEST_P(BackupWindows, BoxFollowsTheAutobackupKey)
{
    const struct {
        const char* value;
        bool ticked;
    } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        if (c.value)
            rt::SetProfileString(ini_file, "BACKUP_WRING", "Autobackup", c.value);
        auto* w = openWindow<w_backup>("w_backup");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->cbx_1->isChecked(), c.ticked);
        w->closeWindow();
    }
}

TEST_P(BackupWindows, BackupAndRestoreThroughTheWindow)
{
    QPointer<rt::Window> shop = openWindow<rt::Window>("main");
    ASSERT_NE(shop, nullptr);
    auto* w = openWindow<w_backup>("w_backup");
    ASSERT_NE(w, nullptr);
    const QString file = folder("窗口 备份") + "/it's.bak";

    click(w->cb_1);  // the dialog is cancelled
    EXPECT_EQ(lastBox(), "提示 |请输入文件名称 ");
    EXPECT_EQ(rt::filedialog_script::log().back().title, "备份数据库,请输入备份文件名称 ");
    EXPECT_EQ(rt::filedialog_script::log().back().kind, rt::FileDialogKind::Save);
    // The dialog starts where backups are kept: the scheduled backup's folder, else the program's backup
    // folder, else the start folder.
    EXPECT_EQ(rt::filedialog_script::log().back().initialFolder, current_dir);
    ASSERT_TRUE(QDir(current_dir).mkpath("backup"));
    click(w->cb_1);
    EXPECT_EQ(rt::filedialog_script::log().back().initialFolder, QDir(current_dir).filePath("backup"));
    backup::Schedule scheduled{folder("定时 备份"), 3, QTime(21, 30)};
    QString scheduleError;
    ASSERT_TRUE(backup::setSchedule(scheduled, &scheduleError)) << qPrintable(scheduleError);
    click(w->cb_1);
    EXPECT_EQ(rt::filedialog_script::log().back().initialFolder, scheduled.folder);
    ASSERT_TRUE(backup::removeSchedule(&scheduleError)) << qPrintable(scheduleError);

    setName("备份时");
    rt::filedialog_script::answer(file);
    click(w->cb_1);
    EXPECT_EQ(lastBox(), "提示 |数据库备份完毕 ");
    QString error;
    EXPECT_TRUE(backup::verifyBackup(target(), file, &error)) << qPrintable(error);

    rt::filedialog_script::answer(start + "/no such folder/x.bak");
    click(w->cb_1);
    EXPECT_TRUE(lastBox().startsWith("提示 |备份数据库时出错! \n")) << qPrintable(lastBox());

    setName("备份后");
    click(w->cb_2);  // cancelled
    EXPECT_EQ(lastBox(), "提示 |未选中有效的文件! ");
    // The restore's dialog opens where 数据备份 saves.
    EXPECT_EQ(rt::filedialog_script::log().back().kind, rt::FileDialogKind::Open);
    EXPECT_EQ(rt::filedialog_script::log().back().initialFolder, QDir(current_dir).filePath("backup"));

    rt::filedialog_script::answer(file);
    rt::msgbox_script::answer(2);  // "No" to the question
    click(w->cb_2);
    const auto& question = rt::msgbox_script::log().back();
    EXPECT_EQ(question.buttons, rt::Buttons::YesNo);
    EXPECT_EQ(question.defaultButton, 2);
    EXPECT_NE(question.text.find(file.toStdString()), std::string::npos);
    EXPECT_NE(question.text.find(where.database.toStdString()), std::string::npos);
    EXPECT_EQ(name(), "备份后");

    ASSERT_EQ(connect_second(), 1);  // the birthday list's connection, open since the main window opened
    rt::filedialog_script::answer(file);
    rt::msgbox_script::answer(1);
    click(w->cb_2);
    EXPECT_EQ(lastBox(), "提示 |数据库还原成功！请退出系统后重新进入！ ");
    ASSERT_TRUE(db().isConnected());
    EXPECT_EQ(name(), "备份时");
    // the session ends with the box: no window goes on showing the data from before the restore
    EXPECT_TRUE(w->isClosed());
    EXPECT_TRUE(!shop || shop->isClosed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rt::openWindows().isEmpty());
    w = openWindow<w_backup>("w_backup");
    ASSERT_NE(w, nullptr);

    // A file that is no backup: refused with its cause, data unchanged, connection back.
    const QString bad = folder("bad") + "/bad.bak";
    writeAll(bad, QByteArray(5000, 'x'));
    rt::filedialog_script::answer(bad);
    rt::msgbox_script::answer(1);
    click(w->cb_2);
    EXPECT_TRUE(lastBox().startsWith("提示 |还原数据库时出错! \n")) << qPrintable(lastBox());
    ASSERT_TRUE(db().isConnected());
    EXPECT_EQ(name(), "备份时");

    click(w->p_1);
    EXPECT_TRUE(w->isClosed());
}

// The boxes of a restore whose server cannot be reached, answered as a clerk would: yes to the question, and
// to the question whether to try the connection again, retry while the server is out of reach; once it
// is back, the case's answer.
struct OutOfReach {
    static inline testsupport::CommitRelay* relay = nullptr;
    static inline int lastAnswer = 1;
    static inline int retries = 0;
    static inline QStringList shown;
    static int box(const std::string& title, const std::string& text, rt::Icon, rt::Buttons buttons, int, const std::string&)
    {
        shown << QString::fromStdString(title + "|" + text);
        if (buttons != rt::Buttons::RetryCancel)
            return 1;
        if (retries++ == 0)
            return 1;
        relay->refuse(false);
        return lastAnswer;
    }
};

// A restore that fails while the server cannot be reached changes nothing, and the windows stay; the
// program's connection, closed for the restore, does not come back by itself: the clerk is told that
// nothing can be read or written and asked to try again. Tried while the server is still out of reach,
// asked again; once it answers, retried: the connection is back and the windows go on with it. Given up:
// every window closes and the program connects anew and asks for the log-in, as it starts.
TEST_P(BackupWindows, AfterARestoreOutOfReachTheConnectionComesBackOrTheClerkLogsInAgain)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "a server out of reach";
    const QString file = folder("out of reach") + "/points.bak";
    QString error;
    ASSERT_TRUE(backup::backupDatabase(target(), file, &error)) << qPrintable(error);
    setName("现在");
    testsupport::CommitRelay relay(where.serverName.section(':', -1).toInt());
    testsupport::DbSettings through = where;
    through.serverName = relay.address();
    testsupport::writeDatabaseSettings(ini_file, through);
    const rt::MessageBoxHandler handler = rt::messagebox_handler();
    rt::msgbox_script::enable(false);
    rt::set_messagebox_handler(&OutOfReach::box);
    OutOfReach::relay = &relay;
    w_login::screenWidthSource() = [] { return 1024; };
    const struct {
        const char* what;
        int answer;  // once the server is back: retry (1) or cancel (2)
    } cases[] = {{"retried", 1}, {"given up", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(connect_dbs(), 1) << qPrintable(sqlca().sqlErrText);
        QPointer<rt::Window> shop = openWindow<rt::Window>("main");
        QPointer<w_backup> w = openWindow<w_backup>("w_backup");
        ASSERT_TRUE(shop && w);
        OutOfReach::shown.clear();
        OutOfReach::retries = 0;
        OutOfReach::lastAnswer = c.answer;
        relay.refuse(true);
        rt::filedialog_script::answer(file);
        click(w->cb_2);
        relay.refuse(false);
        const QStringList shown = OutOfReach::shown;
        ASSERT_EQ(shown.size(), 4) << qPrintable(shown.join("\n"));
        EXPECT_TRUE(shown[1].startsWith("提示 |还原数据库时出错! \n无法连接数据库")) << qPrintable(shown[1]);
        for (const QString& again : {shown[2], shown[3]})
            EXPECT_TRUE(again.startsWith("提示 |与数据库的连接没能恢复，本系统现在不能读写数据：")) << qPrintable(again);
        EXPECT_TRUE(shown[3].endsWith("数据库服务器可以连接后，请点“重试”；点“取消”则关闭所有窗口，重新登录。"))
            << qPrintable(shown[3]);
        ASSERT_TRUE(sqlca().isConnected());
        EXPECT_EQ(name(), "现在") << "nothing changed";
        if (c.answer == 1) {
            EXPECT_TRUE(shop && !shop->isClosed());
            EXPECT_TRUE(w && !w->isClosed());
            w->closeWindow();
            shop->closeWindow();
        } else {
            EXPECT_TRUE(!shop || shop->isClosed());
            EXPECT_TRUE(!w || w->isClosed());
            rt::Window* login = rt::findOpenWindow("w_login");
            ASSERT_NE(login, nullptr);
            login->closeWindow();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    w_login::screenWidthSource() = {};
    rt::set_messagebox_handler(handler);
    rt::msgbox_script::enable(true);
    testsupport::writeDatabaseSettings(ini_file, where);
}

// A window that counts its paintings.
struct Painted : QWidget {
    std::atomic<int> paints{0};
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// While a backup or a restore runs, the windows are painted as the window system asks, and nothing else
// acts: a window's timer waits until the job has ended, a box raised meanwhile is shown after the job's
// own, and the window of the job stays open though asked to close. The job is held at one of its steps
// until a painting asked for there has been done.
TEST_P(BackupWindows, WindowsArePaintedWhileABackupOrARestoreRuns)
{
    QPointer<rt::Window> shop = openWindow<rt::Window>("main");
    QPointer<w_backup> w = openWindow<w_backup>("w_backup");
    ASSERT_TRUE(shop && w);
    Painted other;
    other.resize(200, 100);
    other.show();
    testsupport::waitFor([&] { return other.paints > 0; });
    const QString file = folder("painted") + "/窗口.bak";
    setName("备份时");
    backup::testhooks::setPagesPerStep(1);  // SQLite's copy goes through the hook at every step
    const struct {
        const char* what;
        bool restore;
        QStringList steps;  // the job is held at the first of these steps
        QString done;       // the job's own box
    } cases[] = {
        {"backup", false, {"backup"}, "提示 |数据库备份完毕 "},
        {"restore", true, {"restore", "commit"}, "提示 |数据库还原成功！请退出系统后重新进入！ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w);
        rt::msgbox_script::clear();
        std::atomic<int> ticks{0};
        QTimer timer;  // as a window's: it would start other work
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        bool held = false, painted = false;
        int ticksMeanwhile = -1, closeAnswer = 0;
        std::atomic<bool> queuedRan{false};
        backup::testhooks::setStepHook([&](const QString& stage) {
            if (held || !c.steps.contains(stage))
                return true;
            held = true;
            const int ticksBefore = ticks, paintsBefore = other.paints;
            QMetaObject::invokeMethod(
                &other,
                [&] {
                    other.update();
                    rt::messagebox("提示", "排队的提示");
                    if (w)
                        closeAnswer = w->closeWindow();
                    queuedRan = true;
                },
                Qt::QueuedConnection);
            // Far above what a busy machine needs; a job whose windows are not painted meanwhile waits it out.
            QElapsedTimer waited;
            waited.start();
            while (!(queuedRan && other.paints > paintsBefore) && waited.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            painted = other.paints > paintsBefore;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the timer comes due meanwhile
            ticksMeanwhile = ticks - ticksBefore;
            return true;
        });
        rt::filedialog_script::answer(file);
        rt::msgbox_script::answer(1);  // yes to the restore's question
        click(c.restore ? w->cb_2 : w->cb_1);
        backup::testhooks::setStepHook({});
        QCoreApplication::processEvents();
        EXPECT_TRUE(held);
        EXPECT_TRUE(painted);
        EXPECT_EQ(ticksMeanwhile, 0);
        EXPECT_EQ(closeAnswer, -1) << "the window of the job closed while the job ran";
        const QStringList shown = boxes();
        ASSERT_GE(shown.size(), 2) << qPrintable(shown.join('\n'));
        EXPECT_EQ(shown[shown.size() - 2].toStdString(), c.done.toStdString());
        EXPECT_EQ(shown.last().toStdString(), "提示|排队的提示");
        testsupport::waitFor([&] { return ticks > 0; });
        EXPECT_GT(ticks, 0);
        if (!c.restore)
            setName("备份后");
    }
    backup::testhooks::setPagesPerStep(-1);
    // The restore took the database back to the backup's, and the session ended.
    ASSERT_TRUE(db().isConnected());
    EXPECT_EQ(name(), "备份时");
    EXPECT_TRUE(!w || w->isClosed());
    EXPECT_TRUE(!shop || shop->isClosed());
}

TEST_P(BackupWindows, ScheduledBackupOnAndOff)
{
    rt::SetProfileString(ini_file, "BACKUP_WRING", "Autobackup", "0");
    auto* w = openWindow<w_backup>("w_backup");
    ASSERT_NE(w, nullptr);
    click(w->cbx_1);
    ASSERT_TRUE(w->cbx_1->isChecked());
    auto* a = static_cast<w_autobackup*>(rt::findOpenWindow("w_autobackup"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(autobackup(), "0");  // nothing is recorded before a set-up
    EXPECT_EQ(a->em_day->text(), "1");
    EXPECT_EQ(a->em_time->text(), "12:00:00");
    EXPECT_EQ(a->sle_path->text(), start + "/backup");
    EXPECT_EQ(a->sle_path->toolTip(), start + "/backup");

    // The folder dialog names no product; a cancel leaves the field alone.
    click(a->cb_3);
    EXPECT_EQ(rt::filedialog_script::log().back().title, "数据库自动备份文件夹设置");
    EXPECT_EQ(a->sle_path->text(), start + "/backup");
    const QString chosen = folder("自动 备份");
    rt::filedialog_script::answer(chosen);
    click(a->cb_3);
    EXPECT_EQ(a->sle_path->text(), chosen);

    // Refusals change nothing.
    a->em_day->setText("0");
    click(a->cb_1);
    EXPECT_EQ(lastBox(), "提示信息|备份间隔必须是 1 到 365 之间的天数。");
    a->em_day->setText("2");
    a->em_time->setText("8:30");
    click(a->cb_1);
    EXPECT_TRUE(lastBox().contains("时:分:秒"));
    EXPECT_TRUE(systemctl.calls.isEmpty());
    a->em_time->setText("08:30:00");
    systemctl.manager = false;
    click(a->cb_1);
    EXPECT_TRUE(lastBox().startsWith("提示信息|执行自动备份计划失败2\r:")) << qPrintable(lastBox());
    EXPECT_EQ(autobackup(), "0");

    systemctl.manager = true;
    click(a->cb_1);
    EXPECT_EQ(lastBox(), "提示信息|执行自动备份计划成功!");
    EXPECT_EQ(rt::msgbox_script::log().back().icon, rt::Icon::Exclamation);
    EXPECT_EQ(autobackup(), "1");
    backup::Schedule s;
    ASSERT_TRUE(backup::querySchedule(s));
    EXPECT_EQ(s.intervalDays, 2);
    EXPECT_EQ(s.folder, chosen);
    click(a->cb_2);
    EXPECT_TRUE(a->isClosed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->cbx_1->isChecked());

    // Switching off: a failed removal is reported and the box ticked again.
    systemctl.disableFails = true;
    click(w->cbx_1);
    EXPECT_TRUE(lastBox().startsWith("提示信息|取消自动备份计划失败2\r:")) << qPrintable(lastBox());
    EXPECT_TRUE(w->cbx_1->isChecked());
    EXPECT_EQ(autobackup(), "1");
    systemctl.disableFails = false;
    click(w->cbx_1);
    EXPECT_EQ(lastBox(), "提示信息|取消自动备份计划成功!");
    EXPECT_FALSE(w->cbx_1->isChecked());
    EXPECT_EQ(autobackup(), "0");
    EXPECT_FALSE(backup::querySchedule(s));
}

TEST_P(BackupWindows, FolderFieldShowsThePathWholeOrItsEnd)
{
    // A path is shown whole, in a smaller type down to 9 points where it must; one too long even for that
    // keeps its end, the folder's own name, in view. The tip holds the whole path.
    auto* a = openWindow<w_autobackup>("w_autobackup");
    ASSERT_NE(a, nullptr);
    a->show();
    const QString deep = "/srv/门店数据/总店/每日自动备份/数据库备份";
    const struct {
        QString path;
        int points;  // 0: smaller than 12 and at least 9
        bool whole;
    } cases[] = {
        {"/srv/备份", 12, true},
        {deep, 0, true},
        {deep + deep + deep + "/最后一层", 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        rt::filedialog_script::answer(c.path);
        click(a->cb_3);
        QLineEdit* field = a->sle_path;
        EXPECT_EQ(field->text(), c.path);
        EXPECT_EQ(field->toolTip(), c.path);
        const int points = field->font().pointSize();
        if (c.points) {
            EXPECT_EQ(points, c.points);
        } else {
            EXPECT_TRUE(points >= 9 && points < 12) << points;
        }
        (void)field->grab();  // painted, as the screen shows it
        const QRect room = field->contentsRect();
        const int width = QFontMetrics(field->font()).horizontalAdvance(c.path);
        EXPECT_EQ(width <= room.width() - 8, c.whole) << width << " in " << room.width();
        // the end of the text, where the cursor stands, is in view
        EXPECT_EQ(field->cursorPosition(), c.path.size());
        const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_TRUE(room.contains(cursor.center())) << cursor.x() << " in " << room.width();
        if (!c.whole) {
            EXPECT_GT(cursor.x(), room.center().x());
        }
        if (!qEnvironmentVariableIsEmpty("BACKUP_SHOTS"))  // an output folder for pictures of the window
            a->grab().save(qEnvironmentVariable("BACKUP_SHOTS") + QString("/folder-%1.png").arg(points));
    }
    a->closeWindow();
}

TEST_P(BackupWindows, SetUpWindowClosedWithoutASetUpClearsTheBox)
{
    auto* w = openWindow<w_backup>("w_backup");
    ASSERT_NE(w, nullptr);
    click(w->cbx_1);
    auto* a = static_cast<w_autobackup*>(rt::findOpenWindow("w_autobackup"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(w->cbx_1->isChecked());
    click(a->cb_2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->cbx_1->isChecked());
    EXPECT_EQ(autobackup(), "<none>");
}

TEST_P(BackupWindows, ExitReminder)
{
    rt::setClock([] { return QDateTime(QDate(2012, 3, 5), QTime(18, 0)); });
    rt::open("main");
    auto* w = openWindow<w_exit>("w_exit");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->cbx_1->isChecked());
    click(w->cbx_1);
    EXPECT_EQ(rt::ProfileString(ini_file, "BACKUP_WRING", "Checked"), "1");
    EXPECT_EQ(rt::ProfileString(ini_file, "BACKUP_WRING", "WringDate"), "2012-03-05");
    click(w->cbx_1);
    EXPECT_EQ(rt::ProfileString(ini_file, "BACKUP_WRING", "Checked", "<none>"), "");
    EXPECT_EQ(rt::ProfileString(ini_file, "BACKUP_WRING", "WringDate", "<none>"), "");

    click(w->cb_1);  // cancelled: the program goes on
    EXPECT_EQ(lastBox(), "提示 |请输入文件名称 ");
    EXPECT_FALSE(w->isClosed());

    const QString file = folder("exit") + "/离开前.bak";
    rt::filedialog_script::answer(file);
    click(w->cb_1);
    EXPECT_EQ(lastBox(), "提示 |数据库备份完毕 ");
    QString error;
    EXPECT_TRUE(backup::verifyBackup(target(), file, &error)) << qPrintable(error);
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(rt::findOpenWindow("main"), nullptr);

    rt::open("main");
    w = openWindow<w_exit>("w_exit");
    click(w->cb_2);
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(rt::findOpenWindow("main"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupWindows, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
