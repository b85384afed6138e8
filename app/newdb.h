// Making a new database on purpose: the schema, the delivered rows and the configuration file that
// connects the working folder to it. Used by the database-making command (tools/mkdemo) and the tests.
#pragma once
#include <QString>

namespace kestova {

struct NewDatabase {
    QString serverName;     // DATASOURCE: empty for an SQLite file, else the PostgreSQL server host[:port]
    QString database;       // DBNAME: the SQLite file (relative to the folder) or the database on the server
    QString logId;          // server log-in
    QString logPass;
    QString adminPassword;  // password of the delivered administrator
};

// Makes the database (refusing one that exists), fills it, and writes section "DATABASE Setup" of
// `folder`/vash.ini (enciphered), with the card-number input mode and the journal period. Returns 0, or
// -1 with the reason in *error; a configuration file is written only for a complete database.
int create_database(const NewDatabase& d, const QString& folder, QString* error);

}  // namespace kestova
