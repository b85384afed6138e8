// The two upload windows with a fake FTP client on each path, one real transfer to a local FTP server,
// and the FTP return-code texts.
#include "backup/check_return_code.h"
#include "backup/w_ezftp.h"
#include "backup/w_ftp.h"
#include "tests/backup/backupfixture.h"

#include <QProcess>
#include <QTest>

using namespace kestova;

namespace {

// Stands in for the server: records the calls, checks that what is sent is a whole backup.
struct FakeFtp : FtpClient {
    // The factory makes a new client for a window, out of the test's reach, so the switches and
    // the records are static. They outlive a window, and therefore SetUp resets them before each
    // test.
    static inline bool connectOk = true;
    static inline bool putOk = true;
    static inline QStringList calls;
    static inline QString sentCheck;
    // Runs inside putfile, after the file has been checked and before the result goes back. A test
    // can thus change the database at a point where the backup is finished but the day state is
    // not yet updated.
    static inline std::function<void()> whileSending;

    bool connect() override
    {
        calls << "connect " + host + " " + logonname + " " + logonpassword;
        m_connected = connectOk;
        // A refused login gives two signals, the exception first and then connected(false), before
        // false is returned.
        if (!connectOk)
            emit externalexception("530 Login incorrect.");
        emit connected(connectOk);
        return connectOk;
    }
    bool putfile(const QString& local, const QString& remote) override
    {
        calls << "put " + remote;
        QString error;
        // The local file is checked during the call, the one moment its path is known here. The
        // result is "whole" or the verifier's own error text, so a failed comparison shows the
        // cause.
        sentCheck = backup::verifyBackup(backup::configuredDatabase(), local, &error) ? "whole" : error;
        emit progress(512);
        if (whileSending)
            whileSending();
        if (!putOk)
            emit externalexception("426 Connection closed; transfer aborted.");
        return putOk;
    }
    bool disconnect() override
    {
        calls << "disconnect";
        m_connected = false;
        return true;
    }
};

class Uploads : public BackupDb {
protected:
    // The base set-up comes first, since the settings and the day state written here need its ini
    // file and database.
    void SetUp() override
    {
        BackupDb::SetUp();
        FakeFtp::connectOk = FakeFtp::putOk = true;
        FakeFtp::calls.clear();
        FakeFtp::sentCheck.clear();
        FtpClient::setFactory([] { return new FakeFtp; });
        // A fixed business date makes the remote file name predictable: it begins with 20260301.
        g_xtrq = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        setDayCycle("f");
        const char* s = "FTP Setup";
        rt::SetProfileString(ini_file, s, "FTP ServerName", "ftp.example.test");
        rt::SetProfileString(ini_file, s, "UserName", "shop");
        // Stored encoded, while the expected connect call holds the plain "门店 pw"; the windows
        // must therefore decode it before they log in.
        rt::SetProfileString(ini_file, s, "PassWord", set_dbpwd("门店 pw").trimmed());
        rt::SetProfileString(ini_file, s, "DestDir", "backups/");
    }
    void TearDown() override
    {
        // The hook is static but its lambdas capture locals or the fixture of one test, so it must
        // be emptied before they go out of scope.
        FakeFtp::whileSending = {};
        FtpClient::setFactory({});
        BackupDb::TearDown();
    }
    // Sets the day state in both places where it is kept, the xtcs row and the global g_srtx. The
    // commit makes it visible to other connections and keeps a later rollback from undoing it.
    void setDayCycle(const QString& state)
    {
        exec("UPDATE xtcs SET jdbz = ?", {state});
        ASSERT_EQ(db().commit(), 0);
        g_srtx = state;
    }
    QString dayCycle() { return value("SELECT jdbz FROM xtcs").toString().trimmed(); }

    // Runs a window's button once; returns the status text.
    QString runOnce(const std::string& window)
    {
        // One button serves twice: the first click runs the whole transfer and turns the caption
        // to "close", the second closes the window. The status is copied between the two. Any name
        // but w_ezftp is taken as w_ftp, whose caption has four spaces instead of three.
        rt::Window* w = nullptr;
        rt::open(QString::fromStdString(window), &w);
        EXPECT_NE(w, nullptr);
        if (window == "w_ezftp") {
            auto* e = static_cast<w_ezftp*>(w);
            QTest::mouseClick(e->cb_2, Qt::LeftButton);
            EXPECT_EQ(e->cb_2->text(), "关   闭");
            const QString status = e->st_1->text();
            QTest::mouseClick(e->cb_2, Qt::LeftButton);
            EXPECT_TRUE(e->isClosed());
            return status;
        }
        auto* f = static_cast<w_ftp*>(w);
        QTest::mouseClick(f->cb_1, Qt::LeftButton);
        EXPECT_EQ(f->cb_1->text(), "关    闭");
        EXPECT_TRUE(f->cb_1->isEnabled());
        const QString status = f->sle_1->text();
        QTest::mouseClick(f->cb_1, Qt::LeftButton);
        EXPECT_TRUE(f->isClosed());
        return status;
    }
};

enum class Path { ConnectFails, PutFails, Sent, BackupFails };

TEST_P(Uploads, EachPathOfBothWindows)
{
    const struct {
        const char* window;
        Path path;
        const char* status;
    } cases[] = {
        {"w_ezftp", Path::ConnectFails, "网络服务器连接错误！"},
        {"w_ezftp", Path::PutFails, "文件传输错误！"},
        {"w_ezftp", Path::Sent, "文件传输成功！"},
        {"w_ezftp", Path::BackupFails, "数据库备份失败！"},
        {"w_ftp", Path::ConnectFails, "连接失败！"},
        {"w_ftp", Path::PutFails, "外部错误,可能网络不通"},
        {"w_ftp", Path::Sent, "传输完毕！"},
        {"w_ftp", Path::BackupFails, "数据库备份失败！"},
    };
    const QString dbname = rt::ProfileString(ini_file, "DATABASE Setup", "DBNAME");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.status);
        // A sent case leaves the state at "0", so each case starts again from "f".
        setDayCycle("f");
        rt::msgbox_script::clear();
        FakeFtp::calls.clear();
        FakeFtp::connectOk = c.path != Path::ConnectFails;
        FakeFtp::putOk = c.path != Path::PutFails;
        // A database name that does not exist makes the backup itself fail, before any connection:
        // the expected calls then hold only "disconnect".
        if (c.path == Path::BackupFails)
            rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd("no_such_database").trimmed());

        EXPECT_EQ(runOnce(c.window), c.status);
        rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", dbname);
        const bool ez = std::string(c.window) == "w_ezftp";
        // Folder, date, day state and extension: "backups/" + "20260301" + "f" + ".bak" for
        // w_ezftp, ".test" for w_ftp. The state in the name is the one before the transfer, not
        // the "0" set after it.
        const QString put = "put backups/20260301f" + QString(ez ? ".bak" : ".test");
        QStringList expected;
        if (c.path != Path::BackupFails)
            expected << "connect ftp.example.test shop 门店 pw";
        if (c.path == Path::PutFails || c.path == Path::Sent)
            expected << put;
        // Expected on every path, even where connecting failed or was not tried.
        expected << "disconnect";
        EXPECT_EQ(FakeFtp::calls, expected);
        if (c.path == Path::Sent) {
            EXPECT_EQ(FakeFtp::sentCheck, "whole");
            EXPECT_EQ(dayCycle(), "0");
            EXPECT_EQ(g_srtx, "0");
            EXPECT_EQ(boxes(), QStringList{"备份数据库|备份数据库文件成功!"});
        } else {
            EXPECT_EQ(dayCycle(), "f");
            EXPECT_EQ(g_srtx, "f");
            // Only a failed backup raises a box; connection and transfer errors show in the status
            // line alone.
            EXPECT_EQ(boxes().size(), c.path == Path::BackupFails ? 1 : 0);
        }
    }
}

TEST_P(Uploads, PlainPasswordAndOtherDayStates)
{
    rt::SetProfileString(ini_file, "FTP Setup", "PassWord", "plain pw");
    // With no folder the remote name must not begin with a slash. The date 20260301 and the state
    // "3" give 202603013.bak.
    rt::SetProfileString(ini_file, "FTP Setup", "DestDir", "");
    setDayCycle("3");  // the birthday reminder days of the live system
    EXPECT_EQ(runOnce("w_ezftp"), "文件传输成功！");
    EXPECT_EQ(FakeFtp::calls.value(0), "connect ftp.example.test shop plain pw");
    EXPECT_EQ(FakeFtp::calls.value(1), "put 202603013.bak");
    // Only the state "f" is moved on to "0" by a transfer; "3" stays, and no box appears.
    EXPECT_EQ(dayCycle(), "3");
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_P(Uploads, AFailedDayCycleUpdateIsReportedAndKeepsTheState)
{
    // Another counter holds the system parameters as the transfer ends (SQLite: the write lock; the server:
    // a lock past the statement limit, scaled down here): the clerk's words, the engine's own text under the
    // details.
    rt::Transaction other;
    connectOther(other, false);
    const int limit = db().statementTimeout;
    db().statementTimeout = 1;
    // The lock is taken during the sending, so the backup has already read the database and only
    // the day state's update runs into it. SHARE mode lets others read but blocks UPDATE; in
    // SQLite an update that changes nothing is enough to hold the write lock.
    FakeFtp::whileSending = [&] {
        EXPECT_EQ(other.execute(isSqlite() ? "UPDATE xtcs SET name = name" : "LOCK TABLE xtcs IN SHARE MODE"), 0)
            << qPrintable(other.sqlErrText);
    };
    EXPECT_EQ(runOnce("w_ezftp"), "文件传输成功！");
    // Releases the lock, without which the second half could not drop the table.
    other.rollback();
    db().statementTimeout = limit;
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_TRUE(boxes()[0].startsWith("备份数据库|备份数据库文件失败!\n")) << qPrintable(boxes()[0]);
    const std::string& details = rt::msgbox_script::log()[0].details;
    // 57014 is PostgreSQL's code for a cancelled statement, here one that ran past its time limit.
    EXPECT_NE(details.find(isSqlite() ? "database is locked" : "(57014)"), std::string::npos) << details;
    EXPECT_EQ(dayCycle(), "f");
    EXPECT_EQ(g_srtx, "f");
    rt::msgbox_script::clear();
    // The update fails: the table is gone by the time the transfer ends.
    FakeFtp::whileSending = [this] { exec("DROP TABLE xtcs"); db().commit(); };
    EXPECT_EQ(runOnce("w_ezftp"), "文件传输成功！");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].startsWith("备份数据库|备份数据库文件失败!\n")) << qPrintable(boxes()[0]);
    EXPECT_EQ(g_srtx, "f");
}

TEST_P(Uploads, ProgressAndConnectionShowInTheStatusLine)
{
    rt::Window* w = nullptr;
    rt::open("w_ftp", &w);
    auto* f = static_cast<w_ftp*>(w);
    ASSERT_NE(f, nullptr);
    // The handlers are called directly, so the texts are checked without a transfer.
    f->ole_1_progress(512);
    EXPECT_EQ(f->sle_1->text(), "已传输 512 字节..... ");
    f->ole_1_connected(true);
    EXPECT_EQ(f->sle_1->text(), "连接成功！");
    EXPECT_TRUE(f->is_con);
    f->closeWindow();
}

// A local FTP server (python3-pyftpdlib) on 127.0.0.1 with one user whose home is `root`.
class FtpServer {
public:
    FtpServer(const QString& root, const QString& user, const QString& password)
    {
        const char* script =
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmwMT')\n"
            "FTPHandler.authorizer = a\n"
            "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
            "print(s.address[1], flush=True)\n"
            "s.serve_forever()\n";
        // The server asks for port 0, so the system picks a free one, and prints it with a flush,
        // as a piped output would otherwise stay buffered. If Python or its module is missing,
        // nothing arrives and port stays 0, which the test checks.
        m_p.start("/usr/bin/python3", {"-c", script, root, user, password});
        if (m_p.waitForReadyRead(20000))
            port = m_p.readLine().trimmed().toInt();
    }
    ~FtpServer()
    {
        // The script serves forever and has to be killed; the wait lets the process end before the
        // QProcess is destroyed.
        m_p.kill();
        m_p.waitForFinished(5000);
    }
    int port = 0;

private:
    QProcess m_p;
};

TEST_P(Uploads, RealTransferToALocalServer)
{
    // Drops the fake client installed by SetUp, so the windows use the real one.
    FtpClient::setFactory({});
    const QString root = folder("ftp root");
    FtpServer server(root, "shop", "s3cret pw");
    ASSERT_GT(server.port, 0) << "python3-pyftpdlib is needed for this test";
    const char* s = "FTP Setup";
    rt::SetProfileString(ini_file, s, "FTP ServerName", QString("127.0.0.1:%1").arg(server.port));
    rt::SetProfileString(ini_file, s, "PassWord", set_dbpwd("wrong").trimmed());
    EXPECT_EQ(runOnce("w_ezftp"), "网络服务器连接错误！");
    EXPECT_EQ(dayCycle(), "f");

    rt::SetProfileString(ini_file, s, "PassWord", set_dbpwd("s3cret pw").trimmed());
    // A folder that the test has not created, with a space, Chinese characters and no slash at the
    // end. The file must still arrive inside it, under the server's root.
    rt::SetProfileString(ini_file, s, "DestDir", "每日 备份");
    EXPECT_EQ(runOnce("w_ezftp"), "文件传输成功！");
    const QString sent = root + "/每日 备份/20260301f.bak";
    QString error;
    EXPECT_TRUE(backup::verifyBackup(target(), sent, &error)) << qPrintable(error);
    EXPECT_EQ(dayCycle(), "0");
}

TEST(FtpReturnCodes, TextsOfTheTable)
{
    const std::pair<int, const char*> known[] = {
        {0, "O.K."},
        {1, "User Needs a Password"},
        {-1, "Transfer Aborted By User"},
        {1009, "Server Rejects User ID & Password"},
        {1014, "Delete Error - File Is Probably Locked"},
        {2007, "Time Out Occurred"},
        {3005, "Server Doesn't Support Passive Mode"},
        {5002, "Insufficient Free Resources"},
    };
    for (const auto& [code, text] : known)
        EXPECT_EQ(check_return_code(code), text) << code;
    // Codes outside the table, some right beside known ones such as 1015 after 1014, give a null
    // string and not merely an empty one.
    for (int code : {3004, 5001, 4001, 999, 1015, -2})
        EXPECT_TRUE(check_return_code(code).isNull()) << code;
}

// Each TEST_P above runs once per database engine; the return-code test needs no database and runs
// once.
INSTANTIATE_TEST_SUITE_P(Engines, Uploads, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
