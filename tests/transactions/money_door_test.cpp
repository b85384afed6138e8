// The one door to the money tables, kept where the statements run: a write of the journal, the card table
// or the unit accounts that does not come from the posting layer is refused by the transaction layer,
// whichever way its text was put together; reads, and the posting layer's own work, pass.
#include "ledger/clearing.h"
#include "ledger/posting.h"
#include "ledger/upkeep.h"
#include "runtime/dataview/dataview.h"
#include "tests/support/fixturedoor.h"
#include "tests/transactions/earn_fixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <vector>

using namespace kestova;
using namespace earntest;

namespace {

const char* const kCardTable = "sell_user";

const char* const kCardView = R"DV(dataview(units=0 processing=1 )
detail(height=76 )
table(update="sell_user" updatewhere=1 retrieve="SELECT id, ye FROM sell_user ORDER BY id" )
field(name=id type=char(20) dbname="sell_user.id" key=yes )
field(name=ye type=decimal(4) dbname="sell_user.ye" update=yes )
)DV";

// Whether code outside the run-time layer reaches a transaction's connection: a query made on it, or one
// handed out after a statement ran, would send any text past the door unseen.
template <typename T>
concept HandsOutItsConnection = requires(const T& t) { t.database_handle(); };
template <typename T>
concept HandsOutAQuery =
    requires(T& t, QSqlQuery& q) { t.run(q, QString(), QVariantList()); } ||
    requires(T& t, const std::function<bool(QSqlQuery&)>& take) { t.runInPortions(QString(), QVariantList(), 1, take); };

TEST(MoneyDoorConnection, TheConnectionStaysInsideTheRunTimeLayer)
{
    EXPECT_FALSE(HandsOutItsConnection<rt::Transaction>);
    EXPECT_FALSE(HandsOutAQuery<rt::Transaction>);
}

class MoneyDoor : public EarnDb {
protected:
    bool server() const { return db().engine() == rt::Transaction::Engine::PostgreSQL; }
    // What the three tables hold, to show that a refused statement changed nothing.
    QString holdings()
    {
        return rows("SELECT count(*), " + db().dialect().sum("ye") + ", " + db().dialect().sum("StoredValue") +
                    " FROM sell_user")
                   .join(';') +
               "/" + rows("SELECT count(*) FROM lsz").join(';') + "/" +
               rows("SELECT count(*), " + db().dialect().sum("unitpoints") + " FROM user_unit_trade").join(';');
    }
    void SetUp() override
    {
        EarnDb::SetUp();
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints ) values ( '000123' , '张三' , 1 , 7 )");
        exec("insert into lsz ( rq , tsncode , user_id , user_name , fse , ye , bz , unit ) values "
             "( '2012-05-01 09:00:00' , 2 , '000123' , '张三' , 5 , 120 , 0 , 1 )");
        commit();
    }
};

TEST_P(MoneyDoor, AWriteOutsideThePostingLayerIsRefusedHoweverItsTextIsMade)
{
    rt::Transaction& t = db();
    const QString schema = server() ? "public" : "main";
    const QString table = "sell_user";
    // Makes a view, rule, trigger or table over a money table, then, should that pass, writes through it.
    const auto made = [&](const QString& create, const QString& use) {
        return t.execute(create) < 0 ? t.sqlCode : t.execute(use);
    };
    const QString throughView = "UPDATE cards SET StoredValue = 999";
    const QTemporaryDir scratch;
    struct Case {
        const char* how;
        const char* refused;  // the table (or the setting, or the word) the refusal names; empty: none
        std::function<int()> run;
    };
    std::vector<Case> cases = {
        {"a table name from arg()", "sell_user",
         [&] { return t.execute(QString("UPDATE %1 SET ye = 0 WHERE id = ?").arg(table), {"000123"}); }},
        {"a named constant", "sell_user", [&] { return t.execute(QString("DELETE FROM ") + kCardTable); }},
        {"a string built with +", "lsz",
         [&] { return t.execute(QString("INSERT INTO ") + "l" + "sz" + " (rq, tsncode, user_id, unit) VALUES "
                                "('2012-06-01 10:00:00', 2, '000123', 1)"); }},
        {"a quoted name", "user_unit_trade", [&] { return t.execute("UPDATE \"user_unit_trade\" SET unitpoints = 0"); }},
        {"a schema before it", "lsz", [&] { return t.execute("DELETE FROM " + schema + ".lsz"); }},
        {"a quoted schema and name in capitals", "sell_user",
         [&] { return t.execute("update \"" + schema + "\" . \"SELL_USER\" set ye = 0"); }},
        {"REPLACE INTO", "sell_user", [&] { return t.execute("REPLACE INTO sell_user (id, name) VALUES ('000999', 'x')"); }},
        {"INSERT OR REPLACE", "lsz",
         [&] { return t.execute("INSERT OR REPLACE INTO lsz (lsh, rq, tsncode, user_id, unit) VALUES "
                                "(1, '2012-06-01 10:00:00', 2, '000123', 1)"); }},
        {"an upsert", "user_unit_trade",
         [&] { return t.execute("INSERT INTO user_unit_trade (user_id, name, unit, unitpoints) VALUES ('000123', '张三', "
                                "1, 0) ON CONFLICT (user_id, unit) DO UPDATE SET unitpoints = 0"); }},
        {"TRUNCATE of a list", "lsz", [&] { return t.execute("TRUNCATE his_lsz, lsz"); }},
        {"DROP TABLE", "lsz", [&] { return t.execute("DROP TABLE IF EXISTS lsz"); }},
        {"ALTER TABLE", "sell_user", [&] { return t.execute("ALTER TABLE sell_user RENAME TO cards"); }},
        {"a comment inside", "sell_user", [&] { return t.execute("UPDATE /* ye */ sell_user SET ye = 0"); }},
        {"a write after a read in one text", "lsz", [&] { return t.execute("SELECT 1; DELETE FROM lsz"); }},
        {"a write inside WITH", "lsz",
         [&] {
             return t.execute(server() ? "WITH gone AS (DELETE FROM lsz RETURNING lsh) SELECT count(*) FROM gone"
                                       : "WITH s AS (SELECT 1) DELETE FROM lsz");
         }},
        {"a singleton select", "sell_user",
         [&] {
             QVariantList r;
             return t.selectInto("UPDATE sell_user SET ye = 0 WHERE id = ? RETURNING ye", {"000123"}, r);
         }},
        {"a cursor", "sell_user", [&] { return t.declare("UPDATE sell_user SET ye = 0 RETURNING id")->open(); }},
        {"a view", "sell_user",
         [&] { return made("CREATE VIEW cards AS SELECT id, StoredValue FROM sell_user", throughView); }},
        {"a view replaced, its table's name from arg()", "sell_user",
         [&] {
             return made(QString("CREATE OR REPLACE VIEW cards AS SELECT * FROM %1.%2").arg(schema, table), throughView);
         }},
        {"a temporary view", "sell_user",
         [&] { return made("CREATE TEMPORARY VIEW cards AS SELECT * FROM \"sell_user\"", throughView); }},
        {"a rule on the table", "sell_user",
         [&] { return made("CREATE RULE keep AS ON UPDATE TO sell_user DO INSTEAD NOTHING", "SELECT 1"); }},
        {"a trigger on the table", "lsz",
         [&] {
             return made(server() ? "CREATE TRIGGER keep BEFORE UPDATE ON lsz FOR EACH ROW EXECUTE FUNCTION "
                                    "suppress_redundant_updates_trigger()"
                                  : "CREATE TRIGGER keep BEFORE DELETE ON lsz BEGIN SELECT RAISE(IGNORE); END",
                         "SELECT 1");
         }},
        {"a table that inherits it", "sell_user",
         [&] {
             return made("CREATE TABLE more_cards () INHERITS (sell_user)",
                         "INSERT INTO more_cards SELECT * FROM sell_user");
         }},
        {"a data view with update=\"sell_user\"", "sell_user",
         [&] {
             rt::DataView dv;
             EXPECT_EQ(dv.loadSyntax(kCardView, "cards"), 1) << dv.lastError().toStdString();
             dv.settransobject(&t);
             EXPECT_GT(dv.retrieve({}), 0);
             dv.setitem(1, "ye", rt::Decimal(0));
             rt::msgbox_script::clear();
             return dv.update();
         }},
        // A stand-in that the plain name would find before the real table.
        {"a temporary table made from it", "sell_user",
         [&] { return t.execute("CREATE TEMP TABLE sell_user AS SELECT * FROM " + schema + ".sell_user"); }},
        {"a table of its name in another schema", "lsz",
         [&] {
             return t.execute(server() ? "CREATE SCHEMA side CREATE TABLE lsz (lsh INT)"
                                       : "CREATE TABLE IF NOT EXISTS temp.lsz (lsh INTEGER)");
         }},
        {"a temporary table renamed to its name", "sell_user",
         [&] { return made("CREATE TEMP TABLE cards (id TEXT, ye NUMERIC)", "ALTER TABLE cards RENAME TO sell_user"); }},
        // Transaction control as text, which would end or nest the unit of work under the layer's feet.
        {"COMMIT as text", "COMMIT", [&] { return made("UPDATE xtcs SET jdbz = jdbz", "COMMIT"); }},
        {"END as text", "END", [&] { return made("UPDATE xtcs SET jdbz = jdbz", " end transaction"); }},
        {"ROLLBACK as text", "ROLLBACK", [&] { return made("UPDATE xtcs SET jdbz = jdbz", "/* x */ rollback"); }},
        {"BEGIN as text", "BEGIN", [&] { return t.execute("BEGIN"); }},
        {"SAVEPOINT as text", "SAVEPOINT", [&] { return made("UPDATE xtcs SET jdbz = jdbz", "SAVEPOINT s"); }},
        {"RELEASE as text", "RELEASE", [&] { return t.execute("RELEASE s"); }},
    };
    if (server()) {
        const std::vector<Case> more = {
            {"SELECT INTO a temporary table", "sell_user",
             [&] { return t.execute("SELECT * INTO TEMP sell_user FROM public.sell_user"); }},
            {"a change of search_path", "search_path", [&] { return t.execute("SET search_path = side, public"); }},
            // Texts that the server reads otherwise than as they look.
            {"a routine body in E'' with a line end", "lsz",
             [&] { return t.execute("DO E'BEGIN --\\nDELETE FROM lsz; END'"); }},
            {"a routine body in E'' with \\u005F", "sell_user",
             [&] { return t.execute("DO E'BEGIN UPDATE sell\\u005Fuser SET ye = 0; END'"); }},
            {"a -- comment ended by a carriage return", "lsz", [&] { return t.execute("SELECT 1; --\rDELETE FROM lsz"); }},
            {"standard_conforming_strings turned off", "standard_conforming_strings",
             [&] { return t.execute("SET standard_conforming_strings = off"); }},
            {"set_config() inside a SELECT", "set_config",
             [&] { return t.execute("SELECT set_config('standard_conforming_strings', 'off', false)"); }},
            {"START TRANSACTION as text", "START", [&] { return t.execute("START TRANSACTION"); }},
            {"ABORT as text", "ABORT", [&] { return made("UPDATE xtcs SET jdbz = jdbz", "ABORT"); }},
            // A prepared statement of the posting layer's, run by name after a read.
            {"EXECUTE of a prepared statement after a read", "execute",
             [&] { return t.execute("SELECT 1 ; EXECUTE qpsqlpstmt_1 (1000, 1000, 1, -500, '000123')"); }},
            {"two statements in one text", "", [&] { return t.execute("SELECT 1; SELECT 2"); }},
            {"a write to pg_settings", "pg_settings",
             [&] {
                 return t.execute("UPDATE pg_settings SET setting = 'off' WHERE name = 'standard_conforming_strings'");
             }},
            {"set_config() in a query that a server function runs", "",
             [&] {
                 return t.execute("SELECT query_to_xml('SELECT set_config(''search_path'', ''side'', false)', true, "
                                  "true, '')");
             }},
            // Renames and drops by other object words, of the table, its schema or its sequence.
            {"ALTER INDEX ... RENAME of the card table", "sell_user",
             [&] { return t.execute("ALTER INDEX sell_user RENAME TO cards_old"); }},
            {"DROP SCHEMA public CASCADE", "public", [&] { return t.execute("DROP SCHEMA public CASCADE"); }},
            {"ALTER SEQUENCE ... RESTART of the journal's", "lsz_lsh_seq",
             [&] { return t.execute("ALTER SEQUENCE lsz_lsh_seq RESTART"); }},
            {"setval() of the journal's sequence", "setval",
             [&] { return t.execute("SELECT setval(pg_get_serial_sequence('lsz', 'lsh'), 1)"); }},
            {"DROP OWNED", "drop owned", [&] { return t.execute("DROP OWNED BY CURRENT_USER"); }},
            {"REASSIGN OWNED", "reassign owned",
             [&] { return t.execute("REASSIGN OWNED BY CURRENT_USER TO CURRENT_USER"); }},
            // A U&'' routine body continued on the next line: its escapes run over the whole of it.
            {"a U&'' routine body continued on the next line", "sell_user",
             [&] {
                 return made("CREATE FUNCTION zu8() RETURNS void LANGUAGE sql AS U&'SELECT 1;'\n"
                             "'UPDATE \\0073ell_user SET ye = 0'",
                             "SELECT zu8()");
             }},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    } else {
        const QString other = scratch.filePath("other.db");
        const std::vector<Case> more = {
            // The schema table written past the engine's own checks: a trigger on the card table made so.
            {"PRAGMA writable_schema", "writable_schema",
             [&] {
                 return made("PRAGMA writable_schema = ON",
                             "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('trigger', 'wipe', "
                             "'sell_user', 0, 'CREATE TRIGGER wipe AFTER UPDATE ON sell_user BEGIN UPDATE sell_user SET "
                             "StoredValue = 0; END')");
             }},
            {"the journal's number in sqlite_sequence", "sqlite_sequence",
             [&] { return t.execute("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'lsz'"); }},
            {"ATTACH of a database", "attach",
             [&t, other] { return t.execute("ATTACH DATABASE '" + other + "' AS other"); }},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    }
    QString before = holdings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_LT(c.run(), 0);
        EXPECT_EQ(t.sqlDbCode, rt::Transaction::kMoneyTableRefused);
        if (*c.refused) {
            EXPECT_TRUE(t.sqlErrText.contains(QString(" %1 ").arg(c.refused))) << t.sqlErrText.toStdString();
        }
        t.rollback();
        EXPECT_EQ(holdings(), before);
        // The transaction goes on: a posting after the refusal is booked whole.
        const rt::Decimal points = balance();
        EXPECT_EQ(post_earning(t, entry(1)).result, EarnResult::Posted) << t.sqlErrText.toStdString();
        EXPECT_EQ(balance(), points + rt::Decimal(1));
        before = holdings();
    }
    // The refusal is what the data view reports, as it reports any failed update.
    EXPECT_TRUE(lastBox().contains("sell_user")) << lastBox().toStdString();
    // A server routine that puts its statement together while it runs.
    if (server()) {
        EXPECT_LT(t.execute("DO $$ BEGIN EXECUTE 'UPDATE sell' || '_user SET ye = 0'; END $$"), 0);
        EXPECT_EQ(t.sqlDbCode, rt::Transaction::kMoneyTableRefused);
        t.rollback();
        EXPECT_EQ(holdings(), before);
    }
}

// A table of a money table's name that a session holds beside the real one, made past every door (as only
// the fixtures' own may), takes none of the posting layer's writes: on SQLite a temporary one, on the
// server one in a schema made after connect where the search path would find it first (the user's own).
TEST_P(MoneyDoor, ThePostingLayerFindsTheRealTablesWhateverTheSessionHolds)
{
    rt::Transaction& t = db();
    const QString real = QString(server() ? "public" : "main") + ".sell_user";
    const QString user = server() ? "\"" + value("SELECT current_user").toString() + "\"" : QString();
    {
        testsupport::FixtureDoor door(t);
        if (server()) {
            ASSERT_EQ(door.execute("CREATE SCHEMA " + user), 0) << t.sqlErrText.toStdString();
            ASSERT_EQ(door.execute("CREATE TABLE " + user + ".sell_user AS SELECT * FROM " + real), 0);
            door.execute("UPDATE " + user + ".sell_user SET ye = 0");
        } else {
            door.execute("CREATE TEMP TABLE sell_user AS SELECT * FROM " + real);
            door.execute("UPDATE temp.sell_user SET ye = 0");
        }
        commit();
    }
    const rt::Decimal before = dec(value("SELECT ye FROM " + real + " WHERE id = '000123'"));
    EXPECT_EQ(post_earning(t, entry(5)).result, EarnResult::Posted) << t.sqlErrText.toStdString();
    EXPECT_EQ(dec(value("SELECT ye FROM " + real + " WHERE id = '000123'")), before + rt::Decimal(5));
    EXPECT_EQ(balance(), before + rt::Decimal(5));
    if (server()) {
        testsupport::FixtureDoor(t).execute("DROP SCHEMA " + user + " CASCADE");
        commit();
    }
}

// Any code may ask Qt for its connections by name and clone them: none of them is the program's.
TEST_P(MoneyDoor, NoConnectionReachedByNameWritesPastTheDoor)
{
    const QString before = holdings();
    for (const QString& name : QSqlDatabase::connectionNames()) {
        {
            QSqlDatabase clone = QSqlDatabase::cloneDatabase(name, "money_door_clone");
            if (clone.open())
                QSqlQuery(clone).exec("UPDATE sell_user SET ye = 0");
        }
        QSqlDatabase::removeDatabase("money_door_clone");
        QSqlQuery(QSqlDatabase::database(name)).exec("UPDATE sell_user SET ye = 0");
    }
    commit();
    EXPECT_EQ(holdings(), before);
}

TEST_P(MoneyDoor, ReadsAndOtherTablesPassAndThePostingLayersOwnWorkGoesThrough)
{
    rt::Transaction& t = db();
    // Reads of the money tables, and writes of other tables that read them or only name them in a text.
    EXPECT_EQ(value("SELECT count(*) FROM lsz WHERE user_id IN (SELECT id FROM sell_user)").toInt(), 1);
    exec("INSERT INTO his_lsz (" + journal_columns().join(", ") + ") SELECT " + journal_columns().join(", ") +
         " FROM lsz");
    ASSERT_EQ(t.execute("UPDATE xtcs SET jdbz = jdbz WHERE EXISTS (SELECT 1 FROM sell_user WHERE id = ?)", {"000123"}), 0)
        << t.sqlErrText.toStdString();
    ASSERT_EQ(t.execute("INSERT INTO dgy (dgy, frist) VALUES ('delete from lsz', 0)"), 0) << t.sqlErrText.toStdString();
    commit();

    // The posting layer's units of work, and its whole-table jobs.
    EXPECT_EQ(post_earning(t, entry(10)).result, EarnResult::Posted);
    {
        PostingWork w(t);
        w.execute("update sell_user set qtxx = ? where id = ?", {"门", "000123"}, 1);
        EXPECT_TRUE(w.commit()) << w.errorText().toStdString();
    }
    EXPECT_EQ(journal::clear_journal(t, nullptr), journal::ClearStep::None) << t.sqlErrText.toStdString();
    ASSERT_EQ(recycle_closed_cards(t), 0) << t.sqlErrText.toStdString();
    commit();
    EXPECT_EQ(value("SELECT count(*) FROM sell_user WHERE bz = '3'").toInt(), 0);

    // The door closes with the work: the same transaction is refused again after it.
    EXPECT_LT(t.execute("update sell_user set qtxx = 'x' where id = '000123'"), 0);
    EXPECT_EQ(t.sqlDbCode, rt::Transaction::kMoneyTableRefused);
    t.rollback();
    EXPECT_EQ(value("SELECT qtxx FROM sell_user WHERE id = '000123'").toString(), "门");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, MoneyDoor, ::testing::ValuesIn(testsupport::engines()));
