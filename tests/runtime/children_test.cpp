// The children a test program starts: the wait for their end, and the data folder they share with it.
#include "tests/support/child.h"
#include "tests/support/testdb.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The program's data folder, where a counter keeps its postings in doubt.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

}  // namespace

// args: exit code. Says its data folder and ends.
TEST_CHILD(say_data_folder)
{
    std::printf("%s\n", qPrintable(dataFolder()));
    std::fflush(stdout);
    return args.value(0).toInt();
}

TEST(Children, AnEndTheEventLoopHasTakenIsStillAnEndWithItsCode)
{
    for (const int code : {0, 3}) {
        auto child = testsupport::startChild("say_data_folder", {QString::number(code)});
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

TEST(Children, ShareTheTestProgramsOwnDataFolder)
{
    const QString mine = dataFolder();
    EXPECT_TRUE(mine.startsWith(testsupport::tempDir() + "/")) << qPrintable(mine);
    auto child = testsupport::startChild("say_data_folder", {"0"});
    ASSERT_TRUE(testsupport::endedWell(*child, testsupport::kReady));
    EXPECT_EQ(QString::fromLocal8Bit(child->readAllStandardOutput()).trimmed(), mine);
}
