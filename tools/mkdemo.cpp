// Makes a new database on purpose, with the schema and the delivered rows, and the vash.ini of a working
// folder that connects to it.
//   mkdemo <folder> [admin-password]
//       an SQLite database data/points.db in the folder
//   mkdemo --server <host[:port]> --user <name> --database <name> <folder> [admin-password]
//       a database on a PostgreSQL server (several counters of a chain on one database); the server
//       password is read from the environment variable LOYALTY_DB_PASSWORD, never from the command line
// An existing database is never replaced. The administrator's password defaults to "admin".
#include "app/newdb.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    kestova::NewDatabase d;
    d.database = "data/points.db";
    auto option = [&](const char* name, QString* into) {
        const int i = args.indexOf(name);
        if (i < 0)
            return true;
        if (i + 1 >= args.size())
            return false;
        *into = args[i + 1];
        args.remove(i, 2);
        return true;
    };
    const bool ok = option("--server", &d.serverName) && option("--user", &d.logId) &&
                    option("--database", &d.database);
    if (!ok || args.isEmpty() || args.size() > 2 || args.first().startsWith("--") ||
        (!d.serverName.isEmpty() && d.database == "data/points.db")) {
        std::fprintf(stderr,
                     "usage: mkdemo <folder> [admin-password]\n"
                     "       mkdemo --server <host[:port]> --user <name> --database <name> <folder> "
                     "[admin-password]\n"
                     "       (server password in the environment variable LOYALTY_DB_PASSWORD)\n");
        return 2;
    }
    d.logPass = qEnvironmentVariable("LOYALTY_DB_PASSWORD");
    d.adminPassword = args.size() > 1 ? args[1] : QString("admin");
    const QString folder = QDir(args[0]).absolutePath();
    QDir().mkpath(folder);
    QString error;
    if (kestova::create_database(d, folder, &error) != 0) {
        std::fprintf(stderr, "cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("working folder ready: %s\n", qPrintable(folder));
    return 0;
}
