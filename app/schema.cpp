#include "app/schema.h"

#include "app/dbhelpers.h"
#include "app/identity.h"
#include "app/job_rights.h"
#include "app/schema_internal.h"
#include "app/upgrade_run.h"

#include "app/globals.h"
#include "app/password.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/textlimit.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <map>
#include <vector>

namespace kestova {

namespace {

// ---- table definitions ------------------------------------------------------------------------------

// Column types. The declared types are real types on both engines: the data views read them.
enum class Ty { Int, Big, Small, Money, Dec2, Dec1, Text, LongText, DateTime, Serial };

struct Col {
    const char* name;
    Ty type;
    int width;         // characters of a Text column
    const char* rest;  // nullability, default, key
};

struct Table {
    const char* name;
    std::vector<Col> cols;
    const char* constraint = nullptr;  // a table constraint after the columns
    std::vector<const char*> indexes = {};
    // An index on an expression of one column that differs between the engines (none: no name).
    struct {
        const char* name = nullptr;
        const char* column = nullptr;
        QString (rt::Dialect::*key)(const QString& column) const = nullptr;
    } expressionIndex = {};
};

const char* const kNotNull0 = "NOT NULL DEFAULT 0";
const char* const kKey = "NOT NULL PRIMARY KEY";

QString typeText(const rt::Dialect& d, Ty ty, int width)
{
    switch (ty) {
    case Ty::Int: return "INTEGER";
    case Ty::Big: return "BIGINT";
    case Ty::Small: return "SMALLINT";
    case Ty::Money: return d.money();
    case Ty::Dec2: return "NUMERIC(18,2)";
    case Ty::Dec1: return "NUMERIC(18,1)";
    case Ty::Text: return QString("VARCHAR(%1)").arg(width);
    case Ty::LongText: return "TEXT";
    case Ty::DateTime: return d.datetime();
    case Ty::Serial: return d.identity();
    }
    return {};
}

QString columnDef(const rt::Dialect& d, const Col& c)
{
    QString s = QString::fromUtf8(c.name) + ' ' + typeText(d, c.type, c.width);
    if (c.rest && *c.rest)
        s += ' ' + QString::fromUtf8(c.rest);
    return s;
}

// The journal and the archive: the same twenty-one columns in the same order; the archive keeps the
// journal's serials instead of numbering its own rows. `postmark` is the posting's own random mark (none
// in rows of older versions): a posting whose COMMIT went unanswered is known committed by finding it.
std::vector<Col> journalCols(bool archive)
{
    std::vector<Col> c;
    c.push_back(archive ? Col{"lsh", Ty::Int, 0, "NOT NULL"} : Col{"lsh", Ty::Serial, 0, ""});
    const std::vector<Col> rest = {
        {"rq", Ty::DateTime, 0, "NOT NULL"},
        {"tsncode", Ty::Small, 0, ""},
        {"user_id", Ty::Text, 25, "NOT NULL"},
        {"user_name", Ty::Text, 10, "NOT NULL"},
        {"user_dw", Ty::Text, 40, ""},
        {"user_bm", Ty::Text, 40, ""},
        {"fse", Ty::Money, 0, ""},
        {"ye", Ty::Money, 0, ""},
        {"bz", Ty::Small, 0, ""},
        {"jfsp", Ty::Text, 40, ""},
        {"dgy", Ty::Text, 20, ""},
        {"jfdhsp", Ty::Text, 40, ""},
        {"beiyong1", Ty::Text, 40, ""},
        {"beiyong2", Ty::Text, 40, ""},
        {"beiyong3", Ty::Text, 40, ""},
        {"unit", Ty::Int, 0, kNotNull0},
        {"StoredValue_fse", Ty::Money, 0, kNotNull0},
        {"StoredValue", Ty::Money, 0, kNotNull0},
        {"StoredValueAll", Ty::Money, 0, kNotNull0},
        {"postmark", Ty::Big, 0, ""},
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

// The journal's lists of a period and the rows of one card are read through these indexes. A list's keys
// in serial order over a long period (the main window's "this year", half of a large journal) are read
// from the serial-and-time index alone, in its order, without a visit to each row; a short period reads
// the rows of its times.
const Table& journalTable()
{
    static const Table t{"lsz", journalCols(false), nullptr,
                         {"CREATE INDEX IF NOT EXISTS IX_lsz_rq ON lsz (rq)",
                          "CREATE INDEX IF NOT EXISTS IX_lsz_user_id ON lsz (user_id, rq)",
                          "CREATE INDEX IF NOT EXISTS IX_lsz_lsh_rq ON lsz (lsh, rq)",
                          "CREATE UNIQUE INDEX IF NOT EXISTS IX_lsz_postmark ON lsz (postmark)"}};
    return t;
}

const Table& archiveTable()
{
    static const Table t{"his_lsz", journalCols(true), nullptr,
                         {"CREATE INDEX IF NOT EXISTS IX_his_lsz ON his_lsz (lsh, rq)",
                          "CREATE INDEX IF NOT EXISTS IX_his_lsz_1 ON his_lsz (user_id)",
                          "CREATE INDEX IF NOT EXISTS IX_his_lsz_postmark ON his_lsz (postmark)"}};
    return t;
}

// The marks of the units of work on the server that write no journal row (a card's status, a clearing
// of the cumulative points, the journal clearing): each writes its mark here in the same unit of work, so
// that a COMMIT whose answer was lost is known committed by finding it, after a server restart too.
const Table& markTable()
{
    static const Table t{"posting_marks", {{"postmark", Ty::Big, 0, kKey}}};
    return t;
}

// The database's own identity, one row made once (upgrade_identity()): by it each counter finds its store of
// postings in doubt whatever name the server is reached by and whichever role logs in (ledger/kept.h).
// `server_system`: the server's system identifier where it could be read when the row was made (or
// since), under which older copies of the program kept that store; a row that names another server than
// the one it is read on came with a copy of the database, which then gets an identity of its own.
// `copied_from`: the identities of the databases it was copied from, the nearest first, space-separated;
// added to a table without it only when a copy gets an identity of its own, and read through the row as a
// whole, so that a table without it needs no upgrade. `made_in`: the server's system identifier and the
// database's number on it where the row was made (or given to a copy), "<system>/<number>": a row that
// names another database of the same server came with a copy made there, which gets an identity of its
// own too, and one that names a database gone from the server came with that database restored in place,
// which keeps its identity and is named anew; added to a table without it by the upgrade of a role that
// may change the row.
const Table& identityTable()
{
    static const Table t{"db_identity",
                         {{"id", Ty::Text, 10, kKey},
                          {"ident", Ty::Text, 40, "NOT NULL"},
                          {"server_system", Ty::Text, 30, ""},
                          {"copied_from", Ty::LongText, 0, ""},
                          {"made_in", Ty::LongText, 0, ""}}};
    return t;
}

const Table& unitTradeTable()
{
    static const Table t{"user_unit_trade",
                         {{"user_id", Ty::Text, 25, ""},
                          {"name", Ty::Text, 20, ""},
                          {"unit", Ty::Int, 0, "DEFAULT 0"},
                          // A card's points at the unit, exact to four places as the card's own: whole
                          // points would drop the fractions a card earns and keep at the unit.
                          {"unitpoints", Ty::Money, 0, "DEFAULT 0"},
                          {"unitljjf", Ty::Money, 0, "DEFAULT 0"},
                          {"unitjfcs", Ty::Int, 0, "DEFAULT 0"},
                          {"lastdate", Ty::DateTime, 0, ""},
                          {"UnitStoredValue", Ty::Money, 0, kNotNull0},
                          {"UnitStoredValue_nums", Ty::Int, 0, kNotNull0},
                          {"UnitStoredValueAll", Ty::Money, 0, kNotNull0}},
                         nullptr,
                         {"CREATE UNIQUE INDEX IF NOT EXISTS IX_user_unit_trade ON user_unit_trade (user_id, unit)"}};
    return t;
}

// The work table of older versions' birthday rebuild, made with a new database. Nothing of this version
// reads or writes it, so the upgrade neither makes it nor asks for it.
const Table& birthdayWorkTable()
{
    static const Table t{"sell_user_temp",
                         {{"id", Ty::Text, 25, "NOT NULL"},
                          {"shengri", Ty::DateTime, 0, ""},
                          {"srlx", Ty::Text, 4, ""},
                          {"changshengri", Ty::DateTime, 0, ""}},
                         "CONSTRAINT PK_sell_user_temp PRIMARY KEY (id)"};
    return t;
}

// The statistics report's work table: the one row of the last run (figures, the period and the operators).
const Table& statisticsWorkTable()
{
    static const Table t{"tongji_tmp",
                         {{"jffse_all", Ty::Money, 0, ""},      {"jfye_all", Ty::Money, 0, ""},
                          {"jffse", Ty::Money, 0, ""},          {"jfsye", Ty::Money, 0, ""},
                          {"jffsbs_all", Ty::Int, 0, ""},       {"jfsybs_all", Ty::Int, 0, ""},
                          {"jffsbs", Ty::Int, 0, ""},           {"jfsybs", Ty::Int, 0, ""},
                          {"jfkhs_all", Ty::Int, 0, ""},        {"jfxhe_all", Ty::Int, 0, ""},
                          {"jfkhs", Ty::Int, 0, ""},            {"jfxhs", Ty::Int, 0, ""},
                          {"xhqcjf_all", Ty::Money, 0, ""},     {"xhqcjf", Ty::Money, 0, ""},
                          {"ffczje_all", Ty::Money, 0, ""},     {"ffczje", Ty::Money, 0, ""},
                          {"ffczje_all_lj", Ty::Money, 0, ""},  {"syczje_all", Ty::Money, 0, ""},
                          {"syczje", Ty::Money, 0, ""},         {"start_date", Ty::Text, 10, ""},
                          {"end_date", Ty::Text, 10, ""},       {"czy", Ty::Text, 10, ""}}};
    return t;
}

const Table& goodsTable()
{
    static const Table t{"jfsp",
                         {{"id", Ty::Int, 0, ""},
                          {"jfsp", Ty::Text, 50, ""},
                          {"unit", Ty::Int, 0, kNotNull0},
                          {"frist", Ty::Int, 0, "DEFAULT 0"}},
                         nullptr,
                         {"CREATE UNIQUE INDEX IF NOT EXISTS IX_jfsp ON jfsp (id, unit)"}};
    return t;
}

std::vector<Col> ledgerCols()
{
    return {{"kmh", Ty::Text, 10, ""},   {"kmmc", Ty::Text, 40, ""}, {"ycye", Ty::Money, 0, ""},
            {"yfse", Ty::Money, 0, ""},  {"scye", Ty::Money, 0, ""}, {"bqfse", Ty::Money, 0, ""},
            {"ye", Ty::Money, 0, ""},    {"rq", Ty::DateTime, 0, ""}};
}

// Every table of a new database, in the order of creation.
const std::vector<Table>& allTables()
{
    static const std::vector<Table> tables = {
        {"sell_user",
         {{"id", Ty::Text, 25, kKey},
          {"name", Ty::Text, 10, ""},
          {"xb", Ty::Text, 2, ""},
          {"nl", Ty::Int, 0, ""},
          {"zz", Ty::Text, 50, ""},
          {"dw", Ty::Text, 40, ""},
          {"gddh", Ty::Text, 20, ""},
          {"shouji", Ty::Text, 20, ""},
          {"shengri", Ty::DateTime, 0, ""},
          {"qtxx", Ty::LongText, 0, ""},
          {"jfcs", Ty::Int, 0, ""},
          {"scye", Ty::Money, 0, ""},
          {"ye", Ty::Money, 0, ""},
          {"khrq", Ty::DateTime, 0, ""},
          {"scfsrq", Ty::DateTime, 0, ""},
          {"valid", Ty::DateTime, 0, ""},
          {"bz", Ty::Text, 1, ""},
          {"zjlx", Ty::Text, 25, ""},
          {"zjhm", Ty::Text, 25, ""},
          {"srlx", Ty::Text, 4, ""},
          {"changshengri", Ty::DateTime, 0, ""},
          {"khjg", Ty::Int, 0, ""},
          {"yxyg", Ty::Text, 20, ""},
          {"StoredValue", Ty::Money, 0, kNotNull0},
          {"StoredValue_nums", Ty::Int, 0, kNotNull0},
          {"StoredValueAll", Ty::Money, 0, kNotNull0}},
         nullptr,
         // Members are looked up by mobile number, name and identity number as well as by card.
         {"CREATE INDEX IF NOT EXISTS IX_sell_user_shouji ON sell_user (shouji)",
          "CREATE INDEX IF NOT EXISTS IX_sell_user_name ON sell_user (name)",
          "CREATE INDEX IF NOT EXISTS IX_sell_user_zjhm ON sell_user (zjhm)"},
         // The birthday list reads the members of the coming days by their solar birthday's month and day.
         {"IX_sell_user_birthday", "changshengri", &rt::Dialect::monthDayOf}},
        journalTable(),
        archiveTable(),
        markTable(),
        identityTable(),
        unitTradeTable(),
        birthdayWorkTable(),
        statisticsWorkTable(),
        {"oper",
         {{"id", Ty::Text, 6, kKey},
          {"unit", Ty::Int, 0, ""},
          {"name", Ty::Text, 10, ""},
          {"passwd", Ty::Text, 255, ""},
          {"kkdate", Ty::DateTime, 0, ""},
          {"lev", Ty::Text, 50, ""},
          {"flag", Ty::Text, 1, ""},
          {"prems", Ty::Text, 20, ""}}},
        {"unit",
         {{"id", Ty::Int, 0, kKey}, {"name", Ty::Text, 50, ""}, {"prems", Ty::Int, 0, ""}, {"bz", Ty::Int, 0, ""}}},
        {"xtcs",
         {{"name", Ty::Text, 50, ""},
          {"current_data", Ty::DateTime, 0, ""},
          {"jdbz", Ty::Text, 1, ""},
          {"hkbz", Ty::Text, 1, ""},
          {"cardlen", Ty::Int, 0, "NOT NULL DEFAULT 6"},
          {"jfbz", Ty::Int, 0, kNotNull0},
          {"qzkyxqbz", Ty::Int, 0, kNotNull0},
          // The year of the last birthday rebuild that gave every member with a birthday its date of that
          // year (0: none known); the log-in asks the members only while it is not this year.
          {"srnf", Ty::Int, 0, kNotNull0}}},
        {"autopoints",
         {{"id", Ty::Int, 0, kKey},
          {"class", Ty::Text, 1, ""},
          {"org", Ty::Dec2, 0, ""},
          {"chang", Ty::Dec2, 0, ""},
          {"weishu", Ty::Text, 1, ""}}},
        goodsTable(),
        // No key: gift numbers repeat across units (each unit numbers its own gifts, and the editor and the
        // redemption find a gift by number and unit), and a reset inserts its default row without a number.
        {"jfdhsp",
         {{"id", Ty::Int, 0, ""},
          {"jfdhsp", Ty::Text, 20, ""},
          {"points", Ty::Int, 0, ""},
          {"limter", Ty::Int, 0, ""},
          {"used", Ty::Int, 0, ""},
          {"unitid", Ty::Int, 0, ""},
          {"frist", Ty::Int, 0, "DEFAULT 0"}}},
        {"yuangong", {{"id", Ty::Text, 6, kKey}, {"name", Ty::Text, 20, ""}, {"unitID", Ty::Int, 0, ""}}},
        {"yh_class",
         {{"class", Ty::Text, 1, kKey},
          {"petrol", Ty::Text, 6, ""},
          {"limit_1", Ty::Money, 0, ""},
          {"limit_2", Ty::Money, 0, ""},
          {"limit_3", Ty::Money, 0, ""},
          {"limit_4", Ty::Money, 0, ""},
          {"limit_5", Ty::Money, 0, ""},
          {"limit_6", Ty::Money, 0, ""}}},
        {"dgy", {{"id", Ty::Serial, 0, ""}, {"dgy", Ty::Text, 20, ""}, {"frist", Ty::Int, 0, "DEFAULT 0"}}},
        {"sell_dw", {{"dw", Ty::Text, 40, ""}}},
        {"sell_zz", {{"jtzz", Ty::Text, 50, ""}}},
        {"shengri_tmp",
         {{"id", Ty::Text, 25, ""},
          {"name", Ty::Text, 10, ""},
          {"xb", Ty::Text, 2, ""},
          {"gddh", Ty::Text, 20, ""},
          {"shouji", Ty::Text, 20, ""},
          {"shengri", Ty::DateTime, 0, ""},
          {"scye", Ty::Money, 0, ""},
          {"ye", Ty::Money, 0, ""},
          {"srlx", Ty::Text, 4, ""},
          {"syts", Ty::Int, 0, ""}}},
        // A guide's name comes from the journal's dgy column, hence the same width.
        {"dgtj",
         {{"dgy", Ty::Text, 20, kKey},
          {"khs", Ty::Int, 0, ""},
          {"ffjfcs", Ty::Int, 0, ""},
          {"ffjfe", Ty::Money, 0, ""},
          {"syjfcs", Ty::Int, 0, ""},
          {"syjfe", Ty::Money, 0, ""}}},
        {"sms_code", {{"code", Ty::Int, 0, kKey}, {"message", Ty::Text, 100, ""}}},
        {"sell_temp", {{"id", Ty::Serial, 0, ""}, {"unitprice", Ty::Money, 0, ""}, {"sell_num", Ty::Dec1, 0, ""}}},
        {"sell_js", ledgerCols()},
        {"sell_kmye", ledgerCols()},
        {"sell_kmmxz", ledgerCols()},
    };
    return tables;
}

QString createTableSql(const rt::Dialect& d, const Table& t, const QString& name = QString())
{
    QStringList defs;
    for (const Col& c : t.cols)
        defs << columnDef(d, c);
    if (t.constraint)
        defs << QString::fromUtf8(t.constraint);
    return "CREATE TABLE " + (name.isEmpty() ? QString::fromUtf8(t.name) : name) + " (" + defs.join(", ") + ")";
}

// The archive takes every row it is given. Earlier layouts skipped a row whose serial and time were
// already archived (a trigger and a unique index on both): the journal's serials start again at 1 after
// each clearing, so a posting of a later period with the serial and second of an archived one was lost.
QStringList dropArchiveGuardSql(const rt::Dialect& d)
{
    if (d.engine() == rt::Transaction::Engine::SQLite)
        return {"DROP TRIGGER IF EXISTS his_lsz_skip_dup"};
    return {"DROP TRIGGER IF EXISTS his_lsz_skip_dup ON his_lsz", "DROP FUNCTION IF EXISTS his_lsz_skip_dup()"};
}

// The indexes and the guard of the archive, which stay with the old table when it is renamed.
QStringList dropArchiveExtrasSql(const rt::Dialect& d)
{
    QStringList s{"DROP INDEX IF EXISTS IX_his_lsz", "DROP INDEX IF EXISTS IX_his_lsz_1",
                  "DROP INDEX IF EXISTS IX_his_lsz_postmark"};
    s << dropArchiveGuardSql(d);
    return s;
}

// The statement of a table's index on an expression.
QString expressionIndexSql(const rt::Dialect& d, const Table& t)
{
    const auto& x = t.expressionIndex;
    return QString("CREATE INDEX IF NOT EXISTS %1 ON %2 ((%3))")
        .arg(QString::fromUtf8(x.name), QString::fromUtf8(t.name), (d.*x.key)(QString::fromUtf8(x.column)));
}

QStringList indexSql(const Table& t)
{
    QStringList s;
    for (const char* i : t.indexes)
        s << QString::fromUtf8(i);
    return s;
}

// The statements that create a table with its indexes.
QStringList tableSql(const rt::Dialect& d, const Table& t)
{
    QStringList s{createTableSql(d, t)};
    s << indexSql(t);
    if (t.expressionIndex.name)
        s << expressionIndexSql(d, t);
    return s;
}

QStringList names(const std::vector<Col>& cols)
{
    QStringList n;
    for (const Col& c : cols)
        n << QString::fromUtf8(c.name);
    return n;
}

QStringList lowered(QStringList l)
{
    for (QString& s : l)
        s = s.toLower();
    return l;
}

bool isPrefix(const QStringList& head, const QStringList& whole)
{
    if (head.size() > whole.size())
        return false;
    for (int i = 0; i < head.size(); ++i)
        if (head[i] != whole[i])
            return false;
    return true;
}

// The columns of `target` (in its order and spelling) that the old table also has.
QStringList commonColumns(const std::vector<Col>& target, const QStringList& haveLower)
{
    QStringList common;
    for (const QString& n : names(target))
        if (haveLower.contains(n.toLower()))
            common << n;
    return common;
}

// ---- upgrade helpers --------------------------------------------------------------------------------

// Tells once that the database needs an update the role logged in may not make, and whether the log-in
// goes on.
void tellRefusals(const rt::Transaction& t, const UpgradeRun& run)
{
    const QString database = "数据库“" + t.database + "”";
    const QString role = "登录角色“" + t.logId + "”";
    // A table its owner may not have in the schema is made by nobody's log-in: the grant is told instead.
    const QString& grant = run.ownerMayNotCreate();
    if (run.neededRefused())
        rt::messagebox("数据库错误",
                       database + "需要升级才能记账，" + role + "无权完成升级，不能登录。\r\n\r\n" +
                           (grant.isEmpty() ? upgrade_by_administrator() + "（可在数据库连接设置中改用这个角色），然后重新运行软件。"
                                            : grant),
                       rt::Icon::StopSign);
    else
        rt::messagebox("提示", database + "需要升级，" + role + "无权完成升级，本次登录照常进行。\r\n\r\n" +
                                 (grant.isEmpty() ? upgrade_by_administrator() + "。" : grant),
                       rt::Icon::Exclamation);
}

}  // namespace

QString upgrade_by_administrator()
{
    return "请用数据库管理员的角色（本系统各数据表的所有者）登录一次本系统，登录时会完成升级";
}

namespace {

// Runs the statements as one unit of work of their own: the work pending before is committed first, and
// the first failing statement is reported and undoes the whole step.
// The statements that give a table made anew under the name `table`, whose columns no sequence numbers,
// the owner of the table of that name now and what every other role holds on it (server; none on
// SQLite). False when the catalogue could not be read.
bool standingAgainSql(rt::Transaction& t, const QString& table, QStringList& out);
// The statements that give `table`, made by this program, to the owner of the system's tables where that
// is not the role logged in, and to every other role what its jobs need there (jobGrantsSql; server, none
// on SQLite). False when the catalogue could not be read, or when that owner may not own a table in its schema (the
// outcome of `t` then says so, see ownerMayNotCreate).
bool systemOwnerSql(rt::Transaction& t, const QString& table, QStringList& out);

bool runAtomic(rt::Transaction& t, const UpgradeRun::Step& step, const QStringList& statements)
{
    if (t.commit() != 0) {
        step.report(t);
        return false;
    }
    for (const QString& s : statements) {
        if (t.execute(s) != 0) {
            step.report(t);
            t.rollback();
            return false;
        }
    }
    if (t.commit() != 0) {
        step.report(t);
        return false;
    }
    return true;
}

// Makes a table the database lacks, with its indexes, in one unit of work, as make_table makes it: the
// owner's, with what every other role holds on the system's tables; where the role logged in may not
// make it so, nothing is made and the step is refused.
void makeTable(rt::Transaction& t, const UpgradeRun::Step& step, const Table& table)
{
    if (t.commit() != 0) {
        step.report(t);
        return;
    }
    if (make_table(t, QString::fromUtf8(table.name), tableSql(t.dialect(), table)) != 0) {
        step.report(t);
        t.rollback();
        return;
    }
    if (t.commit() != 0)
        step.report(t);
}

enum class Presence { Present, NoColumn, NoTable, Unknown };

// Asks the catalogue whether a table (and a column of it) exists.
Presence probe(rt::Transaction& t, const char* table, const char* column = nullptr)
{
    const rt::Dialect& d = t.dialect();
    const int te = d.tableExists(t, table);
    if (te < 0)
        return Presence::Unknown;
    if (te == 0)
        return Presence::NoTable;
    if (!column)
        return Presence::Present;
    const int ce = d.columnExists(t, table, column);
    return ce == 1 ? Presence::Present : ce == 0 ? Presence::NoColumn : Presence::Unknown;
}

// Adds a column to a table; where not `reported`, a failure other than a refusal is not shown (a refusal
// is counted all the same).
void addColumn(rt::Transaction& t, const UpgradeRun::Step& step, const char* table, const Col& c, bool reported)
{
    t.execute(QString("ALTER TABLE %1 ADD ").arg(table) + columnDef(t.dialect(), c));
    if (reported)
        step.report(t);
    else
        step.refused(t);
}

// Goods numbers become unique per unit: the key on the number alone goes, the unit column comes with
// the unique pair (id, unit); existing goods belong to unit 0.
void regroupGoods(rt::Transaction& t, const UpgradeRun::Step& step)
{
    const rt::Dialect& d = t.dialect();
    const Table& goods = goodsTable();
    QStringList statements;
    if (d.engine() == rt::Transaction::Engine::SQLite) {
        // The engine cannot drop a key in place: the rows move into a table of the new layout.
        const QStringList have = lowered(d.columns(t, "jfsp"));
        if (have.isEmpty())
            return;
        const QString common = commonColumns(goods.cols, have).join(", ");
        statements << createTableSql(d, goods, "jfsp_upgrade")
                   << "INSERT INTO jfsp_upgrade (" + common + ") SELECT " + common + " FROM jfsp"
                   << "DROP TABLE jfsp"
                   << "ALTER TABLE jfsp_upgrade RENAME TO jfsp";
    } else {
        QVariantList row;
        const int rc = t.selectInto("SELECT c.conname FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid "
                                    "JOIN pg_namespace n ON n.oid = r.relnamespace "
                                    "WHERE n.nspname = current_schema() AND lower(r.relname) = ? AND c.contype = ?",
                                    {QString("jfsp"), QString("p")}, row);
        if (rc < 0) {
            step.report(t);
            return;
        }
        if (rc == 0)
            statements << "ALTER TABLE jfsp DROP CONSTRAINT " + quote_ident(row.value(0).toString());
        statements << "ALTER TABLE jfsp ADD " + columnDef(d, goods.cols[2]);
    }
    statements << indexSql(goods);
    runAtomic(t, step, statements);
}

// Brings the archive to the journal's twenty-one columns in the journal's order, keeping every archived
// row: a missing archive is created, an archive whose columns are a leading part of the journal's gets
// the rest appended, and an archive in any other order is rebuilt with its rows copied by column name.
void alignArchive(rt::Transaction& t, const UpgradeRun::Step& step)
{
    const rt::Dialect& d = t.dialect();
    const Table& archive = archiveTable();
    const Presence p = probe(t, "his_lsz");
    if (p == Presence::Unknown)
        return;
    if (p == Presence::NoTable) {
        makeTable(t, step, archive);
        return;
    }
    QStringList statements, indexes;
    const QStringList have = lowered(d.columns(t, "his_lsz"));
    const QStringList want = lowered(names(archive.cols));
    if (have.isEmpty() || have == want)
        return;
    if (isPrefix(have, want)) {
        for (size_t i = have.size(); i < archive.cols.size(); ++i)
            statements << "ALTER TABLE his_lsz ADD " + columnDef(d, archive.cols[i]);
        statements << dropArchiveGuardSql(d);
        indexes = indexSql(archive);
    } else {
        const QString common = commonColumns(archive.cols, have).join(", ");
        // The archive made anew keeps its owner and what the roles could do with the old one (the
        // clearing of a counter's role writes it, the queries read it).
        QStringList rights;
        if (!standingAgainSql(t, "his_lsz", rights)) {
            step.report(t);
            t.rollback();
            return;
        }
        statements << dropArchiveExtrasSql(d) << "ALTER TABLE his_lsz RENAME TO his_lsz_old" << tableSql(d, archive)
                   << rights << "INSERT INTO his_lsz (" + common + ") SELECT " + common + " FROM his_lsz_old"
                   << "DROP TABLE his_lsz_old";
    }
    if (runAtomic(t, step, statements) && !indexes.isEmpty()) {
        step.runReported(t, indexes);
        t.commit();
    }
}

// The count of the archive's duplicate guards of earlier layouts: the trigger, and a unique index on serial
// and time.
QString archiveGuardsSql(rt::Transaction::Engine engine)
{
    if (engine == rt::Transaction::Engine::SQLite)
        return "SELECT count(*) FROM sqlite_master WHERE (type = 'trigger' AND name = 'his_lsz_skip_dup') "
               "OR (type = 'index' AND lower(name) = 'ix_his_lsz' AND upper(sql) LIKE '%UNIQUE%')";
    return "SELECT (SELECT count(*) FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid "
           "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
           "AND g.tgname = 'his_lsz_skip_dup') + (SELECT count(*) FROM pg_index i "
           "JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
           "WHERE n.nspname = current_schema() AND c.relname = 'ix_his_lsz' AND i.indisunique)";
}

// Whether the archive still has the duplicate guard of earlier layouts: the trigger, or a unique index on
// serial and time. -1 when the catalogue cannot be read.
int archiveGuarded(rt::Transaction& t)
{
    QVariantList row;
    const int rc = t.selectInto(archiveGuardsSql(t.engine()), {}, row);
    if (rc != 0)
        return -1;
    return row.value(0).toLongLong() > 0 ? 1 : 0;
}

// Takes the duplicate guard off an archive of an earlier layout, so that every row a clearing copies
// reaches it; the index on serial and time stays, not unique.
void openArchive(rt::Transaction& t, const UpgradeRun::Step& step)
{
    if (archiveGuarded(t) != 1)
        return;
    const rt::Dialect& d = t.dialect();
    QStringList statements = dropArchiveGuardSql(d);
    statements << "DROP INDEX IF EXISTS IX_his_lsz" << indexSql(archiveTable());
    runAtomic(t, step, statements);
}

// Appends to the journal the columns it lacks at its end. A journal in another order is left as it is.
void alignJournal(rt::Transaction& t, const UpgradeRun::Step& step)
{
    const rt::Dialect& d = t.dialect();
    const Table& journal = journalTable();
    const QStringList have = lowered(d.columns(t, "lsz"));
    const QStringList want = lowered(names(journal.cols));
    if (have.isEmpty() || have == want || !isPrefix(have, want))
        return;
    QStringList statements;
    for (size_t i = have.size(); i < journal.cols.size(); ++i)
        statements << "ALTER TABLE lsz ADD " + columnDef(d, journal.cols[i]);
    step.runReported(t, statements);
}

struct AddedColumn {
    const char* table;
    Col col;
};

// The stored-value columns, in the order they are added.
const std::vector<AddedColumn>& storedValueColumns()
{
    static const std::vector<AddedColumn> cols = {
        {"sell_user", {"StoredValue", Ty::Money, 0, kNotNull0}},
        {"sell_user", {"StoredValue_nums", Ty::Int, 0, kNotNull0}},
        {"sell_user", {"StoredValueAll", Ty::Money, 0, kNotNull0}},
        {"lsz", {"StoredValue_fse", Ty::Money, 0, kNotNull0}},
        {"lsz", {"StoredValue", Ty::Money, 0, kNotNull0}},
        {"lsz", {"StoredValueAll", Ty::Money, 0, kNotNull0}},
        {"his_lsz", {"StoredValue_fse", Ty::Money, 0, kNotNull0}},
        {"his_lsz", {"StoredValue", Ty::Money, 0, kNotNull0}},
        {"his_lsz", {"StoredValueAll", Ty::Money, 0, kNotNull0}},
        {"user_unit_trade", {"UnitStoredValue", Ty::Money, 0, kNotNull0}},
        {"user_unit_trade", {"UnitStoredValue_nums", Ty::Int, 0, kNotNull0}},
        {"user_unit_trade", {"UnitStoredValueAll", Ty::Money, 0, kNotNull0}},
    };
    return cols;
}

// On SQLite a money column holds a binary double. Statements of older versions added and subtracted
// without rounding and left values such as 0.7999999999999999, which no longer compare equal to the
// four-place amount they stand for. Every money value of the tables is rounded to four places, once:
// the database's user_version records that it is done, in the same unit of work. Version 2: the points of
// the per-unit accounts, money since then.
constexpr int kMoneyExactVersion = 2;

// The columns of the tables of the current schema on the server, from the catalogue itself, which shows
// them whatever the role may do with the table (`c` the table, `a` the column).
const char* const kServerColumns =
    " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
    "AND c.relkind IN ('r', 'p', 'v', 'f') AND a.attnum > 0 AND NOT a.attisdropped";

// The decimal places of a column `a` on the server: 0 for a whole number (an integer type or NUMERIC(p,0)),
// -1 for a number without a fixed scale and for anything else.
const char* const kServerScale =
    "(CASE WHEN a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype) THEN 0 "
    "WHEN a.atttypid = 'numeric'::regtype AND a.atttypmod >= 4 THEN (a.atttypmod - 4) & 65535 ELSE -1 END)";

// The points of the per-unit accounts: whole numbers in older layouts; on the server the columns become
// four-place numbers (the values kept), on SQLite they already hold what they are given.
void unitPointsExact(rt::Transaction& t, const UpgradeRun::Step& step)
{
    const rt::Dialect& d = t.dialect();
    if (d.engine() != rt::Transaction::Engine::PostgreSQL)
        return;
    QVariantList r;
    const int rc = t.selectInto(QString("SELECT count(*)") + kServerColumns + " AND c.relname = 'user_unit_trade' "
                                "AND a.attname IN ('unitpoints', 'unitljjf') AND " + kServerScale + " = 0",
                                {}, r);
    if (rc != 0) {
        step.report(t);
        return;
    }
    if (r.value(0).toInt() == 0)
        return;
    runAtomic(t, step, {"ALTER TABLE user_unit_trade ALTER COLUMN unitpoints TYPE " + d.money() +
                  ", ALTER COLUMN unitljjf TYPE " + d.money()});
}

void roundMoney(rt::Transaction& t, const UpgradeRun::Step& step)
{
    const rt::Dialect& d = t.dialect();
    if (d.engine() != rt::Transaction::Engine::SQLite)
        return;
    const QVariant version = t.selectValue("PRAGMA user_version");
    if (t.sqlCode != 0) {
        step.report(t);
        return;
    }
    if (version.toInt() >= kMoneyExactVersion)
        return;
    QStringList statements;
    for (const Table& table : allTables()) {
        if (probe(t, table.name) != Presence::Present)
            continue;
        const QStringList have = lowered(d.columns(t, table.name));
        QStringList set, differs;
        for (const Col& c : table.cols) {
            const QString n = QString::fromUtf8(c.name);
            if (c.type != Ty::Money || !have.contains(n.toLower()))
                continue;
            set << n + " = " + d.exact(n);
            differs << n + " <> " + d.exact(n);
        }
        if (!set.isEmpty())
            statements << QString("UPDATE %1 SET %2 WHERE %3")
                              .arg(QString::fromUtf8(table.name), set.join(", "), differs.join(" OR "));
    }
    statements << QString("PRAGMA user_version = %1").arg(kMoneyExactVersion);
    runAtomic(t, step, statements);
}

}  // namespace

// ---- creation and delivered data --------------------------------------------------------------------

int create_schema(rt::Transaction& t)
{
    const rt::Dialect& d = t.dialect();
    for (const Table& table : allTables())
        for (const QString& s : tableSql(d, table))
            if (t.execute(s) != 0)
                return int(t.sqlCode);
    // Tables made by this version hold exact money from their first row: on SQLite the database records
    // it, so that its first log-in finds the layout current instead of rounding every table it holds.
    if (d.engine() == rt::Transaction::Engine::SQLite &&
        t.execute(QString("PRAGMA user_version = %1").arg(kMoneyExactVersion)) != 0)
        return int(t.sqlCode);
    return 0;
}

namespace {

// What one role (or PUBLIC) may do with a table, or with the sequence of one of its columns.
struct Grant {
    QString column;      // the column whose sequence it is; empty for the table
    QString privileges;  // "DELETE, INSERT, SELECT, UPDATE"
    QString grantee;     // as a statement names it
    bool grantable = false;
};

// Where a table stands among the roles: its owner, and what every other role holds on it.
struct Standing {
    QString owner;              // as a statement names it
    bool ownedByOther = false;  // the owner is not the role logged in
    std::vector<Grant> grants;
    QString ownerName;          // the owner's name as the server knows it
    QString schema;             // the schema a table is made in (the first of the search path)
    // The role logged in acts as the owner (is it, or a member of it) but is no superuser, and the owner may
    // not make tables in `schema`: a table made there cannot be the owner's.
    bool ownerMayNotCreate = false;
};

// The owner of `table`, and the rights on it and on the sequences that number its columns (serial or
// identity) from the catalogue's access lists, of every grantee but the owner, whose rights come with the
// table: the role logged in keeps what it was granted when the table is not its own; and whether a table
// made anew can be that owner's. Nothing for a table that is not there (dropping it tells so). False when
// the catalogue could not be read.
bool readStanding(rt::Transaction& t, const QString& table, Standing& out)
{
    // One row for the table with no grant at all; a sequence owned by a column has the table's owner.
    const QString sql =
        "SELECT ow.rolname, ow.rolname = current_user, g.col, g.privileges, g.public, g.rolname, g.grantable, "
        "current_schema()::text, pg_catalog.pg_has_role(ow.oid, 'USAGE') AND NOT pg_catalog.has_schema_privilege("
        "ow.oid, current_schema(), 'CREATE') AND NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = "
        "current_user) FROM pg_catalog.pg_class tb JOIN pg_catalog.pg_roles ow ON ow.oid = tb.relowner LEFT JOIN LATERAL ("
        "SELECT o.col, string_agg(x.privilege_type, ', ' ORDER BY x.privilege_type) AS privileges, "
        "x.grantee = 0 AS public, r.rolname, x.is_grantable AS grantable FROM (SELECT ''::text AS col, "
        "tb.relacl, tb.relowner UNION ALL SELECT a.attname::text, s.relacl, s.relowner FROM pg_catalog.pg_depend d "
        "JOIN pg_catalog.pg_class s ON s.oid = d.objid AND s.relkind = 'S' JOIN pg_catalog.pg_attribute a ON "
        "a.attrelid = d.refobjid AND a.attnum = d.refobjsubid WHERE d.classid = 'pg_catalog.pg_class'::regclass "
        "AND d.refclassid = 'pg_catalog.pg_class'::regclass AND d.refobjid = tb.oid AND d.deptype IN ('a', 'i')) o "
        "CROSS JOIN LATERAL aclexplode(o.relacl) x LEFT JOIN pg_catalog.pg_roles r ON r.oid = x.grantee "
        "WHERE x.grantee <> o.relowner GROUP BY o.col, x.grantee, r.rolname, x.is_grantable) g ON true "
        "WHERE tb.oid = to_regclass(quote_ident(?)) ORDER BY 3, 6";
    auto c = t.declare(sql, {table});
    if (c->open() != 0)
        return false;
    // The server's privilege words go into the statement as they are: only words of letters.
    static const QRegularExpression words("^[A-Z]+(, [A-Z]+)*$");
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0) {
        out.owner = quote_ident(r.value(0).toString());
        out.ownedByOther = !r.value(1).toBool();
        out.ownerName = r.value(0).toString();
        out.schema = r.value(7).toString();
        out.ownerMayNotCreate = r.value(8).toBool();
        const QString privileges = r.value(3).toString();
        if (r.value(3).isNull() || !words.match(privileges).hasMatch())
            continue;
        out.grants.push_back({r.value(2).toString(), privileges,
                              r.value(4).toBool() ? QStringLiteral("PUBLIC") : quote_ident(r.value(5).toString()),
                              r.value(6).toBool()});
    }
    c->close();
    return rc == 100;
}

// The statements that give `table` made anew the standing of the old one: its owner (with the table go its
// indexes and the sequences of its columns), then the grants on it and on the sequences of its columns,
// found again by column: a sequence made with the new table may have another name than the old one's.
// False when a sequence could not be looked up.
bool standingSql(rt::Transaction& t, const QString& table, const Standing& standing, QStringList& out)
{
    if (standing.ownedByOther)
        out << "ALTER TABLE " + quote_ident(table) + " OWNER TO " + standing.owner;
    QHash<QString, QString> sequences;
    for (const Grant& g : standing.grants) {
        QString target = "TABLE " + quote_ident(table);
        if (!g.column.isEmpty()) {
            if (!sequences.contains(g.column)) {
                QVariantList row;
                if (t.selectInto("SELECT pg_catalog.pg_get_serial_sequence(quote_ident(?), ?)", {table, g.column},
                                 row) != 0)
                    return false;
                sequences.insert(g.column, row.value(0).toString());
            }
            // A column of the new table without a sequence has none to grant.
            if (sequences.value(g.column).isEmpty())
                continue;
            target = "SEQUENCE " + sequences.value(g.column);
        }
        out << "GRANT " + g.privileges + " ON " + target + " TO " + g.grantee +
                   (g.grantable ? " WITH GRANT OPTION" : "");
    }
    return true;
}

bool standingAgainSql(rt::Transaction& t, const QString& table, QStringList& out)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    Standing standing;
    return readStanding(t, table, standing) && standingSql(t, table, standing, out);
}

// Where the owner in `standing` may not own a table made in its schema, the outcome of `t` says so as a
// failed statement (sqlDbCode kOwnerMayNotCreate, the clerk's words in sqlErrText): nothing is sent.
bool ownerMayNotCreate(rt::Transaction& t, const Standing& standing)
{
    if (!standing.ownerMayNotCreate)
        return false;
    t.sqlCode = -1;
    t.sqlDbCode = kOwnerMayNotCreate;
    t.sqlErrText = owner_may_not_create(t, standing.ownerName, standing.schema);
    t.sqlErrDetail.clear();
    return true;
}

// The statements that grant on `table`, made by this program, what each role's jobs need there (app/job_rights.h):
// the rights of every job whose rights on the tables the program never makes the role holds, and read to
// every role that reads the card table; a right a role holds through a group given that group (or PUBLIC),
// and nothing to a role that acts as the owner of the card table. One look at the catalogue; false when it
// could not be read.
bool jobGrantsSql(rt::Transaction& t, const QString& table, QStringList& out)
{
    // The roles granted a right on a table of the system's own (PUBLIC as 0), but the owner and its members.
    const QString may = "(CASE WHEN %1 = 0 THEN pg_catalog.has_table_privilege('public', to_regclass(%2), %3) "
                        "ELSE pg_catalog.has_table_privilege(%1, to_regclass(%2), %3) END)";
    auto c = t.declare(
        "WITH need(job, tbl, priv, made, posting) AS (" + job_rights_values() + "), "
        "grantee AS (SELECT DISTINCT x.grantee AS oid FROM pg_catalog.pg_class c CROSS JOIN LATERAL "
        "aclexplode(c.relacl) x WHERE c.oid IN (SELECT to_regclass(tbl) FROM need WHERE NOT made) AND "
        "x.grantee <> c.relowner AND (x.grantee = 0 OR NOT pg_catalog.pg_has_role(x.grantee, "
        "(SELECT relowner FROM pg_catalog.pg_class WHERE oid = to_regclass('sell_user')), 'USAGE'))), "
        "done AS (SELECT g.oid, j.job FROM grantee g CROSS JOIN (SELECT DISTINCT job FROM need) j WHERE NOT EXISTS ("
        "SELECT 1 FROM need n WHERE n.job = j.job AND NOT n.made AND NOT " + may.arg("g.oid", "n.tbl", "n.priv") + ")), "
        "gets AS (SELECT d.oid, n.priv FROM done d JOIN need n ON n.job = d.job AND n.tbl = lower(?::text) UNION "
        "SELECT g.oid, 'SELECT' FROM grantee g WHERE " + may.arg("g.oid", "'sell_user'", "'SELECT'") + ") "
        "SELECT g.oid = 0, r.rolname::text, string_agg(g.priv, ', ' ORDER BY g.priv) FROM gets g LEFT JOIN "
        "pg_catalog.pg_roles r ON r.oid = g.oid WHERE NOT EXISTS (SELECT 1 FROM gets o WHERE o.priv = g.priv AND "
        "o.oid <> g.oid AND (o.oid = 0 OR (g.oid <> 0 AND pg_catalog.pg_has_role(g.oid, o.oid, 'USAGE')))) "
        "GROUP BY 1, 2 ORDER BY 1 DESC, 2",
        {table});
    if (c->open() != 0)
        return false;
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0)
        out << "GRANT " + r.value(2).toString() + " ON TABLE " + quote_ident(table) + " TO " +
                   (r.value(0).toBool() ? QStringLiteral("PUBLIC") : quote_ident(r.value(1).toString()));
    c->close();
    return rc == 100;
}

bool systemOwnerSql(rt::Transaction& t, const QString& table, QStringList& out)
{
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    // The card table is made with the database and never made anew (the journal, the archive and the
    // statistics' table are): its owner is the role that made the system's tables.
    Standing system;
    if (!readStanding(t, "sell_user", system))
        return false;
    if (ownerMayNotCreate(t, system))
        return false;
    if (system.ownedByOther)
        out << "ALTER TABLE " + quote_ident(table) + " OWNER TO " + system.owner;
    return jobGrantsSql(t, table, out);
}

}  // namespace

Remade remake_table(rt::Transaction& t, const QString& table, const QStringList& create, const StatementRun& run)
{
    const StatementRun statement = run ? run : [&t](const QString& sql) { return t.execute(sql); };
    const bool server = t.engine() == rt::Transaction::Engine::PostgreSQL;
    Standing standing;
    if (server && (!readStanding(t, table, standing) || ownerMayNotCreate(t, standing)))
        return Remade::Drop;
    if (statement("DROP TABLE " + table) != 0)
        return Remade::Drop;
    for (const QString& sql : create)
        if (statement(sql) != 0)
            return Remade::Create;
    QStringList given;
    if (server && !standingSql(t, table, standing, given))
        return Remade::Create;
    for (const QString& sql : given)
        if (statement(sql) != 0)
            return Remade::Create;
    return Remade::Done;
}

int make_table(rt::Transaction& t, const QString& table, const QStringList& create, const StatementRun& run)
{
    const StatementRun statement = run ? run : [&t](const QString& sql) { return t.execute(sql); };
    QStringList statements = create;
    if (!systemOwnerSql(t, table, statements))
        return t.sqlCode < 0 ? int(t.sqlCode) : -1;
    for (const QString& sql : statements)
        if (const int rc = statement(sql); rc != 0)
            return rc;
    return 0;
}

namespace {

// Whether the role `role` (empty: the role logged in; else the role's oid and a comma) holds every right of
// job `job` in `need` that `held` picks (a condition on the statement's row `n`).
QString holdsSql(const QString& job, const QString& role, const QString& held)
{
    return "NOT EXISTS (SELECT 1 FROM need n WHERE n.job = " + job + " AND " + held +
           " AND NOT pg_catalog.has_table_privilege(" + role + "to_regclass(n.tbl), n.priv))";
}

// For the jobs `done` (a query of job numbers, column `job`), the rights of theirs that `lacked` picks (a
// condition on `n`) and the role lacks on a table the database has, and for each lack the roles to grant
// it: of the role and the groups it acts through, those that hold the job's rights `held` picks, the widest
// (none a member of another); none such (the rights held through PUBLIC): the role itself. The jobs by
// name, the tables, and one statement for each role's tables that lack the same rights. One look at the
// catalogue; false when it could not be read.
bool lackingGrants(rt::Transaction& t, const QString& done, const QString& lacked, const QString& held,
                   QStringList& jobs, QStringList& tables, QStringList& grants)
{
    auto c = t.declare(
        "WITH need(job, tbl, priv, made, posting) AS (" + job_rights_values() + "), done AS (" + done + "), "
        "lack AS (SELECT DISTINCT n.job, n.tbl, n.priv FROM done d JOIN need n ON n.job = d.job AND " + lacked +
        " WHERE to_regclass(n.tbl) IS NOT NULL AND NOT pg_catalog.has_table_privilege(to_regclass(n.tbl), n.priv)), "
        "cand AS (SELECT l.job, l.tbl, l.priv, r.oid, r.rolname::text AS rolname FROM lack l JOIN pg_catalog.pg_roles r "
        "ON pg_catalog.pg_has_role(r.oid, 'USAGE') WHERE " + holdsSql("l.job", "r.oid, ", held) + "), "
        "widest AS (SELECT * FROM cand c WHERE NOT EXISTS (SELECT 1 FROM cand o WHERE o.job = c.job AND o.tbl = c.tbl "
        "AND o.priv = c.priv AND o.oid <> c.oid AND pg_catalog.pg_has_role(c.oid, o.oid, 'USAGE'))) "
        "SELECT l.job, l.tbl, l.priv, coalesce(w.rolname, current_user::text) FROM lack l LEFT JOIN widest w ON "
        "w.job = l.job AND w.tbl = l.tbl AND w.priv = l.priv ORDER BY 1, 2, 3, 4",
        {});
    if (c->open() != 0)
        return false;
    // (role, table) -> the rights it lacks there, in the order of the jobs.
    std::map<std::pair<QString, QString>, QStringList> lacking;
    QList<std::pair<QString, QString>> order;
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0) {
        const QString job = QString::fromUtf8(job_rights().at(r.value(0).toInt()).job);
        const QString table = r.value(1).toString(), right = r.value(2).toString();
        const std::pair<QString, QString> key{r.value(3).toString(), table};
        if (!jobs.contains(job))
            jobs << job;
        if (!tables.contains(table))
            tables << table;
        if (!lacking.count(key))
            order << key;
        if (!lacking[key].contains(right))
            lacking[key] << right;
    }
    c->close();
    if (rc != 100)
        return false;
    QList<std::pair<QString, QString>> statements;  // (role, rights) in the order first met
    std::map<std::pair<QString, QString>, QStringList> onTables;
    for (const auto& key : std::as_const(order)) {
        QStringList rights = lacking[key];
        rights.sort();
        const std::pair<QString, QString> statement{key.first, rights.join(", ")};
        if (!onTables.count(statement))
            statements << statement;
        onTables[statement] << quote_ident(key.second);
    }
    for (const auto& statement : std::as_const(statements))
        grants << "GRANT " + statement.second + " ON " + onTables[statement].join(", ") + " TO " +
                      quote_ident(statement.first) + ";";
    return true;
}

}  // namespace

bool rights_lacking(rt::Transaction& t, QStringList& jobs, QStringList& tables, QStringList& grants)
{
    jobs.clear();
    tables.clear();
    grants.clear();
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    // The postings the role does (it holds their rights on the tables the program never makes), what they
    // lack on the tables the program makes, each granted where the posting's rights on the tables the
    // program never makes are held.
    const QString neverMade = "NOT n.made";
    return lackingGrants(t, "SELECT DISTINCT job FROM need j WHERE posting AND " + holdsSql("j.job", "", neverMade),
                         "n.made", neverMade, jobs, tables, grants);
}

bool job_rights_lacking(rt::Transaction& t, size_t job, QStringList& tables, QStringList& grants)
{
    tables.clear();
    grants.clear();
    if (t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    // Every right of the job the role lacks, on any table, each granted where the job's rights the role
    // holds are held.
    QStringList jobs;
    return lackingGrants(t, "SELECT " + QString::number(job) + " AS job", "true",
                         "pg_catalog.has_table_privilege(to_regclass(n.tbl), n.priv)", jobs, tables, grants);
}

QStringList create_lsz_sql(rt::Transaction& t)
{
    return tableSql(t.dialect(), journalTable());
}

Remade remake_lsz(rt::Transaction& t, const StatementRun& run)
{
    return remake_table(t, "lsz", create_lsz_sql(t), run);
}

const QStringList& tongji_columns()
{
    static const QStringList c = names(statisticsWorkTable().cols);
    return c;
}

QStringList create_tongji_sql(rt::Transaction& t)
{
    return tableSql(t.dialect(), statisticsWorkTable());
}

QStringList journal_columns()
{
    return names(journalTable().cols);
}

bool restore_journal_mark(rt::Transaction& t)
{
    t.commit();
    if (probe(t, "lsz", "postmark") != Presence::NoColumn) {
        t.commit();
        return false;
    }
    const QStringList statements{"ALTER TABLE lsz ADD " + columnDef(t.dialect(), journalTable().cols.back()),
                                 QString::fromUtf8(journalTable().indexes.back())};
    for (const QString& s : statements)
        if (t.execute(s) != 0)
            break;
    if (t.sqlCode != 0 || t.commit() != 0)
        t.rollback();
    // Another counter may have put it back at the same time.
    const bool present = probe(t, "lsz", "postmark") == Presence::Present;
    t.commit();
    return present;
}

int set_operator_password(rt::Transaction& t, const QString& operId, const QString& password)
{
    return t.execute("UPDATE oper SET passwd = ? WHERE id = ?", {password, operId});
}

int load_delivered_data(rt::Transaction& t, const QString& adminPassword)
{
    const QString today = QDateTime(rt::today(), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss");
    const QString none = QStringLiteral("无");
    struct Row {
        const char* sql;
        QVariantList params;
    };
    std::vector<Row> rows = {
        {"INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)", {kDemoUnitId, QStringLiteral("总店"), 0, 0}},
        {"INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)",
         {kAllUnitsId, QStringLiteral("所有机构"), 9, 0}},
        {"INSERT INTO oper (id, unit, name, kkdate, lev, flag, prems) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {QString(kAdminOperId), kDemoUnitId, QString::fromUtf8(kAdminOperName), today, QString("9"), QString("0"),
          QString(13, '1')}},
        {"INSERT INTO xtcs (name, current_data, jdbz, hkbz, cardlen, jfbz, qzkyxqbz) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {QStringLiteral("示例商户"), today, QString("3"), QString("1"), 6, 0, 0}},
        {"INSERT INTO dgy (dgy, frist) VALUES (?, ?)", {none, 1}},
        {"INSERT INTO sell_dw (dw) VALUES (?)", {none}},
        {"INSERT INTO sell_zz (jtzz) VALUES (?)", {none}},
        // Goods and gifts of unit 999 are offered in every unit; the gift "无" has no stock to redeem.
        {"INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {0, none, kAllUnitsId, 1}},
        {"INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid, frist) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {0, none, 0, 0, 0, kAllUnitsId, 1}},
    };
    // Result codes of the SMS gateway client and their texts.
    const std::vector<std::pair<int, const char*>> smsCodes = {
        {0, "操作成功"},
        {1, "用户名或密码错误"},
        {2, "账户余额不足"},
        {3, "手机号码格式错误"},
        {4, "短信内容为空或超长"},
        {5, "短信内容含有非法字词"},
        {6, "定时发送时间格式错误"},
        {7, "未登录或登录已过期"},
        {8, "短信网关忙，请稍后再试"},
        {9, "短信发送失败"},
        {-1, "参数错误"},
        {-2, "短信网关客户端未初始化"},
    };
    for (const auto& [code, text] : smsCodes)
        rows.push_back({"INSERT INTO sms_code (code, message) VALUES (?, ?)", {code, QString::fromUtf8(text)}});
    // The database's own identity (identityTable()), with the server it is made on; a new database has no
    // store kept under other names.
    QString system, number;
    if (t.engine() == rt::Transaction::Engine::PostgreSQL) {
        const std::optional<DatabaseIdentity> d = read_database_identity(t);
        if (!d)
            return int(t.sqlCode);
        system = d->system;
        number = d->number;
    }
    const IdentityRow made = new_identity_row(system, number);
    rows.push_back({made.sql, made.params});

    for (const Row& r : rows)
        if (t.execute(r.sql, r.params) != 0)
            return int(t.sqlCode);
    if (set_operator_password(t, kAdminOperId, hash_password(adminPassword)) != 0)
        return int(t.sqlCode);
    return 0;
}

// ---- widths of text columns ---------------------------------------------------------------------------

int text_width(const QString& table, const QString& column)
{
    // "table.column" in lower case -> width, made once: postings ask for every journal row.
    static const QHash<QString, int> widths = [] {
        QHash<QString, int> w;
        for (const Table& t : allTables())
            for (const Col& c : t.cols)
                if (c.type == Ty::Text)
                    w.insert((QString::fromUtf8(t.name) + '.' + QString::fromUtf8(c.name)).toLower(), c.width);
        return w;
    }();
    return widths.value((table + '.' + column).toLower(), 0);
}

QString cut_to_width(const QString& text, int width)
{
    return width <= 0 ? text : rt::leftChars(text, width);
}

QString overlong_text(const QString& table, const std::vector<TextInput>& inputs)
{
    for (const TextInput& in : inputs) {
        const int width = text_width(table, QString::fromUtf8(in.column));
        // Code points: a character outside the basic plane is one character to both engines.
        const qsizetype length = width > 0 ? rt::charCount(in.text) : 0;
        if (length > width)
            return QString("“%1”太长：最多 %2 个字，现在有 %3 个字，请改短后再保存！").arg(in.label).arg(width).arg(length);
    }
    return {};
}

// ---- the upgrade at log-in ----------------------------------------------------------------------------

int check_table()
{
    return check_table(sqlca());
}

namespace {
// Makes the index `name` on `columns` of a table that lacks it, when the table has those columns (an old
// layout may lack some). The catalogue is asked first: making an index waits for the table's writers even
// where it exists.
void addIndex(rt::Transaction& t, const UpgradeRun::Step& step, const char* table, const QString& name,
              const QStringList& columns, const QString& statement)
{
    for (const QString& column : columns) {
        if (probe(t, table, column.toUtf8().constData()) != Presence::Present) {
            t.commit();
            return;
        }
    }
    QVariantList row;
    const int rc = t.engine() == rt::Transaction::Engine::SQLite
                       ? t.selectInto("SELECT name FROM sqlite_master WHERE type = 'index' AND lower(name) = ?",
                                      {name.toLower()}, row)
                       : t.selectInto("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                                      "lower(indexname) = ?",
                                      {name.toLower()}, row);
    if (rc < 0)
        step.report(t);
    else if (rc == 100)
        step.runReported(t, {statement});
    t.commit();
}

// The same for an index on columns named in its statement ("CREATE INDEX IF NOT EXISTS name ON table (a, b)").
void addIndex(rt::Transaction& t, const UpgradeRun::Step& step, const char* table, const QString& statement)
{
    static const QRegularExpression shape(R"(INDEX IF NOT EXISTS (\w+) ON \w+ \(([^)]*)\))");
    const QRegularExpressionMatch m = shape.match(statement);
    if (!m.hasMatch())
        return;
    QStringList columns;
    for (const QString& column : m.captured(2).split(','))
        columns << column.trimmed();
    addIndex(t, step, table, m.captured(1), columns, statement);
}

// Each step is given as what it is to the postings: a refusal of one they need stops the log-in.
void upgrade(rt::Transaction& t, UpgradeRun& run)
{
    const UpgradeRun::Step needed = run.step(StepNeed::Postings);
    const UpgradeRun::Step spareable = run.step(StepNeed::Spareable);

    // The system parameters, which the main window reads, and the journal's unit, which every posting
    // writes; a failure here other than a refusal is not reported.
    if (probe(t, "xtcs", "cardlen") == Presence::NoColumn)
        addColumn(t, needed, "xtcs", {"cardlen", Ty::Int, 0, "NOT NULL DEFAULT 6"}, false);
    t.commit();
    if (probe(t, "lsz", "unit") == Presence::NoColumn)
        addColumn(t, needed, "lsz", {"unit", Ty::Int, 0, kNotNull0}, false);
    t.commit();
    if (probe(t, "xtcs", "jfbz") == Presence::NoColumn)
        addColumn(t, needed, "xtcs", {"jfbz", Ty::Int, 0, kNotNull0}, false);
    t.commit();
    if (probe(t, "xtcs", "qzkyxqbz") == Presence::NoColumn)
        addColumn(t, needed, "xtcs", {"qzkyxqbz", Ty::Int, 0, kNotNull0}, false);
    t.commit();

    // The per-unit accounts, in their current layout.
    if (probe(t, "user_unit_trade") == Presence::NoTable)
        makeTable(t, needed, unitTradeTable());
    t.commit();

    // Goods numbers unique per unit.
    if (probe(t, "jfsp", "unit") == Presence::NoColumn)
        regroupGoods(t, needed);
    t.commit();

    // The pseudo unit of all units.
    QVariantList row;
    if (t.selectInto("SELECT id FROM unit WHERE id = ?", {kAllUnitsId}, row) == 100) {
        t.execute("INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)",
                  {kAllUnitsId, QStringLiteral("所有机构"), 9, 0});
        needed.report(t);
    }

    // The archive, when it is missing or older than the journal's unit column; its rows are kept.
    const Presence archive = probe(t, "his_lsz", "unit");
    if (archive == Presence::NoTable || archive == Presence::NoColumn)
        alignArchive(t, needed);

    // The marks of the units of work without a journal row.
    if (probe(t, "posting_marks") == Presence::NoTable)
        makeTable(t, needed, markTable());
    t.commit();

    // The database's own identity, readable by every role that may post.
    if (probe(t, "db_identity") == Presence::NoTable)
        makeTable(t, spareable, identityTable());
    t.commit();
    upgrade_identity(t, spareable);
    t.commit();

    // The year of the last finished birthday rebuild: without it the log-in asks the members each time.
    if (probe(t, "xtcs", "srnf") == Presence::NoColumn)
        addColumn(t, spareable, "xtcs", {"srnf", Ty::Int, 0, kNotNull0}, true);
    t.commit();

    // The stored-value columns, and the statistics work table made anew with them (the roles keep what
    // they may do with it).
    if (probe(t, "sell_user", "StoredValue") == Presence::NoColumn) {
        for (const AddedColumn& a : storedValueColumns())
            if (probe(t, a.table, a.col.name) == Presence::NoColumn)
                addColumn(t, needed, a.table, a.col, true);
        if (probe(t, "tongji_tmp") == Presence::Present &&
            remake_table(t, "tongji_tmp", create_tongji_sql(t)) != Remade::Done)
            spareable.report(t);
    }
    t.commit();

    // Journal clearing copies the journal into the archive by position: both end with the same twenty-one
    // columns in the same order, whichever of the steps above ran.
    alignJournal(t, needed);
    t.commit();
    // A journal in an order of its own still gets the postings' mark, which every posting writes.
    if (probe(t, "lsz", "postmark") == Presence::NoColumn)
        addColumn(t, needed, "lsz", journalTable().cols.back(), true);
    t.commit();
    const QStringList want = lowered(journal_columns());
    if (lowered(t.dialect().columns(t, "his_lsz")) != want)
        alignArchive(t, needed);
    t.commit();

    openArchive(t, needed);
    t.commit();

    // The indexes of the members and the journal that the lists, the searches and the birthday list read
    // through, and the archive's index of the postings' marks.
    for (const Table& table : allTables()) {
        if (qstrcmp(table.name, "sell_user") != 0 && qstrcmp(table.name, "lsz") != 0 &&
            qstrcmp(table.name, "his_lsz") != 0)
            continue;
        for (const char* index : table.indexes)
            addIndex(t, spareable, table.name, QString::fromUtf8(index));
        if (const auto& x = table.expressionIndex; x.name)
            addIndex(t, spareable, table.name, QString::fromUtf8(x.name), {QString::fromUtf8(x.column)},
                     expressionIndexSql(t.dialect(), table));
    }
    t.commit();

    // Money exact to four places, after the steps that add money columns.
    unitPointsExact(t, needed);
    t.commit();
    roundMoney(t, needed);
    t.commit();
}

// The tables whose layout the upgrade looks at.
const char* const kUpgradedTables = "'xtcs', 'lsz', 'his_lsz', 'jfsp', 'user_unit_trade', 'sell_user', "
                                    "'posting_marks', 'db_identity'";

// One statement over the catalogue that answers what the upgrade's steps ask one by one: rows of (kind,
// table, name, number, position), kind 'c' a column (number: its decimal places on the server), 'i' an
// index, 'u' the rows of the pseudo unit of all units, 'g' the archive's duplicate guards, 'v' the
// database's user_version (SQLite), 'd' the database's identity rows (SQLite; on the server the rows of
// identity_sql(), with `identity` all of them, which only a role that may read them all can read).
QString layoutSql(rt::Transaction::Engine engine, bool identity = true)
{
    const QString tables = QString::fromLatin1(kUpgradedTables);
    if (engine == rt::Transaction::Engine::SQLite)
        return "SELECT 'c', lower(m.name), lower(p.name), 0, p.cid FROM sqlite_master m, pragma_table_info(m.name) p "
               "WHERE m.type = 'table' AND lower(m.name) IN (" + tables + ") "
               "UNION ALL SELECT 'i', lower(tbl_name), lower(name), 0, 0 FROM sqlite_master "
               "WHERE type = 'index' AND lower(tbl_name) IN ('sell_user', 'lsz', 'his_lsz') "
               "UNION ALL SELECT 'u', 'unit', '', count(*), 0 FROM unit WHERE id = " + QString::number(kAllUnitsId) +
               " UNION ALL SELECT 'g', 'his_lsz', '', (" + archiveGuardsSql(engine) + "), 0 "
               "UNION ALL SELECT 'v', '', '', user_version, 0 FROM pragma_user_version "
               "UNION ALL SELECT 'd', 'db_identity', '', count(*), 0 FROM db_identity WHERE id = 'database' "
               "ORDER BY 1, 2, 5";
    return QString("SELECT 'c', lower(c.relname::text), lower(a.attname::text), ") + kServerScale + "::int, "
           "a.attnum::int" + kServerColumns + " AND lower(c.relname::text) IN (" + tables + ") "
           "UNION ALL SELECT 'i', lower(tablename::text), lower(indexname::text), 0, 0 FROM pg_indexes "
           "WHERE schemaname = current_schema() AND lower(tablename::text) IN ('sell_user', 'lsz', 'his_lsz') "
           "UNION ALL SELECT 'u', 'unit', '', count(*)::int, 0 FROM unit WHERE id = " + QString::number(kAllUnitsId) +
           " UNION ALL SELECT 'g', 'his_lsz', '', (" + archiveGuardsSql(engine) + ")::int, 0 " +
           (identity ? " UNION ALL " + identity_sql(true, true, true) : QString()) + " ORDER BY 1, 2, 5";
}

// Whether the database already has everything the upgrade would make: the columns it adds, the journal
// and the archive in their current order, the indexes of the members and the journals, the pseudo unit,
// no duplicate guard on the archive, exact money and the database's identity (upgrade_identity()). One
// statement; false when anything is missing or the catalogue cannot be read (the full upgrade then looks
// step by step). Each step of upgrade() has its answer here.
bool layoutCurrent(rt::Transaction& t)
{
    const rt::Transaction::Engine engine = t.engine();
    const bool server = engine == rt::Transaction::Engine::PostgreSQL;
    QHash<QString, QStringList> columns;  // table -> its columns in order
    QHash<QString, int> scale;            // "table.column" -> decimal places
    QSet<QString> indexes;
    int allUnits = 0, guards = 1, version = 0, identities = 0;
    DatabaseIdentity identity;
    // Reads the rows of the statement; false when they could not be read.
    auto read = [&](const QString& sql) {
        columns.clear();
        scale.clear();
        indexes.clear();
        identity = DatabaseIdentity{};
        auto c = t.declare(sql, {});
        if (c->open() != 0)
            return false;
        QVariantList r;
        int rc;
        while ((rc = c->fetch(r)) == 0) {
            if (server && take_identity(r, identity))
                continue;
            const QString kind = r.value(0).toString();
            const QString table = r.value(1).toString();
            const QString name = r.value(2).toString();
            const int number = r.value(3).toInt();
            if (kind == "c") {
                columns[table] << name;
                scale.insert(table + '.' + name, number);
            } else if (kind == "i") {
                indexes.insert(name);
            } else if (kind == "u") {
                allUnits = number;
            } else if (kind == "g") {
                guards = number;
            } else if (kind == "v") {
                version = number;
            } else if (kind == "d") {
                identities = number;
            }
        }
        c->close();
        return rc == 100;
    };
    // On the server a role that may not read all of the database's identity reads the catalogue without
    // it, and then the identity as far as it may.
    std::optional<DatabaseIdentity> own;
    if (read(layoutSql(engine))) {
        if (server && !identity.number.isEmpty())
            own = identity;
    } else {
        t.rollback();
        if (!server || !read(layoutSql(engine, false))) {
            t.rollback();
            return false;
        }
        own = read_database_identity(t);
    }
    t.commit();

    auto has = [&](const char* table, const char* column) {
        return columns.value(QString::fromLatin1(table)).contains(QString::fromLatin1(column).toLower());
    };
    if (!has("xtcs", "cardlen") || !has("xtcs", "jfbz") || !has("xtcs", "qzkyxqbz") || !has("xtcs", "srnf") ||
        !has("jfsp", "unit") || !columns.contains("user_unit_trade") || !columns.contains("posting_marks") ||
        !has("sell_user", "StoredValue"))
        return false;
    for (const AddedColumn& a : storedValueColumns())
        if (!has(a.table, a.col.name))
            return false;
    if (columns.value("lsz") != lowered(names(journalTable().cols)) ||
        columns.value("his_lsz") != lowered(journal_columns()))
        return false;
    if (allUnits == 0 || guards != 0 || (!server && identities != 1))
        return false;
    static const QRegularExpression indexName(R"(INDEX IF NOT EXISTS (\w+) ON)");
    for (const Table& table : allTables()) {
        if (qstrcmp(table.name, "sell_user") != 0 && qstrcmp(table.name, "lsz") != 0 &&
            qstrcmp(table.name, "his_lsz") != 0)
            continue;
        for (const char* index : table.indexes)
            if (!indexes.contains(indexName.match(QString::fromUtf8(index)).captured(1).toLower()))
                return false;
        if (const auto& x = table.expressionIndex; x.name && !indexes.contains(QString::fromUtf8(x.name).toLower()))
            return false;
    }
    if (!server)
        return version >= kMoneyExactVersion;
    return scale.value("user_unit_trade.unitpoints") != 0 && scale.value("user_unit_trade.unitljjf") != 0 && own &&
           identity_settled(*own);
}
}  // namespace

QString layout_check_sql(rt::Transaction::Engine engine)
{
    return layoutSql(engine);
}

int check_table(rt::Transaction& t)
{
    // Two counters logging in at once on an old database: the upgrade runs under a database-wide lock, so
    // the second one waits, then reads the catalogue afresh and finds nothing left to do.
    t.commit();
    // A database in the current layout (every log-in but the first after an update) is answered by one
    // look at the catalogue.
    if (layoutCurrent(t))
        return 0;
    UpgradeRun run;
    // The lock and its release are reported as a step that postings need.
    const UpgradeRun::Step locking = run.step(StepNeed::Postings);
    if (t.lockDatabase("schema_upgrade") != 0) {
        locking.report(t);
        return -1;
    }
    {
        // Rebuilding a large archive may take minutes.
        const rt::LongWorkTimeLimit longWork(t);
        upgrade(t, run);
    }
    t.commit();
    if (t.isConnected() && t.unlockDatabase("schema_upgrade") != 0)
        locking.report(t);
    t.commit();
    // Told once the lock is given up, so that the other counters' log-ins do not wait for the box.
    if (run.anyRefused())
        tellRefusals(t, run);
    return run.neededRefused() ? kUpgradeRefused : 0;
}

QStringList table_names()
{
    QStringList names;
    for (const Table& table : allTables())
        names << QString::fromLatin1(table.name).toLower();
    return names;
}

}  // namespace kestova
