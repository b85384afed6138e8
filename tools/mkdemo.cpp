// Makes a new database on purpose, with the schema and the delivered rows, and the vash.ini of a working
// folder that connects to it.
//   mkdemo <folder> [admin-password]
//       an SQLite database data/points.db in the folder
//   mkdemo --server <host[:port]> --user <name> --database <name> <folder> [admin-password]
//       a database on a PostgreSQL server (several counters of a chain on one database); the server
//       password is read from the environment variable LOYALTY_DB_PASSWORD, never from the command line
// An existing database is never replaced. The administrator's password defaults to "admin".
// The database holds the demo shop (demoshop/demoshop.h), dated relative to the day it is made; --date
// yyyy-mm-dd makes it for another day (the same day gives the same shop).
#include "app/dbhelpers.h"
#include "demoshop/demoshop.h"
#include "app/globals.h"
#include "app/newdb.h"
#include "app/card.h"
#include "runtime/clock.h"
#include "runtime/profile.h"
#include "sms/sms.h"

#include <QApplication>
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
    // The card sales of the demo run through the sale window, which is never shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    QString dayText;
    const bool ok = option("--server", &d.serverName) && option("--user", &d.logId) &&
                    option("--database", &d.database) && option("--date", &dayText);
    const QDate day = dayText.isEmpty() ? QDate::currentDate() : QDate::fromString(dayText, "yyyy-MM-dd");
    if (!ok || !day.isValid() || args.isEmpty() || args.size() > 2 || args.first().startsWith("--") ||
        (!d.serverName.isEmpty() && d.database == "data/points.db")) {
        std::fprintf(stderr,
                     "usage: mkdemo [--date yyyy-mm-dd] <folder> [admin-password]\n"
                     "       mkdemo --server <host[:port]> --user <name> --database <name> <folder> "
                     "[admin-password]\n"
                     "       (server password in the environment variable LOYALTY_DB_PASSWORD)\n");
        return 2;
    }
    d.logPass = qEnvironmentVariable("LOYALTY_DB_PASSWORD");
    d.adminPassword = args.size() > 1 ? args[1] : QString("admin");
    const QString folder = QDir(args[0]).absolutePath();
    // The demo keeps its backups in its own backup/ folder, where the backup window starts.
    if (!QDir().mkpath(folder + "/backup")) {
        std::fprintf(stderr, "cannot make the folder %s/backup\n", qPrintable(folder));
        return 1;
    }
    QString error;
    rt::setClock([day] { return QDateTime(day, QTime(9, 0)); });
    const int made = kestova::create_database(d, folder, &error);
    rt::setClock({});
    if (made != 0) {
        std::fprintf(stderr, "cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    // The demo's own settings: swiped cards, the system parameters unlocked, the simulated reader and
    // SMS gateway in the folder.
    const QString ini = QDir(folder).filePath("vash.ini");
    if (rt::SetProfileStrings(ini, {{"setup", "INPUT_FLG", "0"}, {"SETUP", "FLAG", "U"}}) != 1 ||
        !demoCardReader(folder, ini)) {
        std::fprintf(stderr, "cannot write the demo settings in %s\n", qPrintable(ini));
        return 1;
    }
    // SMS: a simulated gateway in the demo folder (smsgateway.ini, smsoutbox.txt) and its account.
    if (!kestova::prepare_demo_sms(folder, ini)) {
        std::fprintf(stderr, "cannot set up the demo SMS gateway in %s\n", qPrintable(folder));
        return 1;
    }
    // The shop itself, on the folder's own connection.
    kestova::ini_file = ini;
    kestova::current_dir = folder;
    if (kestova::connect_dbs() != 1 || !kestova::fill_demo_shop(day, &error)) {
        std::fprintf(stderr, "cannot fill the demo shop: %s %s\n", qPrintable(error),
                     qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    kestova::sqlca().disconnect();
    std::printf("working folder ready: %s\n", qPrintable(folder));
    return 0;
}
