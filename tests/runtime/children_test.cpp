// The children a test program starts: the wait for their end, and the user folders they share with it.
#include "tests/support/child.h"
#include "tests/support/testdb.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The program's user folders: data (where a counter keeps its postings in doubt), configuration (the file
// dialog's history, the scheduled backup's units) and cache, one a line.
QString userFolders()
{
    QStringList folders;
    for (const auto location : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
                                QStandardPaths::GenericCacheLocation})
        folders << QStandardPaths::writableLocation(location);
    return folders.join('\n');
}

}  // namespace

// args: exit code. Says its user folders and ends.
TEST_CHILD(say_user_folders)
{
    std::printf("%s\n", qPrintable(userFolders()));
    std::fflush(stdout);
    return args.value(0).toInt();
}

TEST(Children, AnEndTheEventLoopHasTakenIsStillAnEndWithItsCode)
{
    for (const int code : {0, 3}) {
        auto child = testsupport::startChild("say_user_folders", {QString::number(code)});
        // Waiting for its output runs the event loop, which may take the child's end with it.
        testsupport::waitFor([&] { return child->state() == QProcess::NotRunning; });
        ASSERT_EQ(child->state(), QProcess::NotRunning);
        EXPECT_TRUE(testsupport::waitForEnd(*child, 1000)) << code;
        EXPECT_EQ(testsupport::endedWell(*child, 1000), code == 0) << code;
    }
    QProcess none;
    none.start(QDir(testsupport::tempDir()).filePath("no-such-program"));
    EXPECT_FALSE(testsupport::waitForEnd(none, 1000));
}

TEST(Children, ShareTheTestProgramsOwnUserFolders)
{
    const QString mine = userFolders();
    for (const QString& folder : mine.split('\n'))
        EXPECT_TRUE(folder.startsWith(testsupport::tempDir() + "/")) << qPrintable(folder);
    auto child = testsupport::startChild("say_user_folders", {"0"});
    ASSERT_TRUE(testsupport::endedWell(*child, testsupport::kReady));
    EXPECT_EQ(QString::fromLocal8Bit(child->readAllStandardOutput()).trimmed(), mine);
}
