// Pictures of the SMS window's four pages and of its message boxes, for a person to look at. Runs only when
// SMS_SHOTS_DIR names a folder (under an X server: xvfb-run with QT_QPA_PLATFORM=xcb).
#include "windowfixture.h"

#include <QApplication>
#include <QTimer>

using namespace kestova;

namespace {

class SmsShots : public SmsWindow {};

TEST_P(SmsShots, Pages)
{
    const QString dir = qEnvironmentVariable("SMS_SHOTS_DIR");
    if (dir.isEmpty() || GetParam() != "sqlite")
        GTEST_SKIP();
    member("000101", "13800000001", "陈小梅", "女", "0", 500);
    member("000102", "13800000002", "刘建国", "男", "0", 1500, 3);
    member("000103", "13800000003", "王芳", "女", "2", 80);
    birthday("13800000001", "陈小梅", "女", "1985-05-06 00:00:00", 0);
    birthday("13800000002", "刘建国", "男", "1970-05-07 00:00:00", 1);
    storeAccount();
    open();
    w->show();
    auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        QTest::qWait(200);
    };
    const char* names[] = {"typed", "unit", "birthday", "filter"};
    w->sle_3->setText("100");
    w->cb_14_clicked();
    for (int i = 0; i < 4; ++i) {
        w->tab_1->setCurrentIndex(i);
        settle();
        w->grab().save(dir + "/sms-" + names[i] + ".png");
    }
    // Message boxes as the operator sees them.
    rt::msgbox_script::enable(false);
    int n = 0;
    auto shootBox = [&] {
        QTimer::singleShot(400, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                m->grab().save(dir + QString("/sms-box%1.png").arg(++n));
                m->close();
            }
        });
    };
    shootBox();
    w->cbx_3->click();
    gw().refusedNumbers = {"13800000002"};
    w->tab_1->setCurrentIndex(1);
    w->cb_rightall->click();
    shootBox();
    w->cb_3_clicked();
    shootBox();
    gw().answer("SkInit", 1);
    w->cb_1_clicked();
    shootBox();
    gw().answer("SkCheckContent", 5);
    w->cb_3_clicked();
    rt::msgbox_script::enable(true);
    w->grab().save(dir + "/sms-after.png");
}

INSTANTIATE_TEST_SUITE_P(Engines, SmsShots, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
