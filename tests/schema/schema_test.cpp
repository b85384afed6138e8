// The schema of a new database, its delivered rows, and the upgrade of older layouts at log-in.
#include "app/password.h"
#include "app/schema.h"
#include "app/upgrade_run.h"
#include "mainwin/dashboard.h"
#include "runtime/decimal.h"
#include "tests/schema/dbfixture.h"
#include "tests/support/fixturedoor.h"
#include "ledger/clearing.h"
#include "ledger/storedvalue.h"
#include "ledger/upkeep.h"
#include "runtime/clock.h"
#include "tests/support/child.h"
#include "tests/support/serverrole.h"

#include <optional>

namespace {

QStringList lowerJournal()
{
    QStringList l = kestova::journal_columns();
    for (QString& s : l)
        s = s.toLower();
    return l;
}

// The sixteen columns that the oldest journals and archives have, with the serial's definition given.
QString oldJournalColumns(const rt::Transaction& t, const QString& serial)
{
    const QString money = t.dialect().money();
    return "lsh " + serial + ", rq " + t.dialect().datetime() +
           " NOT NULL, tsncode SMALLINT, user_id VARCHAR(25) NOT NULL, user_name VARCHAR(10) NOT NULL, "
           "user_dw VARCHAR(40), user_bm VARCHAR(40), fse " + money + ", ye " + money +
           ", bz SMALLINT, jfsp VARCHAR(40), dgy VARCHAR(20), jfdhsp VARCHAR(40), beiyong1 VARCHAR(40), "
           "beiyong2 VARCHAR(40), beiyong3 VARCHAR(40)";
}

const char* const kOldRow =
    "INSERT INTO %1 (lsh, rq, tsncode, user_id, user_name, fse, ye, bz, dgy, beiyong1) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace

class Schema : public MainDb {
protected:

    // A database as the oldest installations have it: system parameters without card length, business
    // mode and validity flag; journal and archive without unit and stored value; goods keyed by number
    // alone; no per-unit accounts, no unit 999, no birthday work table; the statistics table present.
    void buildOldLayout()
    {
        rt::Transaction& t = db();
        const QString dt = t.dialect().datetime(), money = t.dialect().money();
        exec("CREATE TABLE xtcs (name VARCHAR(50), current_data " + dt + ", jdbz VARCHAR(1), hkbz VARCHAR(1))");
        exec("INSERT INTO xtcs (name, current_data, jdbz, hkbz) VALUES (?, ?, ?, ?)",
             {"老店", "2008-05-01 00:00:00", "3", "0"});
        exec("CREATE TABLE unit (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50), prems INTEGER, bz INTEGER)");
        exec("INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)", {1, "总店", 0, 0});
        exec("CREATE TABLE sell_user (id VARCHAR(25) NOT NULL PRIMARY KEY, name VARCHAR(10), ye " + money +
             ", bz VARCHAR(1), scfsrq " + dt + ")");
        exec("INSERT INTO sell_user (id, name, ye, bz) VALUES (?, ?, ?, ?)", {"000001", "张三", "12.5", "0"});
        exec("CREATE TABLE jfsp (id INTEGER NOT NULL, jfsp VARCHAR(50), frist INTEGER, "
             "CONSTRAINT PK_jfsp PRIMARY KEY (id))");
        exec("INSERT INTO jfsp (id, jfsp, frist) VALUES (?, ?, ?)", {1, "无", 1});
        exec("INSERT INTO jfsp (id, jfsp, frist) VALUES (?, ?, ?)", {2, "咖啡", 0});
        exec("CREATE TABLE lsz (" + oldJournalColumns(t, t.dialect().identity()) + ")");
        exec("CREATE TABLE his_lsz (" + oldJournalColumns(t, "INTEGER NOT NULL") + ")");
        addOldRows("lsz", 5);
        addOldRows("his_lsz", 1);
        exec("CREATE TABLE tongji_tmp (jffse_all " + money + ")");
        ASSERT_EQ(t.commit(), 0);
    }

    // Two postings with the serial `first` and `first` + 1 (an archive holds serial 1 of two periods).
    void addOldRows(const QString& table, int first)
    {
        exec(QString(kOldRow).arg(table),
             {first, "2008-01-02 10:00:00", 2, "000001", "张三", "10", "10", 0, "无", "管理员"});
        exec(QString(kOldRow).arg(table),
             {table == "his_lsz" ? first : first + 1, "2008-02-03 11:00:00", 1, "000001", "张三", "-4", "6", 0,
              "无", "管理员"});
    }

    // The layout an upgrade leaves: columns of every table, indexes and guards, archived rows.
    QStringList schemaFacts()
    {
        const bool sqlite = db().engine() == rt::Transaction::Engine::SQLite;
        QStringList facts;
        auto collect = [&](const QString& sql) {
            auto c = db().declare(sql);
            EXPECT_EQ(c->open(), 0) << qPrintable(db().sqlErrText);
            QVariantList r;
            while (c->fetch(r) == 0)
                facts << r.value(0).toString().toLower();
        };
        collect(sqlite ? "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
                       : "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                         "ORDER BY table_name");
        const QStringList tables = facts;
        for (const QString& table : tables)
            facts << table + ": " + columns(table).join(',');
        collect(sqlite ? "SELECT tbl_name || ' ' || type || ' ' || name FROM sqlite_master "
                         "WHERE type IN ('index', 'trigger') ORDER BY 1"
                       : "SELECT tablename || ' index ' || indexname FROM pg_indexes "
                         "WHERE schemaname = current_schema() ORDER BY 1");
        if (!sqlite)
            collect("SELECT event_object_table || ' trigger ' || trigger_name FROM information_schema.triggers "
                    "WHERE trigger_schema = current_schema() ORDER BY 1");
        facts << "archived " + QString::number(count("his_lsz"));
        db().commit();
        return facts;
    }

    // Journal clearing copies by position, and the archive takes every row it is given: rows of another
    // period may have the same serial and time.
    void expectPositionalCopy()
    {
        const int before = count("his_lsz"), rows = count("lsz");
        exec("insert into his_lsz select * from lsz");
        exec("insert into his_lsz select * from lsz");
        EXPECT_EQ(count("his_lsz"), before + 2 * rows);
        db().commit();
    }
};

TEST_P(Schema, NewDatabaseHoldsTheDeliveredRows)
{
    newDatabase();
    EXPECT_EQ(value("SELECT name FROM unit WHERE id = ?", {999}).toString(), "所有机构");
    EXPECT_EQ(value("SELECT prems FROM unit WHERE id = ?", {999}).toInt(), 9);
    EXPECT_EQ(value("SELECT name FROM unit WHERE id = ?", {1}).toString(), "总店");

    QVariantList op;
    ASSERT_EQ(db().selectInto("SELECT unit, name, lev, flag, prems, passwd FROM oper WHERE id = ?",
                              {QString(kestova::kAdminOperId)}, op), 0);
    EXPECT_EQ(op.value(0).toInt(), 1);
    EXPECT_EQ(op.value(1).toString(), "管理员");
    EXPECT_EQ(op.value(2).toString(), "9");
    EXPECT_EQ(op.value(3).toString(), "0");
    EXPECT_EQ(op.value(4).toString(), "1111111111111");
    // The administrator's password is stored as a hash, never as given.
    EXPECT_EQ(kestova::verify_password("s3cret", op.value(5)), kestova::PasswordCheck::Match);

    QVariantList x;
    ASSERT_EQ(db().selectInto("SELECT cardlen, jfbz, qzkyxqbz, jdbz FROM xtcs", {}, x), 0);
    EXPECT_EQ(x.value(0).toInt(), 6);
    EXPECT_EQ(x.value(1).toInt(), 0);
    EXPECT_EQ(x.value(2).toInt(), 0);

    for (const char* list : {"dgy WHERE dgy = ? AND frist = 1", "sell_dw WHERE dw = ?", "sell_zz WHERE jtzz = ?",
                             "jfsp WHERE jfsp = ? AND frist = 1", "jfdhsp WHERE jfdhsp = ? AND frist = 1"})
        EXPECT_EQ(value(QString("SELECT count(*) FROM ") + list, {"无"}).toInt(), 1) << list;
    EXPECT_FALSE(value("SELECT message FROM sms_code WHERE code = ?", {1}).toString().isEmpty());
    EXPECT_EQ(columns("lsz"), lowerJournal());
    EXPECT_EQ(columns("his_lsz"), lowerJournal());
    // The journal numbers its rows from 1.
    exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, bz, unit) VALUES (?, ?, ?, ?, ?, ?)",
         {"2024-03-01 09:00:00", "6", "000001", "张三", 0, 1});
    EXPECT_EQ(value("SELECT lsh FROM lsz").toInt(), 1);
    expectPositionalCopy();
}

TEST_P(Schema, CurrentDatabasePassesTheUpgradeUnchanged)
{
    newDatabase();
    const QStringList tables{"sell_user", "lsz", "his_lsz", "user_unit_trade", "xtcs", "jfsp", "unit",
                             "sell_user_temp"};
    QList<QStringList> before;
    for (const QString& t : tables)
        before << columns(t);
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    for (int i = 0; i < tables.size(); ++i)
        EXPECT_EQ(columns(tables[i]), before[i]) << qPrintable(tables[i]);
    EXPECT_EQ(count("unit"), 2);
}

// Every log-in checks the schema: on a current database one look at the catalogue answers it, without
// the lock and the step-by-step probes of the upgrade. A database made by this version is current from
// its first log-in on, and so is one without the work table of older versions' birthday rebuild, which
// nothing reads: the upgrade does not make it.
TEST_P(Schema, CurrentDatabaseIsCheckedByOneLookAtTheCatalogue)
{
    for (const bool workTable : {true, false}) {
        SCOPED_TRACE(workTable ? "made by this version" : "without the birthday work table");
        db().disconnect();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(db()));
        newDatabase();
        if (!workTable) {
            exec("DROP TABLE sell_user_temp");
            ASSERT_EQ(db().commit(), 0);
        }
        for (const char* logIn : {"first", "second"}) {
            SCOPED_TRACE(logIn);
            rt::fault::reset();
            EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
            // The commit of the work before, the catalogue statement and its commit.
            EXPECT_LE(rt::fault::statementCount(), 3);
            EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        }
        EXPECT_EQ(tableExists("sell_user_temp"), workTable);
    }
}

// A current database that lacks one thing the upgrade makes is not taken for current: the upgrade puts
// it back and the schema ends as it was.
TEST_P(Schema, OneThingMissingFromACurrentDatabaseIsMadeAgain)
{
    const struct {
        const char* name;
        std::vector<const char*> statements;
    } cases[] = {
        {"unit of all units", {"DELETE FROM unit WHERE id = 999"}},
        {"marks table", {"DROP TABLE posting_marks"}},
        {"year of the last birthday rebuild", {"ALTER TABLE xtcs DROP COLUMN srnf"}},
        {"journal index", {"DROP INDEX IX_lsz_lsh_rq"}},
        {"birthday index", {"DROP INDEX IX_sell_user_birthday"}},
        {"archive index", {"DROP INDEX IX_his_lsz_1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db().disconnect();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(db()));
        newDatabase();
        ASSERT_EQ(kestova::upgrade_schema(db()), 0);
        const QStringList current = schemaFacts();
        for (const char* statement : c.statements)
            exec(statement);
        ASSERT_EQ(db().commit(), 0);
        EXPECT_EQ(kestova::upgrade_schema(db()), 0);
        EXPECT_EQ(schemaFacts(), current);
        EXPECT_EQ(value("SELECT count(*) FROM unit WHERE id = 999").toInt(), 1);
        db().commit();
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    }
}

// A step's failure other than a refusal is shown as it is: another counter holds the table past this
// counter's wait (SQLite: the write lock; the server: a lock past the statement limit, scaled down here),
// told in the clerk's words with the engine's own text under the details.
TEST_P(Schema, AStepHeldByAnotherCounterShowsTheEnginesTextUnderDetails)
{
    newDatabase();
    rt::Transaction other;
    connectOther(other, false);
    ASSERT_EQ(other.execute(isSqlite() ? "UPDATE unit SET name = name" : "LOCK TABLE unit IN SHARE MODE"), 0)
        << qPrintable(other.sqlErrText);
    const int limit = db().statementTimeout;
    db().statementTimeout = 1;
    kestova::UpgradeRun run;
    run.step(kestova::StepNeed::Postings)
        .runReported(db(), {"INSERT INTO unit (id, name, prems, bz) VALUES (998, '新店', 0, 0)"});
    const QString told = db().sqlErrText;
    db().rollback();
    other.rollback();
    db().statementTimeout = limit;
    EXPECT_FALSE(run.anyRefused());
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    const rt::MessageBoxRecord& box = rt::msgbox_script::log()[0];
    EXPECT_EQ(box.title, "数据库错误");
    EXPECT_EQ(QString::fromStdString(box.text), told);
    EXPECT_NE(box.details.find(isSqlite() ? "database is locked" : "(57014)"), std::string::npos)
        << box.details;
}

TEST_P(Schema, MoneyLeftInexactByOlderVersionsIsMadeExact)
{
    newDatabase();
    if (GetParam() == "sqlite")
        exec("PRAGMA user_version = 0");  // as a database of those versions records
    // What older versions left on SQLite: sums computed in binary floating point (0.7999999999999999,
    // 45.769999999999996); on the server the same statements are exact.
    exec("INSERT INTO sell_user (id, name, ye, scye, StoredValue, StoredValueAll, bz) VALUES "
         "('000001', '张三', 50 - 4.23, 0.7 + 0.1, 0.7 + 0.1, 0.7 + 0.1, '0')");
    exec("INSERT INTO user_unit_trade (user_id, unit, UnitStoredValue, UnitStoredValueAll) VALUES "
         "('000001', 1, 0.7 + 0.1, 50 - 4.23)");
    exec("INSERT INTO lsz (rq, user_id, user_name, fse, ye, StoredValue_fse, StoredValue, StoredValueAll) VALUES "
         "('2012-06-01 10:00:00', '000001', '张三', 0.7 + 0.1, 50 - 4.23, 0.7 + 0.1, 0.7 + 0.1, 0.7 + 0.1)");
    exec("INSERT INTO his_lsz (lsh, rq, user_id, user_name, fse, ye) VALUES "
         "(1, '2012-05-01 10:00:00', '000001', '张三', 0.7 + 0.1, 50 - 4.23)");
    const QVariant point8 = QVariant::fromValue(*rt::Decimal::parse("0.8"));
    const QVariant rest = QVariant::fromValue(*rt::Decimal::parse("45.77"));
    const struct {
        const char* table;
        const char* where;
        QVariantList params;
    } checks[] = {
        {"sell_user", "ye = ? AND scye = ? AND StoredValue = ? AND StoredValueAll = ?", {rest, point8, point8, point8}},
        {"user_unit_trade", "UnitStoredValue = ? AND UnitStoredValueAll = ?", {point8, rest}},
        {"lsz", "fse = ? AND ye = ? AND StoredValue_fse = ? AND StoredValue = ? AND StoredValueAll = ?",
         {point8, rest, point8, point8, point8}},
        {"his_lsz", "fse = ? AND ye = ?", {point8, rest}},
    };
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    for (const auto& c : checks)
        EXPECT_EQ(value(QString("SELECT count(*) FROM %1 WHERE %2").arg(c.table, c.where), c.params).toInt(), 1)
            << c.table;
    if (GetParam() == "sqlite") {
        EXPECT_EQ(value("PRAGMA user_version").toInt(), 2);
    }
}

TEST_P(Schema, PreviousLayoutGetsThePostingMarkAndUnitPointsToFourPlaces)
{
    newDatabase();
    const bool sqlite = GetParam() == "sqlite";
    // The layout before: journal and archive without the postings' mark, the unit's points whole on the
    // server and left inexact by sums on SQLite.
    exec("DROP INDEX IX_lsz_postmark");
    exec("DROP INDEX IX_his_lsz_postmark");
    exec("ALTER TABLE lsz DROP COLUMN postmark");
    exec("ALTER TABLE his_lsz DROP COLUMN postmark");
    exec("DROP TABLE posting_marks");
    if (sqlite)
        exec("PRAGMA user_version = 1");
    else
        exec("ALTER TABLE user_unit_trade ALTER COLUMN unitpoints TYPE NUMERIC(18,0), "
             "ALTER COLUMN unitljjf TYPE NUMERIC(18,0)");
    exec("INSERT INTO user_unit_trade (user_id, name, unit, unitpoints, unitljjf) VALUES "
         "('000001', '张三', 1, 0.7 + 0.1, 3)");
    addOldRows("lsz", 1);
    ASSERT_EQ(db().commit(), 0);
    EXPECT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(columns("lsz"), lowerJournal());
    EXPECT_EQ(columns("his_lsz"), lowerJournal());
    expectPositionalCopy();
    // A mark is in one journal row at most; the rows of before have none.
    const char* marked = "INSERT INTO lsz (lsh, rq, tsncode, user_id, user_name, bz, unit, postmark) VALUES "
                         "(?, '2024-03-01 09:00:00', 2, '000001', '张三', 0, 1, 7)";
    exec(marked, {10});
    EXPECT_LT(testsupport::FixtureDoor(db()).execute(marked, {11}), 0);
    db().rollback();
    EXPECT_EQ(value("SELECT count(*) FROM lsz WHERE postmark IS NULL").toInt(), 2);
    // The marks of the units of work without a journal row: one each.
    exec("INSERT INTO posting_marks (postmark) VALUES (7)");
    EXPECT_LT(db().execute("INSERT INTO posting_marks (postmark) VALUES (7)"), 0);
    db().rollback();
    // The unit's points: the value kept (whole on the server, made exact on SQLite), fractions taken.
    EXPECT_EQ(value("SELECT count(*) FROM user_unit_trade WHERE unitpoints = ?",
                    {QVariant::fromValue(*rt::Decimal::parse(sqlite ? "0.8" : "1"))}).toInt(), 1);
    exec("UPDATE user_unit_trade SET unitpoints = 1.3, unitljjf = 1.3");
    EXPECT_EQ(value("SELECT count(*) FROM user_unit_trade WHERE unitpoints = ? AND unitljjf = ?",
                    {QVariant::fromValue(*rt::Decimal::parse("1.3")), QVariant::fromValue(*rt::Decimal::parse("1.3"))})
                  .toInt(),
              1);
}

TEST_P(Schema, OldLayoutIsUpgradedGroupByGroup)
{
    buildOldLayout();
    // On the server the tables belong to the shop's role, a counters' role is granted the old statistics
    // table, and the superuser logs in.
    std::optional<testsupport::ServerRole> owner, clerk;
    if (GetParam() == "postgresql") {
        owner.emplace(where, "shop");
        owner->ownsTables();
        clerk.emplace(where, "clerk");
        clerk->admin("GRANT SELECT, INSERT, DELETE ON tongji_tmp TO " + clerk->name);
    }
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));

    // System parameters: the new columns read their defaults in the existing row.
    QVariantList x;
    ASSERT_EQ(db().selectInto("SELECT cardlen, jfbz, qzkyxqbz, name FROM xtcs", {}, x), 0);
    EXPECT_EQ(x.value(0).toInt(), 6);
    EXPECT_EQ(x.value(1).toInt(), 0);
    EXPECT_EQ(x.value(2).toInt(), 0);
    EXPECT_EQ(x.value(3).toString(), "老店");

    // Journal and archive: the same twenty-one columns in the same order, the archived rows kept.
    EXPECT_EQ(columns("lsz"), lowerJournal());
    EXPECT_EQ(columns("his_lsz"), columns("lsz"));
    EXPECT_EQ(count("his_lsz"), 2);
    EXPECT_EQ(value("SELECT count(*) FROM his_lsz WHERE unit = 0 AND StoredValue = 0 AND lsh = 1").toInt(), 2);
    EXPECT_EQ(value("SELECT count(*) FROM lsz WHERE unit = 0 AND StoredValue_fse = 0").toInt(), 2);

    // Per-unit accounts: one row per card and unit.
    exec("INSERT INTO user_unit_trade (user_id, name, unit) VALUES (?, ?, ?)", {"000001", "张三", 1});
    EXPECT_LT(testsupport::FixtureDoor(db()).execute("INSERT INTO user_unit_trade (user_id, name, unit) VALUES (?, ?, ?)",
                           {"000001", "张三", 1}), 0);
    EXPECT_EQ(value("SELECT UnitStoredValue FROM user_unit_trade").toDouble(), 0.0);

    // Goods: existing rows belong to unit 0; a number is unique per unit only.
    EXPECT_EQ(value("SELECT count(*) FROM jfsp WHERE unit = 0").toInt(), 2);
    exec("INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {1, "茶", 999, 0});
    EXPECT_LT(db().execute("INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {2, "水", 0, 0}), 0);

    // The pseudo unit of all units.
    QVariantList u;
    ASSERT_EQ(db().selectInto("SELECT name, prems, bz FROM unit WHERE id = ?", {999}, u), 0);
    EXPECT_EQ(u.value(0).toString(), "所有机构");
    EXPECT_EQ(u.value(1).toInt(), 9);
    EXPECT_EQ(u.value(2).toInt(), 0);

    // The work table of older versions' birthday rebuild, which nothing reads, is not made.
    EXPECT_FALSE(tableExists("sell_user_temp"));

    // Stored value: zero on the existing card; the statistics table made anew with the report's columns.
    EXPECT_EQ(value("SELECT StoredValue + StoredValue_nums + StoredValueAll FROM sell_user").toDouble(), 0.0);
    EXPECT_EQ(columns("tongji_tmp").join(' ').toLower(), kestova::tongji_columns().join(' ').toLower());
    if (clerk) {
        EXPECT_TRUE(value("SELECT has_table_privilege(?, 'tongji_tmp', 'SELECT, INSERT, DELETE')", {clerk->name}).toBool());
        EXPECT_EQ(value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'tongji_tmp'::regclass").toString(),
                  owner->name);
    }
    db().rollback();

    expectPositionalCopy();

    // The next log-in finds nothing to do.
    rt::msgbox_script::clear();
    const QStringList journal = columns("lsz"), archive = columns("his_lsz"), goods = columns("jfsp");
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(columns("lsz"), journal);
    EXPECT_EQ(columns("his_lsz"), archive);
    EXPECT_EQ(columns("jfsp"), goods);
    EXPECT_EQ(count("unit"), 2);
    if (!owner)
        return;

    // Every table the superuser's log-in made (with its indexes and sequences) belongs to the shop's role,
    // as those it found do; under that role the counters post a top-up (the card's account at the unit
    // made) and clear the journal (the clearing's mark).
    EXPECT_EQ(value("SELECT coalesce(string_agg(relname::text, ' ' ORDER BY relname), '') FROM pg_catalog.pg_class "
                    "WHERE relnamespace = current_schema()::regnamespace AND relkind IN ('r', 'i', 'S') AND "
                    "pg_get_userbyid(relowner) <> ?",
                    {owner->name})
                  .toString()
                  .toStdString(),
              "");
    db().commit();
    rt::Transaction shop;
    owner->settings(shop);
    ASSERT_EQ(shop.connect(), 0) << qPrintable(shop.sqlErrText);
    const kestova::StoredValueOutcome posted = kestova::post_storedvalue(
        shop, {.cardno = "000001", .name = "张三", .xb = "男", .amount = rt::Decimal(100), .unit = 1,
               .remark = "现金", .operatorName = "管理员", .when = rt::now()});
    EXPECT_EQ(posted.result, kestova::StoredValueResult::Posted) << qPrintable(posted.errorText);
    EXPECT_EQ(kestova::journal::clear_journal(shop), kestova::journal::ClearStep::None) << qPrintable(shop.sqlErrText);
    shop.disconnect();
    EXPECT_EQ(value("SELECT count(*) FROM posting_marks").toInt(), 1);
    EXPECT_EQ(value("SELECT count(*) FROM his_lsz WHERE StoredValue_fse = 100").toInt(), 1);
    db().commit();
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
}

TEST_P(Schema, ArchiveGuardOfEarlierLayoutsIsTakenOffAtLogIn)
{
    newDatabase();
    // The guard of earlier layouts: a unique index on serial and time and a trigger that skipped a row
    // whose serial and time were archived.
    const bool sqlite = GetParam() == "sqlite";
    exec("DROP INDEX IX_his_lsz");
    exec("CREATE UNIQUE INDEX IX_his_lsz ON his_lsz (lsh, rq)");
    if (sqlite) {
        exec("CREATE TRIGGER his_lsz_skip_dup BEFORE INSERT ON his_lsz FOR EACH ROW "
             "WHEN EXISTS (SELECT 1 FROM his_lsz WHERE lsh = NEW.lsh AND rq = NEW.rq) BEGIN SELECT RAISE(IGNORE); END");
    } else {
        exec("CREATE FUNCTION his_lsz_skip_dup() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "IF EXISTS (SELECT 1 FROM his_lsz WHERE lsh = NEW.lsh AND rq = NEW.rq) THEN RETURN NULL; END IF; "
             "RETURN NEW; END $$");
        exec("CREATE TRIGGER his_lsz_skip_dup BEFORE INSERT ON his_lsz FOR EACH ROW EXECUTE PROCEDURE his_lsz_skip_dup()");
    }
    addOldRows("lsz", 1);
    exec("insert into his_lsz select * from lsz");
    ASSERT_EQ(db().commit(), 0);
    EXPECT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    // The next period's postings with the same serials and times reach the archive.
    expectPositionalCopy();
    EXPECT_EQ(count("his_lsz"), 6);
    // The index on serial and time stays for the searches; no guard is left.
    EXPECT_EQ(value(sqlite ? "SELECT count(*) FROM sqlite_master WHERE lower(name) IN ('ix_his_lsz', 'ix_his_lsz_1')"
                           : "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
                             "AND indexname IN ('ix_his_lsz', 'ix_his_lsz_1')")
                  .toInt(),
              2);
    EXPECT_EQ(value(sqlite ? "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"
                           : "SELECT count(*) FROM information_schema.triggers WHERE trigger_schema = current_schema()")
                  .toInt(),
              0);
    db().commit();
}

// A counter logging in: the upgrade on a connection of its own. Exit code: the message boxes it showed,
// plus 100 when the upgrade failed.
TEST_CHILD(upgrade)
{
    rt::Transaction& t = kestova::sqlca();
    testsupport::applySettings({args.value(0), args.value(1), args.value(2), args.value(3)}, t);
    if (t.connect() != 0)
        return 200;
    const int rc = kestova::upgrade_schema(t);
    return int(rt::msgbox_script::log().size()) + (rc != 0 ? 100 : 0);
}

TEST_P(Schema, TwoUpgradesAtOnceEndWithTheFullSchema)
{
    buildOldLayout();
    const testsupport::DbSettings old = where;
    const QStringList args{old.serverName, old.database, old.logId, old.logPass};
    auto first = testsupport::startChild("upgrade", args);
    auto second = testsupport::startChild("upgrade", args);
    // Exit code 0: no message box, no failure.
    testsupport::expectChildrenSucceed({first.get(), second.get()});
    const QStringList together = schemaFacts();

    // The same database upgraded by one counter alone.
    db().disconnect();
    ASSERT_NO_FATAL_FAILURE(freshDatabase(db()));
    buildOldLayout();
    ASSERT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_EQ(schemaFacts(), together);
    EXPECT_TRUE(together.contains("archived 2"));
}

// Archives of other ages on an otherwise current database: each ends with the journal's columns in the
// journal's order and keeps its rows.
struct ArchiveCase {
    const char* name;
    const char* extraColumns;  // after the sixteen oldest columns; nullptr = no archive at all
    int rows;
};

TEST_P(Schema, ArchiveOfAnyOlderLayoutEndsLikeTheJournal)
{
    const ArchiveCase cases[] = {
        {"missing", nullptr, 0},
        {"oldest", "", 2},
        {"unit without stored value", ", unit INTEGER NOT NULL DEFAULT 0", 2},
        {"stored value without unit", ", StoredValue_fse %1 NOT NULL DEFAULT 0, StoredValue %1 NOT NULL DEFAULT 0, "
                                      "StoredValueAll %1 NOT NULL DEFAULT 0", 2},
    };
    newDatabase();
    // On the server the tables belong to the shop's role and the superuser logs in: the archive upgraded
    // keeps its owner, one made where it is missing belongs to that role too, and a counters' role granted
    // the archive keeps that right on it.
    std::optional<testsupport::ServerRole> owner, clerk;
    if (GetParam() == "postgresql") {
        owner.emplace(where, "shop");
        clerk.emplace(where, "clerk");
    }
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        rt::msgbox_script::clear();
        exec("DROP TABLE his_lsz");
        if (c.extraColumns) {
            const QString extra = QString(c.extraColumns).replace("%1", db().dialect().money());
            exec("CREATE TABLE his_lsz (" + oldJournalColumns(db(), "INTEGER NOT NULL") + extra + ")");
            addOldRows("his_lsz", 1);
        }
        ASSERT_EQ(db().commit(), 0);
        if (owner) {
            owner->ownsTables();
            if (c.extraColumns)
                clerk->admin("GRANT SELECT, INSERT ON his_lsz TO " + clerk->name);
        }
        EXPECT_EQ(kestova::upgrade_schema(db()), 0);
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        if (owner) {
            EXPECT_EQ(value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'his_lsz'::regclass").toString(),
                      owner->name);
            if (c.extraColumns) {
                EXPECT_TRUE(value("SELECT has_table_privilege(?, 'his_lsz', 'SELECT, INSERT')", {clerk->name}).toBool());
            }
        }
        EXPECT_EQ(columns("his_lsz"), lowerJournal());
        EXPECT_EQ(count("his_lsz"), c.rows);
        if (c.rows) {
            EXPECT_EQ(value("SELECT user_name FROM his_lsz WHERE rq = ?", {"2008-02-03 11:00:00"}).toString(), "张三");
        }
        exec("DELETE FROM lsz");
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, bz, unit) VALUES (?, ?, ?, ?, ?, ?)",
             {"2024-03-01 09:00:00", "6", "000002", "李四", 0, 1});
        expectPositionalCopy();
    }
}

// The engine's plan of a statement, its bound values written into it (plain texts in these cases).
QString planOf(rt::Transaction& t, QString sql, const QVariantList& params)
{
    for (const QVariant& p : params)
        sql.replace(sql.indexOf('?'), 1, "'" + p.toString() + "'");
    const bool sqlite = t.engine() == rt::Transaction::Engine::SQLite;
    // The tables are small: the server is told to read through an index wherever one serves.
    if (!sqlite)
        t.execute("SET enable_seqscan = off");
    QStringList lines;
    auto cur = t.declare((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql);
    cur->open();
    QVariantList row;
    while (cur->fetch(row) == 0)
        lines << row.value(sqlite ? 3 : 0).toString();
    cur->close();
    t.rollback();
    return lines.join('\n').toLower();
}

// An existing database gets the indexes at log-in, and the today list, a card's journal rows of a period,
// the member searches and the birthday list read through them.
TEST_P(Schema, ListsAndSearchesReadThroughIndexes)
{
    newDatabase();
    for (const char* index : {"IX_lsz_rq", "IX_lsz_user_id", "IX_sell_user_shouji", "IX_sell_user_name",
                              "IX_sell_user_zjhm", "IX_sell_user_birthday", "IX_his_lsz_postmark"})
        exec(QString("DROP INDEX ") + index);
    ASSERT_EQ(db().commit(), 0);
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));

    const QDate today(2024, 3, 1);
    const kestova::Statement todayList = kestova::journal_statement(
        db(), kestova::journal_period("本日交易", today, false, {}, {}), kestova::kAllOperators, {});
    const kestova::Statement birthdays = kestova::birthday_statement(db(), 30, false, 0);
    const QString rq = kestova::datetime_column(db(), "rq");
    const struct {
        QString sql;
        QVariantList params;
        const char* index;
    } cases[] = {
        {todayList.sql, todayList.params, "ix_lsz_rq"},
        {"SELECT lsh FROM lsz WHERE user_id = ? and " + rq + " >= " + kestova::datetime_column(db(), "?") + " and " +
             rq + " <= " + kestova::datetime_column(db(), "?"),
         {"000001", kestova::day_bound(today), kestova::day_bound(today.addDays(1))},
         "ix_lsz_user_id"},
        {"select id from sell_user where shouji = ? and bz <> '3' order by id", {"13900000000"}, "ix_sell_user_shouji"},
        {"select id from sell_user where name = ? and bz <> '3' order by id", {"张三"}, "ix_sell_user_name"},
        {birthdays.sql, birthdays.params, "ix_sell_user_birthday"},
        // The settling of a posting whose COMMIT went unanswered looks for its mark in the archive too.
        {"select count(*) from his_lsz where postmark = ?", {"7"}, "ix_his_lsz_postmark"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(planOf(db(), c.sql, c.params).contains(c.index)) << qPrintable(c.sql) << "\n"
                                                                      << qPrintable(planOf(db(), c.sql, c.params));
}

// The main window's default list ("this year") over a journal of two years is half the journal: its keys,
// which the list reads in serial order, come from an index that holds the serial and the time, not from a
// walk over every row. An existing database gets the index at log-in.
TEST_P(Schema, YearListKeysReadThroughAnIndex)
{
    newDatabase();
    exec("DROP INDEX IX_lsz_lsh_rq");
    ASSERT_EQ(db().commit(), 0);
    EXPECT_EQ(kestova::upgrade_schema(kestova::sqlca()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));

    const QDate today(2024, 12, 31), first(2023, 1, 1);
    for (int i = 0; i < 2000; ++i)
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, bz, unit) VALUES (?, 2, ?, '会员', 0, 1)",
             {first.addDays(i * 731 / 2000).toString("yyyy-MM-dd") + " 10:00:00", QString("%1").arg(i % 50, 6, 10, QChar('0'))});
    ASSERT_EQ(db().commit(), 0);
    if (GetParam() != "sqlite") {
        // The statistics and the map of settled pages that the server's own maintenance keeps.
        rt::Transaction maintenance;
        testsupport::applySettings(where, maintenance);
        maintenance.autoCommit = true;
        ASSERT_EQ(maintenance.connect(), 0) << qPrintable(maintenance.sqlErrText);
        ASSERT_EQ(maintenance.execute("VACUUM ANALYZE lsz"), 0) << qPrintable(maintenance.sqlErrText);
        maintenance.disconnect();
    }
    const kestova::Statement year = kestova::journal_statement(
        db(), kestova::journal_period("本年交易", today, false, {}, {}), kestova::kAllOperators, {});
    const QString keys = "SELECT q.lsh FROM (" + year.sql + ") q ORDER BY q.lsh";
    EXPECT_NEAR(value("SELECT count(*) FROM (" + year.sql + ") q", year.params).toInt(), 1000, 5);
    // SQLite's index of the time holds the serial (the row's own number) and serves the period.
    const QString plan = planOf(db(), keys, year.params);
    EXPECT_TRUE(plan.contains(GetParam() == "sqlite" ? "covering index ix_lsz_rq" : "index only scan using ix_lsz_lsh_rq"))
        << qPrintable(plan);
}

// The database's identity on the server is readable by every role that works on the money tables: the
// upgrade grants it where it makes it, and again at a log-in of a role that may grant it where it finds a
// role without it. The upgrade at the log-in of a role that may not read some tables makes and changes
// nothing that exists.
TEST_P(Schema, IdentityIsReadableByEveryRoleThatMayPost)
{
    if (isSqlite())
        GTEST_SKIP() << "roles are the server's";
    newDatabase();
    testsupport::ServerRole clerk(where, "clerk");
    rt::Transaction counter;
    clerk.settings(counter);
    ASSERT_EQ(counter.connect(), 0) << qPrintable(counter.sqlErrText);
    auto counterReadsIdentity = [&] {
        QVariantList r;
        const int rc = counter.selectInto("SELECT count(*) FROM db_identity", {}, r);
        counter.rollback();
        return rc == 0 && r.value(0).toInt() == 1;
    };
    // The shop's tables granted before the upgrade made the identity.
    for (const QString& sql : {QString("DROP TABLE db_identity"), "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name,
                               "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name})
        clerk.admin(sql);
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(counterReadsIdentity());
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    // The grant withdrawn, and the members' table not granted: the role's upgrade, which has the unit of
    // all units to put back, makes nothing else.
    clerk.admin("REVOKE ALL ON db_identity, sell_user FROM " + clerk.name);
    const QStringList facts = schemaFacts();
    exec("DELETE FROM unit WHERE id = 999");
    commit();
    ASSERT_EQ(kestova::upgrade_schema(counter), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(schemaFacts(), facts);
    EXPECT_EQ(count("unit"), 2);
    EXPECT_FALSE(counterReadsIdentity());
    // The administrator's next log-in grants it; the identity stays the shop's roles' alone.
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(counterReadsIdentity());
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_FALSE(value("SELECT has_table_privilege('public', 'db_identity', 'select')").toBool());
    counter.disconnect();
}

// The identity row names the server it was made on. A row that names another server came with a copy of
// the database restored on this one: the upgrade gives it an identity of its own, so that its counters
// never take the postings in doubt of the original for its own. A row of an older version that names no
// server gets the one it is on.
TEST_P(Schema, CopyRestoredOnAnotherServerGetsAnIdentityOfItsOwn)
{
    if (isSqlite())
        GTEST_SKIP() << "a server's copy";
    newDatabase();
    const QString system = value("SELECT system_identifier::text FROM pg_catalog.pg_control_system()").toString();
    const QString ident = value("SELECT ident FROM db_identity").toString();
    EXPECT_EQ(value("SELECT server_system FROM db_identity").toString(), system);
    // A table of an older version, without the column of the identities it was copied from: it gets it
    // with its first identity made anew, which keeps the identity it came with.
    exec("ALTER TABLE db_identity DROP COLUMN copied_from");
    commit();
    const struct {
        const char* what;
        QVariant serverSystem;
        bool anew;
    } cases[] = {
        {"made here", system, false},
        {"naming no server", QVariant(), false},
        {"a copy", QString("6912345678901234567"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("UPDATE db_identity SET ident = ?, server_system = ?", {ident, c.serverSystem});
        commit();
        ASSERT_EQ(kestova::upgrade_schema(db()), 0);
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(rows("SELECT server_system FROM db_identity"), QStringList{system});
        EXPECT_EQ(value("SELECT ident FROM db_identity").toString() != ident, c.anew);
    }
    EXPECT_EQ(value("SELECT copied_from FROM db_identity").toString(), ident);
    // A copy of the copy keeps both, the nearest first.
    const QString copied = value("SELECT ident FROM db_identity").toString();
    exec("UPDATE db_identity SET server_system = '6912345678901234567'");
    commit();
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_EQ(value("SELECT copied_from FROM db_identity").toString(), copied + " " + ident);
}

// The identity row names the database it was made for on its server. A row of an older version that names
// none gets this one's; a row that names another database of this server came with a copy made there (from
// it as a template, or a dump of it restored under another name): the upgrade gives the copy an identity of
// its own, which keeps the one it came with. A row that names a database gone from the server came with
// that database restored in place, which keeps its identity.
TEST_P(Schema, CopyMadeOnTheSameServerGetsAnIdentityOfItsOwn)
{
    if (isSqlite())
        GTEST_SKIP() << "a server's copy";
    newDatabase();
    const QString system = value("SELECT system_identifier::text FROM pg_catalog.pg_control_system()").toString();
    const QString here =
        system + "/" + value("SELECT oid::text FROM pg_database WHERE datname = current_database()").toString();
    const QString ident = value("SELECT ident FROM db_identity").toString();
    EXPECT_EQ(value("SELECT made_in FROM db_identity").toString(), here);
    exec("ALTER TABLE db_identity DROP COLUMN made_in");
    commit();
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(rows("SELECT ident, made_in FROM db_identity"), QStringList{ident + "|" + here});
    exec("UPDATE db_identity SET made_in = ?", {system + "/1"});
    commit();
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_NE(value("SELECT ident FROM db_identity").toString(), ident);
    EXPECT_EQ(rows("SELECT server_system, copied_from, made_in FROM db_identity"),
              QStringList{system + "|" + ident + "|" + here});
    // A row that names a database gone from this server (no database has the number 0) came with that
    // database restored here in place: it keeps its identity, and names this one.
    const QString copy = value("SELECT ident FROM db_identity").toString();
    exec("UPDATE db_identity SET made_in = ?", {system + "/0"});
    commit();
    ASSERT_EQ(kestova::upgrade_schema(db()), 0);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    EXPECT_EQ(rows("SELECT ident, copied_from, made_in FROM db_identity"), QStringList{copy + "|" + ident + "|" + here});
}

// The upgrade that gives a database its identity, or records the server of a row that names none, records
// the database it is made for in the same run, not at the next log-in: a copy made on this server meanwhile
// is told apart from it.
TEST_P(Schema, TheUpgradeThatGivesTheIdentityNamesTheDatabaseAtOnce)
{
    if (isSqlite())
        GTEST_SKIP() << "a server's database";
    newDatabase();
    const QString system = value("SELECT system_identifier::text FROM pg_catalog.pg_control_system()").toString();
    const QString here =
        system + "/" + value("SELECT oid::text FROM pg_database WHERE datname = current_database()").toString();
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"no identity", "DELETE FROM db_identity"},
        {"naming no server nor database", "UPDATE db_identity SET server_system = NULL, made_in = NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec(c.sql);
        commit();
        ASSERT_EQ(kestova::upgrade_schema(db()), 0);
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(rows("SELECT server_system, made_in FROM db_identity"), QStringList{system + "|" + here});
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Schema, ::testing::ValuesIn(testsupport::engines()), engineName);
