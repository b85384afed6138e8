#include "app/identity.h"

#include "app/schema_internal.h"
#include "runtime/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace kestova {

namespace {

// What the upgrade does to the database's identity row on the server.
enum class IdentityStep {
    None,
    Make,          // none there: a new one, with the server's system identifier where it can be read
    MakeAnew,      // the row names another server, or another database of this one: the database is a copy
    RecordServer,  // the row names no server: the one it is on, where it can be read
    RecordMadeIn,  // the row does not name the database it was made for (or names one gone, which this
                   // one is, moved in place): this one
};

// Where the row of `d` names the database it belongs to (DatabaseIdentity::madeIn).
QString madeInOf(const DatabaseIdentity& d)
{
    return d.system + "/" + d.number;
}

IdentityStep identityStep(const DatabaseIdentity& d)
{
    if (!d.readable)
        return IdentityStep::None;
    if (d.ident.isEmpty())
        return IdentityStep::Make;
    if (!d.writable || d.system.isEmpty())
        return IdentityStep::None;
    if (d.copy() || d.sameServerCopy())
        return IdentityStep::MakeAnew;
    if (d.serverSystem.isEmpty())
        return IdentityStep::RecordServer;
    return d.madeIn == madeInOf(d) ? IdentityStep::None : IdentityStep::RecordMadeIn;
}

// The statement that makes the database's identity where it has none, and its parameters: a new random
// identity and the server's system identifier (empty: none). Inserted only where absent and then kept, so
// that two counters upgrading at once end with the one row.
const char* const kMakeIdentity = "INSERT INTO db_identity (id, ident, server_system) SELECT 'database', ?, NULLIF(?, '') "
                                  "WHERE NOT EXISTS (SELECT 1 FROM db_identity WHERE id = 'database')";

QVariantList newIdentity(const QString& system)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), system};
}

// Reads the rows of identity_sql() into `d`; false when they could not be read.
bool readIdentity(rt::Transaction& t, const QString& sql, DatabaseIdentity& d)
{
    auto c = t.declare(sql, {});
    if (c->open() != 0)
        return false;
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0)
        take_identity(r, d);
    c->close();
    return rc == 100 && !d.number.isEmpty();
}

}  // namespace

// The database's identity on the server as rows of the layout statement's shape (kind, table, name,
// number, position): where `facts`, 'p' (the role as a statement names it; the roles to grant reading to,
// see DatabaseIdentity::ungranted; what the role may do: 1 the table exists, 2 the role may read it, 4
// change its row, 8 read the server's identifier), 'n' (the database's name and number on the server) and
// 'x' (the names of all its databases as a JSON array, and their numbers, space-separated); where
// `row`, 'd' (the row's identity and server) and 'o' (the identities it was copied from, space-separated,
// and where it was made, DatabaseIdentity::madeIn; read through the row as a whole, so that a table without
// those columns reads as copied from none and made nowhere recorded); where
// `system`, 's' (the server's identifier). The rows of `row` and `system` fail for a role that may not
// read them.
QString identity_sql(bool facts, bool row, bool system)
{
    QStringList parts;
    if (facts) {
        // The roles that may work on the money tables: their owners and the grantees of any privilege on
        // them (grantee 0: PUBLIC).
        QStringList money;
        for (const QString& table : rt::Transaction::moneyTables())
            money << "to_regclass('" + table + "')";
        const QString tables = money.join(", ");
        const QString identity = "to_regclass('db_identity')";
        parts << "SELECT 'p', quote_ident(current_user)::text, coalesce((SELECT string_agg(DISTINCT CASE WHEN w.who = 0 "
                 "THEN 'PUBLIC' ELSE quote_ident(r.rolname) END, ', ') FROM (SELECT (aclexplode(c.relacl)).grantee AS who "
                 "FROM pg_catalog.pg_class c WHERE c.oid IN (" + tables + ") UNION SELECT c.relowner FROM "
                 "pg_catalog.pg_class c WHERE c.oid IN (" + tables + ")) w LEFT JOIN pg_catalog.pg_roles r ON "
                 "r.oid = w.who WHERE has_table_privilege(" + identity + ", 'select with grant option') AND NOT CASE "
                 "WHEN w.who = 0 THEN has_table_privilege('public'::name, " + identity + ", 'select') "
                 "ELSE has_table_privilege(w.who, " + identity + ", 'select') END), ''), "
                 "(CASE WHEN " + identity + " IS NULL THEN 0 ELSE 1 END + "
                 "CASE WHEN has_table_privilege(" + identity + ", 'select') THEN 2 ELSE 0 END + "
                 "CASE WHEN has_table_privilege(" + identity + ", 'update') THEN 4 ELSE 0 END + "
                 "CASE WHEN has_function_privilege('pg_catalog.pg_control_system()', 'execute') THEN 8 ELSE 0 END), 0"
              << "SELECT 'n', current_database()::text, oid::text, 0, 0 FROM pg_catalog.pg_database "
                 "WHERE datname = current_database()"
              << "SELECT 'x', coalesce(json_agg(datname)::text, '[]'), coalesce(string_agg(oid::text, ' '), ''), 0, 0 "
                 "FROM pg_catalog.pg_database";
    }
    if (row)
        parts << "SELECT 'd', ident::text, coalesce(server_system, '')::text, 0, 0 FROM db_identity WHERE id = 'database'"
              << "SELECT 'o', coalesce(to_jsonb(i) ->> 'copied_from', '')::text, "
                 "coalesce(to_jsonb(i) ->> 'made_in', '')::text, 0, 0 FROM db_identity i WHERE id = 'database'";
    if (system)
        parts << "SELECT 's', '', system_identifier::text, 0, 0 FROM pg_catalog.pg_control_system()";
    return parts.join(" UNION ALL ");
}

// Takes one row of identity_sql() into `d`; false for a row of another kind.
bool take_identity(const QVariantList& r, DatabaseIdentity& d)
{
    const QString kind = r.value(0).toString();
    if (kind == "p") {
        const int may = r.value(3).toInt();
        d.role = r.value(1).toString();
        d.ungranted = r.value(2).toString();
        d.table = may & 1;
        d.readable = may & 2;
        d.writable = d.readable && (may & 4);
        d.systemReadable = may & 8;
    } else if (kind == "n") {
        d.name = r.value(1).toString();
        d.number = r.value(2).toString();
    } else if (kind == "x") {
        d.databases = r.value(2).toString().split(' ', Qt::SkipEmptyParts);
        d.names.clear();
        for (const QJsonValue& name : QJsonDocument::fromJson(r.value(1).toString().toUtf8()).array())
            d.names << name.toString();
    } else if (kind == "d") {
        d.ident = r.value(1).toString().trimmed();
        d.serverSystem = r.value(2).toString().trimmed();
    } else if (kind == "o") {
        d.copiedFrom = r.value(1).toString().split(' ', Qt::SkipEmptyParts);
        d.madeIn = r.value(2).toString().trimmed();
    } else if (kind == "s") {
        d.system = r.value(2).toString();
    } else {
        return false;
    }
    return true;
}

std::optional<DatabaseIdentity> read_database_identity(rt::Transaction& t)
{
    // What the role may do first, then what it may read.
    DatabaseIdentity d;
    if (!readIdentity(t, identity_sql(true, false, false), d))
        return std::nullopt;
    if ((d.readable || d.systemReadable) && !readIdentity(t, identity_sql(false, d.readable, d.systemReadable), d))
        return std::nullopt;
    return d;
}

IdentityRow new_identity_row(const QString& system, const QString& number)
{
    if (system.isEmpty())
        return {kMakeIdentity, newIdentity(system)};
    // Made with the table, which has the column of where it is made.
    return {"INSERT INTO db_identity (id, ident, server_system, made_in) VALUES ('database', ?, ?, ?)",
            newIdentity(system) << system + "/" + number};
}

bool identity_settled(const DatabaseIdentity& d)
{
    return d.table && identityStep(d) == IdentityStep::None && d.ungranted.isEmpty();
}

// Makes the database's identity where it has none (on the server: gives a copy restored on another server
// an identity of its own, records the server of a row that names none) and lets every role that works on
// the money tables read it, where the role logged in may.
void upgrade_identity(rt::Transaction& t, const UpgradeRun::Step& step)
{
    if (t.engine() == rt::Transaction::Engine::SQLite) {
        QVariantList row;
        if (t.selectInto("SELECT id FROM db_identity WHERE id = 'database'", {}, row) != 100)
            return;
        t.execute(kMakeIdentity, newIdentity(QString()));
        step.report(t);
        return;
    }
    const std::optional<DatabaseIdentity> d = read_database_identity(t);
    if (!d)
        return;
    // The columns a table made by an older version lacks are added as identityTable() declares them.
    auto withColumn = [&](const char* column) {
        if (t.dialect().columnExists(t, "db_identity", column) != 0)
            return true;
        const int rc = t.execute(QString("ALTER TABLE db_identity ADD ") + column + " TEXT");
        step.report(t);
        return rc == 0;
    };
    // The row names the database it is made for, so that a copy made from it on this server is told apart.
    auto recordMadeIn = [&] {
        if (!d->system.isEmpty() && withColumn("made_in")) {
            t.execute("UPDATE db_identity SET made_in = ? WHERE id = 'database' AND server_system = ?",
                      {madeInOf(*d), d->system});
            step.report(t);
        }
    };
    switch (identityStep(*d)) {
    case IdentityStep::None:
        break;
    case IdentityStep::Make:
        t.execute(kMakeIdentity, newIdentity(d->system));
        step.report(t);
        recordMadeIn();
        break;
    case IdentityStep::MakeAnew: {
        // Its own store of postings in doubt is kept apart from that of the database it was copied from.
        // The identity it came with is kept before those it was copied from earlier, so that its counters
        // also read what is kept in doubt on those databases (ledger/kept.h). Made once: the row is changed
        // only while it holds the identity it came with, so that two counters upgrading at once end with
        // one identity.
        if (!withColumn("copied_from") || !withColumn("made_in"))
            break;
        const QString copiedFrom = (QStringList{d->ident} + d->copiedFrom).join(' ');
        t.execute("UPDATE db_identity SET ident = ?, server_system = ?, copied_from = ?, made_in = ? WHERE "
                  "id = 'database' AND ident = ?",
                  newIdentity(d->system) << copiedFrom << madeInOf(*d) << d->ident);
        step.report(t);
        break;
    }
    case IdentityStep::RecordServer:
        t.execute("UPDATE db_identity SET server_system = ? WHERE id = 'database' AND server_system IS NULL",
                  {d->system});
        step.report(t);
        recordMadeIn();
        break;
    case IdentityStep::RecordMadeIn:
        recordMadeIn();
        break;
    }
    // The identity holds nothing but a random text and the server's identifier: readable by every role that
    // may post, so that each finds the same store of postings in doubt.
    if (!d->ungranted.isEmpty())
        step.runReported(t, {"GRANT SELECT ON db_identity TO " + d->ungranted});
}

}  // namespace kestova
