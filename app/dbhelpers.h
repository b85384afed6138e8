// Connections, the connection probe, the configuration cipher and the database error and permission
// helpers that every window uses.
#pragma once
#include "runtime/msgbox.h"
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

namespace kestova {

// Connections from section "DATABASE Setup" of the configuration file. Each returns 1 or -1.
int connect_dbs();
int connect_second();
int connect_master();
// Probes the main connection; on failure offers a reconnect until the clerk gives up. 1 = the probe
// passed (at once or after a reconnect), -1 otherwise.
int check_dbs();
// The probe of check_dbs without a message: whether the server answers on the main connection.
bool dbs_answers();

// Configuration cipher: the stored (enciphered) form of a value and back.
QString set_dbpwd(const QString& in_dbpwd);
QString get_dbpwd(const QString& in_dbpwd);
// The key text of the cipher: the setting LOYALTY_CIPHER_KEY, or the built-in default.
QString cipher_key();

// Reports a failed statement of the main transaction ("数据库错误"); always 0. The server's text, except for a
// statement refused for want of privilege: that is told as refused_text says it; the engine's own text
// behind words of the clerk's (sqlErrDetail) is shown under the box's details.
int sql_error();
// sql_error for a failure of the job the clerk knows as `job` (app/job_rights.h; `gift`: of 使用积分, the one
// with a gift): a refusal for want of privilege is told as job_refused_text words it, the server's text
// under the box's details.
int sql_error(const QString& job, bool gift = false);
// Tells the failed last statement of `t` in a box "数据库错误": `what`, then the text sql_error tells (that of
// sql_error(job, gift) for a failure of `job`, where one is given).
void tell_failure(rt::Transaction& t, const QString& what = {}, const QString& job = {}, bool gift = false);
// Rolls back the unit of work of `t` and keeps the outcome of the failed statement that ended it, so that
// the failure is told afterwards: a box that waits for the clerk holds no lock another counter waits for,
// and no unit of work that the server would end when it stays open too long.
void give_up_work(rt::Transaction& t);

// While one lives, a refusal for want of privilege that sql_error or tell_failure would tell in the words
// of one told before in its life is not told again: the reads of one refresh of a window that the role may
// not make tell it once. Scopes nest; the outermost keeps the words.
class RefusalsToldOnce {
public:
    RefusalsToldOnce();
    ~RefusalsToldOnce();
    RefusalsToldOnce(const RefusalsToldOnce&) = delete;
    RefusalsToldOnce& operator=(const RefusalsToldOnce&) = delete;

private:
    bool m_outermost;
};

// Whether the last statement of `t` was refused by the server for want of privilege.
bool refused_for_privilege(const rt::Transaction& t);
// A name (a role, a table, a schema) as a statement on the server gives it: in double quotes, its case kept.
QString quote_ident(const QString& name);
// What the administrator is to run on the server's database so that the role of log-in `logId` may do what
// this program does there, each statement on a line of its own after the request: read, add, change and
// remove the rows of its tables, take numbers from its sequences and read them for a backup; no more
// (emptying a table, a trigger on it, a reference to it or a restore stay with their owner).
QString grant_advice(const QString& logId);
// What the role logged in may not do, as the administrator is to read it: the role, the database, the
// tables of this system it may not read (`unreadable`; none: it may not change them), `consequence` after
// them (", 不能登录" at the log-in), and the advice of grant_advice.
QString refused_text(const rt::Transaction& t, const QStringList& unreadable, const QString& consequence = {});
// The words for a job that drops tables of this system and makes them anew (the journal clearing, the start
// of the business day, the system's initialisation; `job` says it as a verb, "清理流水账"), refused by the
// server for want of privilege (SQLSTATE 42501 in `dbCode`) to a role that does not own the journal: the
// server lets only a table's owner drop it. They name the role logged in, the database, the journal's owner
// and the log-in under it, and say that nothing changed: the job is one unit of work, rolled back before
// this is called. An owner that may not log in (a group role) is not named for the log-in: a member of it
// that may act as it and log in is, or, where the catalogue shows none, the owner's members are. Empty for
// any other failure, for a role that owns the journal (or may act as its owner), and when the catalogue could
// not be read. The look at the catalogue is ended.
QString owners_job_refused(rt::Transaction& t, int dbCode, const QString& job);
// The words for a work table of this system (`table`) that the database lacks and that the role logged in
// may not make for the owner of the system's tables (the server refused it for want of privilege, SQLSTATE
// 42501 in `dbCode`): `job` ("统计", as a verb), which makes the table, is to be run once under that owner,
// or a member of it that may log in where the owner may not. They say that nothing changed. Empty for any
// other failure, for a role that is the owner or may act as it, and when the catalogue could not be read.
// The look at the catalogue is ended.
QString work_table_refused(rt::Transaction& t, int dbCode, const QString& table, const QString& job);
// sqlDbCode of a table this program would make (or make anew) for the owner of the system's tables, refused
// before any statement was sent because that owner may not make tables in the schema (app/schema.h
// make_table); sqlErrText holds the words of owner_may_not_create.
inline constexpr int kOwnerMayNotCreate = -47;
// The words for that refusal: the role logged in, the database, the owner (`owner`, as the server knows it)
// and the schema, and the GRANT that lets the owner make tables there, names quoted.
QString owner_may_not_create(const rt::Transaction& t, const QString& owner, const QString& schema);
// The words for a role whose postings `jobs` (as the clerk knows them) would fail for want of rights on the
// tables `tables` of this system, with the statements that grant them (`grants`: "GRANT … ON … TO …;", one
// per line; app/schema.h rights_lacking). Told at the log-in, which goes on.
QString rights_lacking_text(const rt::Transaction& t, const QStringList& jobs, const QStringList& tables,
                            const QStringList& grants);
// An object of the database that holds the journal: the server will not drop the journal while it is there.
struct JournalHolder {
    QString named;       // what it is, as the clerk reads it: "视图“v”", "数据表“log”上的规则“r”"
    QString dependency;  // the server's line for it: "view v depends on table lsz"
};
// The objects of the database to drop (or, for a table that inherits the journal, the inheritance to end)
// before the server drops the journal (`lsz`), in an order in which they can be dropped: those that depend
// on the journal, its row type and its array, its sequence or what else goes with it, and those that
// depend on them in turn (a view reading such a view), each that would go with another (a view's rule, a
// column's index) left to it; not the journal's own (its indexes, keys, triggers, rules). Names as written,
// with their schema where it is not the journal's. On SQLite none, which drops a table a view reads. False
// when the catalogue could not be read.
bool journal_holders(rt::Transaction& t, std::vector<JournalHolder>& out);
// The words for a job that drops the journal and makes it anew (`job` as for owners_job_refused), stopped
// because objects of the database hold the journal: `serverText` is the failure's text, ending in the server's
// code of it, "(2BP01)" (dependent_objects_still_exist). They name the objects (from the catalogue) in their
// order, say that nothing changed and that they are to be dropped before the job and made again after it.
// Empty for any other failure. The look at the catalogue is ended.
QString held_journal_refused(rt::Transaction& t, const QString& serverText, const QString& job);
// The words for the last statement of `t`, of the job the clerk knows as `job` (`gift` as for sql_error),
// refused by the server for want of privilege: the role, the database, the tables on which the job lacks
// rights and the statements that grant them, each to the role that holds the job's other rights
// (job_rights_lacking, app/schema.h). Empty for any other failure, where the job's statement names no right
// the role lacks (a sequence, a table it does not state), and where the catalogue could not be read. The
// outcome of the failed statement stays, and so does the unit of work that was open (a look outside one is
// ended).
QString job_refused_text(rt::Transaction& t, const QString& job, bool gift = false);
// The text of the failed last statement of `t` as sql_error tells it. For a refusal for want of
// privilege the catalogue is read for the tables the role may not read; the outcome of the failed
// statement stays, and so does the unit of work that was open (a look outside one is ended).
QString failure_text(rt::Transaction& t);
// The digit at position in_point of the operator's permission string; -1, told, when the string is NULL
// or cannot be read (the read's failure as sql_error tells it).
int check_prems(int in_point);
// Whether the operator holds each right at `positions` (its digit is 1), from one read of the permission
// string: a read that fails, or a missing string, is told once, as check_prems tells it, and holds none.
std::vector<bool> held_rights(std::initializer_list<int> positions);
// Whether the operator holds the right at `position` (check_prems gives 1). Otherwise `refusal` is shown,
// unless check_prems has told why it could not say (a failed read, a missing permission string): a right
// that could not be read is not told as one the operator lacks.
bool holds_right(int position, const QString& refusal, rt::Icon icon = rt::Icon::Information);

}  // namespace kestova
