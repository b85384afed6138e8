// A counter that dies in the middle of a stored-value posting (killed before one of its statements
// reaches the database) leaves either the whole top-up or nothing of it.
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/child.h"

#include <QProcess>

using namespace kestova;
using namespace svtest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit, amount (default 30)
TEST_CHILD(sv_posting)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    StoredValueEntry e;
    e.cardno = "000123";
    e.name = "张三";
    e.xb = "男";
    e.amount = args.size() > 6 ? *Decimal::parse(args.value(6)) : Decimal(30);
    e.unit = args.value(5).toInt();
    e.operatorName = "管理员";
    e.when = QDateTime(QDate(2012, 6, 1), QTime(10, 0));
    const int k = args.value(4).toInt();
    if (k > 0)
        rt::fault::arm(k, rt::fault::Action::Kill);
    return post_storedvalue(t, e).result == StoredValueResult::Posted ? 0 : 4;
}

namespace {

class SvCrashSafety : public SvDb {};

}  // namespace

TEST_P(SvCrashSafety, KilledBetweenStatementsLeavesTheWholeTopUpOrNone)
{
    sqlca().disconnect();
    const QStringList db{where.serverName, where.database, where.logId, where.logPass};
    auto connectAgain = [&] { ASSERT_EQ(sqlca().connect(), 0) << sqlca().sqlErrText.toStdString(); };
    QVariantList before;
    int rows = 0, accounts = 0;
    // Each round at a unit of its own, so that every top-up also opens the card's account there.
    testsupport::killAtEachStatement(
        "sv_posting", db, 10,
        [&](int) {
            connectAgain();
            before = sv();
            rows = journalRows();
            accounts = unitRows();
            sqlca().disconnect();
        },
        [&](int k, testsupport::KillRound round) {
            connectAgain();
            const QVariantList after = sv();
            if (round.killed) {
                EXPECT_EQ(after, before) << "killed at statement " << k;
                EXPECT_EQ(journalRows(), rows) << "killed at statement " << k;
                EXPECT_EQ(unitRows(), accounts) << "killed at statement " << k;
            } else {
                EXPECT_EQ(round.exitCode, 0) << k;
                EXPECT_EQ(dec(after[0]), dec(before[0]) + Decimal(30)) << k;
                EXPECT_EQ(journalRows(), rows + 1) << k;
                EXPECT_EQ(unitRows(), accounts + 1) << k;
            }
            sqlca().disconnect();
        });
    connectAgain();
}

TEST_P(SvCrashSafety, TwoCountersCannotReverseMoreThanTheBalance)
{
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
         "UnitStoredValue_nums , UnitStoredValueAll ) values ( '000123' , '张三' , 1 , 0 , 0 , 0 , 50 , 1 , 50 )");
    sqlca().disconnect();
    const QStringList args{where.serverName, where.database, where.logId, where.logPass, "0", "1", "-30"};
    auto a = testsupport::startChild("sv_posting", args);
    auto b = testsupport::startChild("sv_posting", args);
    ASSERT_TRUE(a->waitForFinished(60000));
    ASSERT_TRUE(b->waitForFinished(60000));
    ASSERT_EQ(sqlca().connect(), 0);
    // One reversal of 30 from the 50 goes through; the other finds 20 left and is refused.
    EXPECT_EQ(QList<int>({a->exitCode(), b->exitCode()}).count(0), 1);
    EXPECT_EQ(dec(sv()[0]), Decimal(20));
    EXPECT_EQ(journalRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SvCrashSafety, ::testing::ValuesIn(testsupport::engines()));
