// Pictures of the SMS window's four pages and of its message boxes, on a copy of the demo shop, for a person
// to look at. Runs only when SMS_DEMO names a demo folder (made by mkdemo; the case changes it) and
// SMS_SHOTS_DIR an output folder, under an X server:
//   SMS_DEMO=/tmp/demo SMS_SHOTS_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/bin/test_sms --gtest_filter='*Pages*'
#include "mainwin/dashboard.h"
#include "tests/support/demo.h"
#include "tools/shots.h"
#include "windowfixture.h"

#include <QApplication>
#include <QTimer>

using namespace kestova;

namespace {

class SmsShots : public SmsWindow {};

TEST_P(SmsShots, Pages)
{
    const auto picture = testsupport::pictureCase("SMS_DEMO", "SMS_SHOTS_DIR", GetParam());
    if (!picture.skip.empty())
        GTEST_SKIP() << picture.skip;
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    const QString dir = picture.out;
    // The birthdays of the coming week, as the main window lists them at log-in.
    ASSERT_EQ(kestova::ins_shengritmp(7), 1);
    open();
    w->show();
    const char* names[] = {"typed", "unit", "birthday", "filter"};
    w->sle_3->setText("100");
    w->cb_14_clicked();
    for (int i = 0; i < 4; ++i) {
        w->tab_1->setCurrentIndex(i);
        shots::settle(200);
        w->grab().save(dir + "/sms-" + names[i] + ".png");
    }
    // Message boxes as the operator sees them, each closed by its close box.
    {
        const shots::BoxAnswerer boxes(shots::grabBox(dir, "sms-box"), shots::BoxAnswerer::closeBox);
        w->cbx_3->click();
        gw().refusedNumbers = {"13800000002"};  // 王建国 of the demo
        w->tab_1->setCurrentIndex(1);
        w->cb_rightall->click();
        w->cb_3_clicked();
        gw().answer("SkInit", 1);
        w->cb_1_clicked();
        gw().answer("SkCheckContent", 5);
        w->cb_3_clicked();
        EXPECT_EQ(boxes.count(), 4);
    }
    w->grab().save(dir + "/sms-after.png");
}

INSTANTIATE_TEST_SUITE_P(Engines, SmsShots, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
