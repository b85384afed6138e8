// The swipe prompt handing a card to each target window, and the card test window, against a fresh
// database of each engine.
#include "card/w_readcard.h"
#include "card/w_testcard.h"
#include "card/w_writecard.h"
#include "app/dbhelpers.h"
#include "mainwin/w_main.h"
#include "tests/card/card_fixture.h"
#include "tests/support/waitfor.h"

#include <QCloseEvent>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace kestova;
using namespace cardtest;

namespace {

// Stand-ins for the points windows, which belong to other parts of the system: they record the card
// number that they find in vg_cardno.
struct Target : rt::Window {
    explicit Target(const QString& name) : rt::Window(name, rt::WindowKind::Response) {}
    void onOpen() override
    {
        QString cardno;
        seen() << className() + ":" + (take_swiped_cardno(cardno) ? cardno : QString("refused"));
        closeWindow();
    }
    static QStringList& seen()
    {
        static QStringList s;
        return s;
    }
};
const rt::WindowRegistrar addvalue("w_addvalue", [] { return new Target("w_addvalue"); });
const rt::WindowRegistrar usepoint("w_usepoint", [] { return new Target("w_usepoint"); });

QString track(const QString& cardno)
{
    return ";123456700100" + cardno + "=2512" + "1234567001" + card_check_value(cardno) + "?";
}

class SwipeTest : public CardDb {
protected:
    void SetUp() override
    {
        CardDb::SetUp();
        Target::seen().clear();
        portStringReader("COM3", "2");
        g_hkbz = "0";
        vg_cardno = "999999";
    }
    // Opens the prompt and runs its one tick; the prompt must be gone afterwards.
    void swipe(const QString& openFlag)
    {
        vg_open_flag = openFlag;
        rt::Window* w = nullptr;
        ASSERT_EQ(rt::open("w_readcard", &w), 1);
        QPointer<rt::Window> prompt(w);
        ASSERT_TRUE(prompt);
        ASSERT_TRUE(static_cast<w_readcard*>(w)->ole_1->playing());
        prompt->onTimer();
        EXPECT_TRUE(!prompt || prompt->isClosed());
    }
};

}  // namespace

TEST_P(SwipeTest, ValidSwipeOpensEachTarget)
{
    addCard("000123", "张三", "0");
    struct Case {
        const char* flag;
        const char* opened;
    } cases[] = {{"w_addvalue", "w_addvalue"}, {"w_post", "w_usepoint"}, {"w_testcard", "w_testcard"}};
    for (const Case& c : cases) {
        rt::openLog().clear();
        Target::seen().clear();
        reader->swipe((track("000123") + "  ").toLatin1(), 1);
        QString testCardNo;
        rt::setOpenHook([&](rt::Window* w) {
            if (auto* t = qobject_cast<w_testcard*>(w)) {
                testCardNo = t->sle_1->text() + "/" + t->sle_2->text();
                t->p_1->click();
            }
        });
        swipe(c.flag);
        EXPECT_EQ(vg_cardno, "000123") << c.flag;
        EXPECT_EQ(rt::openLog(), QStringList({"w_readcard", c.opened})) << c.flag;
        if (QString(c.flag) == "w_testcard")
            EXPECT_EQ(testCardNo, "000123/张三");
        else
            EXPECT_EQ(Target::seen(), QStringList{QString(c.opened) + ":000123"});
        EXPECT_TRUE(boxes().isEmpty());
        EXPECT_TRUE(rt::openWindows().isEmpty());
    }
    // The configured card-number length plays no part: six characters from the track.
    g_cardlen = 8;
    reader->swipe(track("000123").left(36).toLatin1(), 1);
    swipe("w_nothing");
    EXPECT_EQ(vg_cardno, "000123");
    EXPECT_EQ(rt::openLog().last(), "w_readcard");  // a valid card with an unknown flag opens nothing
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_P(SwipeTest, RefusedSwipesLeaveTheMarkerAndOpenNothing)
{
    // Port failure: the driver message, then the check's length message.
    reader->initResults.push_back(0);
    swipe("w_addvalue");
    EXPECT_EQ(vg_cardno, "FFFFFF");
    EXPECT_EQ(boxes(), QStringList({"错误!|错误返回值:0", "错误!|划卡、划卡器错误或卡号有误!"}));
    EXPECT_EQ(rt::openLog(), QStringList{"w_readcard"});
    // Foreign card, read failure.
    rt::msgbox_script::clear();
    reader->swipe(QString(track("000123")).replace(1, 7, "7654321").toLatin1(), 1);
    swipe("w_post");
    EXPECT_EQ(vg_cardno, "FFFFFF");
    EXPECT_EQ(boxes(), QStringList{"错误！|非本公司卡，不得使用！"});
    rt::msgbox_script::clear();
    reader->reads.push_back({-3, {}, false});
    swipe("w_testcard");
    EXPECT_EQ(boxes(), QStringList{"错误!|划卡、划卡器错误或卡号有误!"});
    EXPECT_EQ(rt::openLog(), QStringList({"w_readcard", "w_readcard", "w_readcard"}));
    // Typed card numbers: no read for the points windows, the card test still reads.
    g_hkbz = "1";
    reader->calls.clear();
    rt::msgbox_script::clear();
    swipe("w_addvalue");
    EXPECT_TRUE(reader->calls.isEmpty());
    EXPECT_EQ(vg_cardno, "FFFFFF");
    EXPECT_EQ(boxes(), QStringList{"错误!|划卡、划卡器错误或卡号有误!"});
    addCard("000555", "李四", "3");
    reader->swipe(track("000555").toLatin1(), 1);
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() == "w_testcard")
            w->closeWindow();
    });
    swipe("w_testcard");
    EXPECT_EQ(vg_cardno, "000555");
    EXPECT_EQ(rt::openLog().last(), "w_testcard");
}

TEST_P(SwipeTest, TheTimerReadsOnceAndATargetNotInstalledIsNamedInChinese)
{
    reader->swipe(track("000123").toLatin1(), 1);
    reader->swipe(track("000123").toLatin1(), 1);
    vg_open_flag = "w_post";
    // Nothing happens before 1.2 s: a precise timer of 1 s started before the prompt comes first however
    // late the events run, and finds nothing read; then one read, and the prompt is gone.
    bool readBeforeASecond = true;
    QTimer::singleShot(1000, Qt::PreciseTimer, [&] { readBeforeASecond = !reader->calls.isEmpty(); });
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("w_readcard", &w), 1);
    QPointer<rt::Window> prompt(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt || prompt->isClosed(); }, testsupport::kReady));
    EXPECT_FALSE(readBeforeASecond);
    // The closed prompt gets no more ticks: one read, and the target is open.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Target::seen().isEmpty(); }, testsupport::kReady));
    EXPECT_EQ(reader->calls.count("Rcard(2)"), 1);
    EXPECT_EQ(Target::seen(), QStringList{"w_usepoint:000123"});
    // Closed by the operator before the tick: nothing is read and vg_cardno keeps its value. A prompt
    // opened afterwards reads the second swipe at its tick, which comes after the closed prompt's.
    reader->calls.clear();
    ASSERT_EQ(rt::open("w_readcard", &w), 1);
    prompt = w;
    vg_cardno = "keep";
    w->close();
    EXPECT_TRUE(reader->calls.isEmpty());
    EXPECT_EQ(vg_cardno, "keep");
    ASSERT_EQ(rt::open("w_readcard", &w), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return Target::seen().size() == 2; }, testsupport::kReady));
    EXPECT_EQ(reader->calls.count("Rcard(2)"), 1) << reader->calls.join(" ").toStdString();
    EXPECT_EQ(Target::seen().value(1), "w_usepoint:000123");

    // A card function window that this build does not have is named by its function.
    for (const char* n : {"w_transfer", "w_addstorevalue", "w_manage"}) {
        if (rt::isWindowRegistered(n))
            continue;
        rt::msgbox_script::clear();
        EXPECT_EQ(open_card_window(n), -1);
        EXPECT_EQ(boxes(), QStringList{"提示！|“" + card_window_title(n) + "”功能在本系统中尚未提供，暂时不能使用。"});
        break;
    }
}

TEST_P(SwipeTest, CardTestShowsTheMemberOrRefuses)
{
    addCard("000123", "张三", "3", "1985-03-07 00:00:00");
    addCard("000124", "王五", "7", "1900-01-01 00:00:00");
    exec("update sell_user set shengri = NULL where id = '000124'");
    struct Case {
        const char* cardno;
        QStringList boxes;
        bool shown;
    } cases[] = {
        {"FFFFFF", {"错误!|划卡、划卡器错误或卡号有误!"}, false},
        {"000999", {"提示|卡号不存在!"}, false},
        {"000123", {}, true},
        {"000124", {}, true},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        vg_cardno = c.cardno;
        vg_open_flag = "w_testcard";
        rt::message().stringParm = "untouched";
        QStringList fields;
        rt::setOpenHook([&](rt::Window* w) {
            auto* t = static_cast<w_testcard*>(w);
            if (t->isClosed())
                return;
            fields = QStringList{t->sle_1->text(), t->sle_2->text(), t->sle_3->text(), t->sle_4->text(),
                                 t->sle_5->text(), t->sle_6->text(), t->sle_7->text(), t->sle_8->text(),
                                 t->sle_9->text(), t->sle_11->text(), t->sle_12->text(), t->sle_13->text(),
                                 t->sle_15->text(), t->sle_14->text(), t->mle_1->toPlainText(), t->sle_10->text()};
            EXPECT_EQ(t->focusWidget(), t->p_1);
            QTest::mouseClick(t->p_1, Qt::LeftButton);
        });
        EXPECT_EQ(rt::open("w_testcard"), 1);
        EXPECT_EQ(boxes(), c.boxes) << c.cardno;
        EXPECT_EQ(!fields.isEmpty(), c.shown) << c.cardno;
        EXPECT_TRUE(rt::openWindows().isEmpty()) << c.cardno;
        EXPECT_EQ(rt::message().stringParm, "untouched");
        EXPECT_EQ(vg_open_flag, "w_testcard");
        if (QString(c.cardno) == "000123") {
            EXPECT_EQ(fields, QStringList({"000123", "张三", "男", "36", "人民路1号", "青禾公司", "12", "350.5", "120",
                                           "2011-12-31", "010-1234", "13800000000", "3", "7", "备注", "销户"}));
        }
        if (QString(c.cardno) == "000124") {
            EXPECT_EQ(fields.value(12), "");
            EXPECT_EQ(fields.value(13), "");
            EXPECT_EQ(fields.value(15), "卡状态错");
        }
    }
}

TEST_P(SwipeTest, CardTestReportsADatabaseFailure)
{
    vg_cardno = "000123";
    exec("drop table sell_user");
    rt::setOpenHook({});
    EXPECT_EQ(rt::open("w_testcard"), 1);
    const QStringList b = boxes();
    ASSERT_EQ(b.size(), 2);
    EXPECT_TRUE(b[0].startsWith("数据库错误|"));
    EXPECT_EQ(b[1], "错误|数据库操作错!");
    EXPECT_TRUE(rt::openWindows().isEmpty());
}

TEST_P(SwipeTest, MainWindowToSwipePromptToTargetThroughTheSimulatedStripe)
{
    addCard("000321", "陈小梅", "0");
    rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "0");
    const char* s = "DATABASE Setup";
    rt::SetProfileString(ini_file, s, "DATASOURCE", set_dbpwd(where.serverName).trimmed());
    rt::SetProfileString(ini_file, s, "DBNAME", set_dbpwd(where.database).trimmed());
    rt::SetProfileString(ini_file, s, "DBUSER", set_dbpwd(where.logId).trimmed());
    rt::SetProfileString(ini_file, s, "DBPWD", set_dbpwd(where.logPass).trimmed());
    g_oprid = kAdminOperId;
    g_name = kAdminOperName;
    g_lev = "9";
    g_unit = 1;
    // The reader in use when none is installed: the stripe file of the port in the start folder.
    rt::devices::setCardReader(nullptr);
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("main", &w), 1);
    auto* m = static_cast<w_main*>(w);
    ASSERT_EQ(g_hkbz, "0");
    QTest::mouseClick(m->p_4, Qt::LeftButton);
    QPointer<rt::Window> prompt = rt::findOpenWindow("w_readcard");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(vg_open_flag, "w_addvalue");
    // A person swipes: one line into the port's file while the prompt is open.
    QDir().mkpath(folder + "/cardreader");
    QFile slot(folder + "/cardreader/COM3.txt");
    ASSERT_TRUE(slot.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(slot.write(track("000321").toLatin1() + "\n"), 38);
    slot.close();
    ASSERT_TRUE(QTest::qWaitFor([] { return !Target::seen().isEmpty(); }, 5000));
    EXPECT_EQ(Target::seen(), QStringList{"w_addvalue:000321"});
    EXPECT_TRUE(!prompt || prompt->isClosed());
    EXPECT_EQ(boxes(), QStringList{}) << boxes().join("\n").toStdString();
    EXPECT_EQ(slot.size(), 0);  // the swipe is taken out of the slot
    m->closeWindow();
}

// Escape during the wait for a swipe, pressed through the window system on the prompt, or the prompt's
// close button ends the wait at once as a swipe that did not come: no message, no target, no card number
// read and the write not done. The prompt closed by its button is not deleted under its own wait.
TEST_P(SwipeTest, EscapeEndsTheWaitForASwipeWithoutAMessage)
{
    struct Case {
        const char* prompt;
        bool portNumber;
        bool closeButton;
    } cases[] = {{"w_readcard", false, false}, {"w_readcard", true, false}, {"w_writecard", false, false},
                 {"w_writecard", true, false},  {"w_readcard", false, true},  {"w_readcard", true, true},
                 {"w_writecard", false, true},  {"w_writecard", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prompt) + (c.portNumber ? " port number" : " port string") +
                     (c.closeButton ? ", close button" : ", Escape"));
        if (c.portNumber)
            portNumberReader("COM3");
        else
            portStringReader("COM3");
        auto simulated = std::make_shared<rt::devices::SimulatedCardReader>(folder + "/cardreader");
        simulated->setWaitMs(5000);  // as long as the port-number family's wait
        rt::devices::setCardReader(simulated);
        rt::msgbox_script::clear();
        vg_cardno = "999999";
        vg_w_flag = 0;
        // Escape while the prompt waits; a card swiped later finds no wait any more and stays in the slot.
        const QString slot = simulated->slotFile(3);
        QFile::remove(slot);
        QTimer escape, swipeLater;
        escape.setSingleShot(true);
        swipeLater.setSingleShot(true);
        QObject::connect(&escape, &QTimer::timeout, [&c] {
            QPointer<rt::Window> w = rt::findOpenWindow(c.prompt);
            if (w && c.closeButton) {
                // What the window system sends for the title bar's close button.
                QCloseEvent close;
                QCoreApplication::sendEvent(w->windowHandle(), &close);
                return;
            }
            if (w)
                QTest::keyPress(w->windowHandle(), Qt::Key_Escape);
            if (w)
                QTest::keyRelease(w->windowHandle(), Qt::Key_Escape);
        });
        QObject::connect(&swipeLater, &QTimer::timeout, [&slot] {
            QFile f(slot);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write(track("000123").toLatin1() + "\n");
        });
        // The prompts start waiting 1.2 s (read) and 0.5 s (write) after they open.
        escape.start(2000);
        swipeLater.start(3500);
        if (QString(c.prompt) == "w_readcard") {
            vg_open_flag = "w_addvalue";
            rt::Window* w = nullptr;
            ASSERT_EQ(rt::open("w_readcard", &w), 1);
            QPointer<rt::Window> prompt(w);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt || prompt->isClosed(); }, 8000));
            EXPECT_EQ(vg_cardno, "");
        } else {
            ASSERT_EQ(rt::openWithParm("w_writecard", QString("000123")), 1);
            EXPECT_NE(vg_w_flag, kWriteOk);
            EXPECT_NE(vg_w_flag, 0);
            EXPECT_FALSE(QFile::exists(simulated->writtenFile(3)));
        }
        QTest::qWait(2500);
        EXPECT_EQ(boxes(), QStringList{});
        EXPECT_TRUE(Target::seen().isEmpty());
        QFile left(slot);
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_EQ(left.readAll(), track("000123").toLatin1() + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SwipeTest, ::testing::ValuesIn(testsupport::engines()));
