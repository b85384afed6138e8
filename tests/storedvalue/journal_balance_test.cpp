// The stored-value balance of every kind of journal row, on both engines: the card's balance after the
// posting, or in merchant-alliance mode at a unit the balance of the card's account there, as the counter
// windows show it.
#include "ledger/clearing.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/openwindow.h"
#include "transactions/w_usepoint.h"

#include <QTest>
#include <functional>

using namespace kestova;
using namespace svtest;
using rt::Decimal;

namespace {

class JournalStoredValue : public SvDb {
protected:
    // A card of its own for each case: 320 points, 380 stored value, of which 120 in its account at unit 1
    // (with 100 points there) and 260 at unit 2.
    void holder(const QString& id)
    {
        addCard(id, "张三", "0");
        exec("update sell_user set ye = 320 , StoredValue = 380 where id = ?", {id});
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
             "UnitStoredValue_nums , UnitStoredValueAll ) values ( ? , '张三' , 1 , 100 , 100 , 1 , 120 , 1 , 120 )",
             {id});
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
             "UnitStoredValue_nums , UnitStoredValueAll ) values ( ? , '张三' , 2 , 0 , 0 , 0 , 260 , 1 , 260 )",
             {id});
    }
    // The number a case's card is replaced by, or a card of the case sold under.
    static QString newNumber(const QString& id) { return "9" + id.mid(1); }
    template <typename Entry>
    Entry on(const QString& id)
    {
        Entry e = counterEntry<Entry>(id);
        e.perUnit = per_unit_display();
        return e;
    }
    EarnEntry earning(const QString& id, int points, int spent)
    {
        EarnEntry e = on<EarnEntry>(id);
        e.points = Decimal(points);
        e.loadedBalance = balance(id);
        e.storedValue = Decimal(spent);
        return e;
    }
    RedeemEntry redemption(const QString& id, int points)
    {
        RedeemEntry e = on<RedeemEntry>(id);
        e.amount = Decimal(points);
        e.loadedBalance = balance(id);
        return e;
    }
    PointsDebitEntry debit(const QString& id, int points)
    {
        PointsDebitEntry e;
        e.cardno = id;
        e.name = "张三";
        e.amount = Decimal(points);
        e.unit = g_unit;
        e.perUnit = per_unit_display();
        e.when = rt::now();
        return e;
    }
    StoredValueEntry topUp(const QString& id, int amount)
    {
        StoredValueEntry e = entry("0", id);
        e.amount = Decimal(amount);
        return e;
    }
    bool replaced(const QString& id)
    {
        CardReplacement r;
        r.oldNo = id;
        r.newNo = newNumber(id);
        r.cardLength = 6;
        r.unit = g_unit;
        r.perUnit = per_unit_display();
        r.operatorName = g_name;
        r.when = rt::now();
        return replace_card(sqlca(), r).result == ReplaceResult::Replaced;
    }
    // The stored value of the one journal row of `code` about `card`, or how many rows there are.
    std::string rowStoredValue(int code, const QString& card)
    {
        const QVariantList j =
            row("select StoredValue , count(*) over () from lsz where tsncode = ? and user_id = ?", {code, card});
        const int rows = j.value(1).toInt();
        return rows == 1 ? dec(j.value(0)).toShortString().toStdString() : std::to_string(rows) + " rows";
    }
};

}  // namespace

TEST_P(JournalStoredValue, EveryRowCarriesTheBalanceAfterItsPosting)
{
    // Each posting on its own card (its row is of the new number for `onNew`); `card`, `unit`: the stored
    // value expected in its row with the card's figures shown, and in merchant-alliance mode at unit 1.
    const struct Case {
        const char* what;
        int code;
        bool onNew;
        std::function<bool(const QString&)> post;
        const char* card;
        const char* unit;
    } cases[] = {
        {"use of points", journal::Redeem, false,
         [&](const QString& id) { return post_redemption(sqlca(), redemption(id, 20)).result == RedeemResult::Posted; },
         "380", "120"},
        {"use of points reversed", journal::RedeemReversal, false,
         [&](const QString& id) { return post_redemption(sqlca(), redemption(id, -20)).result == RedeemResult::Posted; },
         "380", "120"},
        {"older use of points", journal::Redeem, false,
         [&](const QString& id) { return post_points_debit(sqlca(), debit(id, 20)).result == DebitResult::Posted; },
         "380", "120"},
        {"older use of points reversed", journal::RedeemReversal, false,
         [&](const QString& id) { return post_points_debit(sqlca(), debit(id, -20)).result == DebitResult::Posted; },
         "380", "120"},
        {"adding points", journal::Earn, false,
         [&](const QString& id) { return post_earning(sqlca(), earning(id, 10, 0)).result == EarnResult::Posted; },
         "380", "120"},
        {"adding points paid with stored value", journal::Earn, false,
         [&](const QString& id) { return post_earning(sqlca(), earning(id, 10, 30)).result == EarnResult::Posted; },
         "350", "90"},
        {"adding points reversed", journal::EarnReversal, false,
         [&](const QString& id) { return post_earning(sqlca(), earning(id, -10, 0)).result == EarnResult::Posted; },
         "380", "120"},
        {"top-up", journal::TopUp, false,
         [&](const QString& id) { return post_storedvalue(sqlca(), topUp(id, 100)).result == StoredValueResult::Posted; },
         "480", "220"},
        {"top-up reversed", journal::TopUpReversal, false,
         [&](const QString& id) { return post_storedvalue(sqlca(), topUp(id, -20)).result == StoredValueResult::Posted; },
         "360", "100"},
        {"card closed: the stored value stays on the card, its accounts go", journal::CardClosed, false,
         [&](const QString& id) {
             CardClosing c = on<CardClosing>(id);
             c.loadedBalance = balance(id);
             return close_card(sqlca(), c).result == CardStatusResult::Changed;
         },
         "380", "0"},
        {"points cleared", journal::PointsCleared, false,
         [&](const QString& id) {
             ClearSelection s;
             s.by = ClearSelection::Range;
             s.first = s.last = id;
             return clear_points(sqlca(), ClearKind::Balance, s, rt::now(), g_name, g_unit).cleared == 1;
         },
         "380", "120"},
        {"replacement: the old card", journal::ReplacedOld, false, [&](const QString& id) { return replaced(id); },
         "0", "0"},
        {"replacement: the new card", journal::ReplacedNew, true, [&](const QString& id) { return replaced(id); },
         "380", "120"},
        {"card sold: a new card holds nothing", journal::CardSold, true,
         [&](const QString& id) {
             CardSale s = counterEntry<CardSale>(newNumber(id));
             s.cardLength = 6;
             s.staff = "无";
             s.birthday = s.birthdayThisYear = s.validity = s.when;
             return sell_card(sqlca(), s).result == CardSaleResult::Sold;
         },
         "0", "0"},
    };
    for (const int mode : {0, 1}) {
        g_jfbz = mode;
        g_unit = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode ? ", merchant alliance" : ", the card's figures"));
            const QString id = QString("000%1%2").arg(mode + 3).arg(&c - cases, 2, 10, QChar('0'));
            holder(id);
            ASSERT_TRUE(c.post(id)) << qPrintable(sqlca().sqlErrText);
            EXPECT_EQ(rowStoredValue(c.code, c.onNew ? newNumber(id) : id), mode ? c.unit : c.card);
        }
    }
}

TEST_P(JournalStoredValue, TheWindowsPostTheFiguresTheyShow)
{
    // The use of points, the replacement and the closing, each driven through its window on a card of its
    // own (its row is of the new number for `onNew`); `card`, `unit`: the stored value expected in its row
    // with the card's figures shown, and in merchant-alliance mode at unit 1.
    using testsupport::typeAndEnter;
    exec("insert into jfdhsp ( id , jfdhsp , points , limter , used , unitid ) values ( 1 , '雨伞' , 20 , 9 , 0 , 999 )");
    const struct Case {
        const char* window;
        const char* parm;
        int code;
        bool onNew;
        std::function<void(rt::Window*, const QString&)> act;
        const char* card;
        const char* unit;
    } cases[] = {
        {"w_usepoint", nullptr, journal::Redeem, false,
         [](rt::Window* rw, const QString& id) {
             auto* w = static_cast<w_usepoint*>(rw);
             typeAndEnter(w->sle_1, id);
             QTest::mouseClick(w->p_2, Qt::LeftButton);
         },
         "380", "120"},
        {"w_transfer", nullptr, journal::ReplacedNew, true,
         [](rt::Window* rw, const QString& id) {
             auto* w = static_cast<w_transfer*>(rw);
             typeAndEnter(w->sle_1, id);
             typeAndEnter(w->sle_2, newNumber(id));
             QTest::mouseClick(w->cb_1, Qt::LeftButton);
         },
         "380", "120"},
        {"w_updcard", "card_xh", journal::CardClosed, false,
         [](rt::Window* rw, const QString& id) {
             auto* w = static_cast<w_updcard*>(rw);
             typeAndEnter(w->sle_1, id);
             QTest::mouseClick(w->p_2, Qt::LeftButton);
         },
         "380", "0"},
    };
    for (const int mode : {0, 1}) {
        g_jfbz = mode;
        g_unit = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.window) + (mode ? ", merchant alliance" : ", the card's figures"));
            const QString id = QString("0005%1%2").arg(mode).arg(&c - cases);
            holder(id);
            const QString parm = c.parm;
            ASSERT_TRUE(testsupport::withWindow<rt::Window>(
                c.window, [&](rt::Window* w) { c.act(w, id); }, c.parm ? &parm : nullptr));
            EXPECT_EQ(rowStoredValue(c.code, c.onNew ? newNumber(id) : id), mode ? c.unit : c.card)
                << qPrintable(cardtest::boxes().join('\n'));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalStoredValue, ::testing::ValuesIn(testsupport::engines()));
