// Makes a new database on purpose, with the schema and the delivered rows, and the vash.ini of a working
// folder that connects to it.
//   mkdemo <folder> [admin-password]
//       an SQLite database data/points.db in the folder
//   mkdemo --server <host[:port]> --user <name> --database <name> <folder> [admin-password]
//       a database on a PostgreSQL server (several counters of a chain on one database); the server
//       password is read from the environment variable LOYALTY_DB_PASSWORD, never from the command line
// An existing database is never replaced. The administrator's password defaults to "admin".
#include "app/globals.h"
#include "app/newdb.h"
#include "card/card.h"
#include "runtime/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

// The card reader of the demo: the simulated stripe on COM1 (a swipe is a line written into
// cardreader/COM1.txt), the card-making keys, and cardreader/sample-tracks.txt with the track texts of
// the cards 000001 to 000020, ready to be copied into the slot file.
static bool demoCardReader(const QString& folder, const QString& ini)
{
    const char* card = "CARD";
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, QString>>{
             {"TYPE", kestova::kFamilyPortString}, {"SERIAL", "COM1"}, {"BAUDRATE", "9600"}, {"TRACK", "2"},
             {"SHOP_CODE", "1000001"}, {"BATCH_NO", "001"}, {"VAL_DATE", "3012"}})
        if (rt::SetProfileString(ini, card, k, v) != 1)
            return false;
    // Cards are swiped on the simulated reader.
    if (rt::SetProfileString(ini, "setup", "INPUT_FLG", "0") != 1)
        return false;
    kestova::ini_file = ini;
    QDir().mkpath(folder + "/cardreader");
    QFile slot(folder + "/cardreader/COM1.txt");
    QFile samples(folder + "/cardreader/sample-tracks.txt");
    if (!slot.open(QIODevice::WriteOnly | QIODevice::Truncate) || !samples.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray lines;
    for (int n = 1; n <= 20; ++n)
        lines += kestova::creat_cardno(QString("%1").arg(n, 6, 10, QChar('0'))).toLatin1() + "\n";
    return samples.write(lines) == lines.size() && samples.flush();
}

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
    if (!demoCardReader(folder, folder + "/vash.ini"))
        return 1;
    std::printf("working folder ready: %s\n", qPrintable(folder));
    return 0;
}
