/*
 * Guards the ways around the door to the money tables. A callback hooked into SQLite judges each
 * action while a statement is prepared, reading the owner's door count through a shared
 * SqliteGuard and writing back the reason for a denial. A table-change mark left from an earlier
 * statement would loosen the sqlite_sequence check, so the guard must be cleared before each
 * prepare.
 */
#include "runtime/moneytables.h"

#include "runtime/transaction.h"

#include <cstring>
#include <sqlite3.h>

namespace rt {

namespace {

// QSqlDatabase's constructor from a driver name is protected; deriving gives access to it.
class Unregistered : public QSqlDatabase {
public:
    explicit Unregistered(const QString& type) : QSqlDatabase(type) {}
};

// The engine's authorizer, asked for each table a statement reaches, and each action it takes, as it is
// prepared.
int moneyTablesInMain(void* data, int action, const char* first, const char* second, const char* database,
                      const char*)
{
    auto* guard = static_cast<SqliteGuard*>(data);
    // A guard without a counter counts as a closed door.
    const bool doorOpen = guard->doorsOpen && *guard->doorsOpen > 0;
    const auto refuse = [&](const QString& why) {
        guard->refused = why;
        return SQLITE_DENY;
    };
    const auto money = [](const char* name) {
        // Names are lowered before the lookup, so moneyTables() must hold them in lower case.
        return name && Transaction::moneyTables().contains(QString::fromUtf8(name).toLower());
    };
    switch (action) {
    case SQLITE_PRAGMA:
        if (first && sqlite3_stricmp(first, "writable_schema") == 0)
            return refuse(QStringLiteral("PRAGMA writable_schema"));
        return SQLITE_OK;
    case SQLITE_ATTACH:
        return doorOpen ? SQLITE_OK : refuse(QStringLiteral("ATTACH"));
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        // `second` is the table the trigger is made on.
        return !doorOpen && money(second) ? refuse(QString::fromUtf8(second).toLower()) : SQLITE_OK;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_ALTER_TABLE:
        guard->tableChange = true;
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (!doorOpen && !guard->tableChange && first && sqlite3_stricmp(first, "sqlite_sequence") == 0)
            return refuse(QStringLiteral("sqlite_sequence"));
        break;
    case SQLITE_READ:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE:
        break;
    default:
        return SQLITE_OK;
    }
    // Only the actions that broke out of the switch get here. An INSERT into a temporary table
    // named like a money table arrives with database "temp" and is denied even while a door is
    // open.
    if (!first || !database || std::strcmp(database, "main") == 0)
        return SQLITE_OK;
    return money(first) ? refuse(QString::fromUtf8(first).toLower()) : SQLITE_OK;
}

}  // namespace

QSqlDatabase unregisteredConnection(const QString& type)
{
    return Unregistered(type);
}

void keepMoneyTablesInMain(sqlite3* handle, SqliteGuard* guard)
{
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // A handle has one authorizer: setting another later would replace these checks.
    sqlite3_set_authorizer(handle, &moneyTablesInMain, guard);
}

// With "$user", public and no schema named after the user, this sets just public. HAVING yields no
// row for an empty path, so set_config is not run with a null.
const char* const kFixSearchPath =
    "SELECT set_config('search_path', string_agg(quote_ident(s), ', ' ORDER BY n), false) "
    "FROM unnest(current_schemas(false)) WITH ORDINALITY AS p(s, n) HAVING count(*) > 0";

}  // namespace rt
