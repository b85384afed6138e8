// Rows read on demand, on both engines: a data view that reads its rows as they are asked for holds, row
// for row, what one that reads them all at once holds, whatever is done with it; it leaves no unit of
// work open behind a read; rows gone or added after the retrieval, a read that fails and keys that cannot
// find rows again are dealt with.
#include "runtime/dataview/dataview.h"
#include "runtime/msgbox.h"
#include "tests/dataview/fixtures.h"
#include "tests/support/engines.h"
#include "tests/support/fixturedoor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>

using rt::DataView;

namespace {

const char* const kList = R"DV(dataview(units=0 processing=1 )
detail(height=76 )
table(retrieve="SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz WHERE unit = :a_unit" )
argument(name=a_unit type=number )
field(name=lsh type=long dbname="lsz.lsh" )
field(name=user_id type=char(25) dbname="lsz.user_id" )
field(name=user_name type=char(10) dbname="lsz.user_name" )
field(name=tsncode type=long dbname="lsz.tsncode" )
field(name=rq type=datetime dbname="lsz.rq" )
field(name=fse type=decimal(4) dbname="lsz.fse" )
field(name=ye type=decimal(4) dbname="lsz.ye" )
field(name=beiyong1 type=char(40) dbname="lsz.beiyong1" )
field(name=unit type=long dbname="lsz.unit" )
)DV";

// Rows of unit 1 (three in four rows): more than several pages.
constexpr int kRows = 2400;

class OnDemand : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        rt::msgbox_script::clear();
        dvtest::initDefinitions();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t));
        ASSERT_TRUE(dvtest::createSchema(t)) << t.sqlErrText.toStdString();
        for (int i = 0; i < kRows; ++i) {
            const QString rq = QDate(2012, 3, 1).addDays(i % 60).toString("yyyy-MM-dd") +
                               QString(" %1:%2:00").arg(8 + i % 12, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
            ASSERT_TRUE(dvtest::addJournal(t, 1 + i % 4, QString("%1").arg(i % 300, 4, 10, QChar('0')),
                                           QString::fromUtf8("会员%1").arg(i % 7), rq, i % 11 ? QString::number(i % 97) : "",
                                           QString::number(i), QString::fromUtf8("操作员%1").arg(i % 3), i % 4 ? 1 : 2))
                << t.sqlErrText.toStdString();
        }
        ASSERT_EQ(t.commit(), 0);
        for (DataView* v : {&whole, &lazy}) {
            ASSERT_EQ(v->loadSyntax(kList, "list"), 1);
            v->settransobject(&t);
        }
        lazy.setReadOnDemand("lsh");
    }
    void TearDown() override { rt::msgbox_script::clear(); }

    // Every row and item of the primary buffer, as text.
    static QStringList contents(const DataView& v) { return dvtest::rowsAsText(v); }

    rt::Transaction t;
    // The data views of these tests read and update the journal's layout as a sample table of their own.
    testsupport::FixtureDoor door{t};
    DataView whole, lazy;
};

TEST_P(OnDemand, HoldsWhatAWholeReadHoldsWhateverIsDone)
{
    struct Case {
        const char* name;
        std::function<int(DataView&)> act;  // its result must be the same on both
    };
    const Case cases[] = {
        {"rows read out of order", [](DataView& v) { return v.getitem(v.rowcount(), "lsh").toLong() +
                                                            v.getitem(v.rowcount() / 2, "user_id").toLong() +
                                                            v.getitem(1, "tsncode").toLong(); }},
        {"sort on two keys", [](DataView& v) { return v.setsort("fse D, user_name A") + v.sort(); }},
        {"filter", [](DataView& v) { return v.setfilter("tsncode = 2 and fse > 40") + v.filter() + v.filteredcount(); }},
        {"find from the end", [](DataView& v) { return v.find("user_id = '0150' and tsncode = 3", v.rowcount(), 1); }},
        {"select all and count", [](DataView& v) { return v.selectrow(0, true) + v.getselectedrow(v.rowcount() - 3); }},
        {"delete and insert", [](DataView& v) { return v.deleterow(1500) + v.insertrow(10) + v.deletedcount(); }},
        {"sum over every row", [](DataView& v) { return int(v.evaluate("sum(fse for all)", 1).toDouble()); }},
        {"items read in place", [](DataView& v) {
             // as an export reads every cell: rows not yet read are read; no row or column, no item
             qint64 sum = 0;
             for (int r = v.rowcount(); r >= 1; r -= 7)
                 for (int c = 1; c <= v.columnCount(); ++c)
                     if (const rt::dv::Value* p = v.itemref(r, c))
                         sum += p->isNull() ? 3 : p->toString().size() + p->kind();
             return int(sum) + (v.itemref(0, 1) ? 100 : 0) + (v.itemref(v.rowcount() + 1, 1) ? 200 : 0) +
                    (v.itemref(1, 0) ? 400 : 0) + (v.itemref(1, v.columnCount() + 1) ? 800 : 0);
         }},
    };
    if (isSqlite()) {
        // SQLite keeps what it is given whatever the column's type: whole numbers, fractions, bytes,
        // text that is not UTF-8 and text with a NUL inside in text, number and date columns; read
        // through SQLite itself, whole or by pages, they are what the driver gives.
        const char* const odd[] = {"12345", "1.00005", "x'41ff42'", "CAST(x'41ff42' AS TEXT)", "'a' || char(0) || 'b'",
                                   "'12.5'", "'2012-03-01T08:00'", "'２０１２-03-01'", "'（会员）'", "'\xf0\xa0\x80\x8b'"};
        int lsh = 4;
        for (const char* v : odd)
            for (const char* column : {"user_id", "user_name", "tsncode", "rq", "fse", "beiyong1"}) {
                ASSERT_EQ(t.execute(QString("UPDATE lsz SET %1 = %2 WHERE lsh = %3").arg(column, v).arg(lsh)), 0)
                    << t.sqlErrText.toStdString();
                lsh += 4;
            }
        ASSERT_EQ(t.execute("UPDATE lsz SET user_id = CAST(x'e4bd' AS TEXT) || user_id WHERE lsh % 5 = 0"), 0);
        ASSERT_EQ(t.commit(), 0);
        rt::dv::testhooks::readSqliteThroughDriver(true);
        ASSERT_EQ(whole.retrieve({1}), kRows * 3 / 4);
        const QStringList driver = contents(whole);
        rt::dv::testhooks::readSqliteThroughDriver(false);
        ASSERT_EQ(whole.retrieve({1}), kRows * 3 / 4);
        ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
        EXPECT_EQ(contents(whole), driver);
        EXPECT_EQ(contents(lazy), driver);
        ASSERT_EQ(t.commit(), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (DataView* v : {&whole, &lazy}) {
            ASSERT_EQ(v->setsort(""), 1);
            ASSERT_EQ(v->setfilter(""), 1);
        }
        ASSERT_EQ(whole.retrieve({1}), kRows * 3 / 4);
        ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
        ASSERT_EQ(t.commit(), 0);
        EXPECT_EQ(lazy.unreadcount(), lazy.rowcount());  // nothing read but the keys
        EXPECT_EQ(c.act(lazy), c.act(whole));
        EXPECT_EQ(contents(lazy), contents(whole));
        EXPECT_EQ(lazy.unreadcount(), 0);
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

// Texts whose order differs between UTF-16 units and code points (a fullwidth sign against an ideograph
// beyond the basic plane), empty and missing texts, and every kind of column.
void varyTexts(rt::Transaction& t)
{
    ASSERT_EQ(t.execute("UPDATE lsz SET user_name = ? WHERE lsh % 13 = 0", {QString::fromUtf8("（会员）")}), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET user_name = ? WHERE lsh % 17 = 0", {QString::fromUtf8("\xF0\xA0\x80\x8B会员")}), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET user_name = 'Zhang' WHERE lsh % 19 = 0"), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET beiyong1 = NULL WHERE lsh % 23 = 0"), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET beiyong1 = '' WHERE lsh % 29 = 0"), 0);
    ASSERT_EQ(t.commit(), 0);
}

TEST_P(OnDemand, KeysFoundAlongAnotherIndexComeInTheirOwnOrder)
{
    // Read along an index of the date, the keys come out of their order (the rows' days repeat every 60).
    ASSERT_EQ(t.execute("CREATE INDEX ix_lsz_rq_test ON lsz (rq)"), 0);
    ASSERT_EQ(t.commit(), 0);
    ASSERT_EQ(lazy.setsqlselect("SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz "
                                "WHERE rq >= '2012-03-20 00:00:00' AND rq < '2012-03-25 00:00:00'"),
              1);
    const long n = lazy.retrieve();
    ASSERT_EQ(n, kRows / 60 * 5);
    EXPECT_EQ(lazy.unreadcount(), n);
    qint64 last = 0;
    for (int r = 1; r <= n; ++r) {
        const qint64 lsh = lazy.getitem(r, "lsh").toLong();
        ASSERT_GT(lsh, last) << r;
        last = lsh;
    }
    t.commit();
}

TEST_P(OnDemand, SortsByColumnsLeavingTheRowsUnreadInTheOrderOfAWholeRead)
{
    varyTexts(t);
    const char* const sorts[] = {
        "user_name A", "user_name D", "beiyong1 A", "beiyong1 D", "fse A", "fse D", "rq A", "rq D",
        "tsncode D, user_id A", "lsh D", "#3 A, fse D, user_name D",
    };
    for (const char* order : sorts) {
        SCOPED_TRACE(order);
        ASSERT_EQ(whole.retrieve({1}), kRows * 3 / 4);
        ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
        ASSERT_EQ(t.commit(), 0);
        // a sort on top of an earlier one keeps the earlier order among equal rows
        for (DataView* v : {&whole, &lazy})
            ASSERT_TRUE(v->setsort("ye D") == 1 && v->sort() == 1 && v->setsort(order) == 1 && v->sort() == 1);
        EXPECT_EQ(lazy.unreadcount(), lazy.rowcount());
        EXPECT_FALSE(t.inWork());
        // any row, then every row
        const int middle = lazy.rowcount() / 2 + 7;
        EXPECT_EQ(lazy.getitemstring(middle, "user_id"), whole.getitemstring(middle, "user_id"));
        EXPECT_GT(lazy.unreadcount(), lazy.rowcount() / 2);
        EXPECT_EQ(contents(lazy), contents(whole));
    }
    // A retrieval under sort criteria of columns (the list read again after a posting) stays on demand;
    // an expression still sorts, reading every row.
    for (const char* order : {"user_name D, lsh A", "fse * -1 + ye A"}) {
        SCOPED_TRACE(order);
        for (DataView* v : {&whole, &lazy}) {
            ASSERT_EQ(v->setsort(order), 1);
            ASSERT_EQ(v->retrieve({1}), kRows * 3 / 4);
        }
        ASSERT_EQ(t.commit(), 0);
        EXPECT_EQ(lazy.unreadcount() > 0, std::string(order).find('*') == std::string::npos);
        EXPECT_EQ(contents(lazy), contents(whole));
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

TEST_P(OnDemand, SortMeetsRowsChangedByAnotherCounter)
{
    ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
    ASSERT_EQ(t.commit(), 0);
    const qint64 readKey = lazy.getitem(3, "lsh").toLong();  // a row shown before the changes
    const qint64 goneKey = t.selectValue("SELECT min(lsh) FROM lsz WHERE unit = 1 AND lsh > 1000").toLongLong();
    const qint64 movedKey = t.selectValue("SELECT min(lsh) FROM lsz WHERE unit = 1 AND lsh > 1800").toLongLong();
    ASSERT_EQ(t.execute("DELETE FROM lsz WHERE lsh = ?", {goneKey}), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET fse = 5000 WHERE lsh = ? OR lsh = ?", {movedKey, readKey}), 0);
    ASSERT_TRUE(dvtest::addJournal(t, 2, "9999", "new", "2012-06-01 08:00:00", "9000", "1", "x", 1));
    ASSERT_EQ(t.commit(), 0);
    ASSERT_EQ(lazy.setsort("fse D"), 1);
    ASSERT_EQ(lazy.sort(), 1);
    EXPECT_GT(lazy.unreadcount(), 0);
    // The changed row stands where its value now puts it; the row read before sorts by what it shows; the
    // new row is not the list's; the row gone keeps a place with its key alone.
    EXPECT_EQ(lazy.getitem(1, "lsh").toLong(), movedKey);
    EXPECT_EQ(lazy.getitemstring(1, "fse"), "5000");
    const int read = lazy.find("lsh = " + QString::number(readKey), 1, lazy.rowcount());
    EXPECT_NE(lazy.getitemstring(read, "fse"), "5000");
    EXPECT_GE(lazy.getitem(read - 1, "fse").toDouble(), lazy.getitem(read, "fse").toDouble());
    // every row read at once in the new order: the same rows
    ASSERT_TRUE(lazy.readAll());
    EXPECT_EQ(lazy.rowcount(), kRows * 3 / 4);
    EXPECT_EQ(lazy.find("user_id = '9999'", 1, lazy.rowcount()), 0);
    const int gone = lazy.find("lsh = " + QString::number(goneKey), 1, lazy.rowcount());
    ASSERT_GT(gone, 0);
    EXPECT_TRUE(lazy.isnull(gone, "user_id"));
    EXPECT_EQ(lazy.getitem(1, "lsh").toLong(), movedKey);
    for (int r = 2; r <= lazy.rowcount(); ++r) {
        if (r != read && r != gone && r - 1 != gone) {
            ASSERT_GE(lazy.getitem(r - 1, "fse").toDouble(), lazy.getitem(r, "fse").toDouble()) << r;
        }
    }
    EXPECT_FALSE(t.inWork());
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

TEST_P(OnDemand, ReadsLeaveNoWorkOpenAndMeetRowsChangedSince)
{
    ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
    ASSERT_EQ(t.commit(), 0);
    const qint64 lastKey = t.selectValue("SELECT max(lsh) FROM lsz WHERE unit = 1").toLongLong();
    const qint64 goneKey = t.selectValue("SELECT min(lsh) FROM lsz WHERE unit = 1 AND lsh > 2000").toLongLong();
    // After the retrieval: a row of the list goes, a row of unit 2 among its rows moves to unit 1, a new
    // row of unit 1 comes, one row changes.
    ASSERT_EQ(t.execute("DELETE FROM lsz WHERE lsh = ?", {goneKey}), 0);
    ASSERT_EQ(t.execute("UPDATE lsz SET unit = 1 WHERE lsh = 2001"), 0);
    ASSERT_TRUE(dvtest::addJournal(t, 2, "9999", "new", "2012-06-01 08:00:00", "1", "1", "x", 1));
    ASSERT_EQ(t.execute("UPDATE lsz SET user_name = 'changed' WHERE lsh = ?", {lastKey}), 0);
    ASSERT_EQ(t.commit(), 0);

    // A read outside a unit of work leaves none open (the server would keep its snapshot and locks).
    EXPECT_EQ(lazy.getitemstring(lazy.rowcount(), "user_name"), "changed");
    EXPECT_FALSE(t.inWork());
    // A read inside the caller's unit of work leaves it to the caller.
    ASSERT_EQ(t.execute("UPDATE lsz SET ye = 1 WHERE lsh = 1"), 0);
    ASSERT_TRUE(t.inWork());
    EXPECT_EQ(lazy.getitem(1, "lsh").toLong(), 2);
    EXPECT_TRUE(t.inWork());
    ASSERT_EQ(t.rollback(), 0);

    ASSERT_TRUE(lazy.readAll());
    // the rows that came are not the list's
    EXPECT_EQ(lazy.rowcount(), kRows * 3 / 4);
    EXPECT_EQ(lazy.find("lsh = 2001 or lsh = " + QString::number(lastKey + 1), 1, lazy.rowcount()), 0);
    const int gone = lazy.find("lsh = " + QString::number(goneKey), 1, lazy.rowcount());
    ASSERT_GT(gone, 0);  // the row that went keeps its place with its key alone
    EXPECT_TRUE(lazy.isnull(gone, "user_id"));
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

TEST_P(OnDemand, AFailedReadIsReportedOnceAndKeysThatCannotServeReadEverything)
{
    // A read that fails while the list paints is told once the event loop runs, and once only.
    ASSERT_EQ(lazy.retrieve({1}), kRows * 3 / 4);
    ASSERT_EQ(t.commit(), 0);
    ASSERT_EQ(t.execute("ALTER TABLE lsz RENAME TO lsz_away"), 0);
    ASSERT_EQ(t.commit(), 0);
    EXPECT_TRUE(lazy.getitem(5, "lsh").isNull());
    EXPECT_TRUE(lazy.getitem(1500, "lsh").isNull());
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log().back().title, "数据库错误");
    // What works over every row fails rather than work on rows it does not have.
    EXPECT_EQ(lazy.setsort("fse D"), 1);
    EXPECT_EQ(lazy.sort(), -1);
    EXPECT_FALSE(t.inWork());

    // Keys that repeat (or are not whole numbers) cannot find a row again: every row is read at once.
    rt::msgbox_script::clear();
    ASSERT_EQ(t.execute("ALTER TABLE lsz_away RENAME TO lsz"), 0);
    ASSERT_EQ(t.commit(), 0);
    for (const char* sql : {"SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz "
                            "UNION ALL SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz",
                            "SELECT NULL AS lsh, user_id, user_name, tsncode, rq, fse, ye, beiyong1, unit FROM lsz"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(lazy.setsqlselect(sql), 1);
        EXPECT_EQ(lazy.retrieve(), std::string(sql).find("UNION") != std::string::npos ? 2 * kRows : kRows);
        EXPECT_EQ(lazy.unreadcount(), 0);
        t.commit();
    }
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, OnDemand, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);

}  // namespace
