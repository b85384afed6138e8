// Prepares a demo working folder: vash.ini with the enciphered connection values and an SQLite database
// created from the schema with the delivered data.
//   mkdemo <folder> [admin-password]
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "card/card.h"
#include "sms/sms.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"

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
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkdemo <folder> [admin-password]\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString password = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("admin");
    QDir().mkpath(folder + "/data");
    const QString dbFile = folder + "/data/points.db";
    QFile::remove(dbFile);
    QFile::remove(dbFile + "-wal");
    QFile::remove(dbFile + "-shm");
    {
        QFile f(dbFile);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(dbFile));
            return 1;
        }
    }
    rt::Transaction t;
    t.database = dbFile;
    if (t.connect() != 0 || kestova::create_schema(t) != 0 || kestova::load_delivered_data(t, password) != 0 ||
        t.commit() != 0) {
        std::fprintf(stderr, "cannot create the demo database: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    t.disconnect();

    const QString ini = folder + "/vash.ini";
    QFile::remove(ini);
    const char* section = "DATABASE Setup";
    rt::SetProfileString(ini, section, "DBPWD", kestova::set_dbpwd("").trimmed());
    rt::SetProfileString(ini, section, "DATASOURCE", kestova::set_dbpwd("").trimmed());
    rt::SetProfileString(ini, section, "DBNAME", kestova::set_dbpwd("data/points.db").trimmed());
    rt::SetProfileString(ini, section, "DBUSER", kestova::set_dbpwd("").trimmed());
    rt::SetProfileString(ini, "setup", "INPUT_FLG", "0");
    // unlocks the system parameters in the settings window
    rt::SetProfileString(ini, "SETUP", "FLAG", "U");
    rt::SetProfileString(ini, "SHOW", "LsCycle", "4");
    if (!demoCardReader(folder, ini))
        return 1;
    // SMS: a simulated gateway in the demo folder (smsgateway.ini, smsoutbox.txt) and its account.
    if (!kestova::prepare_demo_sms(folder, ini)) {
        std::fprintf(stderr, "cannot set up the demo SMS gateway in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("demo folder ready: %s\n", qPrintable(folder));
    return 0;
}
