// SQLite backup and restore of a filled database, each against the SQLite shell's `.backup` of the same
// file in the same run: the online backup API into a new file, 100 pages a step, as the shell does it.
// The restore also against the shell's `.restore` (the same copy into the live file, which keeps the old
// pages until the copy commits, and so writes twice what `.backup` writes), and last that bare `.restore`
// against `.backup` alone: what an all-or-nothing copy into a database that other counters may have open
// costs before the program adds anything. With LOYALTY_TEST_PGHOST set, also the restore on the server
// (a tenth of the rows) against pg_restore restoring the same archive by itself in one unit of work
// (--clean --if-exists --single-transaction), without the program's look, checks and owners' step around it;
// then the same with as many large objects and functions of the shop besides (default 3,000 each), which the
// program's look and standing step meet one by one.
// Sides alternated and repeated; min / median / max of each and the ratio of the medians; for the server
// also the ratios of the minima and of the maxima.
//   bench_backup_bench [journal rows] [rounds] [journal rows on the server, default a tenth]
//                      [large objects and functions on the server, default 3000; 0: none]
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "backup/backup.h"
#include "bench/bench_util.h"
#include "tests/support/testdb.h"
#include "tests/support/fixturedoor.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <sqlite3.h>

using namespace kestova;

namespace {

// Journal rows and members in one transaction, as the counters' postings leave them.
bool fill(rt::Transaction& t, int rows)
{
    const testsupport::FixtureDoor door(t);  // the benchmark's own rows
    const int members = std::max(1, rows / 10);
    for (int i = 0; i < members; ++i)
        if (t.execute("INSERT INTO sell_user (id, name, shouji, khjg, bz, khrq, ye, scye) "
                      "VALUES (?, '会员', ?, 1, '0', '2012-01-01 00:00:00', ?, ?)",
                      {QString("%1").arg(100000 + i, 6, 10, QChar('0')), QString("139%1").arg(i, 8, 10, QChar('0')),
                       i % 700, i % 900}) != 0)
            return false;
    for (int i = 0; i < rows; ++i) {
        const QString rq = QDate(2012, 1, 1).addDays(i % 365).toString("yyyy-MM-dd") +
                           QString(" %1:%2:00").arg(8 + i % 12, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        if (t.execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit) "
                      "VALUES (?, ?, ?, '会员', ?, ?, 0, '服装', ?, '管理员', 1)",
                      {rq, 1 + i % 6, QString("%1").arg(100000 + i % members, 6, 10, QChar('0')), i % 300, i % 9000,
                       QString("导购%1").arg(i % 40)}) != 0)
            return false;
    }
    return t.commit() == 0;
}

// The shell's `.backup FILE` (fresh destination) and `.restore FILE` (into the existing database): open
// both, copy 100 pages a step until done, close.
bool shellCopy(const QString& source, const QString& dest, bool fresh)
{
    if (fresh)
        QFile::remove(dest);
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    bool ok = sqlite3_open_v2(source.toUtf8().constData(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(dest.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                  SQLITE_OK;
    if (ok) {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        ok = b != nullptr;
        int rc = SQLITE_OK;
        while (ok && (rc = sqlite3_backup_step(b, 100)) == SQLITE_OK) {
        }
        ok = ok && rc == SQLITE_DONE && sqlite3_backup_finish(b) == SQLITE_OK;
    }
    sqlite3_close_v2(dst);
    sqlite3_close_v2(src);
    return ok;
}

// `count` large objects and `count` functions of the shop, in one transaction.
bool addObjects(rt::Transaction& t, int count)
{
    const testsupport::FixtureDoor door(t);
    return count == 0 ||
           (t.execute("SELECT pg_catalog.count(pg_catalog.lo_from_bytea(0, pg_catalog.convert_to('note ' || i, "
                      "'UTF8'))) FROM pg_catalog.generate_series(1, ?) i",
                      {count}) == 0 &&
            t.execute(QString("DO $$ BEGIN FOR i IN 1..%1 LOOP EXECUTE pg_catalog.format('CREATE FUNCTION "
                              "public.shop_f%s(a integer, b text) RETURNS integer LANGUAGE sql AS ''SELECT a + %s''', "
                              "i, i); END LOOP; END $$")
                          .arg(count)) == 0 &&
            t.commit() == 0);
}

// The restore on the server of a database filled with `rows` journal rows and `objects` large objects and
// functions, against pg_restore alone.
bool serverRestore(int rows, int objects, int runs, const QString& dir)
{
    rt::Transaction& t = sqlca();
    testsupport::DbSettings where;
    if (!testsupport::freshDatabase("postgresql", t, false, &where) || create_schema(t) != 0 ||
        load_delivered_data(t, "admin") != 0 || !fill(t, rows) || !addObjects(t, objects)) {
        std::fprintf(stderr, "cannot prepare the server's database: %s\n", qPrintable(t.sqlErrText));
        return false;
    }
    t.disconnect();
    backup::Database db;
    db.serverName = where.serverName;
    db.database = where.database;
    db.logId = where.logId;
    db.logPass = where.logPass;
    const QString file = dir + "/server.bak";
    QString error;
    bool ok = backup::backupDatabase(db, file, &error);
    if (!ok)
        std::fprintf(stderr, "backup failed: %s\n", qPrintable(error));
    auto programRestore = [&] {
        if (ok && !backup::restoreDatabase(db, file, &error)) {
            std::fprintf(stderr, "restore failed: %s\n", qPrintable(error));
            ok = false;
        }
    };
    const QString host = where.serverName.section(':', 0, 0), port = where.serverName.section(':', 1, 1);
    auto bareRestore = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", where.logPass);
        p.setProcessEnvironment(env);
        // The same pg_restore the program runs: the wrapper on the search path (a script that picks the
        // version) would add its own start-up to the bare side.
        p.start(backup::pgToolDir() + "/pg_restore",
                {"--clean", "--if-exists", "--single-transaction", "--no-owner", "-h", host, "-p",
                 port.isEmpty() ? QString("5432") : port, "-U", where.logId, "-d", where.database, file});
        if (ok && (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)) {
            std::fprintf(stderr, "the bare restore failed: %s\n", p.readAllStandardError().constData());
            ok = false;
        }
    };
    std::vector<double> tRestore, tBare;
    if (ok)
        benchutil::alternate(runs, programRestore, bareRestore, tRestore, tBare);
    if (ok) {
        std::printf("PostgreSQL, %d journal rows, %d large objects and %d functions, archive %lld bytes; %d rounds\n",
                    rows, objects, objects, QFileInfo(file).size(), runs);
        benchutil::printPair("restore", tRestore, "pg_restore --single-transaction of the same archive", tBare);
        const benchutil::Spread p = benchutil::spread(tRestore), b = benchutil::spread(tBare);
        std::printf("  %-44s %.2f / %.2f / %.2f\n", "ratios min / median / max", p.min / b.min, p.median / b.median,
                    p.max / b.max);
    }
    QFile::remove(file);
    // The database made for the benchmark goes with it.
    t.serverName = where.serverName;
    t.logId = where.logId;
    t.logPass = where.logPass;
    t.database = "postgres";
    t.autoCommit = true;
    if (t.connect() == 0)
        t.execute("DROP DATABASE IF EXISTS " + quote_ident(where.database));
    t.disconnect();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ownUserFolders();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const int serverRows = argc > 3 ? std::max(1, std::atoi(argv[3])) : std::max(1, rows / 10);
    const int serverObjects = argc > 4 ? std::max(0, std::atoi(argv[4])) : 3000;
    create_system_objects();
    rt::Transaction& t = sqlca();
    testsupport::DbSettings where;
    if (!testsupport::freshDatabase("sqlite", t, false, &where) || create_schema(t) != 0 ||
        load_delivered_data(t, "admin") != 0 || !fill(t, rows)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    t.disconnect();
    backup::Database db;
    db.database = where.database;
    const QString dir = QFileInfo(where.database).absolutePath();
    const QString programFile = dir + "/program.bak", bareFile = dir + "/bare.bak";

    bool ok = true;
    QString error;
    auto programBackup = [&] {
        QFile::remove(programFile);
        if (!backup::backupDatabase(db, programFile, &error)) {
            std::fprintf(stderr, "backup failed: %s\n", qPrintable(error));
            ok = false;
        }
    };
    auto bare = [&] {
        if (!shellCopy(where.database, bareFile, true)) {
            std::fprintf(stderr, "the bare backup failed\n");
            ok = false;
        }
    };
    auto programRestore = [&] {
        if (!backup::restoreDatabase(db, programFile, &error)) {
            std::fprintf(stderr, "restore failed: %s\n", qPrintable(error));
            ok = false;
        }
    };
    auto bareRestore = [&] {
        if (!shellCopy(programFile, where.database, false)) {
            std::fprintf(stderr, "the bare restore failed\n");
            ok = false;
        }
    };
    bare();  // warm the page cache for both sides
    std::vector<double> tBackup, tBare1, tRestore, tBare2, tRestore2, tBareRestore, tBareRestore2, tBare3;
    benchutil::alternate(runs, programBackup, bare, tBackup, tBare1);
    benchutil::alternate(runs, programRestore, bare, tRestore, tBare2);
    benchutil::alternate(runs, programRestore, bareRestore, tRestore2, tBareRestore);
    benchutil::alternate(runs, bareRestore, bare, tBareRestore2, tBare3);

    std::printf("SQLite, %d journal rows, database %lld bytes; %d rounds\n", rows,
                QFileInfo(where.database).size(), runs);
    benchutil::printPair("backup", tBackup, "shell .backup of the same file", tBare1);
    benchutil::printPair("restore", tRestore, "shell .backup of the same file", tBare2);
    benchutil::printPair("restore", tRestore2, "shell .restore of the same file", tBareRestore);
    benchutil::printPair("shell .restore (no program)", tBareRestore2, "shell .backup of the same file", tBare3);
    QFile::remove(programFile);
    QFile::remove(bareFile);
    if (ok && qEnvironmentVariableIsSet("LOYALTY_TEST_PGHOST"))
        ok = serverRestore(serverRows, 0, runs, dir) && (serverObjects == 0 || serverRestore(serverRows, serverObjects, runs, dir));
    return ok ? 0 : 1;
}
