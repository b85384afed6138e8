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
        const int eq = kv.indexOf('=');
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), args);
    return p;
}

void expectChildrenSucceed(std::initializer_list<QProcess*> children, int timeoutMs)
{
    for (QProcess* c : children) {
        EXPECT_TRUE(c->waitForFinished(timeoutMs));
        EXPECT_EQ(c->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c->exitCode(), 0);
    }
}

void killAtEachStatement(const QString& name, const QStringList& args, int rounds,
                         const std::function<void(int)>& before,
                         const std::function<void(int, KillRound)>& after)
{
    bool sawKilled = false, sawFinished = false;
    for (int k = 1; k <= rounds; ++k) {
        before(k);
        auto child = startChild(name, args + QStringList{QString::number(k), QString::number(100 + k)});
        ASSERT_TRUE(child->waitForFinished(60000)) << "statement " << k;
        const bool killed = child->exitStatus() == QProcess::CrashExit;
        (killed ? sawKilled : sawFinished) = true;
        after(k, KillRound{killed, child->exitCode()});
    }
    EXPECT_TRUE(sawKilled);
    EXPECT_TRUE(sawFinished);
}

}  // namespace testsupport
