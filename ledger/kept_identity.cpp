// The database a counter works on, as the store of postings in doubt names it.
#include "ledger/kept_internal.h"

#include "runtime/serverwait.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace kestova::kept::detail {

namespace {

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

struct Learned {
    QString identity;
    QStringList older;  // besides the name of the settings
};

// The identities learned from the servers, by the name a database was reached by.
QHash<QString, Learned>& learnedIdentities()
{
    static QHash<QString, Learned> learned;
    return learned;
}

// The database of a server as it knows itself: the identity it holds in its table db_identity (made once
// with its schema or by its upgrade; any role that reads the database reads it), with the database's
// number on the server, so that a copy of the database made on the same server is told apart. Older
// copies of the program kept the store under the server's system identifier with that number, where the
// role could read it: recorded in the table when it was made, and read now where the role may. Learned
// once for each name the server is reached by. A database that holds no identity yet (not upgraded) is
// known for the run by the server's identifier where that can be read, else by the name (an empty
// identity); the next run finds the identity made meanwhile and takes that store over. None while the
// server cannot be asked.
std::optional<Learned> serverIdentity(rt::Transaction& t, const QString& named)
{
    const auto known = learnedIdentities().constFind(named);
    if (known != learnedIdentities().constEnd())
        return *known;
    if (!t.isConnected() || rt::inWaitEvents())
        return std::nullopt;
    // Reads only, none of them can fail but with the link; a unit of work they begin is rolled back at once.
    const bool inWork = t.inWork();
    QVariantList row;
    std::optional<Learned> learned;
    if (t.selectInto("select has_function_privilege( 'pg_catalog.pg_control_system()', 'execute' ), "
                     "( select oid::text from pg_catalog.pg_database where datname = current_database() ), "
                     "coalesce( has_table_privilege( to_regclass( 'db_identity' ), 'select' ), false )",
                     {}, row) == 0 &&
        row.size() == 3 && !row[1].toString().isEmpty()) {
        const QString number = row[1].toString();
        auto ofServer = [&](const QString& system) {
            return system.isEmpty() ? QString() : "postgresql-server:" + system + "/" + number;
        };
        learned = Learned{};
        const QString system =
            row[0].toBool()
                ? t.selectValue("select system_identifier::text from pg_catalog.pg_control_system()").toString()
                : QString();
        QVariantList own;
        if (row[2].toBool() &&
            t.selectInto("select ident, server_system from db_identity where id = 'database'", {}, own) == 0 &&
            !own.value(0).toString().trimmed().isEmpty()) {
            learned->identity = "postgresql-database:" + own[0].toString().trimmed() + "/" + number;
            for (const QString& older : {ofServer(own.value(1).toString().trimmed()), ofServer(system)})
                if (!older.isEmpty() && !learned->older.contains(older))
                    learned->older << older;
        } else {
            learned->identity = ofServer(system);
        }
    }
    if (!inWork && t.inWork())
        t.rollback();
    if (learned)
        learnedIdentities().insert(named, *learned);
    return learned;
}

}  // namespace

QString identity(rt::Transaction& t, QStringList* older)
{
    const QString named = namedIdentity(t);
    QStringList others;
    QString database = named;
    if (!t.serverName.trimmed().isEmpty())
        if (const std::optional<Learned> learned = serverIdentity(t, named)) {
            if (!learned->identity.isEmpty())
                database = learned->identity;
            others = learned->older;
            others << named;
            others.removeAll(database);
        }
    if (older)
        *older = others;
    return database;
}

void forgetIdentities()
{
    learnedIdentities().clear();
}

}  // namespace kestova::kept::detail
