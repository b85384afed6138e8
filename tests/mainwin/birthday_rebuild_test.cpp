// The birthday work list rebuilt by two counters at once, and rebuilds that fail part way.
#include "mainwin/dashboard.h"
#include "runtime/clock.h"
#include "tests/schema/dbfixture.h"
#include "tests/support/child.h"

namespace {
// Rebuilds the birthday work list from seeded members and checks what the list holds afterwards.
// The fixture pins the clock to 1 June 2013, which keeps forty birthdays inside the 30 days the
// first two tests ask for and one outside. One test rebuilds from two child processes at once, one
// makes each statement fail in turn, and one moves the clock around the end of February.
class BirthdayRebuild : public MainDb {
protected:
    void SetUp() override
    {
        MainDb::SetUp();
        rt::setClock([] { return QDateTime(QDate(2013, 6, 1), QTime(9, 0)); });
        newDatabase();
        // Members with a birthday within the next ten days, and one far off.
        for (int i = 1; i <= kMembers; ++i) {
            // i % 10 spreads the members over 1 to 10 June, four to a day: i = 9 gives 2013-06-10,
            // i = 10 gives 2013-06-01.
            const QString day = QString("2013-06-%1 00:00:00").arg(1 + i % 10, 2, 10, QChar('0'));
            exec("INSERT INTO sell_user (id, name, bz, ye, scye, shengri, changshengri, srlx) "
                 "VALUES (?, ?, '0', 1, 2, ?, ?, ?)",
                 {QString::number(i), QString("会员%1").arg(i), QString(day).replace("2013", "1980"), day,
                  QString("公历")});
        }
        exec("INSERT INTO sell_user (id, name, bz, shengri, changshengri) VALUES ('far', '远', '0', "
             "'1980-11-01 00:00:00', '2013-11-01 00:00:00')");
        ASSERT_EQ(db().commit(), 0);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, so a fault may still be armed here; it is cleared
        // before the base class cleans up.
        rt::fault::reset();
        rt::setClock({});
        MainDb::TearDown();
    }
    // Rows of the list and distinct members in it.
    std::pair<int, int> listed()
    {
        // The two counts differ as soon as a member is listed twice: two full copies of the list
        // would give 80 and 40.
        QVariantList r;
        EXPECT_EQ(db().selectInto("SELECT count(*), count(DISTINCT id) FROM shengri_tmp", {}, r), 0);
        db().commit();
        return {r.value(0).toInt(), r.value(1).toInt()};
    }
    static constexpr int kMembers = 40;
};
}  // namespace

TEST_CHILD(birthday_rebuilds)
{
    // The child is a process of its own, so the clock set by the fixture does not reach it.
    rt::setClock([] { return QDateTime(QDate(2013, 6, 1), QTime(9, 0)); });
    rt::Transaction t;
    testsupport::applySettings({args.value(0), args.value(1), args.value(2), args.value(3)}, t);
    if (t.connect() != 0)
        return 2;
    // Many rounds make it likely that the two children's rebuilds overlap.
    for (int i = 0; i < 60; ++i)
        if (kestova::rebuild_birthdays(t, 30, false, 0) != 1) {
            std::fprintf(stderr, "rebuild failed: %s\n", qPrintable(t.sqlErrText));
            return 1;
        }
    return 0;
}

TEST_P(BirthdayRebuild, TwoRebuildsAtOnceListEachMemberOnce)
{
    // The order must match args.value(0) to args.value(3) in the child.
    const QStringList args{where.serverName, where.database, where.logId, where.logPass};
    auto a = testsupport::startChild("birthday_rebuilds", args);
    auto b = testsupport::startChild("birthday_rebuilds", args);
    testsupport::expectChildrenSucceed({a.get(), b.get()});
    EXPECT_EQ(listed(), std::make_pair(kMembers, kMembers));
}

TEST_P(BirthdayRebuild, FailureAtAnyStatementKeepsTheFormerList)
{
    ASSERT_EQ(kestova::rebuild_birthdays(db(), 30, false, 0), 1);
    ASSERT_EQ(listed(), std::make_pair(kMembers, kMembers));
    // Cutting the list to one row makes the former list (1, 1) distinguishable from an emptied one
    // (0, 0) and a rebuilt one (40, 40).
    exec("DELETE FROM shengri_tmp WHERE id <> '1'");
    ASSERT_EQ(db().commit(), 0);
    rt::fault::reset();
    ASSERT_EQ(kestova::rebuild_birthdays(db(), 30, false, 0), 1);
    const int statements = rt::fault::statementCount();
    // The counting run above filled the list again, so it is cut down once more.
    exec("DELETE FROM shengri_tmp WHERE id <> '1'");
    ASSERT_EQ(db().commit(), 0);
    for (int k = 1; k <= statements; ++k) {
        rt::fault::arm(k, rt::fault::Action::Fail);
        EXPECT_EQ(kestova::rebuild_birthdays(db(), 30, false, 0), -1) << k;
        EXPECT_FALSE(db().sqlErrText.isEmpty()) << k;
        rt::fault::reset();
        EXPECT_EQ(listed(), std::make_pair(1, 1)) << "failed at statement " << k;
    }
}

// A birthday on 29 February counts on 28 February in a common year: listed when the listed days end on
// 28 February, with the days counted to that day.
TEST_P(BirthdayRebuild, TwentyNinthOfFebruaryInCommonAndLeapYears)
{
    exec("INSERT INTO sell_user (id, name, bz, shengri, changshengri, srlx) VALUES ('leap', '闰', '0', "
         "'1980-02-29 00:00:00', '2012-02-29 00:00:00', '公历')");
    ASSERT_EQ(db().commit(), 0);
    const struct {
        QDate today;
        int days;
        // Today counts as the first listed day: from 22 February, 7 days end on the 28th with syts
        // 6, while 6 days end on the 27th and miss it.
        int syts;  // -1: not listed
        const char* shown;
    } cases[] = {
        {{2013, 2, 22}, 7, 6, "2013-02-28"},
        {{2013, 2, 22}, 6, -1, nullptr},
        {{2016, 2, 23}, 7, 6, "2016-02-29"},
        {{2016, 2, 23}, 6, -1, nullptr},
        {{2013, 2, 28}, 1, 0, "2013-02-28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.today.toString("yyyy-MM-dd") + QString(" %1 days").arg(c.days)));
        rt::setClock([&c] { return QDateTime(c.today, QTime(9, 0)); });
        ASSERT_EQ(kestova::rebuild_birthdays(db(), c.days, false, 0), 1) << qPrintable(db().sqlErrText);
        QVariantList r;
        const int rc = db().selectInto("SELECT syts, shengri FROM shengri_tmp WHERE id = 'leap'", {}, r);
        db().commit();
        if (c.syts < 0) {
            // 100 is the return code for a select that found no row.
            EXPECT_EQ(rc, 100);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(r.value(0).toInt(), c.syts);
        EXPECT_EQ(r.value(1).toDateTime().date().toString("yyyy-MM-dd"), c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, BirthdayRebuild, ::testing::ValuesIn(testsupport::engines()), engineName);
