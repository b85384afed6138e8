// Pictures of the card sale windows and of the message boxes they show, for a person to look at. Runs
// only when SALE_SHOTS names an output folder, under a real X server:
//   SALE_SHOTS=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/bin/test_cardsale --gtest_filter='*Pictures*'
#include "card/w_sellcard_manage.h"
#include "card/w_setvalid.h"
#include "tests/cardsale/sale_fixture.h"
#include "tests/support/demo.h"

#include "app/schema.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "runtime/dataview/dataview.h"
#include "tools/shots.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <memory>

using namespace kestova;
using namespace saletest;

namespace {

class SalePictures : public SaleDb {};

}  // namespace

TEST_P(SalePictures, Pictures)
{
    const QString out = qEnvironmentVariable("SALE_SHOTS");
    if (out.isEmpty() || GetParam() != "sqlite")
        GTEST_SKIP() << "set SALE_SHOTS to an output folder";
    QDir().mkpath(out);
    exec("insert into yuangong ( id , name , unitID ) values ( '10001' , '王小丽' , 1 ) , ( '10002' , '陈建' , 1 )");
    exec("insert into sell_dw ( dw ) values ( '青禾百货有限公司' )");
    addCard("000123", "张三", "0");
    show("Valid", "1");
    show("Valid_Year", "2");

    // Real message boxes: each is photographed and answered by its default button.
    const shots::BoxAnswerer boxes(shots::grabBox(out, "box-"));
    auto shoot = [&](QWidget* w, const QString& name) {
        shots::settle(400);
        w->grab().save(out + "/" + name + ".png");
    };

    g_hkbz = "0";
    reader->writeResults = {-7};
    withSale([&](w_sellcard* w) {
        shoot(w, "w_sellcard-open");
        type(w->sle_1, "123");  // in use: box
        w->sle_1->setText("000201");
        w->sle_1->setModified(true);
        w->sle_1_modified();
        w->sle_2->setText("陈小梅");
        pick(w->ddlb_3, "女");
        w->sle_4->setText("38");
        pick(w->ddlb_4, "3");
        pick(w->ddlb_5, "7");
        pick(w->ddlb_7, "身份证");
        w->sle_3->setText("330102198503070021");
        pick(w->ddlb_1, "青禾百货有限公司");
        w->sle_12->setText("0571-8888666");
        w->sle_13->setText("13800138000");
        pick(w->ddlb_6, "10002 陈建");
        w->mle_1->setPlainText("喜欢服装类活动，请优先通知。");
        w->p_2->setFocus();
        shoot(w, "w_sellcard-filled");
        // The validity calendar and the unit list open over the screen: each is shot with the screen and
        // closed again.
        auto popup = [&](const QString& name, const std::function<void()>& open) {
            open();
            shots::settle(400);
            QGuiApplication::primaryScreen()->grabWindow(0).save(out + "/" + name + ".png");
            if (QWidget* p = QApplication::activePopupWidget())
                p->close();
            shots::settle(100);
        };
        popup("w_sellcard-calendar", [&] {
            QTest::mouseClick(w->dp_1, Qt::LeftButton, {}, QPoint(w->dp_1->width() - 6, w->dp_1->height() / 2));
        });
        popup("w_sellcard-units", [&] { w->ddlb_1->showPopup(); });
        w->clearList(false);  // question box, then the list shows only the default row
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        if (rt::Window* sv = rt::findOpenWindow("w_setvalid")) {
            shoot(sv, "w_setvalid");
            static_cast<w_setvalid*>(sv)->p_2_clicked();
        }
        w->sell();  // write question (Yes), the failed write, then the message of the timer
        shots::settle(1500);
    });
    g_lev = "8";
    withSale([&](w_sellcard* w) { w->clearList(true); });
    g_lev = "9";
    rt::registerWindow("w_addvalue", [] { return new rt::Window("w_addvalue", rt::WindowKind::Response); });
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() == "w_addvalue") {
            w->closeWindow();
            return;
        }
        auto* m = static_cast<w_sellcard_manage*>(w);
        QTimer::singleShot(0, [&, m] {
            m->sle_1->setText("000123");
            m->sle_1->setModified(true);
            m->sle_1_modified();
            shoot(m, "w_sellcard_manage");
            m->sle_1->setText("123");
            m->sle_1_modified();
            m->closeWindow();
        });
    });
    rt::open("w_sellcard_manage");
    rt::setOpenHook({});
}

// A sale on a demo folder (made by mkdemo) with its simulated reader and SMS gateway, from the main
// window's launcher, as the screen shows it:
//   SALE_DEMO=<demo folder> SALE_SHOTS=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/bin/test_cardsale --gtest_filter='*Demo*'
TEST_P(SalePictures, DemoSaleFromTheMainWindow)
{
    const QString out = qEnvironmentVariable("SALE_SHOTS");
    if (qEnvironmentVariable("SALE_DEMO").isEmpty() || out.isEmpty() || GetParam() != "sqlite")
        GTEST_SKIP() << "set SALE_DEMO to a demo folder and SALE_SHOTS to an output folder";
    QDir().mkpath(out);
    const QString saved = QDir::currentPath();
    QString error;
    const QString demo = testsupport::openDemo("SALE_DEMO", &error);
    ASSERT_FALSE(demo.isEmpty()) << error.toStdString();
    QDir::setCurrent(demo);
    rt::devices::setCardReader(nullptr);
    rt::devices::useScriptedSmsGateway(false);
    const QString port = rt::ProfileString(ini_file, "CARD", "SERIAL").trimmed();
    // The next number after the demo's cards, so that the picture shows the card a clerk would sell next.
    const QString cardno = QString("%1").arg(value("select max(id) from sell_user").toString().toInt() + 1,
                                             g_cardlen, 10, QChar('0'));
    QFile blank(demo + "/cardreader/" + port + ".txt");
    QDir().mkpath(demo + "/cardreader");
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly | QIODevice::Append));
    blank.write("blank\n");
    blank.close();

    int shot = 0;
    auto screen = [&](const QString& name) {
        shots::settle(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QString("/demo-%1-%2.png").arg(++shot).arg(name));
    };
    auto boxes = std::make_unique<shots::BoxAnswerer>([&](QMessageBox* b, int) {
        // Shot at once: waiting here would hold up the box's own event loop.
        b->repaint();
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QString("/demo-%1-box.png").arg(++shot));
    });
    rt::Window* mw = nullptr;
    ASSERT_EQ(rt::open("main", &mw), 1);
    auto* m = static_cast<w_main*>(mw);
    screen("main");
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != "w_sellcard")
            return;
        QPointer<w_sellcard> s(static_cast<w_sellcard*>(w));
        QTimer::singleShot(0, [&, s] {
            fillCard(s, cardno, "演示会员");
            QTest::keyClick(s->sle_2, Qt::Key_Tab);
            pick(s->ddlb_3, "男");
            s->sle_13->setText("13800138000");
            if (!s->cbx_sms->isChecked())
                QTest::mouseClick(s->cbx_sms, Qt::LeftButton);
            screen("sellcard");
            QTest::mouseClick(s->p_2, Qt::LeftButton);
            shots::settle(2500);
        });
    });
    QTest::mouseClick(m->p_3, Qt::LeftButton);
    rt::setOpenHook({});
    shots::settle(800);
    screen("main-after");
    boxes.reset();

    QStringList listed;
    rt::DataView* dv = m->dw_1->dataView();
    for (int r = 1; r <= dv->rowcount(); ++r)
        listed << dv->getitemstring(r, "user_id").trimmed();
    EXPECT_TRUE(listed.contains(cardno));
    EXPECT_EQ(count("select count(*) from sell_user where id = ?", {cardno}), 1);
    QFile written(demo + "/cardreader/" + port + "-written.txt");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(written.readAll()).contains(creat_cardno(cardno)));
    QFile outbox(demo + "/smsoutbox.txt");
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(outbox.readAll()).contains("您的卡号是" + cardno));
    m->closeWindow();
    QDir::setCurrent(saved);
}

INSTANTIATE_TEST_SUITE_P(Engines, SalePictures, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);
