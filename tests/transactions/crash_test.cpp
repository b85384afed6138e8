// A counter that dies in the middle of a posting (killed as by a power cut before one of its
// statements reaches the database) leaves either the whole posting or nothing of it.
#include "tests/support/child.h"
#include "tests/transactions/earn_fixture.h"

#include <QProcess>

using namespace kestova;
using namespace earntest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit
TEST_CHILD(earn_posting)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    QVariantList r;
    if (t.selectInto("select ye from sell_user where id = '000123'", {}, r) != 0)
        return 3;
    t.commit();
    EarnEntry e;
    e.cardno = "000123";
    e.name = "张三";
    e.points = Decimal(26);
    e.loadedBalance = Decimal::fromVariant(r.value(0));
    e.storedValue = Decimal(5);
    e.unit = args.value(5).toInt();
    e.staff = "无";
    e.operatorName = "管理员";
    e.when = QDateTime(QDate(2012, 6, 1), QTime(10, 0));
    const int k = args.value(4).toInt();
    if (k > 0)
        rt::fault::arm(k, rt::fault::Action::Kill);
    return post_earning(t, e).result == EarnResult::Posted ? 0 : 4;
}

namespace {

class CrashSafety : public EarnDb {};

}  // namespace

TEST_P(CrashSafety, KilledBetweenStatementsLeavesTheWholePostingOrNone)
{
    sqlca().disconnect();
    const QStringList db{where.serverName, where.database, where.logId, where.logPass};
    auto connectAgain = [&] { ASSERT_EQ(sqlca().connect(), 0) << sqlca().sqlErrText.toStdString(); };
    QVariantList before;
    int rows = 0, accounts = 0;
    // Each round at a unit of its own, so that every posting also opens the card's account there. The
    // statements of one posting are fewer than the rounds: some rounds die, the last ones post.
    testsupport::killAtEachStatement(
        "earn_posting", db, 12,
        [&](int) {
            connectAgain();
            before = card();
            rows = journalRows();
            accounts = unitRows();
            sqlca().disconnect();
        },
        [&](int k, testsupport::KillRound round) {
            connectAgain();
            const QVariantList after = card();
            if (round.killed) {
                EXPECT_EQ(after, before) << "killed at statement " << k;
                EXPECT_EQ(journalRows(), rows) << "killed at statement " << k;
                EXPECT_EQ(unitRows(), accounts) << "killed at statement " << k;
            } else {
                EXPECT_EQ(round.exitCode, 0) << k;
                EXPECT_EQ(dec(after[0]), dec(before[0]) + Decimal(26)) << k;
                EXPECT_EQ(dec(after[3]), dec(before[3]) - Decimal(5)) << k;
                EXPECT_EQ(journalRows(), rows + 1) << k;
                EXPECT_EQ(unitRows(), accounts + 1) << k;
            }
            sqlca().disconnect();
        });
    connectAgain();
}

INSTANTIATE_TEST_SUITE_P(Engines, CrashSafety, ::testing::ValuesIn(testsupport::engines()));
