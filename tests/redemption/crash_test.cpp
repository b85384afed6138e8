// A counter that dies in the middle of a redemption (killed before one of its statements reaches the
// database) leaves either the whole redemption, with its piece of the gift, or nothing of it.
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/child.h"

#include <QProcess>

using namespace kestova;
using namespace redeemtest;
using rt::Decimal;

// args: server, database, user, password, statement to die at (0: none), unit. Redeems one 雨伞 (gift 2,
// 50 points, offered at every unit) on card 000123 at the balance the card has now.
TEST_CHILD(redeem_posting)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    QVariantList r;
    if (t.selectInto("select ye from sell_user where id = '000123'", {}, r) != 0)
        return 3;
    t.commit();
    RedeemEntry e;
    e.cardno = "000123";
    e.name = "张三";
    e.dw = "青禾公司";
    e.gift = {2, "雨伞", 999, Decimal(50)};
    e.amount = Decimal(50);
    e.loadedBalance = Decimal::fromVariant(r.value(0));
    e.unit = args.value(5).toInt();
    e.guide = "无";
    e.operatorName = "管理员";
    e.when = QDateTime(QDate(2012, 6, 1), QTime(10, 0));
    const int k = args.value(4).toInt();
    if (k > 0)
        rt::fault::arm(k, rt::fault::Action::Kill);
    return post_redemption(t, e).result == RedeemResult::Posted ? 0 : 4;
}

namespace {
class RedeemCrashSafety : public RedeemDb {};
}  // namespace

TEST_P(RedeemCrashSafety, KilledBetweenStatementsLeavesTheWholeRedemptionOrNone)
{
    sqlca().disconnect();
    const QStringList db{where.serverName, where.database, where.logId, where.logPass};
    auto connectAgain = [&] { ASSERT_EQ(sqlca().connect(), 0) << sqlca().sqlErrText.toStdString(); };
    QVariantList before;
    int rows = 0;
    testsupport::killAtEachStatement(
        "redeem_posting", db, 10,
        [&](int) {
            connectAgain();
            // Every round starts from the same card and a gift with its one piece left.
            exec("update sell_user set ye = 120 where id = '000123'");
            exec("update jfdhsp set used = 0 where id = 2");
            before = card();
            rows = journalRows();
            sqlca().disconnect();
        },
        [&](int k, testsupport::KillRound round) {
            connectAgain();
            if (round.killed) {
                EXPECT_EQ(card(), before) << "killed at statement " << k;
                EXPECT_EQ(journalRows(), rows) << "killed at statement " << k;
                EXPECT_EQ(used(2), 0) << "killed at statement " << k;
            } else {
                EXPECT_EQ(round.exitCode, 0) << k;
                EXPECT_EQ(dec(card()[0]), Decimal(70)) << k;
                EXPECT_EQ(journalRows(), rows + 1) << k;
                EXPECT_EQ(used(2), 1) << k;
            }
            sqlca().disconnect();
        });
    connectAgain();
}

INSTANTIATE_TEST_SUITE_P(Engines, RedeemCrashSafety, ::testing::ValuesIn(testsupport::engines()));
