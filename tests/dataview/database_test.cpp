// Retrieval and update against the real engines: arguments, declared types, one unit of work for
// inserted, changed and deleted rows, and a failed update that leaves the buffers as they were.
#include "runtime/dataview/dataview.h"
#include "runtime/msgbox.h"
#include "tests/dataview/fixtures.h"
#include "tests/support/engines.h"
#include "tests/support/fixturedoor.h"

#include <gtest/gtest.h>

using rt::DataView;
using rt::Decimal;
using rt::dv::RowStatus;
using rt::dv::Value;

namespace {

const char* const kJournal = R"DV(dataview(units=0 processing=1 )
detail(height=76 )
table(update=lsz updatewhere=1 retrieve="SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz WHERE unit = :a_unit AND rq >= :a_from ORDER BY lsh" )
argument(name=a_unit type=number )
argument(name=a_from type=datetime )
field(name=lsh type=long dbname="lsz.lsh" key=yes )
field(name=user_id type=char(25) dbname="lsz.user_id" update=yes )
field(name=user_name type=char(10) dbname="lsz.user_name" update=yes )
field(name=tsncode type=long dbname="lsz.tsncode" update=yes )
field(name=rq type=datetime dbname="lsz.rq" update=yes )
field(name=fse type=decimal(4) dbname="lsz.fse" update=yes )
field(name=ye type=decimal(4) dbname="lsz.ye" update=yes )
field(name=beiyong1 type=char(40) dbname="lsz.beiyong1" update=yes )
field(name=unit type=long dbname="lsz.unit" update=yes )
)DV";

class DataViewDb : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        rt::msgbox_script::clear();
        dvtest::initDefinitions();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t));
        ASSERT_TRUE(dvtest::createSchema(t)) << t.sqlErrText.toStdString();
        ASSERT_TRUE(dvtest::addJournal(t, 2, "0001", "张三", "2012-03-01 09:30:00", "12.5", "112.5", "王", 1));
        ASSERT_TRUE(dvtest::addJournal(t, 1, "0002", "李四", "2012-03-02 10:00:00", "", "7", "王", 1));
        ASSERT_TRUE(dvtest::addJournal(t, 4, "0003", "王五", "2012-03-03 11:15:30", "-3.25", "0", "赵", 1));
        ASSERT_TRUE(dvtest::addJournal(t, 2, "0004", "赵六", "2012-03-04 08:00:00", "1", "1", "赵", 2));
        ASSERT_TRUE(dvtest::addJournal(t, 2, "0005", "孙七", "2012-02-01 08:00:00", "1", "1", "赵", 1));
        ASSERT_EQ(t.commit(), 0);
        ASSERT_EQ(dv.loadSyntax(kJournal, "journal"), 1) << dv.lastError().toStdString();
        dv.settransobject(&t);
    }
    QString dbText(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = t.selectValue(sql, params);
        return v.isNull() ? QString("<null>") : v.toString();
    }
    rt::Transaction t;
    // The data views of these tests read and update the journal's layout as a sample table of their own.
    testsupport::FixtureDoor door{t};
    DataView dv;
};

TEST_P(DataViewDb, RetrieveBindsArgumentsAndKeepsDeclaredTypes)
{
    ASSERT_EQ(dv.retrieve({1, QDateTime(QDate(2012, 3, 1), QTime(0, 0))}), 3);
    EXPECT_EQ(dv.getitem(1, "lsh").kind(), Value::Long);
    EXPECT_EQ(dv.getitem(1, "user_id").kind(), Value::String);
    EXPECT_EQ(dv.getitem(1, "fse").kind(), Value::Decimal);
    EXPECT_EQ(dv.getitem(1, "rq").kind(), Value::DateTime);
    EXPECT_EQ(dv.getitemstring(1, "user_id"), "0001");
    EXPECT_EQ(dv.getitemdecimal(1, "fse"), Decimal::fromUnits(125000));
    EXPECT_EQ(dv.getitemdecimal(3, "fse"), Decimal::fromUnits(-32500));
    EXPECT_EQ(dv.getitemdatetime(3, "rq"), QDateTime(QDate(2012, 3, 3), QTime(11, 15, 30)));
    EXPECT_TRUE(dv.isnull(2, "fse"));
    EXPECT_EQ(dv.getitemstring(2, "user_name"), QString::fromUtf8("李四"));
    EXPECT_EQ(dv.getrow(), 1);
    // a statement the server rejects: -1 and the data view's error box
    dv.setsqlselect("SELECT no_such_column FROM lsz");
    EXPECT_EQ(dv.retrieve(), -1);
    ASSERT_FALSE(rt::msgbox_script::log().empty());
    EXPECT_EQ(rt::msgbox_script::log().back().title, "数据库错误");
    t.rollback();
}

// A failure the transaction tells in the clerk's words (another connection holds the rows: SQLite gives up
// waiting, the server cuts the statement at its limit) keeps the engine's text under the box's details.
TEST_P(DataViewDb, AFailureInTheClerksWordsKeepsTheEnginesTextUnderTheDetails)
{
    ASSERT_EQ(dv.retrieve({1, QDateTime(QDate(2012, 3, 1), QTime(0, 0))}), 3);
    ASSERT_EQ(t.commit(), 0);
    rt::Transaction other;
    connectOther(other, false);
    ASSERT_EQ(testsupport::FixtureDoor(other).execute("UPDATE lsz SET fse = fse"), 0) << qPrintable(other.sqlErrText);
    t.statementTimeout = 1;
    dv.setitem(1, "user_name", QString::fromUtf8("新"));
    rt::msgbox_script::clear();
    EXPECT_EQ(dv.update(), -1);
    other.rollback();
    t.rollback();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    const rt::MessageBoxRecord& box = rt::msgbox_script::log().back();
    EXPECT_EQ(box.title, "数据库错误");
    EXPECT_TRUE(QString::fromStdString(box.text).contains("另一台收银机")) << box.text;
    const QString details = QString::fromStdString(box.details);
    EXPECT_TRUE(isSqlite() ? details == "database is locked" : details.contains("(57014)")) << box.details;
}

TEST_P(DataViewDb, ARetrieveCutShortIsAFailureNotAShorterList)
{
    // The third row's last value cannot be worked out (a whole number beyond the range): the engine
    // stops there, after two rows.
    ASSERT_EQ(dv.setsqlselect("SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, "
                              "abs(-9223372036854775807 - 1 + (lsh - 3)) AS unit FROM lsz ORDER BY lsh"),
              1);
    EXPECT_EQ(dv.retrieve(), -1);
    EXPECT_EQ(dv.rowcount(), 0);
    ASSERT_FALSE(rt::msgbox_script::log().empty());
    EXPECT_EQ(rt::msgbox_script::log().back().title, "数据库错误");
    t.rollback();
}

// An amount the program cannot hold (NUMERIC(19,4) admits fifteen whole digits, the program's decimal
// 922337203685477.5807 at most) is never shown as another number: the read fails naming the column, by
// every reader of each engine. The largest amount held reads exactly where it comes as exact text.
TEST_P(DataViewDb, AnAmountBeyondTheProgramsRangeFailsTheReadNamingItsColumn)
{
    const QString select = "SELECT lsh, user_id, user_name, tsncode, rq, %1 AS fse, ye, beiyong1, unit FROM lsz "
                           "WHERE lsh = 1";
    const auto through = [this](bool driver) {
        if (isSqlite())
            rt::dv::testhooks::readSqliteThroughDriver(driver);
        else
            rt::dv::testhooks::readServerThroughDriver(driver);
    };
    const char* const beyond[] = {"CAST('999999999999999.9999' AS numeric(19,4))",
                                  "CAST('-999999999999999.9999' AS numeric(19,4))",
                                  "CAST('922337203685477.5808' AS numeric(19,4))",
                                  "CAST(9223372036854775807 AS bigint)"};
    // No number at all: the server's NaN and infinities, SQLite's infinities (its NaN is stored as NULL).
    const QStringList none = isSqlite() ? QStringList{"9e999", "-9e999"}
                                        : QStringList{"CAST('NaN' AS numeric)", "CAST('Infinity' AS numeric)",
                                                      "CAST('-Infinity' AS numeric)", "CAST('NaN' AS float8)"};
    for (const bool driver : {false, true}) {
        through(driver);
        QStringList values = none;
        for (const char* value : beyond)
            values << value;
        for (const QString& value : values) {
            SCOPED_TRACE(QString("%1, %2").arg(driver ? "driver" : "direct", value).toStdString());
            ASSERT_EQ(dv.setsqlselect(select.arg(value)), 1);
            EXPECT_EQ(dv.retrieve(), -1);
            EXPECT_EQ(dv.rowcount(), 0);
            EXPECT_TRUE(dv.sqlErrText().contains("column fse")) << qPrintable(dv.sqlErrText());
        }
        // The client library's text holds it exactly; a double (SQLite, the driver) does not.
        if (!isSqlite() && !driver) {
            ASSERT_EQ(dv.setsqlselect(select.arg("CAST('922337203685477.5807' AS numeric(19,4))")), 1);
            ASSERT_EQ(dv.retrieve(), 1);
            EXPECT_EQ(dv.getitemdecimal(1, "fse"), Decimal::fromUnits(INT64_MAX));
        }
    }
    through(false);
    t.rollback();
}

TEST_P(DataViewDb, ALongListComesWholeAndInOrderWithItsArguments)
{
    // More rows than a server hands over at once, with an argument and a text that holds a quote and a
    // question mark.
    ASSERT_EQ(dv.setsqlselect("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :a_unit) "
                              "SELECT i AS lsh, 'it''s ?' AS user_id, '' AS user_name, 0 AS tsncode, NULL AS rq, "
                              "NULL AS fse, NULL AS ye, NULL AS beiyong1, i AS unit FROM n ORDER BY i DESC"),
              1);
    ASSERT_EQ(dv.retrieve({45001, QDateTime(QDate(2012, 3, 1), QTime(0, 0))}), 45001);
    for (const int row : {1, 20000, 20001, 40001, 45001})
        EXPECT_EQ(dv.getitemnumber(row, "lsh"), 45002 - row) << row;
    EXPECT_EQ(dv.getitemstring(45001, "user_id"), "it's ?");
    t.rollback();
}

// A list that fails past the first portion the server hands over (on the server, or in a value the program
// cannot hold) is no list at all, told by its own cause, and the unit of work it was read in goes on with its
// cursor closed: also when the portion after the one that failed in the program, asked for already, fails on
// the server.
TEST_P(DataViewDb, ALongListFailingPastItsFirstPortionIsNoListAndTheWorkGoesOn)
{
    if (isSqlite())
        GTEST_SKIP() << "the server's portions";
    const QString select = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
                           "SELECT %1 AS lsh, '' AS user_id, '' AS user_name, 0 AS tsncode, NULL AS rq, %2 AS fse, "
                           "NULL AS ye, NULL AS beiyong1, i AS unit FROM n";
    const QString beyond = "CASE WHEN i = %1 THEN CAST('999999999999999.9999' AS numeric(19,4)) END";
    // A row of the second portion, the one asked for while the first is read.
    const int secondPortion = DataView::kServerPortion * 3 / 2;
    const struct {
        const char* what;
        QString lsh, fse;
        const char* told;
    } cases[] = {
        {"server error", "i / (i - 4500)", "NULL", "division by zero"},
        {"amount beyond the program's range", "i", beyond.arg(4500), "column fse"},
        {"amount beyond the range, the next portion a server error", QString("i / (i - %1)").arg(secondPortion),
         beyond.arg(10), "column fse"},
    };
    dv.dberror = [](long, const QString&, const QString&) { return true; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(dv.setsqlselect(select.arg(c.lsh, c.fse)), 1);
        EXPECT_EQ(dv.retrieve(), -1);
        EXPECT_EQ(dv.rowcount(), 0);
        EXPECT_TRUE(dv.sqlErrText().contains(c.told)) << qPrintable(dv.sqlErrText());
        EXPECT_TRUE(t.inWork());
        EXPECT_EQ(dbText("SELECT count(*) FROM lsz"), "5");
        EXPECT_EQ(dbText("SELECT count(*) FROM pg_cursors"), "0");
    }
    ASSERT_EQ(dv.setsqlselect(select.arg("i", "NULL")), 1);
    EXPECT_EQ(dv.retrieve(), 9000);
    t.rollback();
}

// A list read on a connection that the server has just ended (a restart, an administrator) tells why it
// failed, whether the unit of work met the end at its COMMIT or no work was open.
TEST_P(DataViewDb, AReadOnAConnectionThatDiedSaysWhy)
{
    if (isSqlite())
        GTEST_SKIP() << "only a server ends a connection";
    for (const bool inWork : {true, false}) {
        SCOPED_TRACE(inWork ? "COMMIT met the end" : "no work open");
        ASSERT_EQ(t.selectValue("SELECT count(*) FROM lsz").toInt(), 5);
        const QVariant pid = t.selectValue("SELECT pg_backend_pid()");
        if (!inWork) {
            ASSERT_EQ(t.commit(), 0);
        }
        rt::Transaction other;
        connectOther(other);
        EXPECT_TRUE(other.selectValue("SELECT pg_terminate_backend(?)", {pid}).toBool());
        other.disconnect();
        if (inWork) {
            EXPECT_NE(t.commit(), 0);
        }
        for (int read = 1; read <= 2; ++read) {
            SCOPED_TRACE(read);
            rt::msgbox_script::clear();
            EXPECT_EQ(dv.retrieve({1, QDateTime(QDate(2012, 3, 1), QTime(0, 0))}), -1);
            ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
            EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
            EXPECT_FALSE(QString::fromStdString(rt::msgbox_script::log()[0].text).trimmed().isEmpty());
            EXPECT_FALSE(dv.sqlErrText().trimmed().isEmpty());
        }
        t.disconnect();
        ASSERT_EQ(t.connect(), 0) << t.sqlErrText.toStdString();
    }
}

// Every pair of a server type and a column type, through a server cursor and by a plain statement, comes
// out as the SQL driver gives it: usual values, odd ones (fractions of a second, zones, days out of range)
// and nulls. Money is read exactly where the driver passes it through a floating number (a number that is
// no amount fails the read: AnAmountBeyondTheProgramsRangeFailsTheReadNamingItsColumn). A failed statement
// is told alike.
TEST_P(DataViewDb, ServerValuesComeAsTheDriverGivesThemAndMoneyExactly)
{
    if (isSqlite())
        GTEST_SKIP() << "the server's client library";
    const char* const kTypes = R"DV(dataview(units=0 processing=1 )
detail(height=76 )
table(retrieve="SELECT k, a, CAST(a AS char(6)), CAST(i AS int4), CAST(j AS int8), CAST(n AS numeric), CAST(n AS numeric), CAST(i AS int4), CAST(ts AS timestamp), CAST(d AS date), CAST(ts AS timestamp), CAST(tz AS timestamptz), CAST(b AS boolean), CAST(f AS float8), CAST(n AS numeric), CAST(tm AS time), CAST(d AS date), CAST(i AS int4) FROM (VALUES (1, 'it''s ?', '7', '9223372036854775807', '12.5', '2012-03-01 09:30:00', '2012-03-01', '2012-03-01 08:00:00+03', 't', '0.1', '12:30:01.5'), (2, '', '-2147483648', '-9223372036854775808', '-0.0001', '2012-03-01 08:00:00.9996', '1999-12-31', '2012-03-01 08:00:00', 'f', '-0.00005', '23:59:59'), (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (4, '（会员）𠀋', '0', '1', '1.00005', '2012-03-01 08:00:00.197307', '0099-03-01 BC', '2012-03-01 08:00:00.5-02:30', 't', '-0', '00:00:00'), (5, 'ab ', '42', '-1', '123456789.123456', 'infinity', '2012-02-29', 'infinity', 'f', '1e14', '08:00'), (6, '会员', '-5', '0', '-12.34565', '0001-01-01 00:00:00', '9999-12-31', '2012-07-01 23:00:00+14', 't', '1e-300', '12:00:00+08')) v(k, a, i, j, n, ts, d, tz, b, f, tm) ORDER BY k" )
field(name=k type=long dbname="k" )
field(name=text type=char(20) dbname="a" )
field(name=fixed type=char(6) dbname="b" )
field(name=int4 type=long dbname="c" )
field(name=int8 type=long dbname="d" )
field(name=money type=decimal(4) dbname="e" )
field(name=numtext type=char(30) dbname="f" )
field(name=intmoney type=decimal(4) dbname="g" )
field(name=stamp type=datetime dbname="h" )
field(name=day type=datetime dbname="i" )
field(name=stamptext type=char(30) dbname="j" )
field(name=zoned type=datetime dbname="l" )
field(name=flag type=long dbname="m" )
field(name=float type=decimal(4) dbname="o" )
field(name=numlong type=long dbname="p" )
field(name=clock type=time dbname="q" )
field(name=date type=date dbname="r" )
field(name=inttext type=char(12) dbname="s" )
)DV";
    DataView types;
    ASSERT_EQ(types.loadSyntax(kTypes, "types"), 1) << types.lastError().toStdString();
    types.settransobject(&t);
    DataView money;
    ASSERT_EQ(money.loadSyntax(R"DV(dataview(units=0 processing=1 )
detail(height=76 )
table(retrieve="SELECT CAST('99999999999999.9999' AS numeric(19,4)), CAST(:a_neg AS numeric(19,4))" )
argument(name=a_neg type=string )
field(name=big type=decimal(4) dbname="a" )
field(name=neg type=decimal(4) dbname="b" )
)DV",
                                "money"),
              1)
        << money.lastError().toStdString();
    money.settransobject(&t);
    for (const bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "server cursor" : "plain statement");
        t.autoCommit = !cursor;
        rt::dv::testhooks::readServerThroughDriver(true);
        ASSERT_EQ(types.retrieve(), 6);
        const QStringList driver = dvtest::rowsAsText(types);
        rt::dv::testhooks::readServerThroughDriver(false);
        ASSERT_EQ(types.retrieve(), 6);
        EXPECT_EQ(dvtest::rowsAsText(types), driver);

        ASSERT_EQ(money.retrieve({"-12345678901234.5678"}), 1);
        EXPECT_EQ(money.getitemdecimal(1, "big"), Decimal::fromUnits(999'999'999'999'999'999));
        EXPECT_EQ(money.getitemdecimal(1, "neg"), Decimal::fromUnits(-123'456'789'012'345'678));

        // a failed statement: the same outcome, and the unit of work goes on
        std::vector<std::tuple<long, int, QString>> failed;
        for (const bool throughDriver : {true, false}) {
            rt::dv::testhooks::readServerThroughDriver(throughDriver);
            DataView bad;
            ASSERT_EQ(bad.loadSyntax(kTypes, "types"), 1);
            bad.settransobject(&t);
            bad.dberror = [](long, const QString&, const QString&) { return true; };
            bad.setsqlselect(types.getsqlselect().replace("SELECT k, ", "SELECT 1 / (k - 3), "));
            EXPECT_EQ(bad.retrieve(), -1);
            failed.emplace_back(bad.sqlCode(), t.sqlDbCode, bad.sqlErrText());
            EXPECT_EQ(t.selectValue("SELECT count(*) FROM lsz").toInt(), 5);
        }
        EXPECT_EQ(failed[0], failed[1]);
        EXPECT_TRUE(std::get<2>(failed[1]).contains("division by zero")) << qPrintable(std::get<2>(failed[1]));
        t.rollback();
    }
    rt::dv::testhooks::readServerThroughDriver(false);
}

TEST_P(DataViewDb, UpdateWritesInsertsChangesAndDeletesInOneUnitOfWork)
{
    ASSERT_EQ(dv.retrieve({1, "2012-01-01"}), 4);
    // row 2 has a null fse: the WHERE of its update must say "fse IS NULL"
    ASSERT_EQ(dv.setitem(2, "ye", Decimal(8)), 1);
    ASSERT_EQ(dv.setitem(1, "beiyong1", QString::fromUtf8("钱")), 1);
    ASSERT_EQ(dv.deleterow(3), 1);
    const int r = dv.insertrow(0);
    ASSERT_EQ(r, 4);
    dv.setitem(r, "user_id", "0009");
    dv.setitem(r, "user_name", QString::fromUtf8("新"));
    dv.setitem(r, "tsncode", 6);
    dv.setitem(r, "rq", QDateTime(QDate(2012, 3, 5), QTime(12, 0)));
    dv.setitem(r, "fse", "0");
    dv.setitem(r, "unit", 1);
    EXPECT_EQ(dv.getitemstatus(r, 0), RowStatus::NewModified);
    EXPECT_EQ(dv.getitemstatus(2, 0), RowStatus::DataModified);
    EXPECT_EQ(dv.modifiedcount(), 3);
    EXPECT_EQ(dv.deletedcount(), 1);

    ASSERT_EQ(dv.update(), 1) << dv.sqlErrText().toStdString();
    // the unit of work is the caller's; commit it and read back
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(dbText("SELECT count(*) FROM lsz"), "5");
    EXPECT_EQ(Decimal::fromVariant(t.selectValue("SELECT ye FROM lsz WHERE user_id = '0002'")), Decimal(8));
    EXPECT_EQ(dbText("SELECT beiyong1 FROM lsz WHERE user_id = '0001'"), QString::fromUtf8("钱"));
    EXPECT_EQ(dbText("SELECT count(*) FROM lsz WHERE user_id = '0003'"), "0");
    EXPECT_EQ(dbText("SELECT user_name FROM lsz WHERE user_id = '0009'"), QString::fromUtf8("新"));
    // the inserted row took the table's defaults for the columns it left empty
    EXPECT_EQ(Decimal::fromVariant(t.selectValue("SELECT StoredValue FROM lsz WHERE user_id = '0009'")), Decimal(0));
    EXPECT_EQ(dv.modifiedcount(), 0);
    EXPECT_EQ(dv.deletedcount(), 0);
    EXPECT_EQ(dv.getitemstatus(2, 0), RowStatus::NotModified);
}

TEST_P(DataViewDb, FailedUpdateLeavesBuffersAsTheyWere)
{
    ASSERT_EQ(dv.retrieve({1, "2012-01-01"}), 4);
    dv.setitem(1, "ye", Decimal(99));
    dv.deleterow(2);
    // another statement removes the changed row before the update: the update must not report success
    ASSERT_EQ(t.execute("DELETE FROM lsz WHERE user_id = '0001'"), 0);
    rt::msgbox_script::clear();
    EXPECT_EQ(dv.update(), -1);
    EXPECT_FALSE(rt::msgbox_script::log().empty());
    EXPECT_EQ(dv.modifiedcount(), 1);
    EXPECT_EQ(dv.deletedcount(), 1);
    EXPECT_EQ(dv.getitemstatus(1, 0), RowStatus::DataModified);
    EXPECT_EQ(dv.getitemdecimal(1, "ye", DataView::Primary, true), Decimal::fromUnits(1125000));
    ASSERT_EQ(t.rollback(), 0);

    // a statement the server refuses (NOT NULL): -1, statuses kept; after the fix the same rows go through
    const int r = dv.insertrow(0);
    dv.setitem(r, "tsncode", 6);
    dv.setitem(r, "rq", "2012-03-06 08:00:00");
    dv.setitem(r, "unit", 1);
    dv.setitem(r, "user_name", "x");
    EXPECT_EQ(dv.update(), -1);
    EXPECT_EQ(dv.getitemstatus(r, 0), RowStatus::NewModified);
    EXPECT_EQ(dv.modifiedcount(), 2);
    ASSERT_EQ(t.rollback(), 0);
    dv.setitem(r, "user_id", "0010");
    ASSERT_EQ(dv.update(), 1) << dv.sqlErrText().toStdString();
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(dbText("SELECT count(*) FROM lsz"), "5");  // 5 - deleted row 2 + new row
    EXPECT_EQ(Decimal::fromVariant(t.selectValue("SELECT ye FROM lsz WHERE user_id = '0001'")), Decimal(99));
}

TEST_P(DataViewDb, ResourceDefinitionsRetrieveAndShowCodeTables)
{
    ASSERT_EQ(t.execute("INSERT INTO unit VALUES (1, '总部', 0, 0)"), 0);
    ASSERT_EQ(t.execute("INSERT INTO oper (id, unit, name, kkdate, lev, flag) VALUES ('001', 1, '甲', '2011-05-06 13:14:15', '9', '0')"), 0);
    ASSERT_EQ(t.execute("INSERT INTO oper (id, unit, name, kkdate, lev, flag) VALUES ('002', 1, '乙', '2011-05-07 00:00:00', '8', '2')"), 0);
    ASSERT_EQ(t.execute("INSERT INTO oper (id, unit, name, kkdate, lev, flag) VALUES ('003', 7, '丙', '2011-05-08 00:00:00', '1', '1')"), 0);
    DataView oper;
    ASSERT_EQ(oper.setdataobject("d_oper"), 1) << oper.lastError().toStdString();
    oper.settransobject(&t);
    ASSERT_EQ(oper.retrieve(), 2);  // the operator of a unit that does not exist is not listed
    oper.setsort("id A");
    oper.sort();
    EXPECT_EQ(oper.getitemdisplay(1, oper.columnIndex("lev")), QString::fromUtf8("管理员"));
    EXPECT_EQ(oper.getitemdisplay(2, oper.columnIndex("flag")), QString::fromUtf8("停用"));
    EXPECT_EQ(oper.getitemdisplay(1, oper.columnIndex("kkdate")), "2011-05-06");
    EXPECT_EQ(oper.getitemdisplay(1, oper.columnIndex("unit_name")), QString::fromUtf8("总部"));

    // the parameters form writes its row back by its key, also when the key itself was changed
    ASSERT_EQ(t.execute("INSERT INTO xtcs (name, jdbz, hkbz, cardlen, jfbz, qzkyxqbz) VALUES ('旧', '3', '0', 6, 0, 0)"), 0);
    DataView xtcs;
    ASSERT_EQ(xtcs.setdataobject("w_xtcs"), 1) << xtcs.lastError().toStdString();
    xtcs.settransobject(&t);
    ASSERT_EQ(xtcs.retrieve(), 1);
    EXPECT_EQ(xtcs.getitemdisplay(1, xtcs.columnIndex("jdbz")), QString::fromUtf8("3日"));
    xtcs.setitem(1, "name", QString::fromUtf8("新商户"));
    xtcs.setitem(1, "cardlen", 15);
    xtcs.setitem(1, "jdbz", "9");
    ASSERT_EQ(xtcs.update(), 1) << xtcs.sqlErrText().toStdString();
    ASSERT_EQ(t.commit(), 0);
    EXPECT_EQ(dbText("SELECT name FROM xtcs"), QString::fromUtf8("新商户"));
    EXPECT_EQ(dbText("SELECT cardlen FROM xtcs"), "15");
    EXPECT_EQ(dbText("SELECT hkbz FROM xtcs"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, DataViewDb, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);

}  // namespace

// A data view used before it has a transaction tells the user so, in Chinese, and changes nothing.
TEST(DataViewWithoutTransaction, RetrieveAndUpdateReportTheCause)
{
    rt::msgbox_script::clear();
    DataView dv;
    ASSERT_EQ(dv.setdataobject("d_oper"), 1);
    EXPECT_EQ(dv.retrieve(), -1);
    EXPECT_EQ(dv.update(), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    for (const auto& box : rt::msgbox_script::log()) {
        EXPECT_EQ(box.title, "数据库错误");
        EXPECT_EQ(box.text, "数据视图没有连接数据库。");
    }
    rt::msgbox_script::clear();
}
