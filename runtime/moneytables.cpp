#include "runtime/moneytables.h"

#include "runtime/transaction.h"

#include <cstring>
#include <sqlite3.h>

namespace rt {

namespace {

class Unregistered : public QSqlDatabase {
public:
    explicit Unregistered(const QString& type) : QSqlDatabase(type) {}
};

// The engine's authorizer, asked for each table a statement reaches as it is prepared.
int moneyTablesInMain(void*, int action, const char* first, const char*, const char* database, const char*)
{
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE:
        break;
    default:
        return SQLITE_OK;
    }
    if (!first || !database || std::strcmp(database, "main") == 0)
        return SQLITE_OK;
    const QString table = QString::fromUtf8(first).toLower();
    return Transaction::moneyTables().contains(table) ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

QSqlDatabase unregisteredConnection(const QString& type)
{
    return Unregistered(type);
}

void keepMoneyTablesInMain(sqlite3* handle)
{
    sqlite3_set_authorizer(handle, &moneyTablesInMain, nullptr);
}

const char* const kFixSearchPath =
    "SELECT set_config('search_path', string_agg(quote_ident(s), ', ' ORDER BY n), false) "
    "FROM unnest(current_schemas(false)) WITH ORDINALITY AS p(s, n) HAVING count(*) > 0";

}  // namespace rt
