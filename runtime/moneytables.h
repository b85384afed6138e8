// The connection's side of the door to the money tables (see rt::Transaction): the connection is reached
// through the transaction alone, and the program's statements find the money tables where they are,
// whatever a session may hold beside them.
#pragma once
#include <QSqlDatabase>
#include <QString>

struct sqlite3;

namespace rt {

// A connection with the Qt SQL driver `type` that is registered under no name: QSqlDatabase::database()
// and cloneDatabase() with a name from connectionNames() cannot reach it, so no statement reaches it but
// through its owner.
QSqlDatabase unregisteredConnection(const QString& type);

// What the SQLite authorizer of a transaction's connection knows of it: whether a door to the money tables
// is open, and why it refused the statement being prepared (empty when it refused nothing).
struct SqliteGuard {
    const int* doorsOpen = nullptr;
    QString refused;
    // The statement drops or alters a table: the engine's own update of sqlite_sequence that follows is
    // let through. Cleared with `refused` before each statement.
    bool tableChange = false;
};

// SQLite: puts the connection in defensive mode (no write to the schema table, even with writable_schema)
// and makes the engine refuse, as each statement is prepared: a statement that reaches a table or view named
// like a money table in a database other than main (a temporary one, which the engine would find first for
// the plain name); PRAGMA writable_schema; and, while no door is open (`guard`), a trigger made on a money
// table, a write to sqlite_sequence (which numbers the journal) other than the engine's own in a DROP TABLE
// or ALTER TABLE, and ATTACH of a database. `guard` must outlive the connection.
void keepMoneyTablesInMain(sqlite3* handle, SqliteGuard* guard);

// PostgreSQL: the statement run at connect that fixes where the session finds its tables: the schemas of
// the search path that exist then (the program's tables are in the first), so that no schema made later
// (one named after the user, say) stands in for them. The session's temporary tables stay first: the
// program's work tables rely on that, and a temporary table of a money table's name is refused as it is
// made.
extern const char* const kFixSearchPath;

}  // namespace rt
