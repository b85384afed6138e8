// The start of the benchmarks that run the program's own windows and functions, and their database: made
// new, the program's settings pointed at it as the log-in would, the program's connection opened with the
// schema and the delivered data.
#pragma once

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/transaction.h"
#include "runtime/window.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QUuid>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace bench {

// The program's application on the offscreen platform with its run time, message boxes answered by
// script (they are logged, nothing waits for a click) and no quit when the last window closes, its data
// folder its own. Kept for the whole of main.
inline std::unique_ptr<QApplication> startProgram(int& argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ownUserFolders();
    auto app = std::make_unique<QApplication>(argc, argv);
    rt::installRuntime(*app);
    rt::msgbox_script::enable(true);
    rt::setQuitOnLastWindow(false);
    return app;
}

// Names a new database on the test server given by LOYALTY_TEST_PG* (its name starts with `prefix`).
inline void aimAtTestServer(rt::Transaction& t, const QString& prefix)
{
    t.serverName = qEnvironmentVariable("LOYALTY_TEST_PGHOST") + ":" + qEnvironmentVariable("LOYALTY_TEST_PGPORT", "5432");
    t.logId = qEnvironmentVariable("LOYALTY_TEST_PGUSER", "postgres");
    t.logPass = qEnvironmentVariable("LOYALTY_TEST_PGPASSWORD");
    t.database = prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// Drops the database on the test server that `made` names (made by aimAtTestServer), through a connection
// to the server's own database.
inline void dropServerDatabase(rt::Transaction& made)
{
    const QString name = made.database;
    made.disconnect();
    made.database = "postgres";
    made.autoCommit = true;
    if (made.connect() == 0)
        made.execute("DROP DATABASE IF EXISTS " + name);
    made.disconnect();
}

// Makes the database `made` names (a SQLite file in `folder` when it names none), writes the connection and
// `settings` ({section, key, value}) into `folder`'s vash.ini and opens the program's connection on it.
inline bool prepareProgramDatabase(rt::Transaction& made, const QString& folder,
                                   std::initializer_list<std::array<const char*, 3>> settings = {})
{
    using namespace kestova;
    if (made.database.isEmpty())
        made.database = folder + "/points.db";
    if (made.createDatabase() != 0) {
        std::fprintf(stderr, "cannot make the database: %s\n", qPrintable(made.sqlErrText));
        return false;
    }
    made.disconnect();
    create_system_objects();
    current_dir = folder;
    ini_file = folder + "/vash.ini";
    rt::SetProfileString(ini_file, "DATABASE Setup", "DATASOURCE", set_dbpwd(made.serverName).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd(made.database).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBUSER", set_dbpwd(made.logId).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBPWD", set_dbpwd(made.logPass).trimmed());
    for (const auto& s : settings)
        rt::SetProfileString(ini_file, s[0], s[1], s[2]);
    if (connect_dbs() != 1 || create_schema(sqlca()) != 0 || load_delivered_data(sqlca(), "admin") != 0 ||
        sqlca().commit() != 0) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(sqlca().sqlErrText));
        return false;
    }
    return true;
}

} // namespace bench
