// The restore of a database on the server from an archive of pg_dump.
//
// The archive's script, written by pg_restore (--clean --if-exists) for the entries restored, is read here
// as the server reads SQL while pg_restore writes it, and run on the program's own connection each statement
// alone, sent on while the server works through those before it (COPY data sent as data), with statements
// of this program around it, all in one unit of work
// that is committed only once the whole script ran and ended as pg_restore ends a whole script: between
// statements, its own COMMIT its last statement and its closing key its last line, pg_restore done without
// an error. Nothing else reads the script, and the archive is read once besides its table of contents: a
// line in it that is no SQL (a client program's command), a statement whose form is none that pg_dump writes
// into a database's archive (archiveStatement) or that stands in an entry where pg_dump never writes it
// (ArchiveEntries), or a script cut short means the file was made or changed by something other than
// pg_dump, and it is refused with nothing committed. The table of contents and the script are read in the
// encoding the archive names (pg_dump -E), turned into UTF-8, in which the session talks to the server. The
// rights on the server's own objects that an archive holds are left out: they stay as they are in the
// database. The phases, each under its role (roleFor):
//   1. a look at every object of the database: its owner and the rights each role holds on it (and on the
//      columns of its tables), and what stands on each table (triggers, indexes, policies, rules, statistics
//      objects, the sequences of its columns, publications, row-level security, comments), and the whole
//      catalogue beyond the owned objects (comments, constraints, columns' definitions, default privileges,
//      extensions, the rights on the system's own objects), answered to the program and kept here, where no
//      statement of the archive reaches it;
//   2. the archive's objects dropped, under the role logged in when it is a superuser (it may drop what any
//      role owns), else under the owner of the system's tables: the statements of the script before the
//      first one that makes something, large objects' unlinking included;
//   3. the archive's extensions the database lacks made, under the same role (a trusted one the owner may
//      make, under the owner); an extension already in the database stays as it is (its entries are left out
//      of the script);
//   4. the archive's objects made anew, by the superuser logged in itself (it makes what only a superuser
//      may, and where the owner may not), else under the owner of the system's tables, with the archive's
//      rights for the roles the server has;
//   5. every object that stood before given back its owner, the rights each role held on it and what stood
//      on its tables; what the restore made anew given to the owner of the system's tables; then every
//      object that stood before checked to be there (but what belongs to the definition of a table the
//      archive made anew), with its owner and rights unless the archive's listing names it; last, the whole
//      catalogue compared with the look's, each row by its identity: what differs where no entry of the
//      archive restored names the object it belongs to fails the unit of work. Under a superuser, the
//      archive's rights and this step fire no event trigger.
// Under a role that is no superuser, the archive's drops are first matched against the catalogue: an object
// of a role the owner may not act as is named before any of them runs.
// The server decides what the role may do: where a statement is refused, the unit of work is rolled back
// and the refusal is told by its SQLSTATE and the phase it came in, named from the catalogue, in the
// clerk's words, whatever language the server speaks. Where the answer to the COMMIT is lost, the server
// is asked what became of the unit of work.
#include "backup/archive_entry.h"
#include "backup/archive_statement.h"
#include "backup/archive_text.h"
#include "backup/pgtools.h"
#include "backup/restore_pg_catalog.h"

#include "app/dbhelpers.h"
#include "runtime/pgscript.h"
#include "runtime/sqlwrites.h"
#include "runtime/transaction.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <tuple>
#include <vector>

namespace kestova::backup {

namespace {

// ---- the archive ----------------------------------------------------------------------------------------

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

// Whether the entry of a line of the listing ("<id>; <catalog> <oid> <kind> <schema> <name> <owner>") is
// restored: an extension the database already has stays as it is (with its comment), and so do the rights
// to objects made in future (ALTER DEFAULT PRIVILEGES) where the database holds the system's tables.
// `extension` gets the name of an extension's entry or of its comment's.
bool restored(const QString& line, bool heldTables, const QSet<QString>& extensions, QString& extension)
{
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (.*)$"));
    const auto m = entry.match(line);
    const QString what = m.captured(1);
    extension.clear();
    if (what.startsWith("EXTENSION - ")) {
        extension = what.mid(12).trimmed();
    } else if (what.startsWith("COMMENT - EXTENSION ")) {
        // A comment's entry names its extension as a statement does: quoted where it must be, or always
        // (pg_dump --quote-all-identifiers).
        extension = what.mid(20).trimmed();
        if (extension.size() > 1 && extension.startsWith('"') && extension.endsWith('"'))
            extension = extension.mid(1, extension.size() - 2).replace("\"\"", "\"");
    }
    if (!extension.isEmpty())
        return !extensions.contains(extension);
    return !(heldTables && what.startsWith("DEFAULT ACL "));
}

// Whether a line of the listing is an entry of rights on an object of the server's own schemas (pg_dump
// writes one where they were changed): those rights stay as they are in the database, as the rights on
// every object the archive does not make.
bool systemRights(const QString& line)
{
    static const QRegularExpression rights(QStringLiteral("^\\d+; \\d+ \\d+ ACL (pg_catalog|information_schema) "));
    return rights.match(line).hasMatch();
}

// A selection list for pg_restore -L in `dir`, of the entries `in` takes; false (with `why`) when it
// cannot be written.
bool selection(const Contents& c, const std::function<bool(const QString&)>& in, const QTemporaryDir& dir,
               QString& list, QString* why)
{
    QStringList lines;
    for (const QString& line : c.lines)
        lines << (line.isEmpty() || line.startsWith(';') || in(line) ? line : ";" + line);
    list = dir.filePath("restored.list");
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join('\n').toUtf8() + '\n') < 0 || !f.flush())
        return fail(why, "无法写入临时文件：" + f.errorString());
    return true;
}

// ---- the script -----------------------------------------------------------------------------------------

using Statements = std::vector<QByteArray>;

// Runs each statement on `script` in turn, up to the first the server refuses; `lastRow`, when given,
// receives the first row of the last statement that answers rows.
bool runEach(rt::ServerScript& script, const Statements& statements, QVariantList* lastRow = nullptr)
{
    for (const QByteArray& statement : statements) {
        QVariantList row;
        if (!script.run(statement, &row))
            return false;
        if (lastRow && !row.isEmpty())
            *lastRow = row;
    }
    return true;
}
using Words = std::vector<rt::SqlWord>;

// A part of a script that pg_dump and pg_restore never write: a client program's command, a statement that
// ends or opens a unit of work, one that outOfArchive names, or the script's end where a whole script does
// not end. Such a file was made or changed by something else.
struct Foreign {
    bool found = false;
    QByteArray text;
};

// Whether a statement of rights names only roles the server has; those it lacks go to `missing`.
// The roles named: after FOR ROLE, and after the last TO or FROM outside parentheses.
bool rolesKnown(const Words& words, const QSet<QString>& roles, QStringList& missing)
{
    QStringList named;
    const auto namesFrom = [&](size_t i) {
        for (; i < words.size(); i += 2) {
            if (sqlwords::words(words, i, {"group"}))
                ++i;
            if (i >= words.size() || (words[i].kind != rt::SqlWord::Word && words[i].kind != rt::SqlWord::Name))
                break;
            if (!sqlwords::words(words, i, {"public"}))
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
        else if (depth == 0 && (sqlwords::words(words, i, {"to"}) || sqlwords::words(words, i, {"from"})))
            grantee = i + 1;
        else if (depth == 0 && (sqlwords::words(words, i, {"for", "role"}) || sqlwords::words(words, i, {"for", "user"})))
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
    return known;
}

// Each part of the script pg_restore writes with --restrict-key=`key` and --single-transaction, in its
// order: whether it is one that pg_restore writes, whether it runs and in which phase. The lines that are
// no SQL are its `\restrict <key>` first and `\unrestrict <key>` last; its statements begin with its own
// BEGIN (left out: the unit of work is the restore's) and end with its own COMMIT (left out, the last).
// Each statement between is taken as archiveStatement() tells, read with standard_conforming_strings as
// the script set it: the settings and drops before the first statement that makes something are the
// drops, and a drop after it is refused; a statement of rights is of the rights, and left out where it
// names a role the server lacks; CREATE EXTENSION and its comment are of the extensions; any other of the
// objects. A grantor's rights come as pg_dump writes them, between SET SESSION AUTHORIZATION <grantor> and
// RESET SESSION AUTHORIZATION: both left out, the owner grants them. Each statement stands only where
// pg_dump writes it in the entry it comes in (ArchiveEntries), the entries named by the comments
// pg_restore writes before their statements.
class ScriptScreen {
public:
    enum class Take { Run, LeaveOut, Refuse };

    ScriptScreen(const QByteArray& key, const QSet<QString>& roles) : m_key(key), m_roles(roles) {}

    // The archive's encoding, which its preamble sets, and whether the script is read turned into UTF-8: then
    // the session goes on reading UTF-8 and that setting is left out.
    void readAs(const QString& encoding, bool recoded)
    {
        m_encoding = encoding;
        m_recoded = recoded;
    }

    Take take(const rt::ScriptReader::Item& item, const std::vector<QByteArray>& notes, Phase& phase)
    {
        using Kind = rt::ScriptReader::Kind;
        using K = ArchiveStatement::Kind;
        phase = Phase::Objects;
        const bool command = item.kind == Kind::Command;
        const bool fits = !m_unrestricted && item.kind != Kind::Stray &&
                          (!command || (!m_started && item.text == "\\restrict " + m_key) ||
                           item.text == "\\unrestrict " + m_key);
        m_started = true;
        m_unrestricted = m_unrestricted || (command && item.text == "\\unrestrict " + m_key);
        if (!fits || (!command && m_committed))
            return refuse(item.text);
        if (command)
            return Take::LeaveOut;
        if (item.kind != Kind::Statement)
            return Take::Run;  // COPY data
        QByteArray named;
        if (!m_entries.noted(notes, named))
            return refuse(named);
        const ArchiveStatement a = archiveStatement(item.text, m_conforming);
        const Words& words = a.words;
        const bool first = !m_begun;
        m_begun = true;
        if (first && words.size() == 1 && sqlwords::words(words, 0, {"begin"}))
            return Take::LeaveOut;
        const bool rights = a.take == ArchiveStatement::Take::Run && a.kind == K::Rights;
        if (!m_grantor.isEmpty() && !rights && !sqlwords::words(words, 0, {"reset"}))
            return refuse(m_grantor);
        if (words.size() == 1 && sqlwords::words(words, 0, {"commit"})) {
            m_committed = true;
            return Take::LeaveOut;
        }
        if (grantor(item.text, words))
            return Take::LeaveOut;
        // The script sets the encoding the archive names, once, and no other.
        if (sqlwords::words(words, 0, {"set", "client_encoding"})) {
            if (words.size() != 4 || words[3].kind != rt::SqlWord::Literal || words[3].text != m_encoding)
                return refuse(item.text);
            if (m_recoded)
                return Take::LeaveOut;
        }
        if (a.take == ArchiveStatement::Take::Refuse || item.copyFollows != sqlwords::words(words, 0, {"copy"}))
            return refuse(item.text);
        if (a.conforming)
            m_conforming = *a.conforming;
        if (a.take == ArchiveStatement::Take::LeaveOut)
            return Take::LeaveOut;
        if (!m_entries.fits(a))
            return refuse(item.text);
        m_drops = m_drops && (a.kind == K::Setting || a.kind == K::Drop);
        if (a.kind == K::Drop && !m_drops)
            return refuse(item.text);
        if (m_drops)
            phase = Phase::Drops;
        else if (rights)
            phase = Phase::Rights;
        else if (a.kind == K::Extension)
            phase = Phase::Extensions;
        if (rights && !rolesKnown(words, m_roles, missingRoles))
            return Take::LeaveOut;
        return Take::Run;
    }

    // The entries restored, as the listing's lines of the selection give them in order.
    void entries(const QStringList& selected) { m_entries = ArchiveEntries(selected); }

    // How the script's next statement is read: whether backslashes in '…' are themselves, as the script's
    // own statements set it.
    bool conforming() const { return m_conforming; }

    // After the script's end: whether it ended as a whole script ends (between statements, its COMMIT the
    // last statement, its `\unrestrict <key>` the last line); else `foreign` tells.
    bool whole(const rt::ScriptReader& reader)
    {
        if (reader.endedWhole() && m_committed && m_unrestricted && m_grantor.isEmpty())
            return true;
        foreign = {true, m_grantor};
        return false;
    }

    Foreign foreign;
    QStringList missingRoles;  // roles the archive grants rights to that the server lacks

private:
    Take refuse(const QByteArray& text)
    {
        foreign = {true, text};
        return Take::Refuse;
    }
    // Whether the statement is a grantor's SET or RESET SESSION AUTHORIZATION as pg_dump writes them
    // around rights: the set names one role, the reset follows it and the rights.
    bool grantor(const QByteArray& statement, const Words& words)
    {
        const size_t n = words.size();
        if (m_grantor.isEmpty() && n == 4 && sqlwords::words(words, 0, {"set", "session", "authorization"}) &&
            words[3].kind != rt::SqlWord::Punct && !sqlwords::words(words, 3, {"default"})) {
            m_grantor = statement;
            return true;
        }
        if (!m_grantor.isEmpty() && n == 3 && sqlwords::words(words, 0, {"reset", "session", "authorization"})) {
            m_grantor.clear();
            return true;
        }
        return false;
    }

    const QByteArray m_key;
    const QSet<QString>& m_roles;
    bool m_started = false;
    bool m_unrestricted = false;  // its `\unrestrict <key>` read
    bool m_begun = false;
    bool m_committed = false;     // its COMMIT read
    QByteArray m_grantor;         // the SET SESSION AUTHORIZATION of a grantor's rights, until their RESET
    bool m_drops = true;          // no statement that makes something read yet
    bool m_conforming = true;     // standard_conforming_strings as the script set it
    ArchiveEntries m_entries;     // each statement judged with the entry it comes in
    QString m_encoding;           // the archive's encoding
    bool m_recoded = false;       // the script read turned into UTF-8
};

// Whether the server runs `statement`, read with standard_conforming_strings as `conforming` says, as one
// form pg_dump writes whichever way it reads backslashes in texts: read either way, it runs as one kind with
// the same words but for the values of its texts (a large object's data, a comment). A setting's value is
// what the script is read by, and a setting never reads alike so.
bool readsAlike(const QByteArray& statement, bool conforming)
{
    if (!statement.contains('\\'))
        return true;
    const ArchiveStatement a = archiveStatement(statement, conforming);
    const ArchiveStatement b = archiveStatement(statement, !conforming);
    if (a.take != ArchiveStatement::Take::Run || b.take != a.take || b.kind != a.kind ||
        a.kind == ArchiveStatement::Kind::Setting || b.words.size() != a.words.size())
        return false;
    for (size_t i = 0; i < a.words.size(); ++i)
        if (a.words[i].kind != b.words[i].kind ||
            (a.words[i].kind != rt::SqlWord::Literal && a.words[i].text != b.words[i].text))
            return false;
    return true;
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
// pg_restore does not write, foreign() tells what, and nothing of it was run.
class Runner {
public:
    Runner(const Standing& s, const QByteArray& key, QProcess& restore)
        : m_s(s), m_screen(key, s.roles), m_restore(restore)
    {
    }

    // The entries the script holds: the listing's lines of those selected, in order.
    void entries(const QStringList& selected) { m_screen.entries(selected); }

    // The script read in the archive's encoding `encoding`, turned into UTF-8 where it is another.
    void readAs(const QString& encoding)
    {
        m_text = std::make_unique<ArchiveText>(encoding);
        m_screen.readAs(encoding, m_text->recoded());
    }

    // Under a superuser, the extensions the owner may make itself (trusted ones, where it may make objects
    // in the database) and the schemas it may make them in: the archive's CREATE EXTENSION of one of them
    // in one of those runs under the owner, whose the extension is then, as after the owner's own restore.
    void ownerMakes(const QSet<QString>& extensions, const QSet<QString>& schemas)
    {
        m_ownerExtensions = extensions;
        m_ownerSchemas = schemas;
    }

    // Connects as `settings` name.
    bool connect(const rt::Transaction& settings)
    {
        failedPhase = Phase::Look;
        if (!m_script.connect(settings))
            return false;
        if (g_silenceLimit >= 0)
            m_script.setSilenceLimitMs(g_silenceLimit);
        return true;
    }
    // The connection, to read the database's standing on before the look.
    rt::ServerScript& connection() { return m_script; }

    // Runs `statements` in `phase`, sent on while the server works through those before them.
    bool run(Phase phase, const Statements& statements)
    {
        if (!actAs(phase))
            return false;
        for (const QByteArray& statement : statements)
            if (!sent(m_script.send(statement, int(phase))))
                return false;
        return sent(m_script.drain());
    }
    // The look, under the role logged in, as the session begins (the role of no phase known yet): `row`
    // receives the first row of each of its queries (each SELECT but the setting of the search path), one
    // after the other; the statements between them are sent on while the server works through those
    // before them.
    bool look(const Statements& statements, QVariantList& row)
    {
        failedPhase = Phase::Look;
        row.clear();
        for (const QByteArray& statement : statements) {
            QVariantList answer;
            const bool query =
                statement.startsWith("SELECT ") && !statement.startsWith("SELECT pg_catalog.set_config(");
            if (!(query ? m_script.run(statement, &answer) : m_script.send(statement, int(Phase::Look))))
                return false;
            row += answer;
        }
        return m_script.drain();
    }

    // The script as pg_restore writes it, read up to its first statement that makes something: the
    // settings and drops before it held, nothing run. False where the script holds what pg_restore does
    // not write.
    bool readDrops()
    {
        rt::ScriptReader::Item item;
        Phase phase = Phase::Drops;
        while (next(item)) {
            const ScriptScreen::Take take = m_screen.take(item, m_reader.notes(), phase);
            m_reader.setStandardConformingStrings(m_screen.conforming());
            if (take == ScriptScreen::Take::Refuse)
                return false;
            if (take == ScriptScreen::Take::LeaveOut)
                continue;
            m_held.push_back({phase, item, m_screen.conforming()});
            if (phase != Phase::Drops)
                break;
        }
        return !m_toolHeld;
    }
    // Of the drops held by readDrops(), those not to run: a partition's constraint that the drop of its
    // table takes with it (inheritedConstraintDrops).
    void leaveOut(const QSet<QByteArray>& drops) { m_leftOut = drops; }
    // The drops held by readDrops().
    Statements drops() const
    {
        Statements out;
        for (const auto& [phase, item, conforming] : m_held)
            if (phase == Phase::Drops)
                out.push_back(item.text);
        return out;
    }

    // What readDrops() held and the rest of the script, run as it comes: each statement alone, sent on
    // while the server works through those before it, its COPY data as data. False where the server
    // refused or the script holds what pg_restore does not write.
    bool runScript()
    {
        for (const auto& [phase, item, conforming] : m_held)
            if (!(phase == Phase::Drops && m_leftOut.contains(item.text)) && !runItem(phase, item, conforming))
                return false;
        m_held.clear();
        rt::ScriptReader::Item item;
        Phase phase = Phase::Objects;
        while (next(item)) {
            const ScriptScreen::Take take = m_screen.take(item, m_reader.notes(), phase);
            m_reader.setStandardConformingStrings(m_screen.conforming());
            if (take == ScriptScreen::Take::Refuse)
                return false;
            if (take == ScriptScreen::Take::Run && !runItem(phase, item, m_screen.conforming()))
                return false;
        }
        return unreadable().isEmpty() && !m_toolHeld && answered("");
    }
    // Whether pg_restore wrote nothing of the script for g_toolSilence and was taken for held (its file on a
    // disk or a network that stopped): the script was not read to its end.
    bool toolHeld() const { return m_toolHeld; }
    // After runScript(): whether the script was whole; else foreign() tells.
    bool whole() { return m_screen.whole(m_reader); }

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
    const Foreign& foreign() const { return m_screen.foreign; }
    const QStringList& missingRoles() const { return m_screen.missingRoles; }
    // What of the script could not be read in the archive's encoding (empty: all was).
    QString unreadable() const { return m_text ? m_text->problem : QString(); }

    Phase failedPhase = Phase::Look;

private:
    // The next part of the script, read from pg_restore as it comes; false at its end, or where pg_restore
    // wrote nothing for g_toolSilence while it was waited for (toolHeld()).
    bool next(rt::ScriptReader::Item& item)
    {
        QElapsedTimer silent;
        silent.start();
        while (!m_reader.next(item)) {
            if (m_ended || m_toolHeld)
                return false;
            if (m_restore.bytesAvailable() > 0 || m_restore.waitForReadyRead(1000) || m_restore.bytesAvailable() > 0) {
                silent.restart();
            } else if (m_restore.state() == QProcess::NotRunning) {
                m_reader.finish();
                m_ended = true;
            } else if (silent.elapsed() >= g_toolSilence) {
                m_toolHeld = true;
                return false;
            }
            if (!m_text->add(m_restore.readAll(), m_piece, m_ended)) {
                m_reader.finish();
                m_ended = true;
                return false;
            }
            m_reader.add(m_piece);
        }
        return true;
    }

    // Runs `item`, after which the session reads backslashes as `conforming` says (as the script sets it).
    bool runItem(Phase phase, const rt::ScriptReader::Item& item, bool conforming)
    {
        using Kind = rt::ScriptReader::Kind;
        if (!actAs(phase, item.kind == Kind::Statement ? extensionMaker(phase, item.text) : QString()))
            return false;
        if (item.kind == Kind::CopyData)
            return m_script.copyData(item.text);
        if (item.kind == Kind::CopyEnd)
            return m_script.copyEnd();
        // A statement that the server may read otherwise where it reads backslashes otherwise, and a COPY,
        // which takes its data at once, wait for the answers to everything sent before them: the statement
        // runs only as the server reads it now.
        if ((item.copyFollows || !readsAlike(item.text, m_screen.conforming())) && !answered(item.text))
            return false;
        m_conforming = conforming;
        if (!item.copyFollows)
            return sent(m_script.send(item.text, int(phase)));
        failedPhase = phase;
        bool copying = false;
        if (!m_script.run(item.text, nullptr, &copying))
            return false;
        if (!copying) {
            m_screen.foreign = {true, item.text};
            return false;
        }
        return true;
    }

    // What the server said to the statements sent: false where it refused one, with failedPhase its phase,
    // or where the link broke. A statement answered by a COPY is no statement pg_restore writes.
    bool sent(bool ok)
    {
        if (ok)
            return true;
        if (m_script.failedTag() >= 0)
            failedPhase = Phase(m_script.failedTag());
        if (m_script.copyUnexpected())
            m_screen.foreign = {true, m_script.failedStatement()};
        return false;
    }

    // Waits for the answers to every statement sent before `next` (the statement about to run, or empty at
    // the script's end) and checks how the session reads backslashes in texts: the script was read and
    // judged with the setting as its own statements set it, and where the session reads them otherwise, a
    // routine the script ran changed the setting. No script pg_restore writes does that: it is refused, and
    // `next` is not run.
    bool answered(const QByteArray& next)
    {
        if (!sent(m_script.drain()))
            return false;
        if (m_script.standardConformingStrings() != m_conforming) {
            m_screen.foreign = {true, next.isEmpty() ? QByteArray("standard_conforming_strings") : next};
            return false;
        }
        return true;
    }

    // The role that makes the extension of `statement`, a CREATE EXTENSION IF NOT EXISTS <name> [WITH SCHEMA
    // <schema>] of the extensions' phase, where it is not the phase's: the owner, where ownerMakes() lets it.
    QString extensionMaker(Phase phase, const QByteArray& statement) const
    {
        if (phase != Phase::Extensions || m_ownerExtensions.isEmpty())
            return QString();
        const Words words = archiveStatement(statement, m_screen.conforming()).words;
        if (!sqlwords::words(words, 0, {"create", "extension", "if", "not", "exists"}) || words.size() < 6 ||
            !m_ownerExtensions.contains(words[5].text))
            return QString();
        const bool inSchema = sqlwords::words(words, 6, {"with", "schema"}) && words.size() == 9;
        if (words.size() != 6 && !inSchema)
            return QString();
        return !inSchema || m_ownerSchemas.contains(words[8].text) ? m_s.owner : QString();
    }

    // The session made to act as the role of `phase`, or as `instead` where it names one.
    bool actAs(Phase phase, const QString& instead = QString())
    {
        failedPhase = phase;
        const QString role = !instead.isEmpty() && instead != m_s.role ? instead : roleFor(phase, m_s);
        if (role == m_role)
            return true;
        m_role = role;
        return sent(m_script.send(role.isEmpty() ? QByteArray("RESET ROLE") : "SET ROLE " + quote_ident(role).toUtf8(),
                                  int(phase)));
    }

    const Standing& m_s;
    ScriptScreen m_screen;
    QProcess& m_restore;
    rt::ScriptReader m_reader;
    // The script's encoding, and the last piece of the script read, in UTF-8.
    std::unique_ptr<ArchiveText> m_text = std::make_unique<ArchiveText>(QStringLiteral("UTF8"));
    QByteArray m_piece;
    bool m_ended = false;  // pg_restore's output read to its end
    bool m_toolHeld = false;  // pg_restore wrote nothing for g_toolSilence and was given up
    // The statements read ahead, each with how the session reads backslashes once it has run.
    struct Held {
        Phase phase;
        rt::ScriptReader::Item item;
        bool conforming;
    };
    std::vector<Held> m_held;
    QSet<QByteArray> m_leftOut;  // drops held not to run
    bool m_conforming = true;  // how the session reads backslashes once every statement sent has run
    rt::ServerScript m_script;
    QString m_role;  // the role the session acts as (empty: the role logged in)
    QSet<QString> m_ownerExtensions, m_ownerSchemas;
};

// The names of the system's tables that a session of the role logged in does not find, as the program finds
// a table (in the session's current schema, by its name in any case), joined by commas.
QByteArray missingTablesQuery()
{
    return "SELECT pg_catalog.string_agg(r.t, ',' ORDER BY r.o) FROM pg_catalog.unnest('{" +
           requiredTables().join(',').toUtf8() +
           "}'::text[]) WITH ORDINALITY AS r(t, o) WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class c "
           "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
           "pg_catalog.current_schema() AND c.relkind IN ('r', 'p', 'v', 'f') AND "
           "pg_catalog.lower(c.relname) = r.t)";
}

// What the check of the system's tables after a committed restore found.
struct TablesChecked {
    bool made = false;  // the server answered the question
    QString missing;    // the tables it lacks, joined by commas; or, where the check was not made, why
};

// The system's tables as a session of the role logged in finds them once the restore committed. Asked on
// `check`, a connection of its own made while the restore ran (`connected`), where it still serves: not
// where the answer to the COMMIT was lost (`answerLost`: the server may have restarted since, and that link
// be closed or silent) or the link broke. Else on a new connection, the server reached again for up to
// `waitMs` once it answers.
TablesChecked checkPgTables(rt::ServerScript& check, bool connected, bool answerLost,
                            const rt::Transaction& settings, qint64 waitMs)
{
    QVariantList row;
    if (connected && !answerLost) {
        if (check.run(missingTablesQuery(), &row))
            return {true, row.value(0).toString()};
        // The server refused the question itself: asking again tells no more.
        if (check.linked())
            return {false, check.refusal().text};
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (check.connect(settings)) {
            if (check.run(missingTablesQuery(), &row))
                return {true, row.value(0).toString()};
            if (check.linked())
                break;
        }
        if (waited.elapsed() >= waitMs)
            break;
        QThread::msleep(200);
    }
    return {false, check.refusal().text};
}

// Where a session of the role logged in does not find the system's tables (`missing`, joined by commas) once
// a restore committed, and they stand in another schema: the words that say the data was restored, which
// schema the session looks in first (one named as the role, where "$user" leads the search path, as it does
// by default) and where the tables are, and what lets the program find them. Asked on `check`; empty where
// the tables stand in no other schema or the server did not answer.
QString hiddenTablesWords(rt::ServerScript& check, const Database& db, const QString& missing)
{
    QVariantList row;
    if (!check.run("SELECT pg_catalog.current_schema(), pg_catalog.current_schema() = CURRENT_USER::text, "
                   "CURRENT_USER::text, (SELECT pg_catalog.string_agg(DISTINCT n.nspname, ',' ORDER BY n.nspname) FROM "
                   "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN "
                   "('r', 'p') AND pg_catalog.lower(c.relname) = ANY ('{" +
                       missing.toUtf8() + "}'::text[]) AND n.nspname <> pg_catalog.current_schema())",
                   &row) ||
        row.value(3).isNull())
        return {};
    const QString first = row.value(0).toString(), role = row.value(2).toString();
    QStringList holders;
    for (const QString& schema : row.value(3).toString().split(','))
        holders << "“" + schema + "”";
    const QString database = db.database.trimmed();
    return "数据已经恢复为备份中的数据，但登录角色“" + role + "”找不到其中本系统的数据表：" +
           (row.value(1).toBool() ? "数据库中有与登录角色同名的模式“" + first + "”，它排在这个角色的搜索路径（search_path）的最前面"
                                  : "模式“" + first + "”排在这个角色的搜索路径（search_path）的最前面") +
           "，数据库服务器先在其中找数据表，而本系统的数据表在模式" + holders.join("、") +
           "中。\r\n\r\n重新进入系统之前，请数据库管理员把模式“" + first +
           "”改名，或在该数据库中执行下面的语句，为这个角色设定搜索路径：\r\nALTER ROLE " + quote_ident(role) +
           " IN DATABASE " + quote_ident(database) + " SET search_path = " +
           quote_ident(row.value(3).toString().section(',', 0, 0)) + ";";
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
    // The archive's table of contents is read while the restore's own connection is made and the database's
    // standing read on it: the archive's owner of the system's tables is asked for only where the database
    // holds none of them.
    auto listed = std::async(std::launch::async, [file] {
        QString why, encoding;
        QStringList listing;
        const bool ok = listPgFile(file, &why, listing, &encoding);
        return std::make_tuple(ok, why, listing, encoding);
    });
    rt::Transaction settings;
    serverSettings(db, db.database.trimmed(), settings);
    if (g_idleInWorkLimit >= 0)
        settings.idleInWorkTimeout = g_idleInWorkLimit;
    Standing s;
    QProcess script;
    const QByteArray key = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    Runner runner(s, key, script);
    // Our own texts split as the server reads them.
    const auto ours = [](const QByteArray& text) {
        Statements out;
        for (const rt::ScriptReader::Item& item : rt::ScriptReader::split(text))
            out.push_back(item.text);
        return out;
    };
    // The look at the tables and the owned objects begins the unit of work on the restore's connection at
    // once, while the database's standing is read on the connection for the check of the tables afterwards
    // and then the look at the whole catalogue on it, the archive's listing is read and the script's drops
    // come in; the look is kept here until the standing step. Nothing of the script runs before both parts of
    // the look are done: the whole catalogue's query opens the tables whose definitions it reads, and once
    // the drops hold them it would wait for the restore's own commit, which waits for it. The standing step
    // reads the owned objects again on the restore's session, which has read them once by then: a session
    // reads the catalogue slowly the first time.
    rt::ServerScript check;
    QVariantList ownLook, wholeLook;
    std::promise<qint64> lookSession;  // the process number of the restore's session (-1: none)
    std::future<qint64> lookSessionKnown = lookSession.get_future();
    std::future<bool> looked = std::async(std::launch::async, [&] {
        const bool linked = runner.connect(settings);
        lookSession.set_value(linked ? runner.script().session() : -1);
        return linked && runner.look(ours(lookScript()), ownLook) && runner.keepWork();
    });
    QString standingError;
    bool stood = check.connect(settings);
    if (!stood)
        standingError = "无法连接数据库：" + check.refusal().text;
    stood = stood && readStanding(check, QString(), s, &standingError);
    std::future<bool> wholeLooked = std::async(std::launch::async, [&] {
        if (!stood)
            return false;
        if (runEach(check, ours(lookWholeScript()), &wholeLook))
            return true;
        check.run("ROLLBACK");
        return false;
    });
    const auto [listedOk, listError, listing, encoding] = listed.get();
    if (!listedOk)
        return fail(error, listError + "\r\n\r\n" + kNothingChanged);
    if (!stood)
        return fail(error, standingError);
    Contents contents;
    readContents(listing, contents);
    if (s.tablesOwner.isEmpty() && !contents.tablesOwner.isEmpty()) {
        // Read again on the same connection once the whole catalogue is.
        wholeLooked.wait();
        s = Standing();
        if (!readStanding(check, contents.tablesOwner, s, error))
            return false;
    }
    // The restore's own session is none of the others.
    s.otherSessions.removeAll(int(lookSessionKnown.get()));
    if (!s.otherSessions.isEmpty())
        return fail(error, QString("还有 %1 个连接正在使用数据库 %2，请先让其他收银台退出本系统，再恢复数据。")
                               .arg(s.otherSessions.size())
                               .arg(db.database.trimmed()));
    if (!s.actsAsOwner) {
        if (details)
            *details = s.serverText;
        return fail(error, ownersJobWords(db, s));
    }
    const bool heldTables = !s.tablesOwner.isEmpty();

    // The script of the entries restored, with the drops ahead (--clean), streamed from pg_restore. It
    // marks where its script begins and ends with a key of this restore's: a file that brings any other
    // line that is no SQL is refused.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(error, "无法建立临时文件夹：" + dir.errorString());
    QStringList newExtensions, restoredLines;
    const auto taken = [&](const QString& line) {
        QString extension;
        const bool in = restored(line, heldTables, s.extensions, extension) && !systemRights(line);
        if (in && !extension.isEmpty() && !newExtensions.contains(extension))
            newExtensions << extension;
        if (in)
            restoredLines << line;
        return in;
    };
    QString list, why;
    if (!selection(contents, taken, dir, list, &why))
        return fail(error, "数据未能恢复，当前数据库没有改变：" + why);
    runner.entries(restoredLines);
    const QString dirOfTools = pgToolDir();
    const QString restoreProgram = dirOfTools + "/pg_restore";
    if (dirOfTools.isEmpty() || !QFileInfo(restoreProgram).isExecutable())
        return fail(error, "找不到 PostgreSQL 数据库工具 pg_restore，请安装 postgresql-client。");
    runner.readAs(encoding);
    script.setProcessEnvironment(pgEnvironment(Database{}));
    script.setProgram(restoreProgram);
    script.setArguments({"--clean", "--if-exists", "--no-owner", "--single-transaction",
                         "--restrict-key=" + QString::fromLatin1(key), "-L", list, "-f", "-", file});
    script.start();
    // A pg_restore that never ran wrote nothing: that is no archive to commit.
    bool scriptRead = script.waitForStarted(30000);
    // The drops are read and matched against the catalogue before any of them runs.
    bool ran = scriptRead && runner.readDrops();
    const bool wholeRead = wholeLooked.get();
    const rt::ServerRefusal wholeRefusal = check.refusal();
    ran = looked.get() && wholeRead && ran;
    // What stands on a table that the listing does not name, the standing step makes again from its whole
    // row, read here before the drops (the look read what stands on the tables by its names alone).
    QVariantList standsRow;
    const Listed restoredEntries = listedOf(restoredLines, s.roles);
    if (ran) {
        const QList<quint32> unlisted = tablesWithUnlisted(ownLook.value(2).toString().toUtf8(), restoredEntries);
        ran = unlisted.isEmpty() || (runner.connection().run("SET LOCAL jit = off") &&
                                     runner.connection().run(standsWholeQuery(unlisted), &standsRow) &&
                                     runner.connection().run("RESET jit"));
    }
    // The standing step is written while the script runs.
    auto standing = std::async(std::launch::async, [&, ran] {
        if (!ran)
            return Statements();
        const Look look{ownLook.value(0).toString().toUtf8(), ownLook.value(1).toString().toUtf8(),
                        ownLook.value(2).toString().toUtf8(), wholeLook.value(0).toString().toUtf8(),
                        standsRow.value(0).toString().toUtf8()};
        return ours(standingScript(s, look, restoredEntries));
    });
    const Statements drops = runner.drops();
    const Dropped dropped = droppedBy(drops);
    if (ran && s.inheritedConstraints) {
        const std::optional<QSet<QByteArray>> inherited = inheritedConstraintDrops(runner.connection(), drops, dropped);
        ran = inherited.has_value();
        if (ran)
            runner.leaveOut(*inherited);
    }
    if (ran) {
        const std::optional<QString> words = othersObjectsBefore(runner.connection(), db, s, dropped);
        ran = words.has_value();
        if (ran && !words->isEmpty()) {
            runner.close();
            script.kill();
            script.waitForFinished(kToolKillWaitMs);
            if (details)
                details->clear();
            return fail(error, *words + sessionLeftWords(runner.script()));
        }
    }
    // Under a superuser, the extensions the archive makes that the owner may make itself, and the schemas
    // it may make them in (but those the archive makes anew), asked on the check's connection before the
    // script's extensions come.
    if (ran && s.superuser && heldTables && s.owner != s.role && !newExtensions.isEmpty()) {
        QVariantList row;
        const bool asked = check.run("SELECT (SELECT pg_catalog.json_agg(e) FROM pg_catalog.json_array_elements_text(" +
                            textOf(QJsonDocument(QJsonArray::fromStringList(newExtensions)).toJson(QJsonDocument::Compact)) +
                            "::pg_catalog.json) e WHERE pg_catalog.has_database_privilege(" + textOf(s.owner.toUtf8()) +
                            "::pg_catalog.name, pg_catalog.current_database(), 'CREATE') AND EXISTS (SELECT 1 FROM "
                            "pg_catalog.pg_available_extensions a JOIN pg_catalog.pg_available_extension_versions v ON "
                            "v.name = a.name AND v.version = a.default_version WHERE a.name = e AND (v.trusted OR NOT "
                            "v.superuser)))::text, (SELECT pg_catalog.json_agg(n.nspname) FROM pg_catalog.pg_namespace n "
                            "WHERE pg_catalog.has_schema_privilege(" + textOf(s.owner.toUtf8()) +
                            "::pg_catalog.name, n.oid, 'CREATE'))::text",
                        &row);
        QSet<QString> extensions, inSchemas;
        for (const QJsonValue& v : QJsonDocument::fromJson(row.value(0).toString().toUtf8()).array())
            extensions << v.toString();
        for (const QJsonValue& v : QJsonDocument::fromJson(row.value(1).toString().toUtf8()).array())
            if (!dropped.schemas.contains(quote_ident(v.toString())))
                inSchemas << v.toString();
        if (asked)
            runner.ownerMakes(extensions, inSchemas);
    }
    // The check's question is asked once while the script runs, of the database as it stands, so that the
    // session knows the catalogue when it asks again after the commit; that first answer counts for nothing.
    auto checkConnected = std::async(std::launch::async, [&] {
        if (!check.linked())
            return false;
        check.run(missingTablesQuery());
        return true;
    });
    ran = ran && runner.runScript();
    if (scriptRead) {
        if (!ran && script.state() != QProcess::NotRunning)
            script.kill();
        script.waitForFinished(kToolKillWaitMs);
        scriptRead = !runner.toolHeld() &&
                     (!ran || (script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0));
    }
    // Only a whole script is committed.
    ran = ran && scriptRead && runner.whole() && runner.run(Phase::Standing, standing.get());
    rt::WorkFate fate = rt::WorkFate::RolledBack;
    if (ran && stepAllowed("commit"))
        fate = runner.commit();
    else
        runner.close();
    const QString left = sessionLeftWords(runner.script());
    if (!scriptRead) {
        if (details)
            *details = runner.toolHeld()
                           ? QString("pg_restore 在 %1 秒内没有任何输出（备份文件所在的磁盘或网络可能停顿），已被停止。")
                                 .arg((g_toolSilence + 999) / 1000)
                       : script.error() == QProcess::FailedToStart
                           ? "pg_restore: " + script.errorString()
                           : QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
        return fail(error, "备份文件未能读完，数据未能恢复，当前数据库没有改变（原因见详情）。" + left);
    }
    if (!runner.unreadable().isEmpty()) {
        if (details)
            *details = runner.unreadable();
        return fail(error, "备份文件按字符编码 " + encoding + " 写成，其中有不能按这种编码读取的内容（见详情），" +
                               QString(kNothingChanged) + left);
    }
    if (runner.foreign().found) {
        if (details)
            *details = shortened(runner.foreign().text);
        return fail(error, "备份文件中有不是数据库语句的内容，可能已损坏或被改动，" + QString(kNothingChanged) + left);
    }
    const rt::ServerRefusal refusal = wholeRead ? runner.refusal() : wholeRefusal;
    if (details) {
        *details = refusal.text;
        // A statement of the script that the server could not read (one whose text opens and runs on into
        // the statements after it): the server's text shows where it stopped reading, the statement's start
        // where it began.
        const QByteArray& statement = runner.script().failedStatement();
        if (wholeRead && refusal.sqlstate == "42601" && !statement.isEmpty())
            *details = shortened(statement) + "\r\n\r\n" + refusal.text;
    }
    if (!ran) {
        QString words = runner.failedPhase == Phase::Standing && refusal.sqlstate == kNotKept
                            ? notKeptWords(db, refusal.detail)
                            : Diagnosis(db, s, dropped)
                                  .words(runner.failedPhase, refusal.sqlstate, newExtensions, refusal.message);
        if (words.isEmpty() && refusal.sqlstate == "42501")
            words = refusedTo(db, s) + "数据库服务器拒绝了恢复中的一步（原因见详情）。" + kNothingChanged +
                    "\r\n\r\n请把详情交给数据库管理员" +
                    (s.superuser ? QStringLiteral("。") : QStringLiteral("，或在数据库连接设置中改用数据库的超级用户登录，再恢复数据。"));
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
    if (notice && !heldTables && !runner.missingRoles().isEmpty()) {
        QStringList named;
        for (const QString& r : runner.missingRoles())
            named << roleWords(r);
        *notice = "备份中授予" + named.join("、") + "的权限没有恢复：数据库服务器上没有" +
                  (named.size() == 1 ? "这个角色" : "这些角色") + "。";
    }
    const bool connected = checkConnected.get();
    const TablesChecked checked =
        checkPgTables(check, connected, runner.script().answerLost(), settings, g_commitFateWait);
    if (checked.made && !checked.missing.isEmpty()) {
        // The restore committed: where another schema only hides the tables, the clerk is told that the data
        // was restored and what the administrator is to change before the program is entered again.
        const QString hidden = hiddenTablesWords(check, db, checked.missing);
        if (hidden.isEmpty())
            return fail(error, "恢复后的数据库缺少数据表：" + checked.missing.split(',').join("、") + "。");
        if (notice)
            *notice = (notice->isEmpty() ? QString() : *notice + "\n\n") + hidden;
        return true;
    }
    // The data is restored whatever the check could not tell: the clerk is told so, never an error.
    if (!checked.made && notice)
        *notice = (notice->isEmpty() ? QString() : *notice + "\n\n") +
                  "数据已经恢复为备份中的数据，只是恢复之后没能查看数据库中的数据表（" +
                  checked.missing.trimmed().section('\n', 0, 0).trimmed() +
                  "）。重新进入系统时如果不能登录，请把这段话交给数据库管理员。";
    return true;
}

}  // namespace kestova::backup
