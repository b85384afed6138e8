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

// SQLite: makes the engine refuse every statement that reaches a table or view named like a money table in
// a database other than main (a temporary one, which the engine would find first for the plain name).
void keepMoneyTablesInMain(sqlite3* handle);

// PostgreSQL: the statement run at connect that fixes where the session finds its tables: the schemas of
// the search path that exist then (the program's tables are in the first), so that no schema made later
// (one named after the user, say) stands in for them. The session's temporary tables stay first: the
// program's work tables rely on that, and a temporary table of a money table's name is refused as it is
// made.
extern const char* const kFixSearchPath;

}  // namespace rt
