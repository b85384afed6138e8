// Opening a file with the desktop: the opener's answer decides, not that it could be started.
#include "runtime/desktop.h"
#include "tests/support/testdb.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A folder holding an opener named xdg-open with `script` as its body (none when empty); PATH is set to
// it alone while the object lives.
class FakeOpener {
public:
    explicit FakeOpener(const QString& name, const QByteArray& script)
        : m_dir(testsupport::tempDir() + "/opener-" + name), m_path(qgetenv("PATH"))
    {
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        if (!script.isEmpty()) {
            QFile f(m_dir + "/xdg-open");
            f.open(QIODevice::WriteOnly);
            const QByteArray dir = QFile::encodeName(m_dir);
            f.write("#!/bin/sh\necho \"$1\" > " + dir + "/asked\n" + QByteArray(script).replace("@DIR@", dir) + "\n");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir));
    }
    ~FakeOpener() { qputenv("PATH", m_path); }
    const QString& folder() const { return m_dir; }
    QString asked() const
    {
        QFile f(m_dir + "/asked");
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    }

private:
    QString m_dir;
    QByteArray m_path;
};

// The process id an opener noted in its folder, empty before it has.
QString processId(const FakeOpener& opener)
{
    QFile f(opener.folder() + "/pid");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

TEST(Desktop, FailuresReportedWheneverTheOpenerEndsAndTheCallerNeverWaits)
{
    const QString file = testsupport::tempDir() + "/opened file.xls";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each opener notes its end in "ended", so that the test sees whether the call returned before it.
    const struct {
        const char* name;
        QByteArray script;  // empty: no opener at all
        QString path;
        QString why;  // empty: no failure is reported
    } cases[] = {
        {"none", "", file, "本机没有打开文件的程序（xdg-open）"},
        {"no-application", "exit 3", file, "本机没有可以打开这个文件的程序"},
        {"opened", "exit 0", file, ""},
        // an opener that looks for an application for 5 s and then fails
        {"slow-failure", "/bin/sleep 5; echo > @DIR@/ended; exit 4", file, "本机没有可以打开这个文件的程序"},
        // an application that dies under the opener
        {"viewer-died", "/bin/sleep 1; kill -9 $$", file, "本机没有可以打开这个文件的程序"},
        {"missing-file", "exit 0", file + ".gone", "文件不存在"},
    };
    const QString failed = "本机没有可以打开这个文件的程序";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList told;
        {
            FakeOpener opener(c.name, c.script.isEmpty() ? c.script : "echo $$ > @DIR@/pid\n" + c.script);
            rt::openWithDesktop(c.path, [&](const QString& why) { told << why; });
            EXPECT_FALSE(QFile::exists(opener.folder() + "/ended")) << "the call waited for the opener";
            if (!c.why.isEmpty()) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, testsupport::kReady));
            } else if (!c.script.isEmpty()) {
                // The opener's end must have been seen before a report is ruled out: it is gone from the
                // system once the program has collected its end.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !processId(opener).isEmpty(); }, testsupport::kReady));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists("/proc/" + processId(opener)); },
                                            testsupport::kReady));
            }
            if (!c.script.isEmpty() && c.path == file) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return opener.asked() == QFileInfo(file).absoluteFilePath(); },
                                            testsupport::kReady));
            }
        }
        // A failing opener started afterwards: its report comes after whatever the first one had to tell.
        FakeOpener next(QString(c.name) + "-next", "exit 3");
        rt::openWithDesktop(file, [&](const QString& why) { told << why; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() >= (c.why.isEmpty() ? 1 : 2); }, testsupport::kReady));
        EXPECT_EQ(told, c.why.isEmpty() ? QStringList{failed} : QStringList({c.why, failed}));
    }
    // An opener that never ends (it runs the application itself) is left running and reports nothing: what
    // is told comes after it was killed, and once.
    FakeOpener endless("endless", "echo $$ > @DIR@/pid; exec /bin/sleep 300");
    QStringList told;
    bool killed = false, toldBeforeKill = false;
    rt::openWithDesktop(file, [&](const QString& why) {
        told << why;
        toldBeforeKill = toldBeforeKill || !killed;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processId(endless).isEmpty(); }, testsupport::kReady));
    const QString id = processId(endless);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists("/proc/" + id); }, testsupport::kReady));
    EXPECT_TRUE(told.isEmpty());
    killed = true;
    ::kill(id.toInt(), SIGKILL);
    // Killed at last, it ends with a failure, which is told.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, testsupport::kReady));
    // and only then: a failing opener started after it reports after it
    FakeOpener next("endless-next", "exit 3");
    rt::openWithDesktop(file, [&](const QString& why) { told << why; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() >= 2; }, testsupport::kReady));
    EXPECT_EQ(told, QStringList({failed, failed}));
    EXPECT_FALSE(toldBeforeKill);
}

}  // namespace
