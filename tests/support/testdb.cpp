#include "tests/support/testdb.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

namespace testsupport {

std::vector<std::string> engines()
{
    std::vector<std::string> e{"sqlite"};
    if (!qEnvironmentVariableIsEmpty("LOYALTY_TEST_PGHOST"))
        e.push_back("postgresql");
    return e;
}

QString tempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

void applySettings(const DbSettings& s, rt::Transaction& t)
{
    t.serverName = s.serverName;
    t.database = s.database;
    t.logId = s.logId;
    t.logPass = s.logPass;
}

bool freshDatabase(const std::string& engine, rt::Transaction& t, bool autoCommit, DbSettings* where)
{
    static int counter = 0;
    DbSettings s;
    if (engine == "sqlite") {
        const QString dir = tempDir() + QString("/db%1").arg(++counter);
        QDir().mkpath(dir);
        s.database = dir + "/points.db";
        // The engine refuses a missing file, so create an empty database file first.
        QFile f(s.database);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
    } else {
        const QString host = qEnvironmentVariable("LOYALTY_TEST_PGHOST");
        const QString port = qEnvironmentVariable("LOYALTY_TEST_PGPORT", "5432");
        s.serverName = host + ":" + port;
        s.logId = qEnvironmentVariable("LOYALTY_TEST_PGUSER", "postgres");
        s.logPass = qEnvironmentVariable("LOYALTY_TEST_PGPASSWORD");
        const QString name = "t_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
        rt::Transaction admin;
        applySettings(s, admin);
        admin.database = "postgres";
        admin.autoCommit = true;
        if (admin.connect() != 0) {
            t.sqlErrText = admin.sqlErrText;
            return false;
        }
        if (admin.execute("CREATE DATABASE " + name) != 0) {
            t.sqlErrText = admin.sqlErrText;
            return false;
        }
        admin.disconnect();
        s.database = name;
    }
    applySettings(s, t);
    t.autoCommit = autoCommit;
    if (where)
        *where = s;
    return t.connect() == 0;
}

}  // namespace testsupport
