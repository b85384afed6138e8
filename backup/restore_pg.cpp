// The restore of a database on the server from an archive of pg_dump.
//
// The archive's script, written by pg_restore, is fed to psql with statements of this program around it,
// all in one unit of work that is committed only once the whole script ran:
//   1. a look at every object of the database: its owner and the rights each role holds on it (and on the
//      columns of its tables), and what stands on each table (triggers, indexes, policies, row-level
//      security, comments);
//   2. the archive's objects dropped, under the role logged in when it is a superuser (it may drop what any
//      role owns), else under the owner of the system's tables;
//   3. the archive's extensions the database lacks made, under the same role; an extension already in the
//      database stays as it is (its entries are left out of the script);
//   4. the archive's objects made anew, by the superuser logged in itself (it makes what only a superuser
//      may, and where the owner may not), else under the owner of the system's tables, with the archive's
//      rights for the roles the server has;
//   5. every object that stood before given back its owner, the rights each role held on it and what stood
//      on its tables; what the restore made anew given to the owner of the system's tables.
// The server decides what the role may do: where a statement is refused, the unit of work is rolled back
// and the refusal is told by its SQLSTATE and by where in the script it came, named from the catalogue, in
// the clerk's words, whatever language the server speaks.
#include "backup/pgtools.h"
#include "backup/restore_pg_catalog.h"

#include "app/dbhelpers.h"
#include "runtime/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace kestova::backup {

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// ---- the archive ----------------------------------------------------------------------------------------

// Where an entry of the archive's table of contents goes.
enum class Part {
    Objects,     // made anew under the owner (with the drops for them)
    Extension,   // an extension the database lacks (and its comment), made under the role logged in
    Rights,      // the archive's rights, for the roles the server has
    LeftOut,     // an extension already in the database; rights to the future where the database stands
};

// The archive's table of contents, `pg_restore --list`, line for line.
struct Contents {
    QStringList lines;
    QString tablesOwner;  // the owner of the card table in the archive
};

void readContents(const QStringList& listing, Contents& c)
{
    static const QRegularExpression cardTable(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ sell_user (.+)$"));
    c.lines = listing;
    for (const QString& line : listing) {
        const auto m = cardTable.match(line);
        if (m.hasMatch())
            c.tablesOwner = m.captured(1).trimmed();
    }
}

// The part of an entry line ("<id>; <catalog> <oid> <kind> <schema> <name> <owner>"); `extension` gets the
// name of an extension's entry or of its comment's.
Part partOf(const QString& line, bool heldTables, const QSet<QString>& extensions, QString& extension)
{
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (.*)$"));
    const auto m = entry.match(line);
    const QString what = m.captured(1);
    extension.clear();
    if (what.startsWith("EXTENSION - "))
        extension = what.mid(12).trimmed();
    else if (what.startsWith("COMMENT - EXTENSION "))
        extension = what.mid(20).trimmed();
    if (!extension.isEmpty())
        return extensions.contains(extension) ? Part::LeftOut : Part::Extension;
    // The rights to objects made in future (ALTER DEFAULT PRIVILEGES) stay as the database has them.
    if (what.startsWith("DEFAULT ACL "))
        return heldTables ? Part::LeftOut : Part::Rights;
    return what.startsWith("ACL ") ? Part::Rights : Part::Objects;
}

// ---- the database as it stands ------------------------------------------------------------------------

// ---- the script ----------------------------------------------------------------------------------------

// The statements of pg_restore's script for dropping the archive's objects (written ahead of the objects'
// headers, one statement a line), without its meta-commands and comments.
QByteArray dropsOf(const QByteArray& script)
{
    QByteArray out;
    for (const QByteArray& line : script.split('\n')) {
        if (line.startsWith("-- Name: ") || line.startsWith("-- Data for Name: "))
            break;
        if (!line.trimmed().isEmpty() && !line.startsWith("--") && !line.startsWith('\\'))
            out += line + '\n';
    }
    return out;
}

// The names of what the drops drop, as the script names them: relations, routines and schemas.
Dropped droppedBy(const QByteArray& drops)
{
    static const QRegularExpression relation(
        QStringLiteral("^DROP (?:TABLE|VIEW|MATERIALIZED VIEW|SEQUENCE|FOREIGN TABLE) IF EXISTS (.+);$"));
    static const QRegularExpression routine(QStringLiteral("^DROP (?:FUNCTION|PROCEDURE|AGGREGATE) IF EXISTS (.+);$"));
    static const QRegularExpression schema(QStringLiteral("^DROP SCHEMA IF EXISTS (.+);$"));
    Dropped d;
    for (const QByteArray& line : drops.split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (const auto m = relation.match(l); m.hasMatch())
            d.relations << m.captured(1);
        else if (const auto r = routine.match(l); r.hasMatch())
            d.routines << r.captured(1);
        else if (const auto n = schema.match(l); n.hasMatch())
            d.schemas << n.captured(1);
    }
    return d;
}

QString unquoted(const QString& name)
{
    return name.startsWith('"') ? name.mid(1, name.size() - 2).replace("\"\"", "\"") : name;
}

// The archive's GRANT and REVOKE statements without those naming a role the server lacks (its name goes to
// `missing`); the grantor's session (SET SESSION AUTHORIZATION) left out: the owner grants them all.
QByteArray rightsFor(const QByteArray& script, const QSet<QString>& roles, QStringList& missing)
{
    static const QString ident = QStringLiteral("(\"(?:[^\"]|\"\")+\"|[^\\s\";]+)");
    static const QRegularExpression grantee(" (?:TO|FROM) " + ident + "(?: WITH GRANT OPTION)?;$");
    static const QRegularExpression forRole(" FOR ROLE " + ident + " ");
    QByteArray out;
    for (const QByteArray& line : script.split('\n')) {
        if (line.startsWith("SET SESSION AUTHORIZATION ") || line.startsWith("RESET SESSION AUTHORIZATION"))
            continue;
        if (line.startsWith("GRANT ") || line.startsWith("REVOKE ") || line.startsWith("ALTER DEFAULT PRIVILEGES ")) {
            const QString l = QString::fromUtf8(line);
            QStringList named;
            if (const auto m = grantee.match(l); m.hasMatch() && m.captured(1) != "PUBLIC")
                named << unquoted(m.captured(1));
            if (const auto m = forRole.match(l); m.hasMatch())
                named << unquoted(m.captured(1));
            bool known = true;
            for (const QString& role : named)
                if (!roles.contains(role)) {
                    known = false;
                    if (!missing.contains(role))
                        missing << role;
                }
            if (!known)
                continue;
        }
        out += line + '\n';
    }
    return out;
}

// psql's input, with the line at which each phase begins.
class Feed {
public:
    explicit Feed(QProcess& psql) : m_psql(psql) {}
    void begin(Phase phase) { m_starts.emplace_back(m_lines + 1, phase); }
    // False once psql has ended (it stopped at a failed statement).
    bool write(const QByteArray& data)
    {
        if (data.isEmpty())
            return true;
        if (m_psql.state() != QProcess::Running)
            return false;
        m_lines += data.count('\n');
        m_psql.write(data);
        while (m_psql.bytesToWrite() > 0)
            if (!m_psql.waitForBytesWritten(1000) && m_psql.state() != QProcess::Running)
                return false;
        return true;
    }
    Phase phaseAt(long long line) const
    {
        Phase p = Phase::Look;
        for (const auto& [start, phase] : m_starts)
            if (start <= line)
                p = phase;
        return p;
    }

private:
    QProcess& m_psql;
    long long m_lines = 0;
    std::vector<std::pair<long long, Phase>> m_starts;
};

// pg_restore's script of the objects, line for line, without the BEGIN and COMMIT of its own: the unit of
// work is the program's. Its BEGIN is its first statement; its COMMIT the last, followed by comments and
// its closing meta-command only, so a line "COMMIT;" is held until what follows shows which it is.
class ObjectsScript {
public:
    explicit ObjectsScript(Feed& feed) : m_feed(feed) {}
    bool add(const QByteArray& chunk)
    {
        m_partial += chunk;
        qsizetype from = 0, end;
        while ((end = m_partial.indexOf('\n', from)) >= 0) {
            line(m_partial.mid(from, end - from + 1));
            from = end + 1;
        }
        m_partial.remove(0, from);
        const bool written = m_feed.write(m_out);
        m_out.clear();
        return written;
    }
    bool finish()
    {
        if (!m_partial.isEmpty())
            line(m_partial + '\n');
        if (!m_held.isEmpty())
            m_out += m_held.mid(m_held.indexOf('\n') + 1);  // its COMMIT left out
        return m_feed.write(m_out);
    }

private:
    static bool quiet(const QByteArray& l)
    {
        return l.trimmed().isEmpty() || l.startsWith("--") || l.startsWith("\\unrestrict ");
    }
    void line(const QByteArray& l)
    {
        if (!m_begun) {
            if (quiet(l) || l.startsWith("\\restrict ")) {
                m_out += l;
                return;
            }
            m_begun = true;
            if (l == "BEGIN;\n")
                return;
        }
        if (!m_held.isEmpty()) {
            if (quiet(l)) {
                m_held += l;
                return;
            }
            m_out += m_held;
            m_held.clear();
        }
        if (l == "COMMIT;\n")
            m_held = l;
        else
            m_out += l;
    }

    Feed& m_feed;
    QByteArray m_partial, m_out, m_held;
    bool m_begun = false;
};

// A statement the server refused, as psql tells it in its verbose form: "psql:<stdin>:LINE: <severity>:
// <SQLSTATE>: <message>", the severity in the server's language.
struct Refusal {
    long long line = 0;
    QString sqlstate;
};

Refusal refusalIn(const QString& psqlText)
{
    static const QRegularExpression at(QStringLiteral("^psql:<stdin>:(\\d+): [^:\\n]+:\\s+([0-9A-Z]{5}): "),
                                       QRegularExpression::MultilineOption);
    const auto m = at.match(psqlText);
    return m.hasMatch() ? Refusal{m.captured(1).toLongLong(), m.captured(2)} : Refusal{};
}

// The script of the entries of `part` (a selection list for pg_restore -L in `dir`), written by pg_restore
// with `options`.
bool scriptOf(const QString& file, const Contents& c, Part part, const Standing& s, bool heldTables,
              const QStringList& options, const QTemporaryDir& dir, QString& list, QByteArray& script, QString* why)
{
    QStringList lines;
    QString extension;
    bool any = false;
    for (const QString& line : c.lines) {
        if (line.isEmpty() || line.startsWith(';')) {
            lines << line;
            continue;
        }
        const bool in = partOf(line, heldTables, s.extensions, extension) == part;
        any = any || in;
        lines << (in ? line : ";" + line);
    }
    list = dir.filePath(QString("part-%1.list").arg(int(part)));
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join('\n').toUtf8() + '\n') < 0 || !f.flush())
        return fail(why, "无法写入临时文件：" + f.errorString());
    f.close();
    script.clear();
    if (!any)
        return true;
    ToolRun r;
    if (!runTool("pg_restore", options + QStringList{"-L", list, "-f", "-", file}, pgEnvironment(Database{}), r, why))
        return false;
    script = r.out;
    return true;
}

bool checkPgTables(const Database& db, QString* error)
{
    rt::Transaction t;
    if (connectServer(db, db.database.trimmed(), t) != 0)
        return fail(error, "恢复后无法连接数据库：" + t.sqlErrText);
    QStringList missing;
    for (const QString& name : requiredTables())
        if (t.dialect().tableExists(t, name) != 1)
            missing << name;
    if (!missing.isEmpty())
        return fail(error, "恢复后的数据库缺少数据表：" + missing.join("、") + "。");
    return true;
}

}  // namespace

bool restorePg(const Database& db, const QString& file, QString* error, QString* details, QString* notice)
{
    QStringList listing;
    if (!verifyPgFile(file, error, &listing))
        return false;
    Contents contents;
    readContents(listing, contents);
    Standing s;
    if (!readStanding(db, contents.tablesOwner, s, error))
        return false;
    if (s.otherSessions > 0)
        return fail(error, QString("还有 %1 个连接正在使用数据库 %2，请先让其他收银台退出本系统，再恢复数据。")
                               .arg(s.otherSessions)
                               .arg(db.database.trimmed()));
    if (!s.actsAsOwner) {
        if (details)
            *details = s.serverText;
        return fail(error, ownersJobWords(db, s));
    }
    const bool heldTables = !s.tablesOwner.isEmpty();

    // The parts of the script: the drops and the extensions, small, read whole; the objects with their rows
    // streamed from pg_restore to psql.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(error, "无法建立临时文件夹：" + dir.errorString());
    QString why, objectsList, otherList;
    QByteArray drops, extensions, rights;
    const QStringList bare{"--no-owner", "--no-acl"};
    if (!scriptOf(file, contents, Part::Objects, s, heldTables, bare + QStringList{"--clean", "--if-exists", "--schema-only"},
                  dir, objectsList, drops, &why) ||
        !scriptOf(file, contents, Part::Extension, s, heldTables, bare, dir, otherList, extensions, &why) ||
        !scriptOf(file, contents, Part::Rights, s, heldTables, {"--no-owner"}, dir, otherList, rights, &why))
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);
    drops = dropsOf(drops);
    if (const QString words = othersObjectsBefore(db, s, drops); !words.isEmpty()) {
        if (details)
            details->clear();
        return fail(error, words);
    }
    QStringList missingRoles;
    rights = rightsFor(rights, s.roles, missingRoles);
    QStringList newExtensions;
    {
        QString extension;
        for (const QString& line : contents.lines)
            if (!line.startsWith(';') && partOf(line, heldTables, s.extensions, extension) == Part::Extension &&
                !newExtensions.contains(extension))
                newExtensions << extension;
    }
    const QByteArray asOwner = makerOf(s) == s.role ? QByteArray() : "SET ROLE " + quote_ident(makerOf(s)).toUtf8() + ";\n";

    const QString dirOfTools = pgToolDir();
    const QString psqlProgram = dirOfTools + "/psql", restoreProgram = dirOfTools + "/pg_restore";
    if (dirOfTools.isEmpty() || !QFileInfo(psqlProgram).isExecutable())
        return fail(error, "找不到 PostgreSQL 数据库工具 psql，请安装 postgresql-client。");
    QProcess psql;
    psql.setProcessEnvironment(pgEnvironment(db));
    psql.setStandardOutputFile(QProcess::nullDevice());
    psql.start(psqlProgram, {"-X", "-q", "-w", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose", "-f", "-"});
    if (!psql.waitForStarted(30000))
        return fail(error, "数据库工具 psql 未能启动：" + psql.errorString());
    Feed feed(psql);
    QProcess objects;
    objects.setProcessEnvironment(pgEnvironment(Database{}));
    objects.setProgram(restoreProgram);
    objects.setArguments(bare + QStringList{"--single-transaction", "-L", objectsList, "-f", "-", file});
    bool fed = feed.write(lookScript(s));
    feed.begin(Phase::Drops);
    fed = fed && feed.write((s.superuser ? QByteArray() : asOwner) + drops);
    feed.begin(Phase::Extensions);
    fed = fed && feed.write(extensions);
    feed.begin(Phase::Objects);
    fed = fed && feed.write(s.superuser ? asOwner : QByteArray());
    bool streamed = false, objectsRead = true;
    if (fed) {
        objects.start();
        // A pg_restore that never ran wrote nothing: that is no archive to commit.
        objectsRead = objects.waitForStarted(30000);
    }
    if (fed && objectsRead) {
        ObjectsScript script(feed);
        while (fed) {
            if (objects.bytesAvailable() == 0 && !objects.waitForReadyRead(1000) && objects.bytesAvailable() == 0) {
                if (objects.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            fed = script.add(objects.readAll());
        }
        if (!fed && objects.state() != QProcess::NotRunning)
            objects.kill();
        objects.waitForFinished(-1);
        objectsRead = !fed || (objects.exitStatus() == QProcess::NormalExit && objects.exitCode() == 0);
        streamed = fed && objectsRead && script.finish();
    }
    // Only a whole script is committed: without its end psql meets the end of its input inside the unit of
    // work, and the server rolls it back.
    if (streamed) {
        feed.begin(Phase::Rights);
        streamed = feed.write(rights);
        feed.begin(Phase::Standing);
        streamed = streamed && feed.write((s.superuser && !asOwner.isEmpty() ? QByteArray("RESET ROLE;\n") : QByteArray()) +
                                          standingScript());
        feed.begin(Phase::Commit);
        streamed = streamed && feed.write("COMMIT;\n");
    }
    psql.closeWriteChannel();
    psql.waitForFinished(-1);
    const QString psqlText = QString::fromLocal8Bit(psql.readAllStandardError()).trimmed();
    if (!objectsRead) {
        if (details)
            *details = objects.error() == QProcess::FailedToStart
                           ? "pg_restore: " + objects.errorString()
                           : QString::fromLocal8Bit(objects.readAllStandardError()).trimmed();
        return fail(error, "备份文件未能读完，数据未能恢复，当前数据库没有改变（原因见详情）。");
    }
    if (!streamed || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        if (details)
            *details = psqlText;
        const Refusal refusal = refusalIn(psqlText);
        QString words = Diagnosis(db, s, droppedBy(drops)).words(feed.phaseAt(refusal.line), refusal.sqlstate, newExtensions);
        if (words.isEmpty() && refusal.sqlstate == "42501")
            words = refusedTo(db, s) + "数据库服务器拒绝了恢复中的一步（原因见详情）。" + kNothingChanged +
                    "\r\n\r\n请把详情交给数据库管理员，或在数据库连接设置中改用数据库的超级用户登录，再恢复数据。";
        if (words.isEmpty())
            words = "数据未能恢复，当前数据库没有改变（原因见详情）。";
        return fail(error, words);
    }
    if (notice && !heldTables && !missingRoles.isEmpty()) {
        QStringList named;
        for (const QString& r : missingRoles)
            named << roleWords(r);
        *notice = "备份中授予" + named.join("、") + "的权限没有恢复：数据库服务器上没有" +
                  (named.size() == 1 ? "这个角色" : "这些角色") + "。";
    }
    return checkPgTables(db, error);
}

}  // namespace kestova::backup
