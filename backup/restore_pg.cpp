// The restore of a database on the server from an archive of pg_dump.
//
// The archive's script, written by pg_restore, is read here as the server reads SQL and run on the
// program's own connection one statement at a time (COPY data sent as data), with statements of this
// program around it, all in one unit of work that is committed only once the whole script ran. Nothing
// else reads the script: a line in it that is no SQL (a client program's command) or a statement that
// would end the unit of work means the file was made or changed by something other than pg_dump, and it is
// refused with nothing committed. The phases, each under its role (roleFor):
//   1. a look at every object of the database: its owner and the rights each role holds on it (and on the
//      columns of its tables), and what stands on each table (triggers, indexes, policies, rules, statistics
//      objects, the sequences of its columns, publications, row-level security, comments), answered to the
//      program and kept here, where no statement of the archive reaches it;
//   2. the archive's objects dropped, under the role logged in when it is a superuser (it may drop what any
//      role owns), else under the owner of the system's tables: the statements that pg_restore's script
//      with --clean holds beyond the same script without it, large objects' unlinking included;
//   3. the archive's extensions the database lacks made, under the same role; an extension already in the
//      database stays as it is (its entries are left out of the script);
//   4. the archive's objects made anew, by the superuser logged in itself (it makes what only a superuser
//      may, and where the owner may not), else under the owner of the system's tables, with the archive's
//      rights for the roles the server has;
//   5. every object that stood before given back its owner, the rights each role held on it and what stood
//      on its tables; what the restore made anew given to the owner of the system's tables; then every
//      object that stood before checked to be there with its owner and rights, unless the archive's listing
//      names it. Under a superuser, the archive's rights and this step fire no event trigger.
// Under a role that is no superuser, the archive's drops are first matched against the catalogue: an object
// of a role the owner may not act as is named before anything runs.
// The server decides what the role may do: where a statement is refused, the unit of work is rolled back
// and the refusal is told by its SQLSTATE and the phase it came in, named from the catalogue, in the
// clerk's words, whatever language the server speaks. Where the answer to the COMMIT is lost, the server
// is asked what became of the unit of work.
#include "backup/pgtools.h"
#include "backup/restore_pg_catalog.h"

#include "app/dbhelpers.h"
#include "runtime/pgscript.h"
#include "runtime/sqlwrites.h"
#include "runtime/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace kestova::backup {

namespace {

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

// ---- the scripts ---------------------------------------------------------------------------------------

using Statements = std::vector<QByteArray>;

// A line of a script that pg_dump and pg_restore never write: a client program's command, or a statement
// that ends or opens a unit of work. Such a file was made or changed by something else.
struct Foreign {
    bool found = false;
    QByteArray text;
};

// The word of transaction control a statement begins with (begin, commit, rollback, savepoint, …), empty
// for any other statement.
QString controlOf(const QByteArray& statement)
{
    return rt::statementWrites(QString::fromUtf8(statement), true).control;
}

// Whether each part of a script of pg_restore, run with --restrict-key=`key`, is one that it writes: its
// `\restrict <key>` before the first statement and `\unrestrict <key>` at its end are the only lines that
// are no SQL.
class ScriptCheck {
public:
    explicit ScriptCheck(const QByteArray& key) : m_key(key) {}
    bool accept(const rt::ScriptReader::Item& item, Foreign& foreign)
    {
        using Kind = rt::ScriptReader::Kind;
        const bool command = item.kind == Kind::Command;
        const bool fits = !m_ended && item.kind != Kind::Stray &&
                          (!command || (!m_started && item.text == "\\restrict " + m_key) ||
                           item.text == "\\unrestrict " + m_key);
        m_started = true;
        m_ended = m_ended || (command && item.text == "\\unrestrict " + m_key);
        if (!fits)
            foreign = {true, item.text};
        return fits;
    }

private:
    QByteArray m_key;
    bool m_started = false;
    bool m_ended = false;
};

// The statements of a whole script of pg_restore; false with `foreign` where it holds anything else.
bool statementsOf(const QByteArray& script, const QByteArray& key, Statements& out, Foreign& foreign)
{
    ScriptCheck check(key);
    out.clear();
    for (const rt::ScriptReader::Item& item : rt::ScriptReader::split(script)) {
        if (!check.accept(item, foreign))
            return false;
        if (item.kind == rt::ScriptReader::Kind::Command)
            continue;
        if (item.kind != rt::ScriptReader::Kind::Statement || item.copyFollows || !controlOf(item.text).isEmpty()) {
            foreign = {true, item.text};
            return false;
        }
        out.push_back(item.text);
    }
    return true;
}

// The statements that drop the archive's objects: those of the script written with --clean that the
// script of the same entries written without it lacks, with the settings both begin with ahead of them.
bool dropsOf(const Statements& clean, const Statements& plain, Statements& drops)
{
    size_t head = 0, tail = 0;
    while (head < clean.size() && head < plain.size() && clean[head] == plain[head])
        ++head;
    while (tail < clean.size() - head && tail < plain.size() - head &&
           clean[clean.size() - 1 - tail] == plain[plain.size() - 1 - tail])
        ++tail;
    // What both scripts make is the same: the script without --clean holds nothing beside it.
    if (head + tail != plain.size())
        return false;
    drops.assign(clean.begin(), clean.end() - qsizetype(tail));
    return true;
}

// The archive's GRANT and REVOKE statements (and ALTER DEFAULT PRIVILEGES) without those naming a role the
// server lacks (its name goes to `missing`); the grantor's session (SET and RESET SESSION AUTHORIZATION)
// left out: the owner grants them all.
Statements rightsFor(const Statements& script, const QSet<QString>& roles, QStringList& missing)
{
    Statements out;
    for (const QByteArray& statement : script) {
        const std::vector<rt::SqlWord> words = rt::serverWords(QString::fromUtf8(statement));
        const auto word = [&](size_t i, const char* w) {
            return i < words.size() && words[i].kind == rt::SqlWord::Word && words[i].text == QLatin1String(w);
        };
        if ((word(0, "set") || word(0, "reset")) && word(1, "session") && word(2, "authorization"))
            continue;
        const bool rights = word(0, "grant") || word(0, "revoke") || (word(0, "alter") && word(1, "default"));
        if (!rights) {
            out.push_back(statement);
            continue;
        }
        // The roles named: after FOR ROLE, and after the last TO or FROM outside parentheses.
        QStringList named;
        const auto namesFrom = [&](size_t i) {
            for (; i < words.size(); i += 2) {
                if (word(i, "group"))
                    ++i;
                if (i >= words.size() || (words[i].kind != rt::SqlWord::Word && words[i].kind != rt::SqlWord::Name))
                    break;
                if (!(words[i].kind == rt::SqlWord::Word && words[i].text == "public"))
                    named << words[i].text;
                if (i + 1 >= words.size() || words[i + 1].text != ",")
                    break;
            }
        };
        size_t grantee = 0;
        int depth = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i].kind == rt::SqlWord::Punct)
                depth += words[i].text == "(" ? 1 : words[i].text == ")" ? -1 : 0;
            else if (depth == 0 && (word(i, "to") || word(i, "from")))
                grantee = i + 1;
            else if (depth == 0 && word(i, "for") && (word(i + 1, "role") || word(i + 1, "user")))
                namesFrom(i + 2);
        }
        if (grantee > 0)
            namesFrom(grantee);
        bool known = true;
        for (const QString& role : named)
            if (!roles.contains(role)) {
                known = false;
                if (!missing.contains(role))
                    missing << role;
            }
        if (known)
            out.push_back(statement);
    }
    return out;
}

// Whether an entry line of the listing is data: a table's rows, a sequence's value or the large objects'
// contents. Their entries alone have no catalogue (0) and begin with these words.
bool isData(const QString& line)
{
    static const QRegularExpression data(QStringLiteral("^\\d+; 0 \\d+ (?:TABLE DATA|SEQUENCE SET|BLOBS) "));
    return data.match(line).hasMatch();
}

// A selection list for pg_restore -L in `dir` named `name`, of the entries `in` takes; false (with `why`)
// when it cannot be written. `any` tells whether it takes any.
bool selection(const Contents& c, const std::function<bool(const QString&)>& in, const QTemporaryDir& dir,
               const QString& name, QString& list, bool& any, QString* why)
{
    QStringList lines;
    any = false;
    for (const QString& line : c.lines) {
        if (line.isEmpty() || line.startsWith(';')) {
            lines << line;
            continue;
        }
        const bool taken = in(line);
        any = any || taken;
        lines << (taken ? line : ";" + line);
    }
    list = dir.filePath(name + ".list");
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join('\n').toUtf8() + '\n') < 0 || !f.flush())
        return fail(why, "无法写入临时文件：" + f.errorString());
    return true;
}

// The statements of the script of the entries `in` takes, written by pg_restore with `options`; false with
// `why`, or with `foreign` where the script holds what pg_restore does not write.
bool scriptOf(const QString& file, const Contents& c, const std::function<bool(const QString&)>& in,
              const QStringList& options, const QByteArray& key, const QTemporaryDir& dir, const QString& name,
              Statements& statements, Foreign& foreign, QString* why)
{
    QString list;
    bool any = false;
    statements.clear();
    if (!selection(c, in, dir, name, list, any, why))
        return false;
    if (!any)
        return true;
    ToolRun r;
    if (!runTool("pg_restore",
                 options + QStringList{"--restrict-key=" + QString::fromLatin1(key), "-L", list, "-f", "-", file},
                 pgEnvironment(Database{}), r, why))
        return false;
    return statementsOf(r.out, key, statements, foreign);
}

// The role a phase acts as. A superuser does every phase itself: it may drop what any role owns, makes what
// only a superuser may and where the owner may not, and gives what it made to the owners afterwards. Any
// other role acts as the owner of the system's tables from the drops on. Empty: the role logged in.
QString roleFor(Phase phase, const Standing& s)
{
    const QString role = phase == Phase::Look || phase == Phase::Commit ? QString() : makerOf(s);
    return role == s.role ? QString() : role;
}

// The restore's unit of work on its own connection, statement by statement, each phase under its role.
// Where a statement is refused, failedPhase and refusal() tell which and why; where the script holds what
// pg_restore does not write, `foreign` tells what, and nothing of it was run.
class Runner {
public:
    Runner(const Standing& s, const QByteArray& key) : m_s(s), m_key(key) {}

    bool connect(const Database& db)
    {
        rt::Transaction settings;
        serverSettings(db, db.database.trimmed(), settings);
        if (g_idleInWorkLimit >= 0)
            settings.idleInWorkTimeout = g_idleInWorkLimit;
        failedPhase = Phase::Look;
        return m_script.connect(settings);
    }

    // `lastRow`, when given, receives the first row of the last statement's answer.
    bool run(Phase phase, const Statements& statements, QVariantList* lastRow = nullptr)
    {
        if (!actAs(phase))
            return false;
        for (const QByteArray& statement : statements)
            if (!m_script.run(statement, lastRow))
                return false;
        return true;
    }

    // The objects' script as pg_restore writes it into `restore`, streamed statement by statement and its
    // COPY data as it comes, without the script's own BEGIN (its first statement) and COMMIT (its last):
    // the unit of work is the restore's.
    bool objects(QProcess& restore)
    {
        if (!actAs(Phase::Objects))
            return false;
        rt::ScriptReader reader;
        ScriptCheck check(m_key);
        bool begun = false;
        QByteArray commit;  // the script's COMMIT, held until what follows shows it is its last statement
        rt::ScriptReader::Item item;
        const auto take = [&]() {
            using Kind = rt::ScriptReader::Kind;
            if (!check.accept(item, foreign))
                return false;
            if (item.kind == Kind::Command)
                return true;
            if (!commit.isEmpty()) {
                foreign = {true, commit};
                return false;
            }
            if (item.kind == Kind::CopyData)
                return m_script.copyData(item.text);
            if (item.kind == Kind::CopyEnd)
                return m_script.copyEnd();
            const QString control = controlOf(item.text);
            const bool first = !begun;
            begun = true;
            if (first && control == "begin")
                return true;
            if (control == "commit") {
                commit = item.text;
                return true;
            }
            if (!control.isEmpty()) {
                foreign = {true, item.text};
                return false;
            }
            bool copying = false;
            if (!m_script.run(item.text, nullptr, &copying))
                return false;
            if (copying != item.copyFollows) {
                if (copying)
                    m_script.copyEnd("not expected");
                foreign = {true, item.text};
                return false;
            }
            reader.setStandardConformingStrings(m_script.standardConformingStrings());
            return true;
        };
        for (;;) {
            if (restore.bytesAvailable() == 0 && !restore.waitForReadyRead(1000) && restore.bytesAvailable() == 0 &&
                restore.state() == QProcess::NotRunning)
                break;
            reader.add(restore.readAll());
            while (reader.next(item))
                if (!take())
                    return false;
        }
        reader.add(restore.readAll());
        reader.finish();
        while (reader.next(item))
            if (!take())
                return false;
        return true;
    }

    bool keepWork() { return m_script.keepWork(); }
    rt::WorkFate commit()
    {
        failedPhase = Phase::Commit;
        return m_script.commit(g_commitFateWait);
    }
    // Where the link broke, the server is reached again to end the restore's session before anything is told.
    void close() { m_script.close(g_commitFateWait); }
    const rt::ServerScript& script() const { return m_script; }
    const rt::ServerRefusal& refusal() const { return m_script.refusal(); }

    Phase failedPhase = Phase::Look;
    Foreign foreign;

private:
    // The session made to act as the role of `phase`.
    bool actAs(Phase phase)
    {
        failedPhase = phase;
        const QString role = roleFor(phase, m_s);
        if (role == m_role)
            return true;
        m_role = role;
        return m_script.run(role.isEmpty() ? QByteArray("RESET ROLE") : "SET ROLE " + quote_ident(role).toUtf8());
    }

    const Standing& m_s;
    const QByteArray m_key;
    rt::ServerScript m_script;
    QString m_role;  // the role the session acts as (empty: the role logged in)
};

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

// A line of a file refused, as the clerk's box shows it under details: its start.
QString shortened(const QByteArray& text)
{
    constexpr int kShown = 200;
    const QString t = QString::fromUtf8(text).trimmed();
    return t.size() > kShown ? t.left(kShown) + "…" : t;
}

// Where the link broke and the server could not be reached again in time: the restore's session may stay
// in its unit of work, holding the tables, until the server notices or an administrator ends it.
QString sessionLeftWords(const rt::ServerScript& script)
{
    if (!script.sessionMayRemain())
        return QString();
    const QString pid = QString::number(script.session());
    return "\r\n\r\n与数据库服务器的连接中断后，在规定的时间内没能再连上服务器：恢复所用的数据库会话（服务器进程号 " + pid +
           "）可能仍留在服务器上，占用着数据表，其他收银台读写这些表时会一直等待。请数据库管理员在服务器上确认这个进程号的会话仍在"
           "（pg_stat_activity 中），再执行：\r\nSELECT pg_terminate_backend(" + pid + ");\r\n结束它。";
}

}  // namespace

bool restorePg(const Database& db, const QString& file, QString* error, QString* details, QString* notice,
               RestoreOutcome* outcome)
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

    // The parts of the script: the drops, the extensions and the rights, small, read whole before anything
    // runs; the objects with their rows streamed from pg_restore. pg_restore marks where its script begins
    // and ends with a key of this restore's: a file that brings any other line that is no SQL is refused.
    const QByteArray key = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(error, "无法建立临时文件夹：" + dir.errorString());
    const auto in = [&](Part part) {
        return [&, part](const QString& line) {
            QString extension;
            return partOf(line, heldTables, s.extensions, extension) == part;
        };
    };
    const auto madeAgain = [&](const QString& line) { return in(Part::Objects)(line) && !isData(line); };
    QString why;
    Foreign foreign;
    Statements clean, plain, drops, extensions, rights;
    const QStringList bare{"--no-owner", "--no-acl"};
    const bool read =
        scriptOf(file, contents, madeAgain, bare + QStringList{"--clean", "--if-exists"}, key, dir, "clean", clean,
                 foreign, &why) &&
        scriptOf(file, contents, madeAgain, bare, key, dir, "plain", plain, foreign, &why) &&
        scriptOf(file, contents, in(Part::Extension), bare, key, dir, "extensions", extensions, foreign, &why) &&
        scriptOf(file, contents, in(Part::Rights), {"--no-owner"}, key, dir, "rights", rights, foreign, &why);
    if (read && !dropsOf(clean, plain, drops))
        foreign = {true, QByteArray()};
    const QString foreignWords = "备份文件中有不是数据库语句的内容，可能已损坏或被改动，" + QString(kNothingChanged);
    if (foreign.found) {
        if (details)
            *details = shortened(foreign.text);
        return fail(error, foreignWords);
    }
    if (!read)
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);
    const Dropped dropped = droppedBy(drops);
    if (const QString words = othersObjectsBefore(db, s, dropped); !words.isEmpty()) {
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
    QString objectsList;
    bool anyObjects = false;
    if (!selection(contents, in(Part::Objects), dir, "objects", objectsList, anyObjects, &why))
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);

    const QString dirOfTools = pgToolDir();
    const QString restoreProgram = dirOfTools + "/pg_restore";
    if (dirOfTools.isEmpty() || !QFileInfo(restoreProgram).isExecutable())
        return fail(error, "找不到 PostgreSQL 数据库工具 pg_restore，请安装 postgresql-client。");
    Runner runner(s, key);
    QProcess objects;
    objects.setProcessEnvironment(pgEnvironment(Database{}));
    objects.setProgram(restoreProgram);
    objects.setArguments(bare + QStringList{"--single-transaction", "--restrict-key=" + QString::fromLatin1(key), "-L",
                                            objectsList, "-f", "-", file});
    // Our own texts split as the server reads them.
    const auto ours = [](const QByteArray& text) {
        Statements out;
        for (const rt::ScriptReader::Item& item : rt::ScriptReader::split(text))
            out.push_back(item.text);
        return out;
    };
    // The look at the database begins the unit of work, kept here until the standing step; the objects'
    // script comes streamed from pg_restore.
    QVariantList look;
    bool ran = runner.connect(db) && runner.run(Phase::Look, ours(lookScript()), &look) && runner.keepWork() &&
               runner.run(Phase::Drops, drops) && runner.run(Phase::Extensions, extensions);
    bool objectsRead = true;
    if (ran && anyObjects) {
        objects.start();
        // A pg_restore that never ran wrote nothing: that is no archive to commit.
        objectsRead = objects.waitForStarted(30000);
        ran = objectsRead && runner.objects(objects);
        if (!ran && objects.state() != QProcess::NotRunning)
            objects.kill();
        objects.waitForFinished(-1);
        objectsRead = objectsRead && (!ran || (objects.exitStatus() == QProcess::NormalExit && objects.exitCode() == 0));
        ran = ran && objectsRead;
    }
    // Only a whole script is committed.
    ran = ran && runner.run(Phase::Rights, ours(quietSteps(s))) && runner.run(Phase::Rights, rights) &&
          runner.run(Phase::Standing, ours(standingScript(s, look.value(0).toString().toUtf8(), contents.lines)));
    rt::WorkFate fate = rt::WorkFate::RolledBack;
    if (ran && stepAllowed("commit"))
        fate = runner.commit();
    else
        runner.close();
    const QString left = sessionLeftWords(runner.script());
    if (!objectsRead) {
        if (details)
            *details = objects.error() == QProcess::FailedToStart
                           ? "pg_restore: " + objects.errorString()
                           : QString::fromLocal8Bit(objects.readAllStandardError()).trimmed();
        return fail(error, "备份文件未能读完，数据未能恢复，当前数据库没有改变（原因见详情）。" + left);
    }
    if (runner.foreign.found) {
        if (details)
            *details = shortened(runner.foreign.text);
        return fail(error, foreignWords + left);
    }
    const rt::ServerRefusal refusal = runner.refusal();
    if (details)
        *details = refusal.text;
    if (!ran) {
        QString words = runner.failedPhase == Phase::Standing && refusal.sqlstate == kNotKept
                            ? notKeptWords(db, refusal.detail)
                            : Diagnosis(db, s, dropped).words(runner.failedPhase, refusal.sqlstate, newExtensions);
        if (words.isEmpty() && refusal.sqlstate == "42501")
            words = refusedTo(db, s) + "数据库服务器拒绝了恢复中的一步（原因见详情）。" + kNothingChanged +
                    "\r\n\r\n请把详情交给数据库管理员，或在数据库连接设置中改用数据库的超级用户登录，再恢复数据。";
        if (words.isEmpty())
            words = "数据未能恢复，当前数据库没有改变（原因见详情）。";
        return fail(error, words + left);
    }
    if (fate == rt::WorkFate::RolledBack)
        return fail(error, "数据库服务器没有提交恢复的数据，数据未能恢复，当前数据库没有改变（原因见详情）。" + left);
    if (fate == rt::WorkFate::Unknown) {
        if (outcome)
            *outcome = RestoreOutcome::NotKnown;
        const QString asked = runner.script().restartedSince()
                                  ? "之后数据库服务器重新启动过，重新启动之后服务器对这一步的记录不能作为依据，无法查明结果："
                                  : "之后也无法向服务器查明结果：";
        return fail(error, "恢复数据的最后一步已经发给数据库服务器，但服务器的应答在途中丢失（连接中断），" + asked +
                               "数据库可能已经恢复为备份中的数据，也可能仍是恢复前的数据。\r\n\r\n请退出系统，待数据库服务器可以连接后重新登录，"
                               "在“查询”中查看备份之后记下的最近几笔记录是否还在：还在，则恢复没有完成，数据库仍是恢复前的数据，需要时再恢复一次；不在，"
                               "则数据库已经恢复为备份中的数据。" +
                               left);
    }
    if (outcome)
        *outcome = RestoreOutcome::Restored;
    if (details)
        details->clear();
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
