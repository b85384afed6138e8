/*
 * Lets a test program start itself again as a second process and judges how that process ended.
 * Static registrars fill one table of named modes; startChild puts a mode's name in the
 * environment, and runChildIfAsked in the new process looks it up and runs it. On top of this,
 * killAtEachStatement repeats a child with a rising statement number, and expectWholeOrNone
 * compares the state read before and after each round. The helpers at the end are the child's side
 * and rely on the order of arguments the parent builds.
 */
#include "tests/support/child.h"

#include "runtime/transaction.h"

#include <QCoreApplication>
#include <QMap>
#include <gtest/gtest.h>

namespace testsupport {

bool connectChild(rt::Transaction& t, const QStringList& args)
{
    t.serverName = args.value(0);
    t.database = args.value(1);
    t.logId = args.value(2);
    t.logPass = args.value(3);
    return t.connect() == 0;
}

namespace {
QMap<QString, ChildMain>& modes()
{
    // Built on first use, because registrars in other source files may call this during static
    // initialisation, whose order between files is not fixed.
    static QMap<QString, ChildMain> m;
    return m;
}
}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain f)
{
    modes().insert(QString::fromUtf8(name), std::move(f));
}

bool runChildIfAsked(int* code)
{
    const QString name = qEnvironmentVariable("LOYALTY_TEST_CHILD");
    if (name.isEmpty())
        return false;
    // An unregistered name still counts as a child and gives exit code 99, so a mistyped mode
    // fails the parent's check instead of running the whole test program again.
    const auto it = modes().constFind(name);
    *code = it == modes().constEnd() ? 99 : (*it)(QCoreApplication::arguments().mid(1));
    return true;
}

std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args, const QStringList& env)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("LOYALTY_TEST_CHILD", name);
    for (const QString& kv : env) {
        // Split at the first '=' only: "A=b=c" sets A to "b=c".
        const int eq = kv.indexOf('=');
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p->setProcessEnvironment(e);
    // The child's error output appears with the test's own, while its standard output stays
    // readable through the QProcess.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), args);
    return p;
}

bool waitForEnd(QProcess& p, int timeoutMs)
{
    const bool ended =
        p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs) || p.state() == QProcess::NotRunning;
    // A child that never started is also NotRunning, so the state alone would count it as ended. A
    // crashed one does count.
    return ended && p.error() != QProcess::FailedToStart;
}

bool endedWell(QProcess& p, int timeoutMs)
{
    return waitForEnd(p, timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void expectChildrenSucceed(std::initializer_list<QProcess*> children, int timeoutMs)
{
    // The time limit applies to each child in turn, not to all together.
    for (QProcess* c : children) {
        EXPECT_TRUE(waitForEnd(*c, timeoutMs));
        EXPECT_EQ(c->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c->exitCode(), 0);
    }
}

void killAtEachStatement(rt::Transaction& own, const QString& name, const QStringList& args, int rounds,
                         const std::function<void(int)>& before,
                         const std::function<void(int, KillRound)>& after)
{
    // A connection that fails is a failure of the test; the round's checks are skipped then.
    auto connected = [&] {
        const bool ok = own.connect() == 0;
        EXPECT_TRUE(ok) << own.sqlErrText.toStdString();
        return ok;
    };
    own.disconnect();
    bool sawKilled = false, sawFinished = false;
    for (int k = 1; k <= rounds; ++k) {
        if (connected())
            before(k);
        own.disconnect();
        // With the four connection arguments in front, round 3 passes "3" at index 4, which
        // armKillAt reads, and "103" at index 5, which childEntry takes as the unit.
        auto child = startChild(name, args + QStringList{QString::number(k), QString::number(100 + k)});
        const bool ended = waitForEnd(*child, 60000);
        EXPECT_TRUE(ended) << "statement " << k;
        // The child still runs here; destroying its QProcess kills it.
        if (!ended)
            break;
        const bool killed = child->exitStatus() == QProcess::CrashExit;
        (killed ? sawKilled : sawFinished) = true;
        if (connected())
            after(k, KillRound{killed, child->exitCode()});
        own.disconnect();
    }
    connected();
    EXPECT_TRUE(sawKilled);
    EXPECT_TRUE(sawFinished);
}

namespace {
// Values as text for a failure message (gtest shows a QVariant as its bytes).
std::string text(const QVariantList& values)
{
    QStringList s;
    for (const QVariant& v : values)
        s << (v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString());
    return s.join(" | ").toStdString();
}
}  // namespace

void expectWholeOrNone(rt::Transaction& own, const QString& name, const QStringList& args, int rounds,
                       const std::function<QVariantList()>& state,
                       const std::function<void(int k, const QVariantList& before, const QVariantList& after)>& expectDone,
                       const std::function<void(int k)>& prepare)
{
    QVariantList before;
    killAtEachStatement(
        own, name, args, rounds,
        [&](int k) {
            // Runs before the state is read, so that its own changes are not taken for the
            // child's.
            if (prepare)
                prepare(k);
            before = state();
        },
        [&](int k, KillRound round) {
            const QVariantList after = state();
            if (round.killed) {
                EXPECT_EQ(after, before) << "killed at statement " << k << ": " << text(before) << " became "
                                         << text(after);
            } else {
                EXPECT_EQ(round.exitCode, 0) << k;
                expectDone(k, before, after);
            }
        });
}

QStringList childArgs(const DbSettings& where)
{
    return {where.serverName, where.database, where.logId, where.logPass};
}

void armKillAt(const QStringList& args)
{
    // A missing or non-numeric argument converts to 0, which arms nothing.
    const int k = args.value(4).toInt();
    if (k > 0)
        rt::fault::arm(k, rt::fault::Action::Kill);
}

std::optional<rt::Decimal> loadedBalance(rt::Transaction& t, const QString& card)
{
    QVariantList r;
    if (t.selectInto("select ye from sell_user where id = ?", {card}, r) != 0)
        return std::nullopt;
    if (t.commit() != 0)
        return std::nullopt;
    return rt::Decimal::fromVariant(r.value(0));
}

int postInChild(const QStringList& args, const std::function<bool(rt::Transaction& t, rt::Decimal balance)>& post)
{
    rt::Transaction t;
    if (!connectChild(t, args))
        return 2;
    const std::optional<rt::Decimal> balance = loadedBalance(t, "000123");
    if (!balance)
        return 3;
    // Armed only now, so that the kill cannot strike while connecting or loading the balance.
    armKillAt(args);
    return post(t, *balance) ? 0 : 4;
}

}  // namespace testsupport
