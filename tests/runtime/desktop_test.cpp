// Opening a file with the desktop: the opener's answer decides, not that it could be started.
#include "runtime/desktop.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
            f.write("#!/bin/sh\necho \"$1\" > " + QFile::encodeName(m_dir) + "/asked\n" + script + "\n");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir));
    }
    ~FakeOpener() { qputenv("PATH", m_path); }
    QString asked() const
    {
        QFile f(m_dir + "/asked");
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    }

private:
    QString m_dir;
    QByteArray m_path;
};

TEST(Desktop, OpenedOnlyWhenTheOpenerFoundAnApplication)
{
    const QString file = testsupport::tempDir() + "/opened file.xls";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct {
        const char* name;
        QByteArray script;  // empty: no opener at all
        QString path;
        bool opened;
        QString why;
    } cases[] = {
        {"none", "", file, false, "本机没有打开文件的程序（xdg-open）"},
        {"no-application", "exit 3", file, false, "本机没有可以打开这个文件的程序"},
        {"failed", "exit 4", file, false, "本机没有可以打开这个文件的程序"},
        {"opened", "exit 0", file, true, ""},
        // an opener that runs the application itself and stays until it is closed
        {"runs-it", "exec /bin/sleep 8", file, true, ""},
        {"missing-file", "exit 0", file + ".gone", false, "文件不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener(c.name, c.script);
        QString why;
        EXPECT_EQ(rt::openWithDesktop(c.path, &why), c.opened);
        EXPECT_EQ(why, c.why);
        if (!c.script.isEmpty() && c.path == file) {
            EXPECT_EQ(opener.asked(), QFileInfo(file).absoluteFilePath());
        }
    }
}

}  // namespace
