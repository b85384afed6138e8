// Prepares a demo working folder: vash.ini with the enciphered connection values and an SQLite database
// created from the schema with the delivered data.
//   mkdemo <folder> [admin-password]
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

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
    rt::SetProfileString(ini, "setup", "INPUT_FLG", "1");
    // unlocks the system parameters in the settings window
    rt::SetProfileString(ini, "SETUP", "FLAG", "U");
    rt::SetProfileString(ini, "SHOW", "LsCycle", "4");
    std::printf("demo folder ready: %s\n", qPrintable(folder));
    return 0;
}
