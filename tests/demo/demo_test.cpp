// The demo maker: the shop it fills on each engine shows rows in the main window's journal list,
// counters and birthday line, and the same day always makes the same shop.
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/dashboard.h"
#include "runtime/clock.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace kestova;

namespace {

const QDate kDay(2026, 3, 11);  // a Wednesday

// Runs mkdemo into a new folder; returns the folder, empty on failure.
QString makeDemo(const std::string& engine, const QString& name)
{
    const QString folder = testsupport::tempDir() + "/" + name;
    QStringList args = {"--date", kDay.toString("yyyy-MM-dd")};
    if (engine != "sqlite")
        args << "--server"
             << qEnvironmentVariable("LOYALTY_TEST_PGHOST") + ":" + qEnvironmentVariable("LOYALTY_TEST_PGPORT")
             << "--user" << qEnvironmentVariable("LOYALTY_TEST_PGUSER") << "--database"
             << "demo_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    args << folder;
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/mkdemo", args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    return folder;
}

QList<QVariantList> selectRows(const QString& sql, const QVariantList& params)
{
    QList<QVariantList> rows;
    auto c = sqlca().declare(sql, params);
    if (c->open() != 0) {
        ADD_FAILURE() << sqlca().sqlErrText.toStdString();
        return rows;
    }
    for (QVariantList r; c->fetch(r) == 0;)
        rows << r;
    c->close();
    return rows;
}

bool connectTo(const QString& folder)
{
    ini_file = folder + "/vash.ini";
    current_dir = folder;
    return connect_dbs() == 1;
}

// The shop's rows in a fixed order, to compare two makings.
QStringList shopRows()
{
    QStringList out;
    for (const char* sql : {"select id , name , xb , nl , shengri , srlx , changshengri , khrq , ye , scye , khjg , yxyg "
                            "from sell_user order by id",
                            "select rq , tsncode , user_id , fse , ye , jfsp , dgy , beiyong1 , unit , beiyong2 "
                            "from lsz order by lsh",
                            "select user_id , unit , unitpoints , unitljjf from user_unit_trade order by user_id , unit"}) {
        for (const QVariantList& r : selectRows(sql, {}))
            out << QVariant(r).toStringList().join("|");
    }
    sqlca().commit();
    return out;
}

}  // namespace

TEST(DemoShop, MainWindowFiguresShowRowsOnEveryEngine)
{
    rt::setClock([] { return QDateTime(kDay, QTime(15, 0)); });
    for (const std::string& engine : testsupport::engines()) {
        SCOPED_TRACE(engine);
        const QString folder = makeDemo(engine, QString::fromStdString("demo-" + engine));
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(connectTo(folder)) << qPrintable(sqlca().sqlErrText);
        g_unit = 1;
        rt::Transaction& t = sqlca();

        // Journal list: the day's postings (two earnings and the reversal); this month's also hold card
        // sales, earnings, two redemptions and two top-ups of the days before.
        for (const auto& [period, expected] : {std::pair{"本日交易", 3}, std::pair{"本月交易", 13}}) {
            const Statement s = journal_statement(t, journal_period(period, rt::today(), false, {}, {}), kAllOperators, {});
            EXPECT_EQ(selectRows(s.sql, s.params).size(), expected) << period;
            t.commit();
        }
        EXPECT_EQ(t.selectValue("select count(*) from lsz where tsncode = 6").toInt(), 8);
        EXPECT_EQ(t.selectValue("select count(*) from lsz where fse < 0").toInt(), 1);
        EXPECT_EQ(t.selectValue("select count(*) from lsz where tsncode = 10").toInt(), 2);
        EXPECT_EQ(t.selectValue("select sum(used) from jfdhsp").toInt(), 2);
        EXPECT_EQ(t.selectValue("select count(distinct unit) from lsz").toInt(), 2);
        EXPECT_EQ(t.selectValue("select count(*) from oper").toInt(), 3);
        // The head shop's cashier does a counter's work: an operator (the card hub admits the level) who
        // adds and uses points, sells cards, tops up stored value and exchanges cards, and exports nothing.
        EXPECT_EQ(t.selectValue("select lev from oper where id = '0002'").toString(), "8");
        g_oprid = "0002";
        for (int position : {1, 2, 3, 4, 7, 8, 9, 10, 13})
            EXPECT_EQ(check_prems(position), 1) << position;
        for (int position : {5, 6, 11, 12})
            EXPECT_EQ(check_prems(position), 0) << position;
        t.commit();
        // The demo day's own postings lie before the clerks' day begins (08:00): a posting made on the demo
        // day comes after them.
        EXPECT_EQ(t.selectValue("select count(*) from lsz where rq >= ?", {QDateTime(kDay, QTime(8, 0))}).toInt(), 0);
        // The history is posted in time order: a later serial never carries an earlier date.
        EXPECT_EQ(t.selectValue("select count(*) from lsz a, lsz b where a.lsh < b.lsh and a.rq > b.rq").toInt(), 0);
        // Earnings record the staff number as the earning window does.
        QStringList staff;
        for (const QVariantList& r : selectRows("select distinct trim(dgy) from lsz where tsncode in (2, 4) order by 1", {}))
            staff << r.value(0).toString();
        EXPECT_EQ(staff, QStringList({"10001", "20001"}));
        t.commit();

        // Counters: eight cards, the points balance of the postings (8060 earned, 400 reversed, 600 redeemed).
        const MemberFigures figures = member_figures();
        EXPECT_EQ(figures.cards, 8);
        EXPECT_EQ(figures.points, rt::Decimal(7060));

        // Birthday line: today one member, within a week five (two of them by the lunar calendar).
        ASSERT_EQ(ins_shengritmp(7), 1);
        EXPECT_EQ(birthdaycount(7), "5人 今日 1人");
        EXPECT_EQ(t.selectValue("select count(*) from shengri_tmp where srlx = ?", {QStringLiteral("农历")}).toInt(), 2);
        t.commit();
        t.disconnect();
    }
    rt::setClock({});
}

TEST(DemoShop, TheSameDayMakesTheSameShop)
{
    const QString a = makeDemo("sqlite", "same-a"), b = makeDemo("sqlite", "same-b");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    ASSERT_TRUE(connectTo(a));
    const QStringList first = shopRows();
    sqlca().disconnect();
    ASSERT_TRUE(connectTo(b));
    const QStringList second = shopRows();
    sqlca().disconnect();
    EXPECT_GT(first.size(), 20);
    EXPECT_EQ(first, second);
}
