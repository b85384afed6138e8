// The earning posting as one unit of work: what it writes, what it refuses, and that a failure at any
// of its statements leaves nothing behind.
#include "runtime/transaction.h"
#include "app/dbvalues.h"
#include "tests/transactions/earn_fixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/filesizelimit.h"
#include "transactions/receipt.h"
#include "ledger/cardops.h"
#include "ledger/redeem.h"
#include "ledger/storedvalue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <sys/resource.h>

using namespace kestova;
using namespace earntest;
using rt::Decimal;

namespace {

class Posting : public EarnDb {
protected:
    // Counts the statements of one posting that also opens the card's account at a unit, then makes each of
    // them fail in turn, each time at a unit where the card has no account yet, and shows that nothing of
    // the posting is left. `ahead` runs right before each posting, `after(k, atCommit)` right after it.
    template <class Ahead, class After>
    void failEachStatement(Ahead ahead, After after)
    {
        g_unit = 100;
        const EarnEntry first = entry(1);
        rt::fault::reset();
        ASSERT_EQ(post_earning(sqlca(), first).result, EarnResult::Posted);
        const int statements = rt::fault::statementCount();
        ASSERT_GE(statements, 5);
        for (int k = 1; k <= statements; ++k) {
            g_unit = 100 + k;
            const QVariantList before = card();
            const int rows = journalRows();
            const int accounts = unitRows();
            const EarnEntry e = entry(7, 1);
            ahead();
            rt::fault::arm(k, rt::fault::Action::Fail);
            const EarnOutcome o = post_earning(sqlca(), e);
            rt::fault::reset();
            EXPECT_NE(o.result, EarnResult::Posted) << "statement " << k;
            after(k, k == statements);
            EXPECT_EQ(card(), before) << "statement " << k;
            EXPECT_EQ(journalRows(), rows) << "statement " << k;
            EXPECT_EQ(unitRows(), accounts) << "statement " << k;
        }
    }

    // After the window's unit of work ended under it: each of `next` in turn fails saying so, and once the
    // window rolls back, none of its rows ('窗口', '之后') is left and the card is as `before`.
    void expectWindowsWorkGone(const std::vector<std::pair<const char*, std::function<int()>>>& next,
                               const QVariantList& before)
    {
        rt::Transaction& t = sqlca();
        for (const auto& [what, step] : next) {
            SCOPED_TRACE(what);
            EXPECT_LT(step(), 0);
            EXPECT_TRUE(t.sqlErrText.startsWith("数据库已经回滚了本次事务")) << t.sqlErrText.toStdString();
        }
        EXPECT_EQ(t.rollback(), 0);
        EXPECT_EQ(row("select count(*) from dgy where dgy in ( '窗口' , '之后' )").value(0).toInt(), 0);
        EXPECT_EQ(card(), before);
    }
};

}  // namespace

TEST_P(Posting, AddingWritesCardUnitAccountAndJournalWithItsOwnSerial)
{
    EarnOutcome a = post_earning(sqlca(), entry(26));
    ASSERT_EQ(a.result, EarnResult::Posted) << a.errorText.toStdString();
    QVariantList c = card();
    EXPECT_EQ(dec(c[0]), Decimal(146));
    EXPECT_EQ(dec(c[1]), Decimal::parse("376.5"));
    EXPECT_EQ(c[2].toInt(), 13);
    EXPECT_EQ(datetime_of(c[4]), QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)));
    EXPECT_EQ(a.balance, Decimal(146));
    QVariantList j = row("select lsh , tsncode , fse , ye , StoredValue_fse , StoredValue , jfsp , dgy , beiyong1 , unit , "
                         "user_dw , bz from lsz");
    EXPECT_EQ(j[0].toLongLong(), a.lsh);
    EXPECT_EQ(j[1].toInt(), 2);
    EXPECT_EQ(dec(j[2]), Decimal(26));
    EXPECT_EQ(dec(j[3]), Decimal(146));
    EXPECT_EQ(dec(j[4]), Decimal(0));
    EXPECT_EQ(dec(j[5]), Decimal(50));
    EXPECT_EQ(j[6].toString(), "洗发水");
    EXPECT_EQ(j[7].toString(), "00007 ");
    EXPECT_EQ(j[8].toString(), "管理员");
    EXPECT_EQ(j[9].toInt(), 1);
    EXPECT_EQ(j[10].toString(), "青禾公司");
    EXPECT_EQ(j[11].toInt(), 0);
    QVariantList u = row("select unitpoints , unitljjf , unitjfcs , name from user_unit_trade where user_id = '000123' and unit = 1");
    EXPECT_EQ(dec(u[0]), Decimal(26));
    EXPECT_EQ(u[2].toInt(), 1);
    EXPECT_EQ(u[3].toString(), "张三");

    // The second posting moves the account that the first one made; each journal row its own serial.
    EarnOutcome b = post_earning(sqlca(), entry(4));
    ASSERT_EQ(b.result, EarnResult::Posted);
    EXPECT_GT(b.lsh, a.lsh);
    u = row("select unitpoints , unitljjf , unitjfcs from user_unit_trade where user_id = '000123' and unit = 1");
    EXPECT_EQ(dec(u[0]), Decimal(30));
    EXPECT_EQ(u[2].toInt(), 2);
    EXPECT_EQ(unitRows(), 1);
}

TEST_P(Posting, ReversalLowersEverythingButLeavesTheLastDate)
{
    EarnOutcome r = post_earning(sqlca(), entry(-200));
    ASSERT_EQ(r.result, EarnResult::Posted);
    QVariantList c = card();
    EXPECT_EQ(dec(c[0]), Decimal(-80));  // a reversal may take the balance below zero
    EXPECT_EQ(c[2].toInt(), 11);
    EXPECT_EQ(datetime_of(c[4]), QDateTime(QDate(2011, 12, 31), QTime(18, 22, 5)));
    EXPECT_EQ(row("select tsncode from lsz").value(0).toInt(), 4);
    QVariantList u = row("select unitpoints , unitjfcs , lastdate from user_unit_trade where user_id = '000123'");
    EXPECT_EQ(dec(u[0]), Decimal(-200));
    EXPECT_EQ(u[1].toInt(), 1);
    EXPECT_TRUE(datetime_of(u[2]).isValid());
}

TEST_P(Posting, StoredValuePaymentUpToTheBalance)
{
    struct {
        int amount;
        EarnResult result;
        int left;
    } cases[] = {{-5, EarnResult::NegativeStoredValue, 50}, {0, EarnResult::Posted, 50}, {20, EarnResult::Posted, 30},
                 {30, EarnResult::Posted, 0}, {1, EarnResult::StoredValueShort, 0}};
    for (const auto& c : cases) {
        const int before = journalRows();
        EarnOutcome o = post_earning(sqlca(), entry(5, c.amount));
        EXPECT_EQ(o.result, c.result) << c.amount;
        EXPECT_EQ(dec(card()[3]), Decimal(c.left)) << c.amount;
        EXPECT_EQ(journalRows(), before + (c.result == EarnResult::Posted ? 1 : 0));
        if (c.result == EarnResult::Posted) {
            EXPECT_EQ(dec(row("select StoredValue_fse from lsz where lsh = ?", {o.lsh}).value(0)), Decimal(c.amount));
            EXPECT_EQ(dec(row("select StoredValue from lsz where lsh = ?", {o.lsh}).value(0)), Decimal(c.left));
        }
    }
}

TEST_P(Posting, MerchantAllianceTakesStoredValueFromTheUnit)
{
    g_jfbz = 1;
    g_unit = 2;
    // No account at unit 2 yet: the unit has no stored value to pay with.
    EXPECT_EQ(post_earning(sqlca(), entry(5, 10)).result, EarnResult::StoredValueShort);
    EXPECT_EQ(journalRows(), 0);
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue ) "
         "values ( '000123' , '张三' , 2 , 0 , 0 , 0 , 15 )");
    EXPECT_EQ(post_earning(sqlca(), entry(5, 16)).result, EarnResult::StoredValueShort);
    EXPECT_EQ(post_earning(sqlca(), entry(5, 15)).result, EarnResult::Posted);
    QVariantList u = row("select UnitStoredValue , unitpoints from user_unit_trade where user_id = '000123' and unit = 2");
    EXPECT_EQ(dec(u[0]), Decimal(0));
    EXPECT_EQ(dec(u[1]), Decimal(5));
    EXPECT_EQ(dec(card()[3]), Decimal(35));
    EXPECT_EQ(dec(card()[0]), Decimal(125));  // the card's own balance moves too
}

TEST_P(Posting, RefusedCardsAndAChangedBalanceChangeNothing)
{
    for (const char* id : {"000124", "000125", "999999"}) {
        EarnEntry e = entry(10);
        e.cardno = id;
        e.loadedBalance = Decimal(120);
        EXPECT_EQ(post_earning(sqlca(), e).result, EarnResult::CardRefused) << id;
    }
    EarnEntry e = entry(10);
    exec("update sell_user set ye = ye + 1 where id = '000123'");  // another counter posted meanwhile
    EXPECT_EQ(post_earning(sqlca(), e).result, EarnResult::BalanceChanged);
    EXPECT_EQ(dec(card()[0]), Decimal(121));
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(unitRows(), 0);
    EXPECT_EQ(row("select jfcs from sell_user where id = '000124'").value(0).toInt(), 12);
}

TEST_P(Posting, AFailureAtAnyStatementLeavesNothingBehind)
{
    failEachStatement([] {}, [](int, bool) {});
    // With no fault the same posting goes through.
    EXPECT_EQ(post_earning(sqlca(), entry(7, 1)).result, EarnResult::Posted);
}

// A posting inside the window's own open unit of work, after transaction control sent as text (refused): a
// failure at any of its statements leaves nothing of the posting and takes nothing of the window's work, which
// stays open; only a failed COMMIT, which ends the whole unit of work, takes it, and the window's next read is
// told so. A posting that succeeds commits the unit of work, the window's work with it.
TEST_P(Posting, AFailureInsideTheWindowsOwnWorkAfterATextCommitTakesNothingElse)
{
    rt::Transaction& t = sqlca();
    const auto windowWrite = [&] {
        return t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {"窗口"});
    };
    // Read inside the unit of work, without ending it.
    const auto windowRows = [&] {
        QVariantList r;
        EXPECT_EQ(t.selectInto("select count(*) from dgy where dgy = ?", {"窗口"}, r), 0) << t.sqlErrText.toStdString();
        return r.value(0).toInt();
    };
    failEachStatement(
        [&] {
            ASSERT_EQ(windowWrite(), 0) << t.sqlErrText.toStdString();
            for (const char* control : {"COMMIT", "END", "BEGIN"})
                EXPECT_LT(t.execute(control), 0) << control;
        },
        [&](int k, bool atCommit) {
            if (atCommit) {
                QVariantList r;
                EXPECT_LT(t.selectInto("select count(*) from dgy where dgy = ?", {"窗口"}, r), 0);
                EXPECT_TRUE(t.sqlErrText.startsWith("数据库已经回滚了本次事务")) << t.sqlErrText.toStdString();
            } else {
                EXPECT_EQ(windowRows(), 1) << "statement " << k;
            }
            EXPECT_EQ(t.rollback(), 0);
            EXPECT_EQ(windowRows(), 0) << "statement " << k;
        });
    const rt::Decimal points = balance();
    const EarnEntry e = entry(7, 1);
    ASSERT_EQ(windowWrite(), 0);
    EXPECT_EQ(post_earning(t, e).result, EarnResult::Posted) << t.sqlErrText.toStdString();
    EXPECT_EQ(t.rollback(), 0);
    EXPECT_EQ(windowRows(), 1);
    EXPECT_EQ(balance(), points + Decimal(7));
}

// A failure at which the engine ends the whole unit of work (SQLite at a trigger's RAISE(ROLLBACK), as at a
// disk I/O error), of a posting inside the window's own open unit of work or of the window's statement before a
// posting: the window's earlier write went with it, and what comes next in the window (a statement, its
// commit, a posting) fails saying so instead of going on as if the write were there.
TEST_P(Posting, AFailureThatEndsTheWindowsWholeWorkIsToldToTheWindow)
{
    if (!isSqlite())
        GTEST_SKIP() << "the server rolls a failed statement back to its savepoint";
    rt::Transaction& t = sqlca();
    exec("create trigger lsz_refused before insert on lsz begin select raise(rollback, 'journal refused'); end");
    exec("create trigger dgy_refused before insert on dgy when new.dgy = '回滚' begin "
         "select raise(rollback, 'window refused'); end");
    const auto windowWrite = [&](const char* name) {
        return t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {QString::fromUtf8(name)});
    };
    EarnEntry e;  // made before the window's write: the fixture's reads commit
    const auto failedPosting = [&] {
        const EarnOutcome o = post_earning(t, e);
        EXPECT_EQ(o.result, EarnResult::JournalFailed);
        EXPECT_TRUE(o.errorText.contains("journal refused")) << o.errorText.toStdString();
    };
    const struct {
        const char* what;
        std::function<void()> end;  // ends the window's unit of work by a failure
        std::function<int()> next;
    } cases[] = {
        {"a posting, then a statement", failedPosting, [&] { return windowWrite("之后"); }},
        {"a posting, then the commit", failedPosting, [&] { return t.commit(); }},
        {"a statement, then a posting", [&] { EXPECT_LT(windowWrite("回滚"), 0); },
         [&] { return post_earning(t, e).result == EarnResult::Posted ? 0 : -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantList before = card();
        e = entry(7);
        ASSERT_EQ(windowWrite("窗口"), 0) << t.sqlErrText.toStdString();
        c.end();
        expectWindowsWorkGone({{"next", c.next}}, before);
    }
}

// A posting inside the window's own open unit of work whose COMMIT fails: on SQLite its write past the
// file-size limit (EFBIG, a disk I/O error), on the server a check put off to the COMMIT that the window's own
// row fails. The COMMIT ended the window's earlier write with the posting: the clerk reads the error for the
// posting, and what comes next in the window (a statement, a read, a posting, its commit) fails saying so
// instead of going on as if the write were there.
TEST_P(Posting, ACommitThatFailsInsideTheWindowsWorkIsToldToTheWindow)
{
    rt::Transaction& t = sqlca();
    if (!isSqlite()) {
        exec("create table late_parent ( id int primary key )");
        exec("create table late_child ( id int references late_parent deferrable initially deferred )");
    }
    const auto windowWrite = [&](const char* name) {
        return t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {QString::fromUtf8(name)});
    };
    const QVariantList before = card();
    const EarnEntry e = entry(7);  // made before the window's write: the fixture's reads commit
    ASSERT_EQ(windowWrite("窗口"), 0) << t.sqlErrText.toStdString();
    if (!isSqlite()) {
        ASSERT_EQ(t.execute("insert into late_child ( id ) values ( 1 )"), 0) << t.sqlErrText.toStdString();
    }
    {
        PostingWork w(t);
        w.execute("update sell_user set ye = ye + 1 where id = ?", {"000123"}, 1);
        ASSERT_TRUE(w.ok()) << w.errorText().toStdString();
        bool posted = false;
        {
            // SQLite writes the unit of work to its log only at the COMMIT: no byte of it fits.
            std::optional<testsupport::FileSizeLimit> full;
            if (isSqlite())
                full.emplace(0);
            posted = w.commit();
        }
        EXPECT_FALSE(posted);
        EXPECT_EQ(w.failure(), PostingWork::Commit);
        EXPECT_TRUE(w.errorText().contains(isSqlite() ? "disk I/O error" : "late_child"))
            << w.errorText().toStdString();
    }
    expectWindowsWorkGone({{"a statement", [&] { return windowWrite("之后"); }},
                           {"a read", [&] { QVariantList r; return t.selectInto("select count(*) from dgy", {}, r); }},
                           {"a posting", [&] { return post_earning(t, e).result == EarnResult::Posted ? 0 : -1; }},
                           {"the commit", [&] { return t.commit(); }}},
                          before);
}

// On the server a posting ends the window's open unit of work that has only read, and is a unit of work of its
// own; one that holds a lock a read does not take (LOCK TABLE, an advisory lock) is kept, with its lock, by a
// posting made inside it. A named lock of the session, which outlives every unit of work, is no such lock.
TEST_P(Posting, APostingKeepsTheLocksOfTheWindowsWork)
{
    if (isSqlite())
        GTEST_SKIP() << "a unit of work on SQLite is begun by its first write";
    rt::Transaction& t = sqlca();
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    // What the other connection cannot have now: the table dgy whole, the advisory key 4711.
    const auto othersMiss = [&] {
        QStringList missed;
        if (other.execute("lock table dgy in access exclusive mode nowait") != 0)
            missed << "dgy";
        if (!other.selectValue("select pg_try_advisory_xact_lock( 4711 )").toBool())
            missed << "4711";
        other.rollback();
        return missed.join(' ').toStdString();
    };
    const struct {
        const char* what;
        std::function<void()> take;
        const char* held;  // what the window's work holds
        bool kept;         // ... and keeps through a posting
    } cases[] = {
        {"a read", [&] { t.selectValue("select count(*) from dgy"); }, "dgy", false},
        {"a read under a named lock",
         [&] {
             ASSERT_EQ(t.lockDatabase("posting_test"), 0) << t.sqlErrText.toStdString();
             t.selectValue("select count(*) from dgy");
         },
         "dgy", false},
        {"LOCK TABLE", [&] { ASSERT_EQ(t.execute("lock table dgy in exclusive mode"), 0); }, "dgy", true},
        {"an advisory lock", [&] { t.selectValue("select pg_advisory_xact_lock( 4711 )"); }, "4711", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the window's work (the fixture's reads commit); refused at its check of the balance.
        EarnEntry refused = entry(7);
        refused.loadedBalance = refused.loadedBalance + Decimal(1);
        c.take();
        ASSERT_EQ(t.sqlCode, 0) << t.sqlErrText.toStdString();
        ASSERT_EQ(othersMiss(), c.held);
        const std::string kept = c.kept ? c.held : "";
        {
            PostingWork w(t);
            EXPECT_EQ(othersMiss(), kept);
        }
        EXPECT_EQ(post_earning(t, refused).result, EarnResult::BalanceChanged);
        EXPECT_EQ(othersMiss(), kept);
        EXPECT_EQ(t.rollback(), 0);
        EXPECT_EQ(othersMiss(), "");
        t.unlockDatabase("posting_test");
    }
}

// A posting refused inside the window's own open unit of work (a card frozen, closed or missing, a stored value
// too short) tells the reason and leaves that work as it found it: the window's write not committed, its lock
// held, and both gone once the window rolls back. So does one whose read of the card's status fails, and it
// tells the failure, not a reason it could not learn.
TEST_P(Posting, ARefusedPostingLeavesTheWindowsWorkAsItFoundIt)
{
    rt::Transaction& t = sqlca();
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    // What another counter sees of the window's write, and (on the server) whether it could take the table the
    // window wrote; SQLite's write lock lasts as long as the window's unit of work.
    const auto othersView = [&] {
        QVariantList r;
        EXPECT_EQ(other.selectInto("select count(*) from dgy where dgy = ?", {"窗口"}, r), 0)
            << other.sqlErrText.toStdString();
        const bool locked = isSqlite() ? t.inWork() : other.execute("lock table dgy in access exclusive mode nowait") != 0;
        other.rollback();
        return QString("%1 row(s), %2").arg(r.value(0).toInt()).arg(locked ? "locked" : "free").toStdString();
    };
    // Made before the window's write: the fixture's reads commit.
    EarnEntry frozen = entry(7), short_ = entry(7, 1000);
    frozen.cardno = "000124";
    StoredValueEntry topUp = counterEntry<StoredValueEntry>("000124");
    topUp.amount = Decimal(10);
    const CardClosing closing = counterEntry<CardClosing>("000125");
    // The outcome's result and the server's text.
    const auto told = [](const auto& o) { return std::pair(int(o.result), o.errorText); };
    const struct {
        const char* what;
        std::function<std::pair<int, QString>()> post;
        int refused, failed;  // its results
    } cases[] = {
        {"an earning on a frozen card", [&] { return told(post_earning(t, frozen)); }, int(EarnResult::CardRefused),
         int(EarnResult::Failed)},
        {"an earning beyond the stored value", [&] { return told(post_earning(t, short_)); },
         int(EarnResult::StoredValueShort), int(EarnResult::Failed)},
        {"a top-up on a frozen card", [&] { return told(post_storedvalue(t, topUp)); },
         int(StoredValueResult::CardRefused), int(StoredValueResult::Failed)},
        {"a status change of a closed card", [&] { return told(change_card_status(t, "000125", "0")); },
         int(CardStatusResult::CardClosed), int(CardStatusResult::Failed)},
        {"a status change of no card", [&] { return told(change_card_status(t, "999999", "0")); },
         int(CardStatusResult::NoSuchCard), int(CardStatusResult::Failed)},
        {"a closing of a closed card", [&] { return told(close_card(t, closing)); }, int(CardStatusResult::CardClosed),
         int(CardStatusResult::Failed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {"窗口"}), 0)
            << t.sqlErrText.toStdString();
        rt::fault::reset();
        EXPECT_EQ(c.post().first, c.refused) << t.sqlErrText.toStdString();
        // The read of the card's status is the refused posting's last statement.
        const int statusRead = rt::fault::statementCount();
        EXPECT_EQ(othersView(), "0 row(s), locked");
        rt::fault::arm(statusRead, rt::fault::Action::Fail);
        const auto [result, error] = c.post();
        rt::fault::reset();
        EXPECT_EQ(result, c.failed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(othersView(), "0 row(s), locked");
        EXPECT_EQ(t.rollback(), 0);
        EXPECT_EQ(othersView(), "0 row(s), free");
    }
    EXPECT_EQ(journalRows(), 0);
}

TEST_P(Posting, ACardHeldByAnotherCounterFailsWholeAndCanBePostedAfter)
{
    // Another counter holds the card in an open unit of work (SQLite: the database's write lock).
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    ASSERT_EQ(testsupport::FixtureDoor(other).execute("update sell_user set qtxx = 'busy' where id = '000123'"), 0);
    sqlca().statementTimeout = 1;
    const EarnEntry e = entry(10);
    EarnOutcome o = post_earning(sqlca(), e);
    EXPECT_EQ(o.result, EarnResult::Failed);
    EXPECT_FALSE(o.errorText.isEmpty());
    other.rollback();
    other.disconnect();
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(dec(card()[0]), Decimal(120));
    EXPECT_EQ(post_earning(sqlca(), e).result, EarnResult::Posted);
}

TEST_P(Posting, ReceiptPrintsItsOwnRowWhileAnotherCounterPosts)
{
    EarnOutcome mine = post_earning(sqlca(), entry(26));
    ASSERT_EQ(mine.result, EarnResult::Posted);
    // Another counter posts on its own connection before the receipt is printed.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    EarnEntry e = entry(3);
    e.cardno = "000126";
    e.loadedBalance = Decimal(120);
    ASSERT_EQ(post_earning(other, e).result, EarnResult::Posted);
    other.disconnect();

    const QString dir = cardtest::newFolder();
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    rt::DataView dv;
    QString pdf;
    rt::msgbox_script::clear();
    EXPECT_EQ(print_receipt(dv, sqlca(), mine.lsh, &pdf), 1);
    qunsetenv("LOYALTY_PRINT_DIR");
    // no printer here: the clerk is told the file, which only its owner can read
    EXPECT_EQ(cardtest::boxes(), QStringList({"交易清单已保存|没有找到打印机，交易清单已保存为 PDF 文件：\n" + pdf}));
    EXPECT_EQ(QFileInfo(pdf).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(pdf).fileName()});
    ASSERT_EQ(dv.rowcount(), 1);
    EXPECT_EQ(dv.getitemnumber(1, "lsz_lsh"), double(mine.lsh));
    EXPECT_EQ(dv.getitemdisplay(1, dv.columnIndex("lsz_tsncode")), "添加积分");
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("积分交易清单")) << text.toStdString();
    EXPECT_TRUE(text.contains("000123")) << text.toStdString();
    EXPECT_FALSE(text.contains("000126")) << text.toStdString();
    EXPECT_TRUE(text.contains("146.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("添加积分")) << text.toStdString();
}

TEST_P(Posting, ReceiptThatCannotBeWrittenWholeIsReportedAsNotPrinted)
{
    EarnOutcome mine = post_earning(sqlca(), entry(26));
    ASSERT_EQ(mine.result, EarnResult::Posted);
    const QString dir = cardtest::newFolder();
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    // A full disk, as the file size limit of the process shows it: writes past the limit fail.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    for (const rlim_t room : {rlim_t(0), rlim_t(12 * 1024)}) {
        SCOPED_TRACE(room);
        rt::DataView dv;
        rt::msgbox_script::clear();
        struct rlimit limit = before;
        limit.rlim_cur = room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const int rc = print_receipt(dv, sqlca(), mine.lsh);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(cardtest::boxes(),
                  QStringList({"打   印   出   错|错误：   交易清单没有打印出来：没有找到打印机，PDF 文件也无法写入文件夹\n" +
                                   dir}));
        EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    std::signal(SIGXFSZ, oldSignal);
    // with room again the same receipt is a whole file, larger than the room the test gave it
    rt::DataView dv;
    QString pdf;
    EXPECT_EQ(print_receipt(dv, sqlca(), mine.lsh, &pdf), 1);
    qunsetenv("LOYALTY_PRINT_DIR");
    EXPECT_GT(QFileInfo(pdf).size(), 12 * 1024);
}

TEST_P(Posting, FiguresBeyondTheRangeAndOverlongTextsWriteNothing)
{
    const Decimal barcode = *Decimal::parse("6901234567890");
    const Decimal top = Decimal::fromUnits(Decimal::MaxMoneyUnits);
    auto earning = [&](std::function<void(EarnEntry&)> change, EarnResult expected) {
        return [=, this]() -> std::string {
            EarnEntry e = entry(5, 1);
            change(e);
            const EarnOutcome o = post_earning(sqlca(), e);
            return o.result == expected ? o.errorText.toStdString() : "unexpected result";
        };
    };
    auto redemption = [&](const Decimal& amount) {
        return [=, this]() -> std::string {
            RedeemEntry e;
            e.cardno = "000123";
            e.amount = amount;
            e.loadedBalance = dec(card()[0]);
            e.unit = g_unit;
            e.when = rt::now();
            return post_redemption(sqlca(), e).result == RedeemResult::OutOfRange ? "" : "unexpected result";
        };
    };
    auto topUp = [&](const Decimal& amount) {
        return [=, this]() -> std::string {
            StoredValueEntry e;
            e.cardno = "000123";
            e.amount = amount;
            e.unit = g_unit;
            e.when = rt::now();
            return post_storedvalue(sqlca(), e).result == StoredValueResult::OutOfRange ? "" : "unexpected result";
        };
    };
    struct Case {
        const char* what;
        std::function<std::string()> post;
        const char* message;  // a part of the message, for a refused text
    } cases[] = {
        {"13-digit barcode as points", earning([&](EarnEntry& e) { e.points = barcode; }, EarnResult::OutOfRange), ""},
        {"reversal of a barcode", earning([&](EarnEntry& e) { e.points = -barcode; }, EarnResult::OutOfRange), ""},
        {"stored value spent", earning([&](EarnEntry& e) { e.storedValue = barcode; }, EarnResult::OutOfRange), ""},
        {"balance beyond the range",
         earning([&](EarnEntry& e) { e.loadedBalance = top; e.points = Decimal(1); }, EarnResult::OutOfRange), ""},
        {"wrapping balance",
         earning([&](EarnEntry& e) { e.points = Decimal::fromUnits(INT64_MAX); }, EarnResult::OutOfRange), ""},
        {"redemption", redemption(barcode), ""},
        {"redemption reversal", redemption(-barcode), ""},
        {"top-up", topUp(barcode), ""},
        {"top-up reversal", topUp(-barcode), ""},
        {"remark", earning([&](EarnEntry& e) { e.remark = QString(41, QChar(0x5907)); }, EarnResult::JournalFailed),
         "“备注”太长：最多 40 个字，现在有 41 个字"},
        {"goods", earning([&](EarnEntry& e) { e.goods = QString(41, 'g'); }, EarnResult::JournalFailed), "“商品”"},
    };
    const QVariantList before = card();
    for (const Case& c : cases) {
        const std::string message = c.post();
        if (*c.message)
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        else
            EXPECT_EQ(message, "") << c.what;
        EXPECT_EQ(card(), before) << c.what;
        EXPECT_EQ(journalRows(), 0) << c.what;
        EXPECT_EQ(unitRows(), 0) << c.what;
    }
    // A remark of 40 characters, one of them beyond the basic plane, is posted whole on both engines.
    EarnEntry e = entry(5);
    e.remark = QString(39, QChar(0x5907)) + QString::fromUcs4(U"\U0001F600");
    ASSERT_EQ(post_earning(sqlca(), e).result, EarnResult::Posted);
    EXPECT_EQ(row("select beiyong2 from lsz").value(0).toString(), e.remark);
}

INSTANTIATE_TEST_SUITE_P(Engines, Posting, ::testing::ValuesIn(testsupport::engines()));
