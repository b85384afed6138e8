// The card management hub: what opens for whom, the card counts and their recount on "reflash", the key
// table of its commands, the exit word and the recycling of closed card numbers.
#include "app/dbhelpers.h"
#include "members/w_manage.h"
#include "members/w_updcard.h"
#include "tests/members/members_fixture.h"
#include "tests/support/boxprobe.h"
#include "tests/support/focusmarks.h"
#include "tests/support/serverrole.h"
#include "tests/support/shownboxes.h"
#include "tests/support/waitfor.h"
#include "tests/support/userinput.h"

#include <QKeyEvent>
#include <QPointer>

using namespace kestova;
using namespace memberstest;

namespace {

class Hub : public MembersDb {
protected:
    void SetUp() override
    {
        MembersDb::SetUp();
        addCard("000001", "甲", "0");
        addCard("000002", "乙", "0");
        addCard("000003", "丙", "1");
        addCard("000004", "丁", "2");
        addCard("000005", "戊", "3");
        addCard("000006", "己", "3");
        addCard("000007", "庚", "7");  // a status outside the code table counts in the total only
    }
    static QStringList counts(w_manage* w)
    {
        return {w->sle_1->text(), w->sle_2->text(), w->sle_3->text(), w->sle_4->text(), w->sle_5->text()};
    }
    void withHub(const std::function<void(w_manage*)>& act, std::map<QString, Act> more = {})
    {
        withWindow<w_manage>("w_manage", QString(), act, std::move(more));
    }
};

}  // namespace

TEST_P(Hub, CommandsFollowLevelPermissionsAndMode)
{
    struct Case {
        const char* lev;
        QString prems;
        int jfbz, unit;
        bool admin, cb4, cb3, pb4, lossAndLift;
    } cases[] = {
        {"9", QString(13, '1'), 0, 0, true, true, true, true, true},
        {"0", QString(13, '1'), 0, 0, false, true, true, true, true},
        {"8", premsWithout({4, 7}), 0, 3, false, false, false, true, true},
        {"9", QString(9, '1'), 0, 0, true, true, true, false, true},  // no tenth position
        {"9", QString(13, '1'), 1, 5, true, true, true, true, false},
        {"9", QString(13, '1'), 1, 0, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        g_jfbz = c.jfbz;
        login(c.lev, c.prems, c.unit);
        withHub([&](w_manage* w) {
            for (QWidget* b : {w->pb_1, w->pb_2, w->pb_3})
                EXPECT_EQ(b->isEnabled(), c.admin) << c.lev;
            EXPECT_EQ(w->cb_4->isEnabled(), c.cb4);
            EXPECT_EQ(w->cb_3->isEnabled(), c.cb3);
            EXPECT_EQ(w->pb_4->isEnabled(), c.pb4) << c.prems.toStdString();
            EXPECT_EQ(w->cb_6->isEnabled(), c.lossAndLift);
            EXPECT_EQ(w->cb_9->isEnabled(), c.lossAndLift);
            EXPECT_TRUE(w->cb_2->isEnabled() && w->cb_5->isEnabled() && w->cb_6->isVisible());
            // The counts are the same for every operator and mode.
            EXPECT_EQ(counts(w), QStringList({" 2", " 1", " 1", " 2", " 7"}));
        });
    }
}

TEST_P(Hub, OperatorWithoutPermissionStringIsToldAndRefused)
{
    login("9", QString());
    withHub([&](w_manage* w) {
        EXPECT_FALSE(w->cb_4->isEnabled());
        EXPECT_FALSE(w->cb_3->isEnabled());
        EXPECT_FALSE(w->pb_4->isEnabled());
    });
    // Told once, not by each command the missing string disables.
    EXPECT_EQ(boxes(), QStringList{"错误！|操作员权限设置错误！请管理员重新设置该操作员权限！"});
}

TEST_P(Hub, ReflashGivesOneRecountOtherWordsNone)
{
    exec("DELETE FROM sell_user");
    rt::message().stringParm = "reflash";  // already there when the hub opens
    withHub([&](w_manage* w) {
        EXPECT_EQ(counts(w), QStringList({" 0", " 0", " 0", " 0", " 0"}));
        addCard("000010", "新", "1");
        w->onTimer();
        EXPECT_EQ(rt::message().stringParm, "onflash");
        EXPECT_EQ(counts(w), QStringList({" 0", " 1", " 0", " 0", " 1"}));
        int n = 0;
        for (const char* word : {"onflash", "sell_ok", "", "card_dj"}) {
            addCard(QString("00002%1").arg(++n), "又", "0");
            w->sle_1->setText("typed");
            rt::message().stringParm = word;
            w->onTimer();
            EXPECT_EQ(rt::message().stringParm, word);
            EXPECT_EQ(w->sle_1->text(), "typed");
        }
        rt::message().stringParm = "reflash";
        w->onTimer();
        EXPECT_EQ(w->sle_1->text(), " 4");
        EXPECT_EQ(w->sle_5->text(), " 5");
    });
}

TEST_P(Hub, ACountThatCannotBeReadIsToldAndNotShown)
{
    // Each statement of the hub's opening failing in turn, then the recount on "reflash" after counts were
    // shown: the counts shown are those read, or none (never those of an earlier read), and a read that
    // failed is told, once.
    const QStringList real{" 2", " 1", " 1", " 2", " 7"};
    const QStringList none(5, QString());
    rt::fault::reset();
    withHub([&](w_manage* w) { EXPECT_EQ(counts(w), real); });
    const int statements = rt::fault::statementCount();
    int uncounted = 0;
    for (int k = 1; k <= statements; ++k) {
        SCOPED_TRACE("statement " + std::to_string(k) + " of the opening");
        rt::msgbox_script::clear();
        rt::fault::arm(k, rt::fault::Action::Fail);
        QStringList shown;
        withHub([&](w_manage* w) { shown = counts(w); });
        rt::fault::reset();
        EXPECT_TRUE(shown == real || shown == none) << qPrintable(shown.join('|'));
        EXPECT_LE(boxes().size(), 1) << qPrintable(boxes().join('\n'));
        if (shown == none) {
            ++uncounted;
            EXPECT_EQ(boxes(), QStringList{"数据库错误|故障注入：语句未执行"});
        }
    }
    EXPECT_EQ(uncounted, 1);
    withHub([&](w_manage* w) {
        rt::msgbox_script::clear();
        addCard("000010", "新", "1");
        rt::fault::arm(1, rt::fault::Action::Fail);
        rt::message().stringParm = "reflash";
        w->onTimer();
        rt::fault::reset();
        EXPECT_EQ(counts(w), none);
        EXPECT_EQ(boxes(), QStringList{"数据库错误|故障注入：语句未执行"});
        // The next recount that reads shows the counts again.
        rt::message().stringParm = "reflash";
        w->onTimer();
        EXPECT_EQ(counts(w), QStringList({" 2", " 2", " 1", " 2", " 8"}));
    });
    EXPECT_EQ(boxes().size(), 1);
}

TEST_P(Hub, ACountTheRoleMayNotReadIsToldOnceAndNothingStaysOpen)
{
    // A role that may not read the cards, and one that may read neither the cards nor the operators: what it
    // may not read is told once, as every window tells it, the counts stay empty, and no unit of work is
    // left open for the server to end while the hub stays up.
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "roles are the server's";
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
    clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
    sqlca().disconnect();
    clerk.settings(sqlca());
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
    // Told as every window tells what the role may not read: the role, the database, the tables, the grants.
    const auto refused = [](const QStringList& tables) { return "数据库错误|" + refused_text(sqlca(), tables); };
    const struct {
        const char* revoke;
        QString told;
    } cases[] = {{"sell_user", refused({"sell_user"})}, {"oper, sell_user", refused({"oper", "sell_user"})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revoke);
        clerk.admin(QString("REVOKE ALL ON ") + c.revoke + " FROM " + clerk.name);
        rt::msgbox_script::clear();
        withHub([&](w_manage* w) {
            EXPECT_EQ(counts(w), QStringList(5, QString()));
            EXPECT_FALSE(sqlca().inWork());
        });
        EXPECT_EQ(boxes(), QStringList{c.told});
    }
    sqlca().disconnect();
    testsupport::applySettings(where, sqlca());
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
}

TEST_P(Hub, ExitReturnsSellOkEscapeAndCloseBoxNoWord)
{
    withHub([&](w_manage* w) { QTest::mouseClick(w->p_1, Qt::LeftButton); });
    EXPECT_EQ(rt::message().stringParm, "sell_ok");
    withHub([&](w_manage* w) {
        w->p_1->setFocus();
        EXPECT_EQ(w->p_1->pictureName(), "image\\lt_exit1.gif");
        QTest::keyClick(w->p_1, Qt::Key_Return);
    });
    EXPECT_EQ(rt::message().stringParm, "sell_ok");
    rt::message().stringParm = "x";
    withHub([&](w_manage* w) { QTest::keyClick(w->cb_2, Qt::Key_Escape); });
    EXPECT_EQ(rt::message().stringParm, "x");
    withHub([&](w_manage* w) { w->close(); });
    EXPECT_EQ(rt::message().stringParm, "x");
}

TEST_P(Hub, KeyTableMovesFocusAndOpensTheServices)
{
    // Focus moves: control, key, control with the focus afterwards.
    struct Move {
        const char* from;
        Qt::Key key;
        const char* to;
    } moves[] = {
        {"cb_2", Qt::Key_Down, "cb_3"}, {"cb_2", Qt::Key_Up, "cb_2"},  {"cb_3", Qt::Key_Up, "cb_2"},
        {"cb_4", Qt::Key_Down, "cb_5"}, {"cb_6", Qt::Key_Right, "pb_3"}, {"cb_9", Qt::Key_Right, "pb_2"},
        {"cb_9", Qt::Key_Down, "cb_9"}, {"pb_3", Qt::Key_Left, "cb_6"},  {"pb_3", Qt::Key_Up, "pb_3"},
        {"pb_2", Qt::Key_Up, "pb_3"},   {"pb_2", Qt::Key_Down, "pb_2"},  {"p_1", Qt::Key_Up, "cb_9"},
        {"p_1", Qt::Key_Down, "cb_2"},   {"pb_1", Qt::Key_Left, "pb_3"}, {"pb_1", Qt::Key_Down, "pb_2"},
        {"pb_4", Qt::Key_Up, "pb_3"},   {"pb_4", Qt::Key_Right, "pb_2"}, {"pb_4", Qt::Key_Left, "cb_9"},
    };
    withHub([&](w_manage* w) {
        for (const Move& m : moves) {
            auto* from = w->findChild<QWidget*>(m.from);
            ASSERT_TRUE(from) << m.from;
            from->setFocus();
            QTest::keyClick(from, m.key);
            EXPECT_EQ(QApplication::focusWidget(), w->findChild<QWidget*>(m.to)) << m.from << " " << m.key;
        }
    });
    // Click (no key), Enter and Space: the window opened and its parameter. Space is the click's key, also
    // where Enter opens another window than the click.
    const Qt::Key click = Qt::Key_unknown, Enter = Qt::Key_Return, Space = Qt::Key_Space;
    struct Open {
        const char* control;
        Qt::Key key;
        const char* window;
        const char* parm;
    } opens[] = {
        {"cb_3", click, "w_rwrite", "rwrite"},   {"cb_4", click, "w_updusermsg", "updcard"},
        {"cb_4", Enter, "w_rwrite", "updcard"},  {"cb_5", Enter, "w_updcard", "card_dj"},
        {"cb_6", Enter, "w_updcard", "card_gs"}, {"cb_9", click, "w_updcard", "card_jdg"},
        {"pb_3", Enter, "w_updcard", "card_xh"}, {"pb_2", Enter, "w_jfql", ""},
        {"pb_4", click, "w_transfer", ""},       {"pb_4", Enter, "w_transfer", ""},
        {"cb_4", Space, "w_updusermsg", "updcard"}, {"cb_5", Space, "w_validalarm", ""},
        {"cb_3", Space, "w_rwrite", "rwrite"},
    };
    for (const Open& o : opens) {
        QString seen, parm;
        const Act record = [&](rt::Window* w) {
            seen = w->className();
            parm = rt::message().stringParm;
        };
        withHub(
            [&](w_manage* w) {
                rt::message().stringParm.clear();
                auto* c = w->findChild<QAbstractButton*>(o.control);
                ASSERT_TRUE(c) << o.control;
                if (o.key != click) {
                    c->setFocus();
                    QTest::keyClick(c, o.key);
                } else {
                    QTest::mouseClick(c, Qt::LeftButton);
                }
            },
            {{o.window, record}});
        EXPECT_EQ(seen, o.window) << o.control << " " << o.key;
        EXPECT_EQ(parm, o.parm) << o.control << " " << o.key;
        // The validity list is a window of its own that outlives the hub.
        if (rt::Window* list = rt::findOpenWindow("w_validalarm"))
            list->closeWindow();
    }
}

TEST_P(Hub, ValidityListAndSwipePromptTakeInputOverTheHub)
{
    withHub([&](w_manage* w) {
        QTest::mouseClick(w->cb_5, Qt::LeftButton);
        rt::Window* list = rt::findOpenWindow("w_validalarm");
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->isWindow());
        EXPECT_EQ(list->parentWidget(), w);  // owned by the modal hub, so not blocked by it
        // A second click brings the same list forward.
        QTest::mouseClick(w->cb_5, Qt::LeftButton);
        EXPECT_EQ(rt::openLog().count("w_validalarm"), 1);
        QTest::mouseClick(w->cb_2, Qt::LeftButton);
        EXPECT_EQ(vg_open_flag, "w_testcard");
        if (rt::Window* prompt = rt::findOpenWindow("w_readcard")) {
            EXPECT_EQ(prompt->parentWidget(), w);
        }
    });
    // The list outlives the hub as a window of its own.
    rt::Window* list = rt::findOpenWindow("w_validalarm");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parentWidget(), nullptr);
    list->closeWindow();
}

TEST_P(Hub, RecyclingDeletesClosedCardsOnlyAfterTwoYes)
{
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints) VALUES ('000005', 1, 5)");
    exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz) VALUES ('2012-01-01 00:00:00', 5, '000005', "
         "'戊', 1, 0, 0)");
    // No to either question: nothing asked of the database, no word.
    for (int first : {2, 1}) {
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(first);
        rt::msgbox_script::answer(2);
        withHub([&](w_manage* w) { QTest::mouseClick(w->pb_1, Qt::LeftButton); });
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_user WHERE bz = '3'"), 2);
        EXPECT_EQ(rt::msgbox_script::log().size(), first == 2 ? 1u : 2u);
    }
    rt::msgbox_script::clear();
    withHub([&](w_manage* w) {
        rt::msgbox_script::answer(1);
        rt::msgbox_script::answer(1);
        rt::message().stringParm.clear();
        QTest::mouseClick(w->pb_1, Qt::LeftButton);
        // Committed by the handler itself, before its box and the word.
        EXPECT_EQ(rt::message().stringParm, "reflash");
        rt::Transaction other;
        testsupport::applySettings(where, other);
        ASSERT_EQ(other.connect(), 0);
        EXPECT_EQ(other.selectValue("SELECT COUNT(*) FROM sell_user").toInt(), 5);
        other.disconnect();
        w->onTimer();
        EXPECT_EQ(counts(w), QStringList({" 2", " 1", " 1", " 0", " 5"}));
    });
    EXPECT_EQ(boxes().mid(0, 3),
              QStringList({"提示！|销户会员卡【卡号回收】将彻底删除销户会员卡信息，\r 使您可以重新启用该卡号，是否继续？",
                           "再次提示！|该操作将不可恢复，是否继续？",
                           "提示|操作成功！您可以重新使用已销户的会员卡号了！"}));
    EXPECT_EQ(rt::msgbox_script::log()[0].defaultButton, 2);
    // The journal and the per-unit rows of a recycled number stay.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz WHERE user_id = '000005'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000005'"), 1);
    // Nothing left to recycle.
    rt::msgbox_script::clear();
    withHub([&](w_manage* w) {
        rt::msgbox_script::answer(1);
        rt::msgbox_script::answer(1);
        rt::message().stringParm.clear();
        QTest::mouseClick(w->pb_1, Qt::LeftButton);
        EXPECT_EQ(rt::message().stringParm, "");
    });
    EXPECT_EQ(boxes().last(), "提示！|系统中没有销户的会员卡！无需回收！");
}

// The failure is told once the unit of work has ended: none is left open while the boxes wait (the server
// would end a session idle in one).
TEST_P(Hub, FailedRecyclingIsRolledBackAndReported)
{
    withHub([&](w_manage* w) {
        rt::message().stringParm.clear();
        // Statements of the handler: the count, the DELETE, the COMMIT.
        for (int k : {1, 2, 3}) {
            testsupport::BoxProbe boxes([] { return QString(sqlca().inWork() ? "work open" : "work ended"); });
            boxes.answers = {1, 1};
            rt::fault::arm(k, rt::fault::Action::Fail);
            w->pb_1_clicked();
            rt::fault::reset();
            // The two questions, then the failure's boxes, each with no unit of work open.
            ASSERT_GE(boxes.seen.size(), 6) << k;
            for (int i = 5; i < boxes.seen.size(); i += 2)
                EXPECT_EQ(boxes.seen[i].toStdString(), "work ended") << k << " " << qPrintable(boxes.seen[i - 1]);
            if (k > 1) {
                EXPECT_EQ(boxes.seen[boxes.seen.size() - 2].toStdString(), "错误!|销户卡卡号回收失败！已销户的会员卡未作改动。") << k;
            }
            EXPECT_EQ(rt::message().stringParm, "");
            EXPECT_EQ(count("SELECT COUNT(*) FROM sell_user WHERE bz = '3'"), 2);
        }
        // A supervisor cannot recycle, whatever enabled the button.
        g_lev = "0";
        rt::msgbox_script::clear();
        w->pb_1_clicked();
        EXPECT_TRUE(boxes().isEmpty());
    });
}

TEST_P(Hub, OpensOnTheFirstCommandMarkedAndTheArrowsLeadFromTheFirstKey)
{
    // Keys through the window system from the opening: the arrows move the one mark, Enter acts on the
    // marked command.
    struct Step {
        Qt::Key key;
        const char* focus;
    } steps[] = {{Qt::Key_Down, "cb_3"}, {Qt::Key_Down, "cb_4"}, {Qt::Key_Up, "cb_3"}};
    QString opened, parm;
    const Act record = [&](rt::Window* w) {
        opened = w->className();
        parm = rt::message().stringParm;
    };
    withHub(
        [&](w_manage* w) {
            QStringList seen;
            auto look = [&] {
                QWidget* f = QApplication::focusWidget();
                seen << (f ? f->objectName() : QString("none")) + ": " +
                            testsupport::focusMarks(w, {"image\\lt_exit1.gif"}).join(", ");
            };
            look();
            for (const Step& s : steps) {
                testsupport::userKey(w, s.key);
                look();
            }
            auto mark = [w](const char* name) {
                return QString(name) + ": " + testsupport::describe(w->findChild<QWidget*>(name));
            };
            EXPECT_EQ(seen, (QStringList{mark("cb_2"), mark("cb_3"), mark("cb_4"), mark("cb_3")}));
            EXPECT_TRUE(opened.isEmpty());
            testsupport::userKey(w, Qt::Key_Return);
        },
        {{"w_rwrite", record}});
    EXPECT_EQ(opened, "w_rwrite");
    EXPECT_EQ(parm, "rwrite");
}

TEST_P(Hub, EveryCommandShowsTheMarkWhenTheKeysBringTheFocus)
{
    // From the opening, before any Tab: the arrows down the left column, over to the four red commands of
    // an administrator, and Tab on to the last of them and the exit; at each stop one mark, on the command.
    login("9", QString(13, '1'));
    const QList<Qt::Key> keys = {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right,
                                 Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab,
                                 Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab};
    withHub([&](w_manage* w) {
        QStringList seen, wanted;
        auto look = [&] {
            QWidget* f = QApplication::focusWidget();
            seen << (f ? f->objectName() : QString("none")) + ": " +
                        testsupport::focusMarks(w, {"image\\lt_exit1.gif"}).join(", ");
            if (f)
                wanted << f->objectName() + ": " + testsupport::describe(f);
        };
        look();
        for (Qt::Key k : keys) {
            testsupport::userKey(w, k);
            look();
        }
        EXPECT_EQ(seen, wanted);
        QStringList stops;
        for (const QString& s : seen)
            stops << s.section(':', 0, 0);
        EXPECT_EQ(stops, (QStringList{"cb_2", "cb_3", "cb_4", "cb_5", "cb_6", "pb_3", "pb_1", "pb_2", "cb_9", "pb_2",
                                      "pb_1", "pb_3", "pb_4", "p_1"}));
    });
}

TEST_P(Hub, TheArrowsMoveOnAfterAFreezeOrALiftDoneByKeys)
{
    // The command reached by the arrows, Enter: the service window, number, Enter, Enter on OK, the question
    // answered 确定 and the success box closed. The next arrow moves on and opens nothing: the Enter that
    // opened the windows and boxes is spent.
    const struct {
        const char* name;
        QList<Qt::Key> toCommand;
        const char* card;
        Qt::Key next;
        const char* lands;
        const char* status;
    } cases[] = {{"freeze", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "1", Qt::Key_Down, "cb_6", "1"},
                 {"lift", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "3", Qt::Key_Up,
                  "cb_6", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int services = 0;
        QString focus;
        QStringList shown;
        const Act service = [&](rt::Window* rw) {
            if (++services > 1)
                return;
            auto* w = static_cast<w_updcard*>(rw);
            w->sle_1->setFocus();
            testsupport::userType(w, c.card);
            testsupport::userKey(w, Qt::Key_Return);
            QCoreApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), w->p_2);
            testsupport::ShownBoxes asked(testsupport::BoxAnswer::Enter);
            const QPointer<rt::Window> open(w);
            testsupport::userKeyTyped(w, Qt::Key_Return);
            testsupport::waitFor([&] { return !open || open->isClosed(); });
            shown = asked.texts;
        };
        withHub(
            [&](w_manage* w) {
                for (Qt::Key k : c.toCommand)
                    testsupport::userKey(w, k);
                testsupport::userKeyTyped(w, Qt::Key_Return);
                testsupport::waitFor([&] { return services > 0 && !rt::findOpenWindow("w_updcard"); });
                testsupport::userKeyTyped(w, c.next);
                QTest::qWait(50);
                QWidget* f = QApplication::focusWidget();
                focus = f ? f->objectName() : QString("none");
            },
            {{"w_updcard", service}});
        EXPECT_EQ(services, 1);
        EXPECT_EQ(focus.toStdString(), c.lands);
        EXPECT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
        EXPECT_EQ(value("SELECT bz FROM sell_user WHERE id = ?", {QString("00000") + c.card}).toString(), c.status);
    }
}

TEST_P(Hub, AHeldEnterOnACommandOpensItsServiceOnce)
{
    // Enter held down on 会员卡销户, repeated by the window system: the closing window opens once, and once
    // it has closed the repeats open it no more.
    int opened = 0;
    withHub(
        [&](w_manage* w) {
            w->pb_3->setFocus();
            testsupport::userKeyHeld(w, Qt::Key_Return, 10);
        },
        {{"w_updcard", [&](rt::Window*) { ++opened; }}});
    EXPECT_EQ(opened, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Hub, ::testing::ValuesIn(testsupport::engines()));
