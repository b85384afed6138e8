// The database's own identity on the server: what its table db_identity holds and what the server tells
// of itself, as far as the role logged in may read them.
#pragma once
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestova {

// What a server's database holds of its own identity (its table db_identity, made with its schema or by
// the upgrade) and what the server tells of itself, as far as the role may read them.
struct DatabaseIdentity {
    QString number;          // the database's number on the server
    QString name;            // its name there
    bool table = false;      // db_identity exists
    bool readable = false;   // the role may read it
    bool writable = false;   // the role may change its row
    QString ident;           // its row's identity (empty: no row, or not readable)
    QString serverSystem;    // the server's system identifier recorded in the row where the row was made
    // The identities of the databases this one was copied from, the nearest first: recorded when a copy
    // restored on another server is given an identity of its own (the row's copied_from, where it has one).
    QStringList copiedFrom;
    // Where the row was made or given to this database: the server's system identifier and the database's
    // number on it, "<system>/<number>" (empty: not recorded), so that a copy made on the same server is
    // told apart from the database it was copied from.
    QString madeIn;
    bool systemReadable = false;  // the role may read the server's system identifier
    QString system;          // the server's system identifier (empty: the role may not read it)
    QStringList databases;   // the numbers of the databases on the server (empty: not read)
    QStringList names;       // and their names
    QString role;            // the role logged in, as a statement names it
    // The roles that hold privileges on the money tables (or own one) and may not read db_identity, as a
    // GRANT names them (PUBLIC among them), where the role logged in may grant that; else none.
    QString ungranted;
    // The row was made on another server: the database is a copy restored here, which needs an identity of
    // its own.
    bool copy() const { return !system.isEmpty() && !serverSystem.isEmpty() && system != serverSystem; }
    // The row was made for another database of the same server: the database is a copy made there (a
    // database made from it as a template, or a dump of it restored under another name), which needs an
    // identity of its own too.
    bool sameServerCopy() const
    {
        return !copy() && !serverSystem.isEmpty() && madeIn.section('/', 0, 0) == serverSystem &&
               !madeIn.section('/', 1).isEmpty() && madeIn.section('/', 1) != number && !movedHere();
    }
    // The row was made for another database of this server that is gone from it: the database is that one
    // restored under its own name or moved in place (dumped, dropped and restored), not a copy. Known only
    // where the role may read the server's identifier, which the row names too.
    bool movedHere() const
    {
        const QString place = madeIn.section('/', 1);
        return !system.isEmpty() && serverSystem == system && madeIn.section('/', 0, 0) == system &&
               !place.isEmpty() && place != number && gone(place);
    }
    // No database of that number is on the server (false while the numbers could not be read).
    bool gone(const QString& database) const { return !databases.isEmpty() && !databases.contains(database); }
};
// Reads it on the server (reads only); none while the catalogue cannot be read. The unit of work its
// reads begin stays open.
std::optional<DatabaseIdentity> read_database_identity(rt::Transaction& t);

}  // namespace kestova
