// The pending file that a copy of the program which ended left behind, read at the next start: what it
// holds is told, and what in it cannot be read is told and the file set aside, never removed unsaid.
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/own_data_home.h"
#include "app/globals.h"
#include "ledger/kept.h"
#include "transactions/unsettled.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace kestova;
using cardtest::boxes;

namespace {

constexpr qsizetype kBlock = 4096;

// The places of the records in a pending file, by number: each block that begins with a record's line.
QMap<qint64, qsizetype> recordPlaces(const QByteArray& data)
{
    QMap<qint64, qsizetype> places;
    for (qsizetype at = 0; at < data.size(); at += kBlock)
        if (data.mid(at, 12) == "kept-pending")
            places.insert(data.mid(at, data.indexOf('\n', at) - at).split(' ').value(1).toLongLong(), at);
    return places;
}

// The size of the record at `at` of a pending file: its line and content.
qsizetype recordSize(const QByteArray& data, qsizetype at)
{
    const qsizetype lineEnd = data.indexOf('\n', at);
    const QList<QByteArray> words = data.mid(at, lineEnd - at).split(' ');
    return lineEnd + 1 + words.value(words.size() - 2).toLongLong() - at;
}

class PendingFile : public testsupport::OwnDataHome<svtest::SvDb> {
protected:
    void TearDown() override
    {
        storeLock.reset();
        kept::set_lock_wait(10000);
        kept::set_step_hook(nullptr);
        OwnDataHome::TearDown();
    }
    // The store's lock, for the test to hold as another copy of the program holds it while top-ups are
    // kept in doubt (topUpInDoubt()); the program's writes of the store wait no time for it.
    QLockFile& otherCopysLock()
    {
        if (!storeLock) {
            QDir().mkpath(folder());
            kept::set_lock_wait(0);
            storeLock = std::make_unique<QLockFile>(unsettled::file_of(sqlca()) + ".lock");
        }
        return *storeLock;
    }
    QString folder() const { return dataHome.path() + "/points/unsettled"; }
    QStringList files(const QString& pattern) const { return QDir(folder()).entryList({pattern}, QDir::Files); }
    // The boxes of the next start of the program, as it starts with the files as they are.
    QStringList nextStart()
    {
        unsettled::forget_memory();
        rt::msgbox_script::clear();
        run_after_login();
        return boxes();
    }
    // Whether `told` says that a pending file could not be read and was set aside, once, with the file set
    // aside and no pending file left. `box`: what comes before the text (none in the notes of the store).
    void expectSetAsideAndTold(const QStringList& told, const QString& box = "错误|")
    {
        const QRegularExpression unreadable(
            "^" + QRegularExpression::escape(box) +
            "待定的记录文件无法读取，已改名为 .*\r\n其中的记录没有核对，请在流水账中核对最近的交易。$");
        EXPECT_EQ(told.filter(unreadable).size(), 1) << qPrintable(told.join('\n'));
        EXPECT_EQ(files("*.unreadable-*").size(), 1);
        EXPECT_TRUE(files("*.pending-*").isEmpty());
    }
    // A top-up of the next amount, posted as the window posts it; its answer then taken as lost and its
    // outcome as not learned, as the posting does: kept in the pending file while another copy of the
    // program holds the store's lock. `check`: what the clerk is to check should it stay in doubt.
    void topUpInDoubt(const QString& check = {})
    {
        rt::Transaction& t = sqlca();
        const int amount = 101 + int(posted.size());
        kept::Posting p;
        {
            const kept::Intent posting(t, {"000123", "现金储值", {}, QString::number(amount), check, {}, {}});
            ASSERT_EQ(post_storedvalue(t, entry(QByteArray::number(amount).constData())).result,
                      StoredValueResult::Posted);
            p = posting.posting();
        }
        kept::Intent doubt(t, p);
        QString why;
        ASSERT_TRUE(doubt.before_commit(p.key, &why)) << qPrintable(why);
        doubt.answer_lost();
        doubt.after_commit(false);
        posted << toldPosted(QString::number(amount));
    }
    // Top-ups in doubt (topUpInDoubt()) until the two newest records of the pending file lie beyond its first
    // two blocks.
    void topUpsUntilRecordsMoved()
    {
        for (QList<qsizetype> at; at.size() < 2 || at.last() < 2 * kBlock || at[at.size() - 2] < 2 * kBlock;) {
            ASSERT_LT(posted.size(), 100) << "the records never moved";
            ASSERT_NO_FATAL_FAILURE(topUpInDoubt());
            at = recordPlaces(pendingBytes()).values();
        }
    }
    // What the next start tells of a top-up of `amount` that the server booked.
    static QString toldPosted(const QString& amount) { return "卡号000123上次的现金储值（" + amount + "）已经成功！"; }
    // What the record at `at` of a pending file holds: each top-up as toldPosted() names it, in order of their
    // text.
    static QStringList recordTopUps(const QByteArray& data, qsizetype at)
    {
        const qsizetype contentAt = data.indexOf('\n', at) + 1;
        const QByteArray content = data.mid(contentAt, at + recordSize(data, at) - contentAt);
        QStringList topUps;
        for (const QJsonValue& e : QJsonDocument::fromJson(content).object().value("entries").toArray())
            topUps << toldPosted(e.toObject().value("entry").toString());
        topUps.sort();
        return topUps;
    }
    // The outcomes of postings that `told` tells, in order of their text.
    static QStringList outcomesOf(const QStringList& told)
    {
        QStringList outcomes;
        for (const QString& box : told)
            if (box.startsWith("提示|"))
                outcomes << box.mid(3).split("\r\n");
        outcomes.sort();
        return outcomes;
    }
    // What this program's pending file holds; empty unless there is one pending file.
    QByteArray pendingBytes() const
    {
        const QStringList names = files("*.pending-*");
        QFile f(folder() + "/" + names.value(0));
        return names.size() == 1 && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Nothing kept but a pending file holding `data`, as a copy of the program which ended left it.
    void leavePending(const QByteArray& data)
    {
        unsettled::forget_memory();
        QString base = unsettled::file_of(sqlca());
        QFile::remove(base);
        for (const QString& name : files("*.pending-*") + files("*.unreadable-*"))
            QFile::remove(folder() + "/" + name);
        base.chop(QString(".json").size());
        QFile f(base + ".pending-1-left");
        EXPECT_TRUE(QDir().mkpath(folder()) && f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    // The boxes of the next start of the program, with nothing kept but a pending file holding `data`.
    QStringList startWithPending(const QByteArray& data)
    {
        leavePending(data);
        return nextStart();
    }
    // What the next start takes over from a pending file holding `data`, nothing else kept: each top-up as
    // toldPosted() names it, in order of their text, and its notes in `notes`.
    QStringList takenOver(const QByteArray& data, QStringList* notes)
    {
        leavePending(data);
        QStringList outcomes;
        for (const kept::Entry& e : kept::read(sqlca(), notes).entries)
            outcomes << toldPosted(e.posting.entry);
        outcomes.sort();
        return outcomes;
    }
    QStringList posted;  // what the next start tells of each top-up in doubt, in order
    std::unique_ptr<QLockFile> storeLock;
};

// A record whose line states a length beyond any file, with a checksum that fits what follows it: no
// record, told as an unreadable file.
TEST_P(PendingFile, RecordLongerThanAnyFileIsToldUnreadable)
{
    const QByteArray head = "kept-pending/2 1 8192 9223372036854775807";
    const QByteArray rest(2 * kBlock - head.size() - 18, ' ');
    const QByteArray sum = QCryptographicHash::hash(head + rest, QCryptographicHash::Sha256).toHex().left(16);
    expectSetAsideAndTold(startWithPending(head + ' ' + sum + '\n' + rest));
}

// Top-ups whose COMMIT's answer was lost and whose outcome the server could not tell, while another copy
// of the program holds the store's lock: each kept in the pending file, so many that its records move past
// its first two blocks; then the program is killed. The newest record, at the place last moved to or at
// the one before it, holds the last top-up, which the record before it does not. That record damaged: the
// next start tells every top-up the file still holds, and that the file could not be read, set aside
// rather than removed. A file of nothing but spaces is told too.
TEST_P(PendingFile, DamagedNewestRecordBeyondTheFirstBlocksIsTold)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    QLockFile& lock = otherCopysLock();
    enum Damage { None, FirstByte, Zeroed, LineChanged, Blanked, AllBlanked };
    struct Case {
        const char* name;
        bool atLastPlace;  // the newest record at the place last moved to, else at the one before it
        Damage damage;
    };
    const QList<Case> cases{
        {"last place, untouched", true, None},
        {"last place, first byte changed", true, FirstByte},
        {"last place, record zeroed", true, Zeroed},
        {"last place, line changed", true, LineChanged},
        {"last place, record blanked", true, Blanked},
        {"place before, untouched", false, None},
        {"place before, first byte changed", false, FirstByte},
        {"place before, record zeroed", false, Zeroed},
        {"place before, line changed", false, LineChanged},
        {"place before, record blanked", false, Blanked},
        {"every record blanked", true, AllBlanked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsettled::forget_all();
        for (const QString& aside : files("*.unreadable-*"))
            QFile::remove(folder() + "/" + aside);
        posted.clear();
        ASSERT_TRUE(lock.tryLock(0));
        ASSERT_NO_FATAL_FAILURE(topUpsUntilRecordsMoved());
        if (!c.atLastPlace) {
            ASSERT_NO_FATAL_FAILURE(topUpInDoubt());
        }
        kept::forget_memory();
        lock.unlock();

        const QStringList names = files("*.pending-*");
        ASSERT_EQ(names.size(), 1);
        QFile f(folder() + "/" + names[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        const QMap<qint64, qsizetype> records = recordPlaces(data);
        const qsizetype at = records.last();
        ASSERT_EQ(at == *std::max_element(records.cbegin(), records.cend()), c.atLastPlace);
        const qsizetype size = recordSize(data, at);
        if (c.damage == FirstByte)
            data[at] = 'K';
        else if (c.damage == Zeroed)
            data.replace(at, size, QByteArray(size, '\0'));
        else if (c.damage == LineChanged)
            data.replace(at, data.indexOf('\n', at) - at, QByteArray(data.indexOf('\n', at) - at, '#'));
        else if (c.damage == Blanked)
            data.replace(at, size, QByteArray(size, ' '));
        else if (c.damage == AllBlanked)
            data.fill(' ');
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(data), data.size());
        f.close();

        const QStringList told = nextStart();
        const QStringList outcomes = outcomesOf(told);
        // A damaged newest record leaves the last top-up unread.
        const QStringList expected =
            c.damage == None ? posted : c.damage == AllBlanked ? QStringList() : posted.mid(0, posted.size() - 1);
        EXPECT_EQ(outcomes.join('\n').toStdString(), expected.join('\n').toStdString());
        if (c.damage == None) {
            EXPECT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
            EXPECT_TRUE(files("*.unreadable-*").isEmpty());
            EXPECT_TRUE(files("*.pending-*").isEmpty());
        } else {
            EXPECT_EQ(told.size(), expected.isEmpty() ? 1 : 2) << qPrintable(told.join('\n'));
            expectSetAsideAndTold(told);
        }
    }
}

// The pending file as it is at each step of the program's writes (kept::set_step_hook): what a program
// that ends there leaves, with the number of top-ups done before it. A step after which the file is as it
// was at the one before adds its name to that one's: the file is left so by a program that ends at any of
// them.
struct Snapshot {
    QStringList steps;
    QByteArray data;
    qsizetype done = 0;
};
QString g_snapshotFolder;
qsizetype g_snapshotDone = 0;
QList<Snapshot> g_snapshots;

void snapshotPending(const QString& step)
{
    const QStringList names = QDir(g_snapshotFolder).entryList({"*.pending-*"}, QDir::Files);
    QFile f(g_snapshotFolder + "/" + names.value(0));
    if (names.size() != 1 || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = f.readAll();
    if (g_snapshots.isEmpty() || g_snapshots.last().data != data)
        g_snapshots << Snapshot{{step}, data, g_snapshotDone};
    else
        g_snapshots.last().steps << step;
}

// Top-ups kept in doubt until the pending file's records move to new blocks at its end, by turns or the
// second record first (its posting alone outgrowing its blocks). The file as the program leaves it at
// each step of its writes reads whole, every top-up written to it told. Cut back to a size it had before
// (a file's size put back after a crash, a partial copy of the data folder), with the top-ups carried since
// gone, it is told and set aside, never read as whole and removed.
TEST_P(PendingFile, FileCutBackToAnEarlierSizeIsTold)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    QLockFile& lock = otherCopysLock();
    g_snapshotFolder = folder();
    struct Case {
        const char* name;
        int topUps;
        qsizetype check;  // the length of what the first top-up asks to check
    };
    const QList<Case> cases{
        {"records moving by turns", 26, 0},
        {"the second record moving first", 1, 2 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsettled::forget_all();
        posted.clear();
        g_snapshots.clear();
        ASSERT_TRUE(lock.tryLock(0));
        kept::set_step_hook(snapshotPending);
        for (int i = 0; i < c.topUps; ++i) {
            g_snapshotDone = posted.size();
            topUpInDoubt(QString(i == 0 ? c.check : 0, 'x'));
            if (HasFatalFailure())
                break;
        }
        kept::set_step_hook(nullptr);
        kept::forget_memory();
        lock.unlock();
        ASSERT_FALSE(HasFatalFailure());
        QList<qsizetype> ends;  // the sizes the file had, in order
        for (const Snapshot& snapshot : std::as_const(g_snapshots)) {
            SCOPED_TRACE(QString("after %1 top-ups, at \"%2\", %3 bytes")
                             .arg(snapshot.done)
                             .arg(snapshot.steps.join("\", \""))
                             .arg(snapshot.data.size())
                             .toStdString());
            // Read as whole: every top-up done taken over, and the one whose record was on its way once that
            // record is written; nothing noted, the file removed.
            QStringList notes;
            QStringList outcomes = takenOver(snapshot.data, &notes);
            EXPECT_TRUE(outcomes == posted.mid(0, snapshot.done) || outcomes == posted.mid(0, snapshot.done + 1))
                << qPrintable(outcomes.join('\n'));
            EXPECT_TRUE(notes.isEmpty()) << qPrintable(notes.join('\n'));
            EXPECT_TRUE(files("*.unreadable-*").isEmpty());
            EXPECT_TRUE(files("*.pending-*").isEmpty());
            for (const qsizetype end : std::as_const(ends)) {
                if (end >= snapshot.data.size())
                    continue;
                SCOPED_TRACE("cut at " + std::to_string(end));
                notes.clear();
                outcomes = takenOver(snapshot.data.left(end), &notes);
                // The program ended while a record moved, that record cut off: the record before it may read
                // as whole, with every top-up done (the one on its way is not sent before its record is
                // written). Only there: once the record moved, the blocks it left are blanked (a later record
                // moving) or the first record states the new end (the second one moving).
                if (snapshot.steps == QStringList{"write pending left behind"} && files("*.unreadable-*").isEmpty()) {
                    for (const QString& done : posted.mid(0, snapshot.done))
                        EXPECT_TRUE(outcomes.contains(done)) << qPrintable(done);
                    EXPECT_TRUE(notes.isEmpty()) << qPrintable(notes.join('\n'));
                    EXPECT_TRUE(files("*.pending-*").isEmpty());
                    continue;
                }
                expectSetAsideAndTold(notes, {});
                for (const QString& outcome : std::as_const(outcomes))
                    EXPECT_TRUE(posted.contains(outcome)) << qPrintable(outcome);
            }
            if (!ends.contains(snapshot.data.size()))
                ends << snapshot.data.size();
        }
        // The records moved to new blocks.
        EXPECT_GT(ends.size(), 1);
    }
}

// The file-size limit lowered to nothing at the "write pending left behind" step counted by
// g_failLeftBehindAt (kept::set_step_hook): that write fails in the operating system (EFBIG), as on a
// failing disk, while the file can still be cut back to a smaller size.
int g_leftBehindSteps = 0;
int g_failLeftBehindAt = 0;
std::optional<testsupport::FileSizeLimit> g_noRoom;

void failLeftBehind(const QString& step)
{
    if (step == "write pending left behind" && ++g_leftBehindSteps == g_failLeftBehindAt)
        g_noRoom.emplace(0);
}

// The blocks a record that moved leaves failing to be written, as a top-up too large for the room its
// record has is about to be committed: the file's first record written anew (the second record moving),
// or the blocks blanked (a later one moving). The top-up is not booked, the clerk is told why, and the
// file is put back as it was before the record moved: as the program leaves it, it reads whole with every
// top-up kept before. Later records move as they should: after one more top-up in doubt the file reads
// whole, and cut back to its first size it is told.
TEST_P(PendingFile, FailedWriteOfTheBlocksLeftBehindPutsTheFileBack)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    rt::Transaction& t = sqlca();
    QLockFile& lock = otherCopysLock();
    const QString large(2 * kBlock, 'x');
    for (const int failAt : {1, 2}) {
        SCOPED_TRACE("the write of the blocks left behind failing at move " + std::to_string(failAt));
        unsettled::forget_all();
        posted.clear();
        ASSERT_TRUE(lock.tryLock(0));
        g_leftBehindSteps = 0;
        g_failLeftBehindAt = failAt;
        kept::set_step_hook(failLeftBehind);
        for (int i = 0; g_leftBehindSteps + 1 < failAt && !HasFatalFailure(); ++i) {
            ASSERT_LT(i, 10) << "no record moved";
            topUpInDoubt(large);
        }
        const QVariantList before = sv();
        {
            const QString amount = QString::number(101 + posted.size());
            const kept::Intent posting(t, {"000123", "现金储值", {}, amount, large, {}, {}});
            EXPECT_EQ(post_storedvalue(t, entry(amount.toLatin1().constData())).result, StoredValueResult::Failed);
            EXPECT_TRUE(t.sqlErrText.startsWith("待定的记录未能写入本机文件夹 ") &&
                        t.sqlErrText.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
                << qPrintable(t.sqlErrText);
        }
        g_noRoom.reset();
        kept::set_step_hook(nullptr);
        EXPECT_EQ(g_leftBehindSteps, failAt);
        EXPECT_EQ(sv(), before);
        const QByteArray left = pendingBytes();
        topUpInDoubt(large);
        const QByteArray after = pendingBytes();
        kept::forget_memory();
        lock.unlock();
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_EQ(outcomesOf(startWithPending(left)), posted.mid(0, failAt - 1));
        EXPECT_TRUE(files("*.unreadable-*").isEmpty());
        EXPECT_EQ(outcomesOf(startWithPending(after)), posted);
        EXPECT_TRUE(files("*.unreadable-*").isEmpty());
        expectSetAsideAndTold(startWithPending(after.left(2 * kBlock)));
    }
}

// The pending file of the program's process `pid` for the database of the main transaction, as the
// program's earlier layout left it, byte for byte: named after the database as the settings name it, made
// as one block of spaces; before a COMMIT the posting written over its start as one piece of content padded
// with spaces to whole blocks, of which only the first `torn` bytes reach the file where the write is torn
// (-1: none torn), and, `cleared`, the block of spaces written over its start once the COMMIT's answer
// came back.
void leaveEarlierPending(const QString& folder, qint64 pid, bool cleared, qsizetype torn = -1)
{
    const rt::Transaction& t = sqlca();
    const QString named = "postgresql:" + t.serverName.trimmed().toLower() + "/" + t.database.trimmed();
    const QString base =
        QString::fromLatin1(QCryptographicHash::hash(named.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QJsonObject posting{{"card", "000123"}, {"operation", "现金储值"}, {"entry", "100"},
                              {"check", ""}, {"notice", ""}, {"when", "2012-06-01 10:30:15"},
                              {"xact", "1234"}, {"lsh", "-1"}, {"mark", "987654321"},
                              {"session", "4321"}, {"serverStart", "1"}, {"journalRemade", false}};
    QByteArray written =
        QJsonDocument(QJsonObject{{"database", named}, {"posting", posting}}).toJson(QJsonDocument::Compact);
    const qsizetype size = qMax<qsizetype>(kBlock, (written.size() + kBlock) / kBlock * kBlock);
    written.append(QByteArray(size - written.size(), ' '));
    QByteArray data(kBlock, ' ');
    auto over = [&data](const QByteArray& bytes) {
        data.resize(qMax(data.size(), bytes.size()));
        data.replace(0, bytes.size(), bytes);
    };
    over(torn < 0 ? written : written.left(torn));
    if (cleared)
        over(QByteArray(kBlock, ' '));
    QFile f(folder + "/" + base + ".pending-" + QString::number(pid));
    EXPECT_TRUE(QDir().mkpath(folder) && f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A counter that posted with the program's earlier layout and was closed normally left its pending file
// cleared: taken over without a word at this start and none at the next, nothing set aside, and postings
// go on. A top-up left in doubt beside such a file is told alone. A file whose posting's write was torn is
// told once, set aside.
TEST_P(PendingFile, AClearedFileOfTheEarlierLayoutIsTakenOverWithoutAWord)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    unsettled::forget_all();
    leaveEarlierPending(folder(), 4242, true);
    EXPECT_EQ(nextStart(), QStringList{});
    EXPECT_TRUE(files("*.unreadable-*").isEmpty());
    EXPECT_TRUE(files("*.pending-*").isEmpty());
    EXPECT_EQ(post_storedvalue(sqlca(), entry("100")).result, StoredValueResult::Posted);
    EXPECT_EQ(nextStart(), QStringList{});

    QLockFile& lock = otherCopysLock();
    ASSERT_TRUE(lock.tryLock(0));
    ASSERT_NO_FATAL_FAILURE(topUpInDoubt());
    kept::forget_memory();
    lock.unlock();
    leaveEarlierPending(folder(), 4243, true);
    const QStringList told = nextStart();
    EXPECT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    EXPECT_EQ(outcomesOf(told), posted);
    EXPECT_TRUE(files("*.unreadable-*").isEmpty());
    EXPECT_TRUE(files("*.pending-*").isEmpty());

    leaveEarlierPending(folder(), 4244, false, 100);
    expectSetAsideAndTold(nextStart());
    EXPECT_EQ(nextStart(), QStringList{});
}

// Top-ups kept in doubt until the pending file's records moved past its first two blocks, which are blank
// then; the file cut at each block boundary, as a file's size put back after a crash or a partial copy of
// the data folder leaves it. Whole, it is read and removed without a word. Cut anywhere short of that, it is
// told and set aside, never removed unsaid (the clerk then checks the journal before a repeat); the top-ups
// of the newest record still whole in it are told. Beside it each time, a cleared file of the earlier
// layout, named without a random part: taken over without a word.
TEST_P(PendingFile, FileCutAtEveryBlockIsToldBesideTheEarlierLayoutsClearedFile)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "nothing is written before a COMMIT on SQLite";
    unsettled::forget_all();
    QLockFile& lock = otherCopysLock();
    ASSERT_TRUE(lock.tryLock(0));
    ASSERT_NO_FATAL_FAILURE(topUpsUntilRecordsMoved());
    kept::forget_memory();
    lock.unlock();
    const QByteArray data = pendingBytes();
    const QMap<qint64, qsizetype> records = recordPlaces(data);
    ASSERT_EQ(data.size() % kBlock, 0);
    ASSERT_EQ(data.left(2 * kBlock), QByteArray(2 * kBlock, ' '));
    for (qsizetype size = 0; size <= data.size(); size += kBlock) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        // The top-ups of the newest record whole in what is left.
        QStringList expected;
        for (const qsizetype at : records)
            if (at + recordSize(data, at) <= size)
                expected = recordTopUps(data, at);
        leavePending(data.left(size));
        leaveEarlierPending(folder(), 4242, true);
        const QStringList told = nextStart();
        EXPECT_EQ(outcomesOf(told), expected);
        if (size == data.size()) {
            EXPECT_EQ(expected, posted);
            EXPECT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
            EXPECT_TRUE(files("*.unreadable-*").isEmpty());
            EXPECT_TRUE(files("*.pending-*").isEmpty());
        } else {
            expectSetAsideAndTold(told);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PendingFile, ::testing::ValuesIn(testsupport::engines()));

}  // namespace
