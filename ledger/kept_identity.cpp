// The database a counter works on, as the store of postings in doubt names it.
#include "ledger/kept_internal.h"

#include "runtime/serverwait.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace kestova::kept::detail {

// The database as the connection settings name it: the file of SQLite, the server and database name.
QString namedIdentity(const rt::Transaction& t)
{
    if (t.serverName.trimmed().isEmpty()) {
        const QString file = QDir(t.baseDir).absoluteFilePath(t.database);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return "sqlite:" + (canonical.isEmpty() ? QDir::cleanPath(file) : canonical);
    }
    return "postgresql:" + t.serverName.trimmed().toLower() + "/" + t.database.trimmed();
}

namespace {

// The identities learned from the servers, by the name a database was reached by.
QHash<QString, QString>& learnedIdentities()
{
    static QHash<QString, QString> learned;
    return learned;
}

// The database of a server as the server itself knows it: its system identifier and the database's own
// number, whatever name the server is reached by. Read once for each name; the name itself where the
// server does not let the program read its identifier. Empty while the server cannot be asked.
QString serverIdentity(const rt::Transaction& t, const QString& named)
{
    const auto known = learnedIdentities().constFind(named);
    if (known != learnedIdentities().constEnd())
        return *known;
    auto& asked = const_cast<rt::Transaction&>(t);
    if (!asked.isConnected() || rt::inWaitEvents())
        return {};
    // Reads only, none of them can fail but with the link; a unit of work they begin is rolled back at once.
    const bool inWork = asked.inWork();
    QVariantList row;
    QString identity;
    if (asked.selectInto("select has_function_privilege( 'pg_catalog.pg_control_system()', 'execute' ), "
                         "( select oid::text from pg_catalog.pg_database where datname = current_database() )",
                         {}, row) == 0 &&
        row.size() == 2) {
        if (!row[0].toBool()) {
            identity = named;
        } else {
            const QString system =
                asked.selectValue("select system_identifier::text from pg_catalog.pg_control_system()").toString();
            if (!system.isEmpty() && !row[1].toString().isEmpty())
                identity = "postgresql-server:" + system + "/" + row[1].toString();
        }
    }
    if (!inWork && asked.inWork())
        asked.rollback();
    if (!identity.isEmpty())
        learnedIdentities().insert(named, identity);
    return identity;
}

}  // namespace

// The database `t` works on: for a server, the server's own identity of it (serverIdentity()), else, until
// the server can be asked, its name as the settings give it.
QString identity(const rt::Transaction& t)
{
    const QString named = namedIdentity(t);
    if (t.serverName.trimmed().isEmpty())
        return named;
    const QString learned = serverIdentity(t, named);
    return learned.isEmpty() ? named : learned;
}

void forgetIdentities()
{
    learnedIdentities().clear();
}

}  // namespace kestova::kept::detail
