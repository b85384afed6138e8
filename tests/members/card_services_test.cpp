// Card status change (freeze, loss report, closing, lifting) and card replacement, driven through
// their windows with typed card numbers, with the database checked afterwards.
#include "card/w_sellcard.h"
#include "members/w_jfql.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "runtime/clock.h"
#include "ledger/cardops.h"
#include "ledger/kept.h"
#include "tests/members/members_fixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/shownboxes.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"

#include <QApplication>

using namespace kestova;
using namespace memberstest;

namespace {

class CardServices : public MembersDb {
protected:
    void SetUp() override
    {
        MembersDb::SetUp();
        addCard("000123", "张三", "0");
        exec("UPDATE sell_user SET ye = 120.5, scye = 300, StoredValue = 40 WHERE id = '000123'");
        exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints) VALUES ('000123', 1, 20), ('000123', 2, 30)");
        addCard("000124", "李四", "1");
        addCard("000125", "王五", "2");
        addCard("000126", "赵六", "3");
    }
    // Opens w_updcard in `mode`, types `card`, answers the confirmation with `answer`, clicks OK.
    void statusChange(const QString& mode, const QString& card, int answer = 1,
                      const std::function<void(w_updcard*)>& beforeOk = {})
    {
        withWindow<w_updcard>("w_updcard", mode, [&](w_updcard* w) {
            type(w->sle_1, card);
            if (beforeOk)
                beforeOk(w);
            rt::msgbox_script::answer(answer);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
        });
    }
    QString status(const QString& id) { return value("SELECT bz FROM sell_user WHERE id = ?", {id}).toString(); }
    QStringList snapshot()
    {
        QStringList s;
        for (const char* q : {"SELECT id, bz, ye, scfsrq FROM sell_user ORDER BY id", "SELECT user_id, unit FROM user_unit_trade ORDER BY unit",
                              "SELECT COUNT(*) FROM lsz"}) {
            auto c = sqlca().declare(q);
            c->open();
            QVariantList r;
            while (c->fetch(r) == 0) {
                QStringList f;
                for (const QVariant& v : r)
                    f << v.toString();
                s << f.join('|');
            }
            c->close();
        }
        sqlca().commit();
        return s;
    }
};

}  // namespace

TEST_P(CardServices, StatusChangePerModeAndStatus)
{
    struct Case {
        const char* mode;
        const char* card;
        const char* title;
        const char* after;
        const char* box;
        const char* word;
    } cases[] = {
        {"card_dj", "000123", "冻结处理", "1", "提示|修改卡状态成功!", "reflash"},
        {"card_gs", "000124", "挂失处理", "2", "提示|修改卡状态成功!", "reflash"},  // frozen → lost
        {"card_jdg", "000125", "解除冻/挂处理", "0", "提示|修改卡状态成功!", "reflash"},
        {"card_jdg", "000123", "解除冻/挂处理", "0", "提示|修改卡状态成功!", "reflash"},  // normal stays normal
        {"card_gs", "000126", "挂失处理", "3", "错误!|销户卡不能办理此项业务!", "card_gs"},
        {"card_xh", "000126", "销户处理", "3", "错误!|销户卡不能办理此项业务!", "card_xh"},
    };
    for (const Case& c : cases) {
        exec("UPDATE sell_user SET bz = '1' WHERE id = '000124'");
        exec("UPDATE sell_user SET bz = '2' WHERE id = '000125'");
        exec("UPDATE sell_user SET bz = '0' WHERE id = '000123'");
        rt::msgbox_script::clear();
        QString title;
        statusChange(c.mode, c.card, 1, [&](w_updcard* w) { title = w->windowTitle(); });
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(status(c.card), c.after) << c.mode << c.card;
        EXPECT_EQ(boxes().last(), c.box) << c.mode << c.card;
        EXPECT_EQ(rt::message().stringParm, c.word);
    }
    // Cancel in the confirmation writes nothing and keeps the window open.
    rt::msgbox_script::clear();
    bool open = false;
    statusChange("card_dj", "000123", 2);
    withWindow<w_updcard>("w_updcard", "card_dj", [&](w_updcard* w) {
        type(w->sle_1, "123");
        rt::msgbox_script::answer(2);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        open = !w->isClosed();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(status("000123"), "0");
}

TEST_P(CardServices, LookupRefusalsLeaveNothingToActOn)
{
    struct Case {
        const char* typed;
        const char* box;
    } cases[] = {
        {"1234567", "错误!|卡号必须为6位!"},
        {"12a456", "错误!|卡号必须为数字!"},
        {"999999", "错误!|该卡号不存在!"},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        withWindow<w_updcard>("w_updcard", "card_dj", [&](w_updcard* w) {
            type(w->sle_1, "123");
            EXPECT_EQ(w->sle_2->text(), "张三");
            EXPECT_EQ(w->sle_7->text(), "120.5");
            EXPECT_EQ(w->sle_9->text(), "正常");
            // A refused number clears the card shown before: OK cannot act on a stale card.
            type(w->sle_1, c.typed);
            EXPECT_EQ(boxes().last(), c.box);
            EXPECT_EQ(w->sle_2->text(), "");
            EXPECT_EQ(w->loadedCard(), "");
            // OK looks the refused number up again and refuses it again: nothing is acted on.
            rt::msgbox_script::clear();
            w->ok();
            EXPECT_EQ(boxes().last(), c.box);
        });
        EXPECT_EQ(status("000123"), "0") << c.typed;
    }
    // A swiped number loses its marks.
    withWindow<w_updcard>("w_updcard", "card_gs", [&](w_updcard* w) {
        type(w->sle_1, ";000124?");
        EXPECT_EQ(w->sle_1->text(), "000124");
        EXPECT_EQ(w->loadedCard(), "000124");
    });
}

TEST_P(CardServices, ALookUpWhoseReadFailsTellsTheFailureAndShowsNoCard)
{
    // In each mode, a number typed after a card was shown, each statement of its look-up failing in turn:
    // the clerk reads one box, the database's, and sees no card, neither the earlier one nor a "not found".
    // The COMMIT that ends the look-up may fail without a word, as what was read stands: the look-up then
    // ends as it does without the fault.
    for (const char* mode : {"card_dj", "card_gs", "card_jdg", "card_xh"})
        for (const char* typed : {"124", "999999"}) {
            SCOPED_TRACE(std::string(mode) + " " + typed);
            int lookUp = 0;
            // The boxes of the look-up and the card it shows, with statement `fault` of it failing (0: none).
            const auto lookUpWith = [&](int fault) {
                QStringList seen;
                withWindow<w_updcard>("w_updcard", mode, [&](w_updcard* w) {
                    type(w->sle_1, "123");
                    ASSERT_EQ(w->sle_2->text(), "张三");
                    rt::msgbox_script::clear();
                    rt::fault::arm(fault, rt::fault::Action::Fail);
                    type(w->sle_1, typed);
                    lookUp = rt::fault::statementCount();
                    rt::fault::reset();
                    seen = boxes() << "card " + w->loadedCard() + " " + w->sle_2->text();
                });
                return seen;
            };
            const QStringList whole = lookUpWith(0);
            ASSERT_GE(lookUp, 1);
            testsupport::expectEachFailedReadTold(lookUp, whole, "card  ", lookUpWith);
        }
    EXPECT_EQ(status("000123"), "0");
    EXPECT_EQ(status("000124"), "1");
}

TEST_P(CardServices, ModesRefusedWhereTheHubDisablesThem)
{
    struct Case {
        const char* lev;
        int jfbz, unit;
        const char* mode;
        bool opens;
    } cases[] = {
        {"9", 1, 5, "card_gs", false}, {"9", 1, 5, "card_dj", false}, {"9", 1, 5, "card_jdg", false},
        {"9", 1, 5, "card_xh", true},  {"0", 0, 0, "card_xh", false}, {"8", 1, 0, "card_gs", true},
    };
    for (const Case& c : cases) {
        g_jfbz = c.jfbz;
        login(c.lev, QString(13, '1'), c.unit);
        bool opened = false;
        whileOpen({{"w_updcard", [&](rt::Window*) { opened = true; }}});
        rt::openWithParm("w_updcard", c.mode);
        rt::setOpenHook({});
        EXPECT_EQ(opened, c.opens) << c.lev << c.mode << c.unit;
    }
}

TEST_P(CardServices, ClosingTakesBalanceJournalsAndDropsUnitRows)
{
    statusChange("card_xh", "000123");
    EXPECT_EQ(boxes().last(), "提示|销户处理成功!");
    EXPECT_EQ(rt::message().stringParm, "reflash");
    const QVariantList card = row("SELECT bz, scye, ye, StoredValue FROM sell_user WHERE id = '000123'");
    EXPECT_EQ(card.value(0).toString(), "3");
    EXPECT_EQ(rt::Decimal::fromVariant(card.value(1)), rt::Decimal::fromDouble(120.5));
    EXPECT_EQ(rt::Decimal::fromVariant(card.value(2)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(card.value(3)), rt::Decimal(40));  // stored value stays
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000123'"), 0);
    const QVariantList j = row("SELECT tsncode, fse, ye, bz, user_name, beiyong1, unit, rq FROM lsz WHERE user_id = '000123'");
    EXPECT_EQ(j.value(0).toInt(), 5);
    EXPECT_EQ(rt::Decimal::fromVariant(j.value(1)), rt::Decimal::fromDouble(120.5));
    EXPECT_EQ(rt::Decimal::fromVariant(j.value(2)), rt::Decimal(0));
    EXPECT_EQ(j.value(4).toString().trimmed(), "张三");
    EXPECT_EQ(j.value(5).toString(), "测试员");
    EXPECT_EQ(datetime_of(j.value(7)), QDateTime(QDate(2012, 6, 1), QTime(10, 0)));
}

TEST_P(CardServices, ClosingRefusedWhenTheBalanceChangedMeanwhile)
{
    rt::msgbox_script::clear();
    statusChange("card_xh", "000123", 1, [&](w_updcard*) {
        // Another counter posts points between the lookup and OK.
        rt::Transaction other;
        testsupport::applySettings(where, other);
        ASSERT_EQ(other.connect(), 0);
        ASSERT_EQ(testsupport::FixtureDoor(other).execute("UPDATE sell_user SET ye = ye + 10 WHERE id = '000123'"), 0);
        ASSERT_EQ(other.commit(), 0);
        other.disconnect();
    });
    EXPECT_EQ(boxes().mid(1), QStringList({"错误|销户失败!", "错误!|销户处理错误!"}));
    EXPECT_EQ(rt::message().stringParm, "card_xh");
    EXPECT_EQ(status("000123"), "0");
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = '000123'")),
              rt::Decimal::fromDouble(130.5));
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000123'"), 2);
}

TEST_P(CardServices, StatusChangeOfACardClosedOrRemovedMeanwhileIsRefused)
{
    for (const char* other : {"UPDATE sell_user SET bz = '3' WHERE id = '000124'", "DELETE FROM sell_user WHERE id = '000124'"}) {
        rt::msgbox_script::clear();
        statusChange("card_gs", "000124", 1, [&](w_updcard*) { exec(other); });
        EXPECT_NE(boxes().last(), "提示|修改卡状态成功!") << other;
        EXPECT_NE(rt::message().stringParm, "reflash");
        EXPECT_EQ(count("SELECT COUNT(*) FROM sell_user WHERE bz = '2' AND id = '000124'"), 0);
    }
}

// ---- replacement ---------------------------------------------------------------------------------

namespace {

class Replacement : public CardServices {
protected:
    void SetUp() override
    {
        CardServices::SetUp();
        login("8", QString(13, '1'), 3);
        // Quotes in the copied texts and a NULL column must pass over unchanged.
        exec("UPDATE sell_user SET name = 'O''Neil', qtxx = '他说''好''', yxyg = NULL, khrq = '2010-05-06 07:08:09' "
             "WHERE id = '000123'");
    }
    void replace(const QString& from, const QString& to, const std::function<void(w_transfer*)>& beforeOk = {})
    {
        withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
            type(w->sle_1, from);
            type(w->sle_2, to);
            if (beforeOk)
                beforeOk(w);
            rt::msgbox_script::answer(1);
            QTest::mouseClick(w->cb_1, Qt::LeftButton);
        });
    }
};

}  // namespace

TEST_P(Replacement, CopiesTheMemberClosesTheOldCardAndJournalsBoth)
{
    replace("123", "777");
    EXPECT_EQ(boxes().last(), "提示!|磁卡换卡成功!");
    // The main window refreshes its lists and birthday line as after a sale.
    EXPECT_EQ(g_message, "sell_ok");
    const QVariantList n = row("SELECT name, qtxx, yxyg, bz, ye, scye, StoredValue, khrq, jfcs FROM sell_user WHERE id = '000777'");
    EXPECT_EQ(n.value(0).toString().trimmed(), "O'Neil");
    EXPECT_EQ(n.value(1).toString(), "他说'好'");
    EXPECT_TRUE(n.value(2).isNull());
    EXPECT_EQ(n.value(3).toString(), "0");
    EXPECT_EQ(rt::Decimal::fromVariant(n.value(4)), rt::Decimal::fromDouble(120.5));
    EXPECT_EQ(rt::Decimal::fromVariant(n.value(5)), rt::Decimal(300));
    EXPECT_EQ(rt::Decimal::fromVariant(n.value(6)), rt::Decimal(40));
    EXPECT_EQ(datetime_of(n.value(7)), QDateTime(QDate(2010, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(n.value(8).toInt(), 12);
    const QVariantList o = row("SELECT bz, ye, scye, StoredValue, scfsrq FROM sell_user WHERE id = '000123'");
    EXPECT_EQ(o.value(0).toString(), "3");
    EXPECT_EQ(rt::Decimal::fromVariant(o.value(1)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(o.value(2)), rt::Decimal(300));  // kept as a record
    EXPECT_EQ(rt::Decimal::fromVariant(o.value(3)), rt::Decimal(0));    // moved to the new card
    EXPECT_EQ(datetime_of(o.value(4)), QDateTime(QDate(2012, 6, 1), QTime(10, 0)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000777'"), 2);
    auto journal = [&](const char* id) {
        return row("SELECT tsncode, fse, ye, dgy, beiyong1, unit, StoredValue, StoredValue_fse FROM lsz WHERE user_id = ?",
                   {QString(id)});
    };
    const QVariantList j8 = journal("000123"), j9 = journal("000777");
    EXPECT_EQ(j8.value(0).toInt(), 8);
    EXPECT_EQ(rt::Decimal::fromVariant(j8.value(1)), rt::Decimal::fromDouble(-120.5));
    EXPECT_EQ(rt::Decimal::fromVariant(j8.value(2)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(j8.value(6)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(j8.value(7)), rt::Decimal(-40));
    EXPECT_EQ(j9.value(0).toInt(), 9);
    EXPECT_EQ(rt::Decimal::fromVariant(j9.value(1)), rt::Decimal::fromDouble(120.5));
    EXPECT_EQ(rt::Decimal::fromVariant(j9.value(2)), rt::Decimal::fromDouble(120.5));
    EXPECT_EQ(j9.value(3).toString(), "无");
    EXPECT_EQ(j9.value(5).toInt(), 3);
    EXPECT_EQ(rt::Decimal::fromVariant(j9.value(6)), rt::Decimal(40));
    EXPECT_EQ(rt::Decimal::fromVariant(j9.value(7)), rt::Decimal(40));
}

TEST_P(Replacement, OkOnlyWhileBothNumbersPassedTheirChecks)
{
    // OK asks for a number that is missing or has not passed its check, and replaces nothing.
    const QString oldMissing = "提示|请输入挂失、消磁卡号!", newMissing = "提示|请输入换卡卡号!";
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        w->cb_1_clicked();
        EXPECT_EQ(boxes().last(), oldMissing);
        type(w->sle_1, "126");  // closed
        EXPECT_EQ(boxes().last(), "提示|卡号不存在!");
        EXPECT_EQ(w->sle_1->text(), "");
        type(w->sle_1, "124");  // frozen cards are replaced too
        EXPECT_TRUE(w->st_name->text().startsWith("姓名："));
        type(w->sle_2, "126");  // any existing number, closed ones included
        EXPECT_EQ(boxes().last(), "提示|卡号已经存在!");
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        EXPECT_EQ(boxes().last(), newMissing);
        EXPECT_EQ(QApplication::focusWidget(), w->sle_2);
        // An emptied new number stays empty, and Enter there leads to OK, which asks for it.
        rt::msgbox_script::clear();
        w->sle_2->setFocus();
        QTest::keyClick(w->sle_2, Qt::Key_5);
        QTest::keyClick(w->sle_2, Qt::Key_Backspace);
        QTest::keyClick(w->sle_2, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(w->sle_2->text(), "");
        EXPECT_TRUE(boxes().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), w->cb_1);
        QTest::keyClick(w->cb_1, Qt::Key_Return);
        EXPECT_EQ(boxes(), QStringList{newMissing});
        type(w->sle_2, "888");
        // Editing a checked number: OK asks for it again until it is checked again.
        w->sle_1->setFocus();
        QTest::keyClick(w->sle_1, Qt::Key_Backspace);
        w->cb_1_clicked();
        EXPECT_EQ(boxes().last(), oldMissing);
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM sell_user WHERE id = '000888'"), 0);
    // The new number taken by another counter after its check is refused inside the unit of work.
    rt::msgbox_script::clear();
    replace("123", "555", [&](w_transfer*) { addCard("000555", "别人", "0"); });
    EXPECT_EQ(boxes().last(), "错误!|磁卡换卡错误!新卡号已经存在!");
    EXPECT_EQ(status("000123"), "0");
    // Without permission 10 the window does not open.
    login("8", premsWithout({10}), 3);
    bool opened = false;
    whileOpen({{"w_transfer", [&](rt::Window*) { opened = true; }}});
    rt::open("w_transfer");
    rt::setOpenHook({});
    EXPECT_FALSE(opened);
}

TEST_P(Replacement, AnOldCardWhoseReadFailsShowsNothingOfTheCardBefore)
{
    // A card shown, then another number typed with each statement of its look-up failing in turn: the clerk
    // reads the database's box and sees nothing of the card before beside the number typed.
    int lookUp = 0;
    const auto lookUpWith = [&](int fault) {
        QStringList seen;
        withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
            type(w->sle_1, "123");
            ASSERT_EQ(w->st_name->text(), "姓名：O'Neil");
            rt::msgbox_script::clear();
            rt::fault::arm(fault, rt::fault::Action::Fail);
            type(w->sle_1, "124");
            lookUp = rt::fault::statementCount();
            rt::fault::reset();
            seen = boxes() << QStringList{"shown", w->st_3->text(), w->st_name->text(), w->st_cphm->text()}.join(" ");
        });
        return seen;
    };
    const QStringList whole = lookUpWith(0);
    ASSERT_GE(lookUp, 1);
    EXPECT_TRUE(whole.last().contains("姓名：李四")) << whole.join("\n").toStdString();
    testsupport::expectEachFailedReadTold(lookUp, whole, "shown 积分余额  ", lookUpWith);
}

TEST_P(Replacement, TheNewNumberIsCheckedAsASoldOne)
{
    // Numbers that the other card windows would refuse are refused here, in the window and in the
    // replacement itself: no card is made that could never be serviced.
    const QStringList before = snapshot();
    const struct {
        const char* number;
        const char* why;
        ReplaceResult result;
    } cases[] = {
        {"12a456", "卡号必须为数字!", ReplaceResult::NewNumberNotDigits},
        {"12.456", "卡号必须为数字!", ReplaceResult::NewNumberNotDigits},
        {"1234567", "卡号必须为6位!", ReplaceResult::NewNumberLength},
    };
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        type(w->sle_1, "123");
        for (const auto& c : cases) {
            type(w->sle_2, c.number);
            EXPECT_EQ(boxes().value(boxes().size() - 1), QString("提示|") + c.why) << c.number;
            EXPECT_EQ(w->sle_2->text(), "") << c.number;
        }
    });
    for (const auto& c : cases) {
        CardReplacement r;
        r.oldNo = "000123";
        r.newNo = c.number;
        r.cardLength = g_cardlen;
        r.unit = g_unit;
        r.operatorName = g_name;
        r.when = rt::now();
        EXPECT_EQ(replace_card(sqlca(), r).result, c.result) << c.number;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Replacement, InReaderModeEachNextReplacementStartsEmptyWithTheFocusInTheOldNumber)
{
    // By keys alone, the card not written and then written: each replacement leaves both fields empty
    // and the focus in the old number, where the next one is typed.
    g_hkbz = "0";
    portStringReader();
    reader->writeResults = {1};
    const struct {
        const char* oldNo;
        const char* newNo;
        int write;  // the answer to "是否写卡信息？": 1 yes, 2 no
    } steps[] = {{"123", "777", 2}, {"777", "778", 1}};
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        for (const auto& s : steps) {
            SCOPED_TRACE(s.oldNo);
            ASSERT_EQ(QApplication::focusWidget(), w->sle_1);
            for (const char* number : {s.oldNo, s.newNo}) {
                QTest::keyClicks(QApplication::focusWidget(), number);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(QApplication::focusWidget(), w->cb_1);
            rt::msgbox_script::answer(1);
            rt::msgbox_script::answer(s.write);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->sle_1->text(), "");
            EXPECT_EQ(w->sle_2->text(), "");
            EXPECT_EQ(w->st_name->text(), "");
        }
    });
    EXPECT_EQ(status("000123"), "3");
    EXPECT_EQ(status("000777"), "3");
    EXPECT_EQ(status("000778"), "0");
}

TEST_P(Replacement, APostingWhoseCardIsNotWrittenIsToldWithTheCard)
{
    // Reader mode: the exchange and the sale stand before the card is written. Escape on the write prompt
    // (pressed before its write) and a write that fails are both told, naming the card.
    g_hkbz = "0";
    portStringReader();
    const QString rewrite = "\n请在“会员卡管理”中用“重写磁”为";
    const struct {
        const char* window;
        bool escape;  // Escape on the prompt, else the writer refuses
        const char* oldNo;
        const char* newNo;
        QString box;
    } cases[] = {
        {"w_transfer", true, "123", "777",
         "错误!|会员卡已换卡成功（原卡000123已销户，新卡000777已开户），但新卡磁条写入失败!" + rewrite + "卡000777重新写磁。"},
        {"w_transfer", false, "777", "778",
         "错误!|会员卡已换卡成功（原卡000777已销户，新卡000778已开户），但新卡磁条写入失败!" + rewrite + "卡000778重新写磁。"},
        {"w_sellcard", true, "", "301", "错误!|会员卡000301已发售成功，但磁条写入失败!" + rewrite + "该卡重新写磁。"},
        {"w_sellcard", false, "", "302", "错误!|会员卡000302已发售成功，但磁条写入失败!" + rewrite + "该卡重新写磁。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + (c.escape ? " escape" : " failed write"));
        rt::msgbox_script::clear();
        reader->calls.clear();
        reader->writeResults = {std::int16_t(c.escape ? 1 : -7)};
        std::map<QString, Act> prompt;
        if (c.escape)
            prompt["w_writecard"] = [](rt::Window* w) {
                QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
            };
        rt::msgbox_script::answer(1);  // the confirmation (the exchange) or the write question (the sale)
        rt::msgbox_script::answer(1);  // the write question (the exchange)
        if (QString(c.window) == "w_transfer") {
            withWindow<w_transfer>(
                "w_transfer", QString(),
                [&](w_transfer* w) {
                    type(w->sle_1, c.oldNo);
                    type(w->sle_2, c.newNo);
                    QTest::mouseClick(w->cb_1, Qt::LeftButton);
                    EXPECT_EQ(w->sle_1->text(), "");
                },
                prompt);
            EXPECT_EQ(status("000" + QString(c.oldNo)), "3");
        } else {
            withWindow<w_sellcard>(
                "w_sellcard", QString(),
                [&](w_sellcard* w) {
                    type(w->sle_1, c.newNo);
                    w->sle_2->setText("李梅");
                    QTest::mouseClick(w->p_2, Qt::LeftButton);
                    testsupport::waitFor([] { return boxes().join("\n").contains("磁条写入失败"); });
                },
                prompt);
        }
        EXPECT_EQ(status("000" + QString(c.newNo)), "0");
        EXPECT_EQ(reader->calls.filter("Wcard").size(), c.escape ? 0 : 1) << qPrintable(reader->calls.join("\n"));
        ASSERT_FALSE(boxes().isEmpty());
        EXPECT_EQ(boxes().last(), c.box) << qPrintable(boxes().join("\n"));
        EXPECT_EQ(vg_w_flag, 0);
    }
}

TEST_P(Replacement, AWrittenCardIsReportedByNoOtherWindow)
{
    // Reader mode: the replacement's new card is written; the card windows opened afterwards report no
    // write of their own, and stay open.
    g_hkbz = "0";
    portStringReader();
    reader->writeResults = {1};
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        type(w->sle_1, "123");
        type(w->sle_2, "777");
        rt::msgbox_script::answer(1);  // confirm
        rt::msgbox_script::answer(1);  // write the card
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        EXPECT_EQ(reader->calls.value(1), "Wcard(" + creat_cardno("000777") + ",2)");
        EXPECT_EQ(vg_w_flag, 0);
    });
    EXPECT_EQ(status("000777"), "0");
    auto staysQuiet = [&](rt::Window* w) {
        // Two ticks of the window's timer, run here rather than waited for: a result the window took for
        // its own would be reported by the first.
        w->onTimer();
        w->onTimer();
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join("\n"));
        EXPECT_FALSE(w->isClosed());
    };
    rt::msgbox_script::clear();
    withWindow<w_sellcard>("w_sellcard", QString(), [&](w_sellcard* w) { staysQuiet(w); });
    // A result left by a window that does not report it: neither the sale nor the rewrite takes it.
    for (const char* name : {"w_sellcard", "w_rwrite"}) {
        SCOPED_TRACE(name);
        vg_w_flag = kWriteOk;
        rt::msgbox_script::clear();
        withWindow<rt::Window>(name, name == QString("w_rwrite") ? QString("rwrite") : QString(),
                               [&](rt::Window* w) { staysQuiet(w); });
        EXPECT_EQ(vg_w_flag, 0);
    }
}

TEST_P(Replacement, EachRollbackPointLeavesTheDatabaseAsItWas)
{
    // The counter's store learns the server's identity of the database at its first look in a run; it is
    // learned here so that the statements counted below are the replacement's own.
    kept::file_of(db());
    const QStringList before = snapshot();
    // The replacement's statements: two reads, the new row, the old card, two journal rows, the per-unit
    // move and the commit.
    for (int k = 1; k <= 8; ++k) {
        rt::msgbox_script::clear();
        replace("123", "777", [&](w_transfer*) { rt::fault::arm(k + 0, rt::fault::Action::Fail); });
        rt::fault::reset();
        EXPECT_EQ(snapshot(), before) << "statement " << k;
        EXPECT_FALSE(boxes().contains("提示!|磁卡换卡成功!")) << k;
        EXPECT_EQ(g_message, "") << k;
    }
    replace("123", "777");
    EXPECT_EQ(boxes().last(), "提示!|磁卡换卡成功!");
    EXPECT_NE(snapshot(), before);
}

TEST_P(Replacement, KeysAloneFinishTheReplacement)
{
    // Old number, Enter: the focus waits in the new number's field; new number, Enter: on OK; Enter there
    // replaces the card.
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        ASSERT_EQ(QApplication::focusWidget(), w->sle_1);
        QTest::keyClicks(QApplication::focusWidget(), "123");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w->sle_2);
        QTest::keyClicks(QApplication::focusWidget(), "777");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w->cb_1);
        rt::msgbox_script::answer(1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(boxes().contains("提示!|磁卡换卡成功!"));
    EXPECT_EQ(status("000123"), "3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sell_user WHERE id = '000777'"), 1);
}

TEST_P(CardServices, OneClickOrEnterOnOkActsOnATypedNumber)
{
    // A number typed without Enter and one click on OK; a number, Enter, Enter.
    for (bool byKeys : {false, true}) {
        exec("UPDATE sell_user SET bz = '0' WHERE id = '000123'");
        rt::msgbox_script::clear();
        withWindow<w_updcard>("w_updcard", "card_dj", [&](w_updcard* w) {
            w->sle_1->setFocus();
            QTest::keyClicks(w->sle_1, "123");
            rt::msgbox_script::answer(1);
            if (!byKeys) {
                QTest::mouseClick(w->p_2, Qt::LeftButton);
                return;
            }
            QTest::keyClick(w->sle_1, Qt::Key_Return);
            QCoreApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), w->p_2);
            QTest::keyClick(w->p_2, Qt::Key_Return);
        });
        EXPECT_EQ(status("000123"), "1") << byKeys;
        EXPECT_TRUE(boxes().contains("提示|修改卡状态成功!")) << byKeys;
    }
}

TEST_P(CardServices, AQuestionAnsweredCancelStaysAnsweredWhateverKeyComesNext)
{
    // Number, Enter, Enter on OK: the question, answered 取消 by Escape, its close box or its 取消 button;
    // then a key that the window handles on OK. The card keeps its status and the question does not come
    // again: the Enter that asked is spent.
    const struct {
        const char* mode;
        const char* card;
    } modes[] = {{"card_xh", "123"}, {"card_dj", "123"}, {"card_gs", "123"}, {"card_jdg", "124"}};
    const QList<testsupport::KeysAfter> nexts = testsupport::keysOnOk({Qt::Key_Right, Qt::Key_Left});
    using testsupport::BoxAnswer;
    for (const auto& m : modes)
        for (BoxAnswer answer : {BoxAnswer::Escape, BoxAnswer::CloseBox, BoxAnswer::CancelButton})
            for (const auto& next : nexts) {
                SCOPED_TRACE(std::string(m.mode) + ", " + testsupport::boxAnswerName(answer) + ", " + next.name);
                const QString id = QString("000") + m.card;
                const QString before = status(id);
                QStringList shown;
                bool left = false;
                withWindow<w_updcard>("w_updcard", m.mode, [&](w_updcard* w) {
                    w->sle_1->setFocus();
                    testsupport::userType(w, m.card);
                    testsupport::userKey(w, Qt::Key_Return);
                    QCoreApplication::processEvents();
                    ASSERT_EQ(QApplication::focusWidget(), w->p_2);
                    testsupport::ShownBoxes asked(answer);
                    testsupport::userKeyTyped(w, Qt::Key_Return);
                    testsupport::waitFor([&] { return asked.answered(); });
                    left = testsupport::pressAfter(w, next);
                    shown = asked.texts;
                });
                ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
                EXPECT_TRUE(shown[0].endsWith("是否确定?")) << shown[0].toStdString();
                EXPECT_EQ(left, next.leaves);
                EXPECT_EQ(status(id), before);
            }
}

TEST_P(CardServices, EnterHeldDownOnOkAsksOnceAndOnlyANewPressAnswers)
{
    // Enter held down on OK of each service, repeated by the window system: the question comes once and the
    // repeats leave it unanswered, nothing changed. Once the key is up, a new Enter answers it with its
    // default button (积分清零's is 否); the boxes after it are closed by Escape.
    using testsupport::userKey;
    using testsupport::userType;
    const auto statusToOk = [](const char* card) {
        return [card](rt::Window* rw) {
            auto* w = static_cast<w_updcard*>(rw);
            w->sle_1->setFocus();
            userType(w, card);
            userKey(w, Qt::Key_Return);
            testsupport::waitFor([w] { return QApplication::focusWidget() == w->p_2; });
        };
    };
    const struct {
        const char* window;
        const char* parm;  // none when null
        std::function<void(rt::Window*)> toOk;
        const char* question;  // a part of its text
        const char* card;
        const char* statusAfter;
        bool changes;  // answered by the new Enter, the cards or the journal change
    } cases[] = {
        {"w_updcard", "card_xh", statusToOk("123"), "销户", "000123", "3", true},
        {"w_updcard", "card_dj", statusToOk("123"), "是否确定?", "000123", "1", true},
        {"w_updcard", "card_jdg", statusToOk("124"), "是否确定?", "000124", "0", true},
        {"w_transfer", nullptr,
         [](rt::Window* rw) {
             auto* w = static_cast<w_transfer*>(rw);
             for (const char* number : {"123", "777"}) {
                 userType(w, number);
                 userKey(w, Qt::Key_Return);
             }
             testsupport::waitFor([w] { return QApplication::focusWidget() == w->cb_1; });
         },
         "请再次确认挂失换卡?", "000123", "3", true},
        {"w_jfql", nullptr,
         [](rt::Window* rw) {
             auto* w = static_cast<w_jfql*>(rw);
             w->sle_1->setText("2000-01-01");
             w->sle_2->setText("2099-12-31");
             w->cb_1->setFocus();
         },
         "是否继续？", "000123", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + (c.parm ? c.parm : ""));
        exec("UPDATE sell_user SET bz = '0' WHERE id = '000123'");
        exec("UPDATE sell_user SET bz = '1' WHERE id = '000124'");
        exec("DELETE FROM sell_user WHERE id = '000777'");
        const QStringList before = snapshot();
        bool released = false;
        QString askedAtRelease;
        QStringList atRelease, shown;
        withWindow<rt::Window>(c.window, c.parm, [&](rt::Window* w) {
            c.toOk(w);
            testsupport::ShownBoxes asked(testsupport::BoxAnswer::Enter, [&] { return released; });
            testsupport::userKeyHeld(w, Qt::Key_Return, 20, [&] {
                released = true;
                askedAtRelease = testsupport::ShownBoxes::showingText();
                atRelease = snapshot();
            });
            testsupport::waitFor([] { return !testsupport::ShownBoxes::showing(); });
            shown = asked.texts;
        });
        EXPECT_TRUE(askedAtRelease.contains(c.question)) << askedAtRelease.toStdString();
        EXPECT_EQ(atRelease, before);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown[0], askedAtRelease) << shown.join("\n").toStdString();
        EXPECT_EQ(status(c.card), c.statusAfter);
        EXPECT_EQ(snapshot() != before, c.changes);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CardServices, ::testing::ValuesIn(testsupport::engines()));
INSTANTIATE_TEST_SUITE_P(Engines, Replacement, ::testing::ValuesIn(testsupport::engines()));
