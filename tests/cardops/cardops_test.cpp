// The card operations (sale, status change, closing, replacement) as other processes run them: a counter
// killed before any one of an operation's statements leaves the whole operation or nothing of it, and two
// counters at work on one card at once leave every card's journal in agreement with its balances.
#include "tests/support/child.h"
#include "tests/transactions/earn_fixture.h"
#include "ledger/cardops.h"
#include "ledger/storedvalue.h"

#include <QProcess>
#include <QThread>

using namespace kestova;
using namespace earntest;
using rt::Decimal;

namespace {

// The card of a round: its number made from the round's unit.
QString cardOf(int unit)
{
    return QString::number(unit).rightJustified(6, '0');
}

QDateTime postingTime()
{
    return QDateTime(QDate(2012, 6, 1), QTime(10, 0));
}

int sellOne(rt::Transaction& t, const QString& cardno, int unit)
{
    CardSale s;
    s.cardno = cardno;
    s.name = "钱七";
    s.xb = "男";
    s.employer = "青禾公司";
    s.calendar = "公历";
    s.birthday = s.birthdayThisYear = s.validity = QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    s.cardLength = 6;
    s.unit = unit;
    s.staff = "无";
    s.operatorName = "管理员";
    s.when = postingTime();
    return sell_card(t, s).result == CardSaleResult::Sold ? 0 : 4;
}

int closeOne(rt::Transaction& t, const QString& cardno, int unit)
{
    const std::optional<Decimal> balance = testsupport::loadedBalance(t, cardno);
    if (!balance)
        return 3;
    CardClosing c;
    c.cardno = cardno;
    c.name = "张三";
    c.loadedBalance = *balance;
    c.unit = unit;
    c.operatorName = "管理员";
    c.when = postingTime();
    return close_card(t, c).result == CardStatusResult::Changed ? 0 : 4;
}

int replaceOne(rt::Transaction& t, const QString& oldNo, const QString& newNo, int unit)
{
    CardReplacement r;
    r.oldNo = oldNo;
    r.newNo = newNo;
    r.cardLength = 6;
    r.unit = unit;
    r.operatorName = "管理员";
    r.when = postingTime();
    return replace_card(t, r).result == ReplaceResult::Replaced ? 0 : 4;
}

int earnOne(rt::Transaction& t, const QString& cardno, int points, int unit)
{
    const std::optional<Decimal> balance = testsupport::loadedBalance(t, cardno);
    if (!balance)
        return 3;
    EarnEntry e;
    e.cardno = cardno;
    e.name = "张三";
    e.points = Decimal(points);
    e.loadedBalance = *balance;
    e.unit = unit;
    e.staff = "无";
    e.operatorName = "管理员";
    e.when = postingTime();
    return post_earning(t, e).result == EarnResult::Posted ? 0 : 4;
}

int topUpOne(rt::Transaction& t, const QString& cardno, int amount, int unit)
{
    StoredValueEntry e;
    e.cardno = cardno;
    e.name = "张三";
    e.amount = Decimal(amount);
    e.unit = unit;
    e.operatorName = "管理员";
    e.when = postingTime();
    return post_storedvalue(t, e).result == StoredValueResult::Posted ? 0 : 4;
}

}  // namespace

// args: server, database, user, password, operation, statement to die at (0: none), unit, then for a
// replacement: the journal rows of the card to wait for first and the offset of the new number (default 500).
TEST_CHILD(card_op)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    const QString op = args.value(4);
    const int k = args.value(5).toInt();
    const int unit = args.value(6).toInt();
    const QString card = cardOf(unit);
    if (args.size() > 7) {
        // Waits until the card has that many journal rows (another counter is posting on it), 20 s at most.
        const int rows = args.value(7).toInt();
        for (int i = 0; i < 2000; ++i) {
            QVariantList r;
            const int rc = t.selectInto("select count(*) from lsz where user_id = ?", {card}, r);
            t.commit();
            if (rc != 0)
                return 3;
            if (r.value(0).toInt() >= rows)
                break;
            QThread::msleep(10);
        }
    }
    if (op == "poster") {
        // A counter that keeps posting on the card (points, their reversal, stored value, its reversal)
        // until its postings are refused.
        for (int i = 0; i < 60; ++i) {
            const int rc = earnOne(t, card, 10, unit) | earnOne(t, card, -3, unit) | topUpOne(t, card, 5, unit) |
                           topUpOne(t, card, -2, unit);
            if (rc & 3)
                return rc;
            // A pause as between two customers, so that the other counters get their turn.
            QThread::msleep(5);
        }
        return 0;
    }
    if (op == "earn")
        return earnOne(t, card, 26, unit);
    if (k > 0)
        rt::fault::arm(k, rt::fault::Action::Kill);
    if (op == "sell")
        return sellOne(t, card, unit);
    if (op == "freeze")
        return change_card_status(t, card, "1").result == CardStatusResult::Changed ? 0 : 4;
    if (op == "close")
        return closeOne(t, card, unit);
    if (op == "replace")
        return replaceOne(t, card, cardOf(unit + (args.size() > 8 ? args.value(8).toInt() : 500)), unit);
    return 5;
}

namespace {

class CardOps : public EarnDb {
protected:
    // A card of a round: 120 points, 30 stored value, an account at its unit.
    void addRoundCard(int unit)
    {
        addCard(cardOf(unit), "张三", "0");
        exec("update sell_user set StoredValue = 30 where id = ?", {cardOf(unit)});
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , "
             "UnitStoredValue , UnitStoredValue_nums , UnitStoredValueAll ) values ( ? , '张三' , ? , 120 , 120 , 1 , "
             "30 , 1 , 30 )",
             {cardOf(unit), unit});
    }
    // Every card, account and journal row as text, for comparing whole states.
    QStringList snapshot()
    {
        QStringList s;
        for (const char* q : {"select id , bz , ye , scye , StoredValue , scfsrq from sell_user order by id",
                              "select user_id , unit , unitpoints , UnitStoredValue from user_unit_trade order by user_id , unit",
                              "select lsh , user_id , tsncode , fse , ye , StoredValue_fse , StoredValue from lsz order by lsh"}) {
            auto c = sqlca().declare(q);
            c->open();
            QVariantList r;
            while (c->fetch(r) == 0) {
                QStringList f;
                for (const QVariant& v : r)
                    f << v.toString().trimmed();
                s << f.join('|');
            }
            c->close();
        }
        sqlca().commit();
        return s;
    }
    QVariantList cardRow(const QString& id)
    {
        return row("select bz , coalesce( ye , 0 ) , scye , StoredValue from sell_user where id = ?", {id});
    }
    // The journal's sums of a card: points and stored value.
    std::pair<Decimal, Decimal> journalSums(const QString& id)
    {
        Decimal points, stored;
        auto c = sqlca().declare("select fse , StoredValue_fse from lsz where user_id = ?", {id});
        c->open();
        QVariantList r;
        while (c->fetch(r) == 0) {
            points += dec(r.value(0));
            stored += dec(r.value(1));
        }
        c->close();
        sqlca().commit();
        return {points, stored};
    }
    QStringList db() const { return testsupport::childArgs(where); }
};

}  // namespace

TEST_P(CardOps, KilledBetweenStatementsLeavesTheWholeOperationOrNone)
{
    // Each operation runs on a card of its round (made before the round, except for the sale) and is
    // checked against the state before it: unchanged when killed, changed as a whole when finished.
    struct Case {
        const char* op;
        int rounds;  // more than the operation's statements
        std::function<void(int unit)> expectDone;
    } cases[] = {
        {"sell", 5,
         [&](int unit) {
             EXPECT_EQ(cardRow(cardOf(unit)).value(0).toString(), "0");
             EXPECT_EQ(row("select count(*) from lsz where user_id = ? and tsncode = 6", {cardOf(unit)}).value(0).toInt(), 1);
         }},
        {"freeze", 4, [&](int unit) { EXPECT_EQ(cardRow(cardOf(unit)).value(0).toString(), "1"); }},
        {"close", 9,  // with the read of the balance the clerk sees
         [&](int unit) {
             const QVariantList c = cardRow(cardOf(unit));
             EXPECT_EQ(c.value(0).toString(), "3");
             EXPECT_EQ(dec(c.value(1)), Decimal(0));
             EXPECT_EQ(dec(c.value(2)), Decimal(120));
             EXPECT_EQ(dec(row("select fse from lsz where user_id = ? and tsncode = 5", {cardOf(unit)}).value(0)), Decimal(120));
             EXPECT_EQ(row("select count(*) from user_unit_trade where user_id = ?", {cardOf(unit)}).value(0).toInt(), 0);
         }},
        {"replace", 10,
         [&](int unit) {
             const QVariantList o = cardRow(cardOf(unit)), n = cardRow(cardOf(unit + 500));
             EXPECT_EQ(o.value(0).toString(), "3");
             EXPECT_EQ(dec(o.value(1)), Decimal(0));
             EXPECT_EQ(dec(o.value(3)), Decimal(0));
             EXPECT_EQ(n.value(0).toString(), "0");
             EXPECT_EQ(dec(n.value(1)), Decimal(120));
             EXPECT_EQ(dec(n.value(3)), Decimal(30));
             EXPECT_EQ(row("select count(*) from user_unit_trade where user_id = ?", {cardOf(unit + 500)}).value(0).toInt(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        testsupport::expectWholeOrNone(
            sqlca(), "card_op", db() << c.op, c.rounds, [&] { return QVariantList{snapshot()}; },
            [&](int k, const QVariantList& before, const QVariantList& after) {
                EXPECT_NE(after, before) << k;
                c.expectDone(100 + k);
            },
            [&](int k) {
                if (k == 1) {
                    // The rounds of the operation before use the same numbers.
                    exec("delete from sell_user where id between '000100' and '000120' or id > '000500'");
                    exec("delete from user_unit_trade");
                    exec("delete from lsz");
                }
                if (QLatin1String(c.op) != "sell")
                    addRoundCard(100 + k);
            });
    }
}

TEST_P(CardOps, TwoCountersOnOneCard)
{
    sqlca().disconnect();
    auto run = [&](std::initializer_list<QStringList> children) {
        std::vector<std::unique_ptr<QProcess>> ps;
        for (const QStringList& a : children)
            ps.push_back(testsupport::startChild("card_op", db() + a));
        QList<int> codes;
        for (auto& p : ps) {
            EXPECT_TRUE(testsupport::waitForEnd(*p, 120000));
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            codes << p->exitCode();
        }
        EXPECT_EQ(sqlca().connect(), 0);
        return codes;
    };
    auto addCardAt = [&](int unit) {
        EXPECT_EQ(sqlca().connect(), 0);
        addRoundCard(unit);
        sqlca().disconnect();
    };

    // Two sales of one number: one is sold, the other refused, one journal row.
    QList<int> codes = run({{"sell", "0", "201"}, {"sell", "0", "201"}});
    EXPECT_EQ(codes.count(0), 1) << codes.value(0) << "," << codes.value(1);
    EXPECT_EQ(row("select count(*) from lsz where user_id = ?", {cardOf(201)}).value(0).toInt(), 1);
    sqlca().disconnect();

    // A freeze and a closing at once: the closing goes through and a closed card stays closed.
    addCardAt(202);
    codes = run({{"freeze", "0", "202"}, {"close", "0", "202"}});
    EXPECT_EQ(codes.value(1), 0) << codes.value(0) << "," << codes.value(1);
    EXPECT_EQ(cardRow(cardOf(202)).value(0).toString(), "3");
    sqlca().disconnect();

    // A closing and an earning at once: the closing takes the balance the earning left, or the earning is
    // refused on the closed card; never is a posting lost or made on a closed card.
    addCardAt(203);
    codes = run({{"earn", "0", "203"}, {"close", "0", "203"}});
    const QVariantList c = cardRow(cardOf(203));
    const Decimal earned = codes.value(0) == 0 ? Decimal(26) : Decimal(0);
    if (codes.value(1) == 0) {
        EXPECT_EQ(c.value(0).toString(), "3");
        EXPECT_EQ(dec(c.value(1)), Decimal(0));
        EXPECT_EQ(dec(row("select fse from lsz where user_id = ? and tsncode = 5", {cardOf(203)}).value(0)),
                  Decimal(120) + earned);
    } else {
        EXPECT_EQ(c.value(0).toString(), "0");
        EXPECT_EQ(dec(c.value(1)), Decimal(120) + earned);
    }
    sqlca().disconnect();
}

TEST_P(CardOps, ReplacementWhileAnotherCounterPostsOnTheOldCard)
{
    // A counter posts on the card all the time while two others replace it (to two new numbers) once it
    // has posted some: one replacement goes through, and each card's journal adds up to its balances.
    for (const auto& [unit, rows] : {std::pair{301, "1"}, std::pair{302, "40"}, std::pair{303, "120"}}) {
        SCOPED_TRACE(unit);
        exec("insert into sell_user ( id , name , bz , ye , scye , jfcs , StoredValue ) values ( ? , '张三' , '0' , 0 , 0 , 0 , 0 )",
             {cardOf(unit)});
        sqlca().disconnect();
        const QStringList at{"0", QString::number(unit)};
        auto poster = testsupport::startChild("card_op", db() << "poster" << at);
        auto a = testsupport::startChild("card_op", db() << "replace" << at << rows << "500");
        auto b = testsupport::startChild("card_op", db() << "replace" << at << rows << "600");
        for (QProcess* p : {poster.get(), a.get(), b.get()})
            ASSERT_TRUE(testsupport::waitForEnd(*p, 180000));
        ASSERT_EQ(sqlca().connect(), 0);
        EXPECT_EQ(poster->exitCode() & 3, 0);
        EXPECT_EQ(QList<int>({a->exitCode(), b->exitCode()}).count(0), 1);
        const QString oldNo = cardOf(unit), newNo = cardOf(unit + (a->exitCode() == 0 ? 500 : 600));
        const QVariantList o = cardRow(oldNo), n = cardRow(newNo);
        EXPECT_EQ(o.value(0).toString(), "3");
        EXPECT_EQ(dec(o.value(1)), Decimal(0));
        EXPECT_EQ(dec(o.value(3)), Decimal(0));
        for (const auto& [id, figures] : {std::pair{oldNo, o}, std::pair{newNo, n}}) {
            const auto [points, stored] = journalSums(id);
            EXPECT_EQ(points, dec(figures.value(1))) << id.toStdString();
            EXPECT_EQ(stored, dec(figures.value(3))) << id.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CardOps, ::testing::ValuesIn(testsupport::engines()));
