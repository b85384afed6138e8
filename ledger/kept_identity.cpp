// The database a counter works on, as the store of postings in doubt names it.
#include "ledger/kept_internal.h"

#include "app/identity.h"
#include "runtime/serverwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>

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
    Recorded recorded;       // what its store records of it
    QStringList older;       // besides the name of the settings
    QStringList copiedFrom;  // the identities (db_identity) of the databases it was copied from
    QString note;            // what the clerk is told once about where the store is kept, if anything
};

// The store of a database known by the identity it holds itself, as identity() names it.
QString ownIdentity(const QString& ident, const QString& number)
{
    return "postgresql-database:" + ident + "/" + number;
}

// The identity a store of a database known by its own identity (ownIdentity()) is kept under, else empty.
QString identOf(const QString& database)
{
    const QString prefix = ownIdentity(QString(), QString()).chopped(1);
    return database.startsWith(prefix) ? database.mid(prefix.size()).section('/', 0, 0) : QString();
}

// The stores this workstation keeps and the pending files programs left, by the database each names and
// the identity that database's row named when it was written: only a file named for the database it names
// (not one set aside, nor a store's write under way), by its name in the folder, however the folder is
// spelled.
QList<CopiedStore> keptFiles()
{
    QList<CopiedStore> files;
    const QDir dir(folder());
    for (const QString& name : dir.entryList({"*.json", "*.pending-*"}, QDir::Files, QDir::Name)) {
        const QString path = dir.absoluteFilePath(name);
        const bool store = name.endsWith(".json");
        QJsonObject doc;
        if (store) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            doc = QJsonDocument::fromJson(f.readAll()).object();
        } else {
            doc = pendingRecord(path);
        }
        const QString database = doc.value("database").toString();
        const QString base = QFileInfo(baseOf(database)).fileName();
        const bool itsOwn = store ? name == base + ".json" : name.startsWith(base + ".pending-");
        if (!database.isEmpty() && itsOwn)
            files << CopiedStore{database, recordedIn(doc)};
    }
    return files;
}

// Whether a store is kept for one of the databases `from` names (the identities a row says its database was
// copied from): by the identity that database's row named when the store was written, or by the store's
// own identity.
bool keptFor(const QStringList& from, const CopiedStore& kept)
{
    return from.contains(kept.recorded.ident) || std::any_of(from.begin(), from.end(), [&](const QString& i) {
               return kept.database.startsWith(ownIdentity(i, QString()));
           });
}

// The identity the database named `name` on the server of `t` holds, looked into with the log-in of `t`
// (a session sees nothing of another database's own tables, and the server records no identity of its
// databases): none where it cannot be learned (the role may not connect there or read its row, it holds no
// row yet, as while a restore into it is under way, or it is not on the server whose identifier is
// `system`).
std::optional<QString> identityUnder(const rt::Transaction& t, const QString& name, const QString& system)
{
    rt::Transaction look;
    look.sameServerAs(t);
    look.database = name;
    if (look.connect() != 0)
        return std::nullopt;
    const std::optional<DatabaseIdentity> d = read_database_identity(look);
    if (look.inWork())
        look.rollback();
    look.disconnect();
    if (!d || d->name != name || !d->readable || d->ident.isEmpty() || d->system.isEmpty() || d->system != system)
        return std::nullopt;
    return d->ident;
}

// The identities learned from the servers, by the name a database was reached by.
QHash<QString, Learned>& learnedIdentities()
{
    static QHash<QString, Learned> learned;
    return learned;
}

// Where the store is kept when the database's own identity cannot be read, in the clerk's words.
QString keptWhere(const rt::Transaction& t, bool bySystem)
{
    const QString where =
        bySystem ? QString("数据库服务器的标识") : "连接设置中的服务器名称“" + t.serverName.trimmed() + "”";
    return "与数据库服务器的连接中断时无法确认的交易，本机按" + where +
           "保存，" + (bySystem ? QString() : "用其他名称（地址）连接同一数据库或") +
           "其他角色登录时找不到它们，再次录入的同一笔交易会重复记账。";
}

// The database of a server as it knows itself: the identity it holds in its table db_identity (made once
// with its schema or by its upgrade, which lets every role that works on the money tables read it), with
// the database's number on the server, so that a copy of the database made on the same server is told
// apart. Older copies of the program kept the store under the server's system identifier with that
// number, where the role could read it: recorded in the table when it was made, and read now where the
// role may. A row that names another server than the one the role reads came with a copy restored there,
// one that names another database of the same server with a copy made there (sameServerCopy()). Such a
// copy, whose upgrade has not given it an identity of its own yet, is known by the server's identifier meanwhile,
// so that it never finds the store of the database it was copied from, but reads it beside its own (the
// identity the row names, and those it was copied from earlier), as a copy given an identity of its own reads
// those of the databases its row says it was copied from. A database that holds no identity
// the role may read is known for the run by the server's identifier where that can be read, else by the
// name (an empty identity), and the clerk is told once what to have granted; the next run finds the
// identity made or granted meanwhile and takes that store over. Learned once for each name the server is
// reached by. A database restored in place (movedHere(): the database its row was made for is gone from the
// server) is that database: its store is the one kept for it there, taken over, and so is a store kept for
// it under a number gone from the server, whatever its row names meanwhile; so is the store of a database
// it was copied from that is gone from the server, unless the database now under its name may be that one
// (looked into: identityUnder()). None while the server cannot be asked.
std::optional<Learned> serverIdentity(rt::Transaction& t, const QString& named)
{
    const auto known = learnedIdentities().constFind(named);
    if (known != learnedIdentities().constEnd())
        return *known;
    if (!t.isConnected() || rt::inWaitEvents())
        return std::nullopt;
    // Reads only, none of them can fail but with the link; a unit of work they begin is rolled back at once.
    const bool inWork = t.inWork();
    const std::optional<DatabaseIdentity> d = read_database_identity(t);
    if (!inWork && t.inWork())
        t.rollback();
    if (!d)
        return std::nullopt;
    auto ofServer = [&](const QString& system) {
        return system.isEmpty() ? QString() : "postgresql-server:" + system + "/" + d->number;
    };
    Learned learned;
    learned.recorded = {d->ident, d->system, d->name};
    learned.copiedFrom = d->copiedFrom;
    const QList<CopiedStore> files = keptFiles();
    // Kept on this server for a database whose number no database of it has any longer.
    auto goneHere = [&](const CopiedStore& kept) {
        return !d->system.isEmpty() && kept.recorded.server == d->system && d->gone(kept.database.section('/', -1));
    };
    QStringList older;
    if (!d->ident.isEmpty() && !d->copy() && !d->sameServerCopy()) {
        learned.identity = ownIdentity(d->ident, d->number);
        older << ofServer(d->serverSystem) << ofServer(d->system);
        if (d->movedHere()) {
            // Restored in place: its store is the one kept where its row was made, under either name.
            const QString was = d->madeIn.section('/', 1);
            older << ownIdentity(d->ident, was) << "postgresql-server:" + d->system + "/" + was;
        }
        if (!d->system.isEmpty() && d->serverSystem == d->system) {
            // Its store under its own identity and a number no database of this server has any longer: kept
            // before it was restored in place, perhaps more than once, and perhaps before an upgrade named
            // this number in its row. The store of a database it was copied from that is gone from this
            // server, under its name as well (or whose name it took): this one is that database restored
            // under another name, as a shop renaming its database by a copy has it, and what was kept there
            // is told once by what this one holds. Not while a database of that name is on the server that
            // may be that one restored in place, which takes its store over: one whose identity is neither
            // the one that database's store records nor one of those this one was copied from (that
            // database's and those it held before) is another database made under its name since; one whose
            // identity cannot be learned may be that one.
            const QString mine = ownIdentity(d->ident, QString());
            QHash<QString, std::optional<QString>> under;
            auto anotherUnderItsName = [&](const CopiedStore& kept) {
                const QString& name = kept.recorded.name;
                if (!under.contains(name))
                    under.insert(name, identityUnder(t, name, d->system));
                const std::optional<QString> ident = under.value(name);
                if (!ident)
                    return false;
                return *ident != kept.recorded.ident && *ident != identOf(kept.database) &&
                       !d->copiedFrom.contains(*ident);
            };
            for (const CopiedStore& kept : files)
                if ((kept.database.startsWith(mine) && d->gone(kept.database.mid(mine.size()))) ||
                    (keptFor(d->copiedFrom, kept) && goneHere(kept) &&
                     (kept.recorded.name == d->name || !d->names.contains(kept.recorded.name) ||
                      anotherUnderItsName(kept))))
                    older << kept.database;
        }
    } else {
        // A copy made on the same server is known by the server its row names where the role may not read
        // the server's identifier.
        learned.identity = ofServer(d->system.isEmpty() && d->sameServerCopy() ? d->serverSystem : d->system);
        if (!d->ident.isEmpty())
            learned.copiedFrom.prepend(d->ident);
    }
    // Its store under the server's identifier, kept by a counter whose role may not read its identity, with a
    // number no database of this server has any longer: kept on it before it was restored in place, known by
    // its name (and by the identity its row named where the store and the role know it).
    for (const CopiedStore& kept : files)
        if (kept.database.startsWith("postgresql-server:") && goneHere(kept) && kept.recorded.name == d->name &&
            (kept.recorded.ident.isEmpty() || d->ident.isEmpty() || kept.recorded.ident == d->ident))
            older << kept.database;
    for (const QString& o : std::as_const(older))
        if (!o.isEmpty() && o != learned.identity && !learned.older.contains(o))
            learned.older << o;
    const QString database = "数据库“" + t.database.trimmed() + "”";
    if (d->table && !d->readable)
        learned.note = "登录角色“" + d->role + "”无权读取" + database + "的标识（数据表 db_identity）。" +
                       keptWhere(t, !learned.identity.isEmpty()) + "\r\n\r\n请数据库管理员在该数据库中执行：\r\n"
                       "GRANT SELECT ON db_identity TO " + d->role + ";\r\n"
                       "或用数据库管理员的角色登录一次本系统：登录时会为所有能记账的角色授权。";
    else if (learned.identity.isEmpty())
        learned.note = database + "中还没有可读取的数据库标识。" + keptWhere(t, false) +
                       "\r\n\r\n请用数据库管理员的角色登录一次本系统，以建立数据库的标识。";
    learnedIdentities().insert(named, learned);
    return learned;
}

}  // namespace

QString identity(rt::Transaction& t, QStringList* older, Recorded* recorded)
{
    const QString named = namedIdentity(t);
    QStringList others;
    QString database = named;
    Recorded row;
    if (!t.serverName.trimmed().isEmpty())
        if (const std::optional<Learned> learned = serverIdentity(t, named)) {
            if (!learned->identity.isEmpty())
                database = learned->identity;
            row = learned->recorded;
            others = learned->older;
            others << named;
            others.removeAll(database);
        }
    if (older)
        *older = others;
    if (recorded)
        *recorded = row;
    return database;
}

QList<CopiedStore> copiedFrom(rt::Transaction& t)
{
    QList<CopiedStore> stores;
    if (t.serverName.trimmed().isEmpty())
        return stores;
    const QString named = namedIdentity(t);
    const std::optional<Learned> learned = serverIdentity(t, named);
    if (!learned || learned->copiedFrom.isEmpty())
        return stores;
    // The database's own store, and those it takes over (as identity() names them).
    QStringList own = learned->older;
    own << named << (learned->identity.isEmpty() ? named : learned->identity);
    // Its number on the server it was copied from is not known here: every store of such a database is
    // read, known by the identity its file holds or by the identity its row named when the store was
    // written (a copy that had none of its own yet kept its postings under the server's identifier, and a
    // copy of it names only what that row named). Where a program ended before the store held its postings,
    // its pending file names the database too (keptFiles()).
    const QStringList& from = learned->copiedFrom;
    for (const CopiedStore& kept : keptFiles()) {
        const bool listed = std::any_of(stores.begin(), stores.end(), [&](const CopiedStore& c) {
            return c.database == kept.database;
        });
        if (own.contains(kept.database) || listed)
            continue;
        if (keptFor(from, kept))
            stores << kept;
    }
    return stores;
}

QString identityNote(rt::Transaction& t)
{
    if (t.serverName.trimmed().isEmpty())
        return {};
    const auto learned = learnedIdentities().find(namedIdentity(t));
    if (learned == learnedIdentities().end())
        return {};
    return std::exchange(learned->note, QString());
}

void forgetIdentities()
{
    learnedIdentities().clear();
}

}  // namespace kestova::kept::detail
