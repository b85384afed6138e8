// Journal clearing as the counters of a shop meet it: every posting reaches the archive whatever its
// serial and second, a clearing killed at any statement leaves the journal or its whole move, and
// clearings of two counters while others post lose and double nothing.
#include "tests/journal/journalfixture.h"
#include "tests/support/child.h"
#include "ledger/clearing.h"
#include "ledger/posting.h"

#include <QThread>

using namespace kestova;

namespace {

// The second of every posting of these tests: the worst case for an archive that told rows apart by
// serial and time.
const QDateTime kSecond(QDate(2012, 3, 11), QTime(10, 0));

class Archive : public JournalDb {
protected:
    QStringList dbArgs() const { return testsupport::childArgs(where); }
    void card(const QString& id)
    {
        exec("INSERT INTO sell_user (id, name, dw, ye, scye, jfcs, bz) VALUES (?, '会员', '单位', 0, 0, 0, '0')", {id});
        ASSERT_EQ(db().commit(), 0);
    }
};

}  // namespace

TEST_P(Archive, EveryPostingReachesTheArchiveAtEachClearing)
{
    // Serials start again at 1 after each clearing, so the postings of later periods share serial and
    // second with archived ones; one is even the same in every column.
    for (int period = 0; period < 3; ++period) {
        post("2012-03-11 10:00:00", 2, "000001", 5);
        post("2012-03-11 10:00:00", 2, "000002", 7 + period);
        ASSERT_EQ(journal::clear_journal(db()), journal::ClearStep::None) << qPrintable(db().sqlErrText);
        EXPECT_EQ(count("lsz"), 0);
    }
    EXPECT_EQ(rows("SELECT lsh FROM his_lsz ORDER BY lsh"), (QStringList{"1", "1", "1", "2", "2", "2"}));
    EXPECT_EQ(value("SELECT sum(fse) FROM his_lsz").toInt(), 3 * 5 + 7 + 8 + 9);
}

// args: server, database, user, password, statement to die at
TEST_CHILD(clear_journal_at)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    testsupport::armKillAt(args);
    return journal::clear_journal(t) == journal::ClearStep::None ? 0 : 4;
}

TEST_P(Archive, KilledClearingLeavesTheJournalOrItsWholeMove)
{
    // The journal's rows and the archive's.
    auto state = [&] { return QVariantList{count("lsz"), count("his_lsz")}; };
    testsupport::expectWholeOrNone(
        db(), "clear_journal_at", dbArgs(), 14, state,
        [&](int k, const QVariantList& before, const QVariantList& after) {
            EXPECT_EQ(after[0].toInt(), 0) << k;
            EXPECT_EQ(after[1].toInt(), before[1].toInt() + before[0].toInt()) << k;
            // The journal made anew numbers from 1.
            EXPECT_EQ(post("2012-03-11 11:00:00", 2, "000003", 1), 1) << k;
            db().commit();
        },
        [&](int k) {
            post("2012-03-11 10:00:00", 2, "000001", k);
            post("2012-03-11 10:00:01", 2, "000002", k);
            db().commit();
        });
}

// A counter posting points to its own card `n` times, every posting at the same second.
// args: server, database, user, password, card, n
TEST_CHILD(earn_loop)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    const QString cardno = args.value(4);
    for (int i = 0, n = args.value(5).toInt(); i < n; ++i) {
        const std::optional<rt::Decimal> balance = testsupport::loadedBalance(t, cardno);
        if (!balance)
            return 3;
        EarnEntry e;
        e.cardno = cardno;
        e.name = "会员";
        e.points = rt::Decimal(1);
        e.loadedBalance = *balance;
        e.unit = 1;
        e.staff = "无";
        e.operatorName = "管理员";
        e.when = kSecond;
        const EarnOutcome out = post_earning(t, e);
        if (out.result != EarnResult::Posted) {
            std::fprintf(stderr, "posting %d refused: %d %s\n", i, int(out.result), qPrintable(out.errorText));
            return 4;
        }
    }
    return 0;
}

// A counter clearing the journal `n` times in quick succession.
// args: server, database, user, password, n
TEST_CHILD(clear_loop)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    for (int i = 0, n = args.value(4).toInt(); i < n; ++i) {
        journal::DbFailure f;
        if (journal::clear_journal(t, &f) != journal::ClearStep::None) {
            std::fprintf(stderr, "clearing %d failed: %s\n", i, qPrintable(f.text));
            return 4;
        }
        QThread::msleep(15);
    }
    return 0;
}

TEST_P(Archive, TwoCountersClearingWhileOthersPostLoseNoPosting)
{
    const int postings = 40;
    card("000001");
    card("000002");
    auto a = testsupport::startChild("earn_loop", dbArgs() + QStringList{"000001", QString::number(postings)});
    auto b = testsupport::startChild("earn_loop", dbArgs() + QStringList{"000002", QString::number(postings)});
    auto other = testsupport::startChild("clear_loop", dbArgs() + QStringList{"12"});
    // This counter clears too, as long as the postings go on.
    int clearings = 0;
    auto running = [](QProcess* p) { return p->state() != QProcess::NotRunning && !p->waitForFinished(5); };
    while (running(a.get()) || running(b.get())) {
        journal::DbFailure f;
        ASSERT_EQ(journal::clear_journal(db(), &f), journal::ClearStep::None) << qPrintable(f.text);
        ++clearings;
    }
    testsupport::expectChildrenSucceed({a.get(), b.get(), other.get()});
    ASSERT_EQ(journal::clear_journal(db()), journal::ClearStep::None);
    EXPECT_GT(clearings, 1);
    EXPECT_EQ(count("lsz"), 0);
    for (const QString id : {"000001", "000002"}) {
        EXPECT_EQ(value("SELECT count(*) FROM his_lsz WHERE user_id = ?", {id}).toInt(), postings) << qPrintable(id);
        EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT sum(fse) FROM his_lsz WHERE user_id = ?", {id})),
                  rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = ?", {id})))
            << qPrintable(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Archive, ::testing::ValuesIn(testsupport::engines()));
