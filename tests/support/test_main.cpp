// Test entry point: a QApplication on the offscreen platform, message boxes scripted.
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "tests/support/child.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    // A child shares the user folders of the test that started it, as programs on one workstation do.
    if (qEnvironmentVariableIsEmpty("LOYALTY_TEST_CHILD"))
        testsupport::ownUserFolders();
    QApplication app(argc, argv);
    rt::installRuntime(app);
    rt::msgbox_script::enable(true);
    int childCode = 0;
    if (testsupport::runChildIfAsked(&childCode))
        return childCode;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
