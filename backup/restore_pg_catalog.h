// What the restore on the server reads of the database's catalogue and says of it: the database as it stands
// (who logs in, who owns the system's tables), the look at every object before the restore and the statements
// that give each its owner, its rights and what the shop made on the system's tables back afterwards, the
// check before anything runs, and the words for a refusal (backup/restore_pg_catalog.cpp).
#pragma once
#include "backup/backup.h"
#include "runtime/pgscript.h"
#include "runtime/transaction.h"

#include <QByteArray>
#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestova::backup {

struct Standing {
    QString role;              // the role logged in, as the server knows it
    bool superuser = false;
    QString tablesOwner;       // the owner of the system's tables (of sell_user); empty: the database holds none
    QString owner;             // the role the archive's objects belong to once restored
    bool ownerLogsIn = true;   // of tablesOwner
    QStringList members;       // roles that may log in and act as tablesOwner, superusers aside
    bool actsAsOwner = true;   // the server lets the role logged in act as tablesOwner
    QString serverText;        // the server's refusal of that
    QList<int> otherSessions;  // the server's numbers of the other sessions on the database, whatever role
                               // they log in under
    QSet<QString> extensions;  // extensions in the database
    QSet<QString> roles;       // roles of the server
    bool inheritedConstraints = false;  // a table holds a constraint of its parent's (a partition's key)
};

// What the restore needs to know of the database, read on `session` (the restore's own, before its unit of
// work begins), which is left acting as the role logged in. The archive's objects belong to the owner of the
// system's tables; where the database holds none, to the archive's owner of them (`archiveOwner`) when the
// server has it and lets the role logged in act as it, else to that role.
bool readStanding(rt::ServerScript& session, const QString& archiveOwner, Standing& s, QString* error);

// The role the archive's objects are made under: the owner, or the role logged in when it is a superuser
// (it makes what only a superuser may, and in schemas where the owner may not, and gives them to their owners
// afterwards). Empty: the role logged in.
QString makerOf(const Standing& s);

// Where in the script a statement stands.
enum class Phase { Look, Drops, Extensions, Objects, Rights, Standing, Commit };

// Step 1, the look: every object of the database with its owner and the rights each role holds on it, and
// what stands on each table (triggers, indexes, policies, rules, statistics objects, the sequences of its
// columns, its membership in publications, row-level security, comments; whole where the archive's listing
// does not name it: tablesWithUnlisted), which the
// program keeps until the standing step; nothing of the session holds it. Its two parts are read at once on
// two sessions of the role logged in, both before anything of the script runs. Their queries (each SELECT
// but the one that sets the search path) answer one row each, of JSON texts:
//   lookScript(), the first statements of the unit of work: the owned objects, which the standing step reads
//   again on this session; then the relations with the rights on their columns and the tables with what
//   stands on them;
//   lookWholeScript(), a unit of work of its own that changes nothing: the whole catalogue beyond the owned
//   objects (every comment, constraint, column's definition, default privilege and extension, the rights on
//   the system's own objects and on the extensions'), each row by its identity.
QByteArray lookScript();
QByteArray lookWholeScript();
struct Look {
    QByteArray objects, relations, tables, whole;
    QByteArray stands;  // standsWholeQuery's answer (empty: none asked)
};
// The entries of the archive's listing restored, read once: the identity of each (listedEntry; a routine's
// also with its arguments' types as the server writes them, where pg_dump quoted every name) and the
// catalogue and oid of each that has its own ("<catalog> <oid>").
struct Listed {
    QStringList identities, oids;
};
Listed listedOf(const QStringList& listing, const QSet<QString>& roles);
// The look names what stands on each table by its names and comments alone: the archive makes again what its
// listing names, and the standing step needs nothing else of it. The tables of the look (`lookTables`) on
// which something stands that `listed` does not name, by their oids: what stands on each is read whole, by
// standsWholeQuery() on the restore's session before the script's drops, one row of one JSON text, an object
// of what stands on each table by its oid.
QList<quint32> tablesWithUnlisted(const QByteArray& lookTables, const Listed& listed);
QByteArray standsWholeQuery(const QList<quint32>& tables);
// The last step before the commit, built from the look (`look`) and the archive's
// listing (`listing`, the entries restored), both written into the step itself, where no
// statement of the archive reaches them: what stood on the tables and is not there is made again, what
// stood before gets back its owner and each role's rights on it, what the restore made anew goes to the
// owner. Then the whole promise is checked: every object of the look is there with its owner and rights
// (the archive's where the listing names it), and gone only where it belongs to a table's definition that
// the listing names and the restore made anew under the same schema and name; what the listing does not
// name is the object that stood (its oid the same, a relation with the columns it had), but for what the
// drop of a table the listing names takes with it and what the step made again; else the step fails with
// SQLSTATE kNotKept and, as its detail, the object as a JSON array [type, identity, "gone" | "replaced" |
// "columns" | "owner" | "rights"]. A constraint of the backup's renamed since stands under the backup's name
// (the listing's catalogue and oid of it, or its definition, tell it). Last, the default privileges in a
// schema the archive made anew are made again as they stood, and the whole catalogue is compared with the
// look's: a comment, constraint, column's definition, default privilege, extension or right on the system's
// own objects that differs where no entry of `listing` names the object it belongs to fails the step alike
// (detail [type, identity, "gone" | "made" | "definition" | "rights" | "comment"]).
QByteArray standingScript(const Standing& s, const Look& look, const Listed& listing);

// An entry of the archive's listing as pg_restore --list writes it ("<id>; <catalog> <oid> <kind> <schema>
// <name> <owner>"; the kind of one or more words, schema and owner "-" or empty where there is none, line
// breaks read as spaces): the catalogue and oid the object had where the archive was made (0 where the
// entry is none of its own, as a comment's), and its identity, "<kind>\t<schema> <name>" (the name of a
// routine with its arguments' types, of a trigger, rule, policy or constraint after its table's). The kind
// is one of those pg_dump writes, the longest that fits; the owner the role of `roles` the line ends with,
// else its last word. None where the line is no entry or its kind is none pg_dump writes.
struct ListedEntry {
    quint32 catalog = 0, oid = 0;
    QString identity;
};
std::optional<ListedEntry> listedEntry(const QString& line, const QSet<QString>& roles);
extern const char* const kNotKept;
// The words for the standing step's failure with kNotKept, from its detail.
QString notKeptWords(const Database& db, const QString& detail);

// What the drops drop, as the script names them: every object as [word, name] ("FUNCTION",
// "public.f(x integer)"; a large object as "LARGE OBJECT" and its oid), and the relations, routines and
// schemas among them.
struct Dropped {
    QJsonArray objects;
    QStringList relations;
    QStringList routines;
    QStringList schemas;
};
Dropped droppedBy(const std::vector<QByteArray>& drops);

// Of the archive's drops, those of a constraint that a partition holds as its partitioned table's (a primary
// key, a unique or exclusion constraint made on the partitioned table): the server refuses to drop it alone,
// and the drop of its table, which the archive's drops hold too (`dropped`, as droppedBy() reads `drops`),
// takes it with it. Asked on `session`, the restore's own, inside its unit of work before the drops; none
// where the server refused the question.
std::optional<QSet<QByteArray>> inheritedConstraintDrops(rt::ServerScript& session,
                                                         const std::vector<QByteArray>& drops, const Dropped& dropped);

// Before anything runs, where the role logged in is not a superuser: the objects the archive's drops
// (`dropped`) name that belong to a role the owner may not act as: the restore could not
// give them back to their owners. Asked on `session`, the restore's own, inside its unit of work before the
// drops. Returns the words that name each with the statements that give it to the owner, or with the
// superuser's restore where only a superuser may own one of them (empty: none); none where the server
// refused the question (session.refusal() tells why).
std::optional<QString> othersObjectsBefore(rt::ServerScript& session, const Database& db, const Standing& s,
                                           const Dropped& dropped);

// A text of the program's as the server reads it back, whatever the text holds and however the session
// reads texts: its bytes in base64, which hold no quote, backslash or dollar sign.
QByteArray textOf(const QByteArray& utf8);

extern const char* const kNothingChanged;
QString roleWords(const QString& role);
QString refusedTo(const Database& db, const Standing& s);
// The role logged in may not act as the owner of the system's tables.
QString ownersJobWords(const Database& db, const Standing& s);

// Looks at the catalogue, after the server refused a statement of the restore (`message`, the server's
// words for it), for what it refused, and returns the words for it (empty when nothing fits).
class Diagnosis {
public:
    Diagnosis(const Database& db, const Standing& s, const Dropped& dropped) : m_db(db), m_s(s), m_dropped(dropped) {}
    QString words(Phase phase, const QString& sqlstate, const QStringList& newExtensions,
                  const QString& message = QString());

private:
    QString names(const QStringList& list) const;
    QJsonArray rows(const QString& sql, const QVariantList& params);
    QString othersObjects();
    QString dependents();
    QString extensions(const QStringList& newExtensions);
    QString schemas();
    QString rowSecurity(const QString& message);

    const Database& m_db;
    const Standing& m_s;
    const Dropped& m_dropped;
    rt::Transaction m_t;
};

}  // namespace kestova::backup
