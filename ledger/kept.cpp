#include "ledger/kept.h"

#include "ledger/kept_internal.h"
#include "runtime/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <unistd.h>

#include <vector>

namespace kestova::kept {

using namespace detail;

namespace {

Intent* g_intent = nullptr;  // the posting announced last, whose scope is open

State& state()
{
    static State s;
    return s;
}

// The states of the stores kept for the databases this one was copied from, by their identities.
QHash<QString, State>& copiedStates()
{
    static QHash<QString, State> states;
    return states;
}

State& copiedState(const CopiedStore& store)
{
    State& s = copiedStates()[store.database];
    s.database = store.database;
    s.recorded = store.recorded;
    return s;
}

State& loadedState(rt::Transaction& t)
{
    State& s = state();
    QStringList older;
    Recorded recorded;
    const QString database = identity(t, &older, &recorded);
    if (s.database != database) {
        // The changes still unwritten for the database before stay in its pending file, which the program
        // lets go, so that this database, where it is a copy of that one, or that one at its next read
        // takes them over; the program's next posting makes a file of its own for this one. A store that
        // keeps entries stays marked as the program's, its cleared pending file held, until the program
        // ends, so that back on that database it tells and asks about them there; those kept under another
        // identity of this database it takes over itself.
        if (pending().base != baseOf(database))
            leavePending();
        letGoStoresLeft(older);
        s = State{};
        s.database = database;
    }
    s.older = older;
    s.recorded = recorded;
    return s;
}

// Changes the file of the database of `s` by `changes`, under its lock: read again, changed, written
// when that changed anything. Changes that could not be written hold in memory and are written with the
// next write that can be made. A change of nothing (a take-over) that cannot be made is no failure to
// tell: it is made at a later chance.
bool update(State& s, const QList<Change>& changes, QString* why, QStringList* notes)
{
    const QString path = fileOf(s.database);
    auto failed = [&](const QString& reason) {
        if (changes.isEmpty() && s.unsaved.isEmpty())
            return false;
        for (const Change& c : changes) {
            apply(s.content, c);
            s.unsaved << c;
        }
        if (!s.failureTold)
            *why = reason;
        s.failureTold = true;
        return false;
    };
    QString reason;
    if (!ownerOnlyFolder(folder(), &reason))
        return failed(reason);
    holdStore(s.database);
    QLockFile lock(path + ".lock");
    if (!takeLock(lock, g_intent ? g_intent->posting().operation : QString()))
        return failed(lockFailure(lock, path));
    sweepLeftovers();
    s.content = load(s, notes);
    const QByteArray before = serialized(s.content, s);
    // A store kept under another identity of the database is taken over, its entries kept where this one
    // has none; not while a running program works under it (it learned the database's identity before
    // this one was made, or may not read it): that program keeps, tells and asks about its entries there.
    QStringList olderFiles;
    std::vector<StoreClaim> claims;
    for (const QString& older : std::as_const(s.older)) {
        const QString file = fileOf(older);
        if (!QFile::exists(file))
            continue;
        StoreClaim claim(older);
        if (!claim.claimed())
            continue;
        claims.push_back(std::move(claim));
        olderFiles << file;
        const Content kept = loadFile(s, file, older, notes);
        for (auto it = kept.entries.begin(); it != kept.entries.end(); ++it)
            if (!s.content.entries.contains(it.key()))
                s.content.entries.insert(it.key(), *it);
    }
    for (const Change& c : std::as_const(s.unsaved))
        apply(s.content, c);
    const auto taken = takeOverPending(s, notes);
    for (const Change& c : changes)
        apply(s.content, c);
    forgetOld(s.content);
    const bool same = serialized(s.content, s) == before;
    if (!same) {
        reached("write store");
        if (!writeContent(s, &reason)) {
            removeTaken(s, taken, false, notes);
            s.unsaved << changes;
            if (!s.failureTold)
                *why = reason;
            s.failureTold = true;
            return false;
        }
        reached("wrote store");
    }
    removeTaken(s, taken, true, notes);
    for (qsizetype i = 0; i < olderFiles.size(); ++i)
        if (!QFile::exists(olderFiles[i]) || QFile::remove(olderFiles[i]))
            claims[size_t(i)].taken();
    if (same)
        return true;
    const bool hadUnsaved = !s.unsaved.isEmpty();
    s.unsaved.clear();
    s.failureTold = false;
    // The store holds what the pending file kept for it: the program's file, which is that of the database
    // it works on (loadedState()). Never for the store of a database this one was copied from: the file
    // holds this database's postings, not that one's.
    if (hadUnsaved && &s == &state()) {
        QString ignored;
        writePending(s, &ignored);
    }
    return true;
}

StepHook g_stepHook = nullptr;

FateWait g_fateWait = nullptr;

}  // namespace

QString id_of(const Posting& p)
{
    if (p.key.mark != 0)
        return "mark " + QString::number(p.key.mark);
    if (p.key.valid())
        return "xact " + QString::number(p.key.xact) + " " + QString::number(p.key.serverStart);
    return "entry " + p.card + "|" + p.operation + "|" + p.entry;
}

// The content of the store of `s` as it is now: what could not be written is written at this chance, and
// postings left before their COMMIT by copies of the program that ended are taken over.
const Content& readState(State& s, QStringList* notes)
{
    holdStore(s.database);
    s.content = load(s, notes);
    for (const Change& c : std::as_const(s.unsaved))
        apply(s.content, c);
    forgetOld(s.content);
    if (!s.unsaved.isEmpty() || takeOverDue(s)) {
        QString why;
        if (!update(s, {}, &why, notes) && !why.isEmpty())
            *notes << notSavedText(s.database, why);
    }
    return s.content;
}

Content read(rt::Transaction& t, QStringList* notes)
{
    State& s = loadedState(t);
    if (const QString note = identityNote(t); !note.isEmpty())
        *notes << note;
    Content c = readState(s, notes);
    // The entries kept for the databases this one was copied from, where it keeps none of the same key.
    s.copied.clear();
    for (const CopiedStore& store : copiedFrom(t))
        for (Entry e : readState(copiedState(store), notes).entries) {
            const QString id = id_of(e.posting);
            if (c.entries.contains(id))
                continue;
            e.copied = true;
            c.entries.insert(id, e);
            s.copied.insert(id, store.database);
        }
    return c;
}

bool change(rt::Transaction& t, const QList<Change>& changes, QString* why, QStringList* notes)
{
    State& s = loadedState(t);
    // A change of an entry kept for a database this one was copied from is made in that store; a failure
    // there is noted with the file it concerns.
    QList<Change> own;
    QHash<QString, QList<Change>> copied;
    for (const Change& c : changes) {
        const auto kept = s.copied.constFind(c.id);
        if (kept == s.copied.constEnd())
            own << c;
        else
            copied[*kept] << c;
    }
    bool ok = true;
    if (!own.isEmpty() || copied.isEmpty())
        ok = update(s, own, why, notes);
    for (auto it = copied.constBegin(); it != copied.constEnd(); ++it) {
        // Read by read(), which learned the identity its row named.
        State& c = copiedStates()[it.key()];
        c.database = it.key();
        QString failure;
        if (!update(c, *it, &failure, notes)) {
            ok = false;
            if (!failure.isEmpty())
                *notes << notSavedText(c.database, failure);
        }
    }
    return ok;
}

QString file_of(rt::Transaction& t)
{
    return fileOf(identity(t));
}

QString not_saved_text(rt::Transaction& t, const QString& why)
{
    return notSavedText(identity(t), why);
}

Intent::Intent(rt::Transaction& t, Posting p) : m_t(t), m_p(std::move(p)), m_outer(g_intent)
{
    if (m_p.when.isEmpty())
        m_p.when = rt::now().toString("yyyy-MM-dd hh:mm:ss");
    g_intent = this;
}

Intent::~Intent()
{
    if (m_inFlight)
        after_commit(true);
    g_intent = m_outer;
}

Intent* Intent::on(const rt::Transaction& t)
{
    return g_intent && &g_intent->m_t == &t ? g_intent : nullptr;
}

bool Intent::before_commit(const PostingKey& key, QString* why)
{
    m_p.key = key;
    if (m_t.engine() != rt::Transaction::Engine::PostgreSQL)
        return true;
    State& s = loadedState(m_t);
    // What the store could not take yet goes to it first, where it can now.
    if (!s.unsaved.isEmpty()) {
        QString ignored;
        QStringList notes;
        update(s, {}, &ignored, &notes);
    }
    if (ownPending(s, why) < 0)
        return false;
    pending().inFlight = m_p;
    if (!writePending(s, why)) {
        pending().inFlight.reset();
        return false;
    }
    m_inFlight = true;
    return true;
}

void Intent::answer_lost()
{
    // On the disk before the wait: a power cut during it keeps the posting too. A failed flush shows when
    // the posting is kept in the store afterwards, which is flushed and told on failure.
    if (m_inFlight && pending().fd >= 0)
        ::fdatasync(pending().fd);
}

void Intent::after_commit(bool known)
{
    if (!m_inFlight)
        return;
    m_inFlight = false;
    pending().inFlight.reset();
    State& s = loadedState(m_t);
    if (!known) {
        // Kept in the store. While that cannot be written, the change is held in memory, and the pending
        // file keeps the posting as it is: it is rewritten once the store holds it.
        // The window keeping it afterwards tells the failure.
        QString why;
        QStringList notes;
        const bool failureTold = s.failureTold;
        if (!update(s, {{id_of(m_p), Entry{m_p, Step::Kept, false, 0}}}, &why, &notes)) {
            s.failureTold = failureTold;
            return;
        }
    }
    // Cleared in place; no flush needed: a clearing lost with the power makes the next start ask again.
    QString ignored;
    writePending(s, &ignored);
}

void set_fate_wait(FateWait wait)
{
    g_fateWait = wait;
}

FateWait fate_wait()
{
    return g_fateWait;
}

void set_step_hook(StepHook hook)
{
    g_stepHook = hook;
}

void reached(const QString& step)
{
    if (g_stepHook)
        g_stepHook(step);
}

void forget_all()
{
    State& s = state();
    if (!s.database.isEmpty()) {
        QFile::remove(fileOf(s.database));
        const QFileInfo baseInfo(baseOf(s.database));
        QDir dir(baseInfo.absolutePath());
        for (const QString& f : dir.entryList({baseInfo.fileName() + ".pending-*"}, QDir::Files))
            dir.remove(f);
    }
    forget_memory();
}

void forget_memory()
{
    state() = State{};
    copiedStates().clear();
    forgetIdentities();
    forgetSwept();
    letGoStores();
    letGoPending();
}

}  // namespace kestova::kept
