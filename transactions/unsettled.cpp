#include "transactions/unsettled.h"

#include "app/globals.h"
#include "runtime/msgbox.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::unsettled {

namespace {

// What is kept for one database: read from its file whenever it is looked at, since another copy of the
// program on this workstation may have changed it; every change is made to the file as it is then.
struct State {
    QString database;               // the identity of the database (identity()); empty: none loaded yet
    QHash<QString, Posting> kept;   // by card
    QHash<QString, Posting> posted; // settled by a batch (or after log-in) and found posted, by card
    QHash<QString, Posting> unsaved; // kept but not yet written to the file (its write failed), by card
};

State& state()
{
    static State s;
    return s;
}

// The database as the connection settings name it: the file of SQLite, the server and database name.
QString identity(const rt::Transaction& t)
{
    if (t.serverName.trimmed().isEmpty()) {
        const QString file = QDir(t.baseDir).absoluteFilePath(t.database);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return "sqlite:" + (canonical.isEmpty() ? QDir::cleanPath(file) : canonical);
    }
    return "postgresql:" + t.serverName.trimmed().toLower() + "/" + t.database.trimmed();
}

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/points/unsettled";
}

QString fileOf(const QString& database)
{
    const QByteArray hash = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder() + "/" + QString::fromLatin1(hash.left(32)) + ".json";
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The folder and its parent, owner-only (made when missing).
bool ownerOnlyFolder(const QString& dir, QString* why)
{
    if (!QDir().mkpath(dir)) {
        *why = "无法建立文件夹 " + dir;
        return false;
    }
    for (const QString& d : {QFileInfo(dir).absolutePath(), dir})
        if (::chmod(QFile::encodeName(d).constData(), 0700) != 0) {
            *why = d + "：" + errnoText();
            return false;
        }
    return true;
}

// Writes `data` to `path` as a whole or not at all: a temporary file beside it, flushed to the disk, then
// renamed over it, and the folder flushed so that the new name lasts.
bool writeWhole(const QString& path, const QByteArray& data, QString* why)
{
    if (!ownerOnlyFolder(QFileInfo(path).absolutePath(), why))
        return false;
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *why = errnoText();
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        *why = errnoText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        *why = errnoText();
    }
    if (ok && ::rename(tmp.constData(), target.constData()) != 0) {
        ok = false;
        *why = errnoText();
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void tellNotSaved(const QString& path, const QString& why)
{
    rt::messagebox("错误",
                   "待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(path) + "\r\n原因：" + why +
                       "\r\n程序关闭后将无法再核对这些记录，请在关闭程序前核对流水账。",
                   rt::Icon::StopSign);
}

QJsonObject toJson(const Posting& p)
{
    return {{"card", p.card},
            {"operation", p.operation},
            {"entry", p.entry},
            {"check", p.check},
            {"notice", p.notice},
            {"xact", QString::number(p.key.xact)},
            {"lsh", QString::number(p.key.lsh)},
            {"mark", QString::number(p.key.mark)},
            {"session", QString::number(p.key.session)},
            {"serverStart", QString::number(p.key.serverStart)},
            {"journalRemade", p.key.journalRemade}};
}

Posting fromJson(const QJsonObject& o)
{
    Posting p;
    p.card = o.value("card").toString();
    p.operation = o.value("operation").toString();
    p.entry = o.value("entry").toString();
    p.check = o.value("check").toString();
    p.notice = o.value("notice").toString();
    p.key.xact = o.value("xact").toString().toLongLong();
    p.key.lsh = o.value("lsh").toString().toLongLong();
    p.key.mark = o.value("mark").toString().toLongLong();
    p.key.session = o.value("session").toString().toLongLong();
    p.key.serverStart = o.value("serverStart").toString().toLongLong();
    p.key.journalRemade = o.value("journalRemade").toBool();
    return p;
}

// The postings of the file of `database`; an unreadable file is set aside (renamed, nothing lost) and told.
QHash<QString, Posting> load(const QString& database)
{
    QHash<QString, Posting> kept;
    const QString path = fileOf(database);
    QFile f(path);
    if (!f.exists())
        return kept;
    QJsonParseError error{};
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &error) : QJsonDocument();
    f.close();
    if (!doc.isObject() || doc.object().value("database").toString() != database) {
        // A name of its own, so that no file set aside before is replaced.
        const QString stamped = path + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz");
        QString aside = stamped;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = stamped + "-" + QString::number(n);
        QFile::rename(path, aside);
        rt::messagebox("错误",
                       "待定的记录文件无法读取，已改名为 " + QDir::toNativeSeparators(aside) +
                           "\r\n其中的记录没有核对，请在流水账中核对最近的交易。",
                       rt::Icon::StopSign);
        return kept;
    }
    for (const QJsonValue& v : doc.object().value("postings").toArray()) {
        const Posting p = fromJson(v.toObject());
        kept.insert(p.card, p);
    }
    return kept;
}

// Sets what is kept for `card` on the loaded database to `p`, or removes it (none), in its file as it is
// now: under a lock beside the file the file is read again, the one entry changed, and the file written
// (removed when nothing is left), so that two copies of the program keep each other's. A failure is told;
// the change holds in memory all the same.
void store(State& s, const QString& card, const Posting* p)
{
    const QString path = fileOf(s.database);
    auto change = [&](QHash<QString, Posting>& kept) {
        if (p)
            kept.insert(card, *p);
        else
            kept.remove(card);
    };
    change(s.unsaved);
    auto failed = [&](const QString& why) {
        change(s.kept);
        if (p)
            s.unsaved.insert(card, *p);
        tellNotSaved(path, why);
    };
    QString why;
    if (!ownerOnlyFolder(QFileInfo(path).absolutePath(), &why))
        return failed(why);
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(10000))
        return failed("本机的另一个程序正在使用该文件");
    s.kept = load(s.database);
    s.kept.insert(s.unsaved);
    change(s.kept);
    if (s.kept.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            tellNotSaved(path, "无法删除已核对完的记录文件");
        return;
    }
    QJsonArray postings;
    for (const Posting& k : std::as_const(s.kept))
        postings.append(toJson(k));
    const QJsonObject doc{{"database", s.database}, {"postings", postings}};
    if (!writeWhole(path, QJsonDocument(doc).toJson(), &why))
        return failed(why);
    s.unsaved.clear();
}

// The state of the database of `t`, its kept postings read from its file as it is now.
State& loaded(const rt::Transaction& t)
{
    State& s = state();
    const QString database = identity(t);
    if (s.database != database) {
        s.database = database;
        s.posted.clear();
        s.unsaved.clear();
    }
    s.kept = load(database);
    s.kept.insert(s.unsaved);
    return s;
}

// One settled posting in the clerk's words.
QString outcomeLine(const Posting& p, bool posted)
{
    return (p.card.isEmpty() ? QString() : "卡号" + p.card) + "上次的" + p.operation +
           (posted ? "已经成功！" : "没有成功，未记账！");
}

QString settledText(const Posting& p, bool posted)
{
    return outcomeLine(p, posted) + "\r\n本次录入的内容尚未记账，请核对后再按确定。";
}

// Asked after the in-doubt text while the server answers (the check it asks for can be made): true when
// the operator gives the kept posting up.
bool givenUp(const rt::Transaction& t, const Posting& p)
{
    if (!t.isConnected())
        return false;
    const QString whose = p.card.isEmpty() ? QString() : "卡号" + p.card + "的";
    return rt::messagebox("提示",
                          "已核对" + whose + "记录，放弃这笔待定的" + p.operation +
                              "记录?\r\n放弃后不再核对它是否成功。",
                          rt::Icon::Question, rt::Buttons::YesNo, 2) == 1;
}

// Settles every kept posting and tells the outcomes; false when one stays not known.
bool settleEvery(rt::Transaction& t)
{
    State& s = loaded(t);
    QStringList cards = s.kept.keys();
    cards.sort();
    QStringList told;
    bool known = true;
    for (const QString& card : cards) {
        if (!s.kept.contains(card))
            continue;  // settled by another copy of the program meanwhile
        Posting p = s.kept.value(card);
        const CommitFate fate = commit_fate(t, p.key);
        if (fate == CommitFate::Unknown) {
            rt::messagebox("错误", text(p), rt::Icon::StopSign);
            if (givenUp(t, p)) {
                store(s, card, nullptr);
                continue;
            }
            // What the ask learned of the key stays with it.
            if (p.key.journalRemade != s.kept.value(card).key.journalRemade)
                store(s, card, &p);
            known = false;
            // Without the server nothing more can be learned now.
            if (!t.isConnected())
                break;
            continue;
        }
        store(s, card, nullptr);
        told << outcomeLine(p, fate == CommitFate::Committed);
        if (fate == CommitFate::Committed)
            s.posted.insert(card, p);
    }
    if (!told.isEmpty())
        rt::messagebox("提示", told.join("\r\n"));
    return known;
}

// Kept postings are settled after every log-in.
[[maybe_unused]] const bool kSettledAfterLogin = (add_after_login([] { settle_at_start(sqlca()); }), true);

}  // namespace

QString text(const Posting& p)
{
    return p.check.isEmpty() ? in_doubt_text(p.operation) : in_doubt_text(p.operation, p.check);
}

void keep(const Posting& p, bool show)
{
    State& s = loaded(sqlca());
    s.posted.remove(p.card);
    store(s, p.card, &p);
    if (show)
        rt::messagebox("错误", text(p), rt::Icon::StopSign);
}

bool repeated(const Settled& s, const QString& operation, const QString& entry)
{
    return s.posting.operation == operation && s.posting.entry == entry;
}

Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry)
{
    State& st = loaded(t);
    Settled s;
    const auto it = st.kept.constFind(card);
    if (it == st.kept.constEnd()) {
        // Settled by a batch and found posted: the operator was told; its repeat is still recognised.
        if (!st.posted.contains(card))
            return s;
        s.posting = st.posted.take(card);
        if (!repeated(s, operation, entry))
            return Settled{};
        s.outcome = Outcome::Posted;
        rt::messagebox("提示", settled_posted_text(operation));
        return s;
    }
    s.posting = *it;
    const bool remadeBefore = it->key.journalRemade;
    switch (commit_fate(t, s.posting.key)) {
    case CommitFate::Unknown:
        s.outcome = Outcome::Unknown;
        rt::messagebox("错误", text(s.posting), rt::Icon::StopSign);
        if (givenUp(t, s.posting))
            store(st, card, nullptr);
        else if (s.posting.key.journalRemade != remadeBefore)
            store(st, card, &s.posting);
        return s;
    case CommitFate::Committed:
        s.outcome = Outcome::Posted;
        break;
    case CommitFate::RolledBack:
        s.outcome = Outcome::NotPosted;
        break;
    }
    store(st, card, nullptr);
    const bool again = repeated(s, operation, entry);
    if (s.outcome == Outcome::Posted && again)
        rt::messagebox("提示", settled_posted_text(operation));
    else if (!again)
        rt::messagebox("提示", settledText(s.posting, s.outcome == Outcome::Posted));
    return s;
}

bool settle_all(rt::Transaction& t)
{
    return settleEvery(t);
}

void settle_at_start(rt::Transaction& t)
{
    if (!loaded(t).kept.isEmpty())
        settleEvery(t);
}

QString file_of(const rt::Transaction& t)
{
    return fileOf(identity(t));
}

std::vector<Posting> kept()
{
    std::vector<Posting> v;
    for (const Posting& p : std::as_const(loaded(sqlca()).kept))
        v.push_back(p);
    return v;
}

void forget_all()
{
    State& s = state();
    if (!s.database.isEmpty())
        QFile::remove(fileOf(s.database));
    s = State{};
}

void forget_memory()
{
    state() = State{};
}

}  // namespace kestova::unsettled
