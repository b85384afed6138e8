// The tables a statement writes, read from the statement as it goes to the database.
//
// The transaction layer keeps the money tables to the posting layer (rt::Transaction): it asks this of
// every statement before it is sent. The statement is read as the engines read it: comments and string
// literals are skipped, a quoted name ("lsz", `lsz`, [lsz], U&"..." with its escapes) is unquoted, a schema
// before the name (main.lsz, public."lsz") goes, and names are compared without regard to case. On the
// server a text's escapes (E'...', U&'...') and its continuation on the next line are read as the server
// reads them, and so is a comment ended by a carriage return: a routine's body is read as what runs. The
// server's texts are read with standard_conforming_strings on, which the connection sets and no statement
// outside the run-time layer may change.
#pragma once
#include <QString>
#include <QStringList>

#include <vector>

namespace rt {

// What a statement changes beyond reading: the tables it writes (see writtenTables) and the settings of the
// server session it changes that decide how the server reads the statements' text or finds their tables
// (search_path, standard_conforming_strings, client_encoding and the like, set_config() for any of them, a
// write to pg_settings, RESET or DISCARD ALL, which undo the settings made at connect), in every statement of
// the text and in every routine body it makes; besides, what only the run-time layer or the posting layer
// may do: end or begin a unit of work, and reach the money tables in ways that name none of them.
struct StatementWrites {
    QStringList tables;
    QStringList settings;  // the settings' names as written (lower case), "set_config", "pg_settings" or "all"
    // The transaction control word a statement of the text begins with (BEGIN, START, COMMIT, END,
    // ROLLBACK, ABORT, SAVEPOINT, RELEASE, PREPARE TRANSACTION), lower case; empty when none. A routine's
    // BEGIN ... END and a trigger's body are no such statement.
    QString control;
    // What runs or changes work that the text does not show, each named as written (lower case): EXECUTE of
    // a prepared statement, several statements in one text (on the server), setval() of a sequence, DROP
    // OWNED, REASSIGN OWNED, ATTACH of a database file (on SQLite).
    QStringList hidden;
    // The schemas the statement alters or drops (ALTER SCHEMA, DROP SCHEMA), lower case.
    QStringList schemas;
};
StatementWrites statementWrites(const QString& sql, bool server);

// The tables (lower case, without schema) that `sql` inserts into, replaces into, updates, deletes from,
// truncates, merges into or copies into, in every statement of the text and in every data-modifying part
// of a WITH; empty for a statement that only reads (one beginning with SELECT or PRAGMA is seen as such at a
// glance). A table that the statement only reads is not among them. A statement that creates a view, a rule
// or a trigger counts as writing every name its text holds from there on (tables, columns and key words
// alike), and so does one that alters or drops anything (ALTER INDEX sell_user RENAME renames the table on
// the server), up to its end; one that makes a table inherit another counts as writing the other. A table,
// view or sequence made where the engine looks for a name first (a temporary one) or in another schema (on
// SQLite other than main; inside CREATE SCHEMA too) counts as writing its name, and so do SELECT ... INTO
// and RENAME TO.
// A server routine (DO, CREATE FUNCTION or PROCEDURE) whose body runs a statement made as it runs (EXECUTE)
// counts as writing kAnyTable beside what its body names, and so does a call of a server function that runs
// a query given as text (query_to_xml and its kin).
// `server`: read as the server reads it (comments nest, dollar quotes), else as SQLite does.
QStringList writtenTables(const QString& sql, bool server);

// A statement's words as the server reads it with standard_conforming_strings as `conforming` says, comments
// left out: a plain word with its ASCII letters in lower case, a quoted name unquoted (U&"..." with its
// escapes read), a text's content (its escapes read), a number as written, any other character alone.
struct SqlWord {
    enum Kind { Word, Name, Literal, Punct, Number };
    Kind kind;
    QString text;
};
std::vector<SqlWord> serverWords(const QString& sql, bool conforming = true);

// Stands for any table in what writtenTables returns.
inline const QString kAnyTable = QStringLiteral("*");

}  // namespace rt
