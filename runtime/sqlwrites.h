// The tables a statement writes, read from the statement as it goes to the database.
//
// The transaction layer keeps the money tables to the posting layer (rt::Transaction): it asks this of
// every statement before it is sent. The statement is read as the engines read it: comments and string
// literals are skipped, a quoted name ("lsz", `lsz`, [lsz], U&"..." with its escapes) is unquoted, a schema
// before the name (main.lsz, public."lsz") goes, and names are compared without regard to case.
#pragma once
#include <QString>
#include <QStringList>

namespace rt {

// The tables (lower case, without schema) that `sql` inserts into, replaces into, updates, deletes from,
// truncates, drops, alters, merges into or copies into, in every statement of the text and in every
// data-modifying part of a WITH; empty for a statement that only reads (one beginning with SELECT or
// PRAGMA is seen as such at a glance). A table that the statement only reads is not among them. A
// statement that creates a view, a rule or a trigger counts as writing every name its text holds from
// there on (tables, columns and key words alike), and one that makes a table inherit another as writing
// the other.
// A server routine (DO, CREATE FUNCTION or PROCEDURE) whose body runs a statement made as it runs (EXECUTE)
// counts as writing kAnyTable beside what its body names.
// `server`: read as the server reads it (comments nest, dollar quotes), else as SQLite does.
QStringList writtenTables(const QString& sql, bool server);

// Stands for any table in what writtenTables returns.
inline const QString kAnyTable = QStringLiteral("*");

}  // namespace rt
