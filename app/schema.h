// The database schema: creation of the delivered database, its delivered data, and the upgrade of older
// layouts that runs at every log-in.
#pragma once
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kestova {

// Creates every table of the delivered database on an empty database. Returns 0 or the failing sqlCode.
int create_schema(rt::Transaction& t);
// Inserts the delivered rows: units, the administrator (log-in name and password given), the xtcs row,
// the "无" rows of the pick lists and the SMS result-code texts. Returns 0 or the failing sqlCode.
int load_delivered_data(rt::Transaction& t, const QString& adminPassword);
// The login-time upgrade on the main transaction. Returns 0, -1 when it could not begin (told), or
// kUpgradeRefused when the role logged in may not make a step that postings need (told once, as every step
// refused to the role is): the log-in does not go on.
int check_table();
int check_table(rt::Transaction& t);
inline constexpr int kUpgradeRefused = -2;
// What the clerk is asked to do where the role logged in may not make an upgrade the database needs, in the
// words the log-in tells it: "请用数据库管理员的角色（…）登录一次本系统，登录时会完成升级" (no closing mark, so
// that a sentence may go on).
QString upgrade_by_administrator();
// The one statement over the catalogue by which the upgrade finds a database already current.
QString layout_check_sql(rt::Transaction::Engine engine);

// The names of every table the program makes, in lower case.
QStringList table_names();
// The journal `lsz` and its archive `his_lsz` share these twenty-one columns in this order; journal
// clearing copies the journal into the archive by position.
QStringList journal_columns();

// Where making a table anew stopped: at the old table (reading its rights, or dropping it) or at the new
// one (a statement that makes it, or one that grants it the old table's rights).
enum class Remade { Done, Drop, Create };
// Runs one statement of the work and returns 0 or its sqlCode.
using StatementRun = std::function<int(const QString& sql)>;
// Drops `table` and makes it anew by the statements `create`, in the caller's unit of work (not committed),
// each statement run by `run` (t.execute when none is given). On the server the new table (with its indexes
// and the sequences of its columns) belongs to the role that owned the old one, and it and its sequences
// are granted what every other role held on the old ones, read from the catalogue before the drop: a table
// made anew by a role other than its owner (a superuser, say) leaves the owner every right it had, and the
// counters' role what it may do with it. On SQLite, which has no rights, the table is dropped and made.
// t tells why a step failed.
Remade remake_table(rt::Transaction& t, const QString& table, const QStringList& create, const StatementRun& run = {});
// Makes `table`, which the database lacks, by the statements `create` in the caller's unit of work (not
// committed), each statement run by `run` (t.execute when none is given). On the server it belongs to the
// owner of the system's tables (the owner of the card table, which is made with the database and never
// made anew), whichever role makes it (a superuser, the owner, a member of the owner's role), and every
// other role holds on it what the jobs it does need there (app/job_rights.h): a role that posts what the
// postings write, a role that reads the card table read, and no role a right no job of its uses. Where the
// role logged in may not give it to that owner, a statement fails and nothing stays made once the caller
// rolls back; where that owner may not own a table in its schema, nothing is sent and the outcome of `t`
// says so (sqlDbCode kOwnerMayNotCreate, app/dbhelpers.h). The same holds for remake_table, for the owner
// of the table made anew. Returns 0 or the failing sqlCode.
int make_table(rt::Transaction& t, const QString& table, const QStringList& create, const StatementRun& run = {});
// The rights the postings of the role logged in use on the tables the program makes and the role lacks
// (app/job_rights.h), by one look at the catalogue: the postings it does (it holds their rights on the
// tables the program never makes, itself or through a group) that would fail for want of them, by name,
// the tables, and the statements that grant them ("GRANT … ON … TO …;"), one for the tables that lack the
// same, each to the role that holds the postings' other rights: the role, or the widest group it holds them
// through. None on SQLite. False when the catalogue could not be read.
bool rights_lacking(rt::Transaction& t, QStringList& jobs, QStringList& tables, QStringList& grants);
// The rights of job `job` (its number in job_rights(), app/job_rights.h) on any of its tables that the role
// logged in lacks, by one look at the catalogue: the tables, and the statements that grant them as
// rights_lacking gives them, each to the role that holds the job's rights the role holds: the role, or the
// widest group it holds them through. None on SQLite. False when the catalogue could not be read.
bool job_rights_lacking(rt::Transaction& t, size_t job, QStringList& tables, QStringList& grants);
// The journal `lsz` made anew so, empty, in its current layout with its indexes (serials numbered by the
// server from 1 again), for the clearing, the start of the business day and the system's initialisation.
Remade remake_lsz(rt::Transaction& t, const StatementRun& run = {});
// The statements that make the journal in remake_lsz: the table and its indexes.
QStringList create_lsz_sql(rt::Transaction& t);
// The statistics report's work table tongji_tmp, made with the database: its columns in their order, and
// the statement that makes it where it is missing.
const QStringList& tongji_columns();
QStringList create_tongji_sql(rt::Transaction& t);

// Puts the postings' mark column (and its index) back on a journal that lacks it, as the upgrade at log-in
// does: a counter of an older version that clears the journal makes it anew without it. Its own unit of
// work (the pending one is committed first). True when the column was missing and is there now.
bool restore_journal_mark(rt::Transaction& t);

// The most characters a text column of the schema takes (its VARCHAR width); 0 for a column without a
// limit or one the schema does not know.
int text_width(const QString& table, const QString& column);
// `text` cut to its first `width` characters (code points, as both engines count them); whole when it
// fits or `width` is 0 (no limit).
QString cut_to_width(const QString& text, int width);
// Typed texts bound for columns of one table, checked before anything is written: SQLite would keep a
// longer text whole and the server refuse it (or, cast, cut it), so the same refusal on both engines
// comes from here. Returns the message for the first text longer than its column, empty when all fit.
// Characters are counted as both engines count them (code points).
struct TextInput {
    const char* column;
    QString label;  // the field as the clerk knows it
    QString text;
};
QString overlong_text(const QString& table, const std::vector<TextInput>& inputs);

// Writes an operator's password. The one place where a password reaches the table.
int set_operator_password(rt::Transaction& t, const QString& operId, const QString& password);

// The delivered administrator and units.
inline const char* const kAdminOperId = "0001";
inline const char* const kAdminOperName = "管理员";
inline constexpr int kDemoUnitId = 1;       // "总店", the administrator's unit
inline constexpr int kAllUnitsId = 999;     // "所有机构": goods and gifts offered in every unit

}  // namespace kestova
