/*
 * Creates and commits the database first, then writes the configuration that points to it,
 * stopping at the first step that fails.
 */
#include "app/newdb.h"

#include "app/dbhelpers.h"
#include "app/schema.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"

#include <QDir>
#include <QFileInfo>

namespace kestova {

int create_database(const NewDatabase& d, const QString& folder, QString* error)
{
    rt::Transaction t;
    t.serverName = d.serverName.trimmed();
    t.database = d.database.trimmed();
    t.logId = d.logId;
    t.logPass = d.logPass;
    t.baseDir = folder;
    QDir().mkpath(folder);
    if (t.serverName.isEmpty()) {
        // Resolved only to create the parent directory: "data/a.db" in "/work" makes "/work/data",
        // while t.database stays relative.
        const QString file = QFileInfo(t.database).isRelative() ? QDir(folder).filePath(t.database) : t.database;
        QDir().mkpath(QFileInfo(file).absolutePath());
    }
    if (t.createDatabase() != 0 || create_schema(t) != 0 || load_delivered_data(t, d.adminPassword) != 0 ||
        t.commit() != 0) {
        *error = t.sqlErrText;
        // The error text is copied before this call, so it stays that of the failed step.
        t.rollback();
        return -1;
    }
    t.disconnect();

    const QString section = QStringLiteral("DATABASE Setup");
    auto sealed = [](const QString& v) { return set_dbpwd(v.trimmed()).trimmed(); };
    const QList<rt::ProfileEntry> entries = {
        {section, "DBPWD", sealed(d.logPass)},
        {section, "DATASOURCE", sealed(d.serverName)},
        {section, "DBNAME", sealed(d.database)},
        {section, "DBUSER", sealed(d.logId)},
        {"setup", "INPUT_FLG", "1"},
        {"SHOW", "LsCycle", "4"},
    };
    // The database is already committed here, so a failed write returns -1 but leaves it in place,
    // as the message says.
    if (rt::SetProfileStrings(QDir(folder).filePath("vash.ini"), entries) != 1) {
        *error = "数据库已建立，但配置文件未能写入：" + rt::ProfileWriteError();
        return -1;
    }
    return 0;
}

}  // namespace kestova
