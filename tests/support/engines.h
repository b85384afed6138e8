// The database fixture of the test programs, for the tests below the application: each test runs once
// per engine (SQLite always, PostgreSQL when the test script has started a server) on a new database of
// its own. tests/support/appdb.h builds the application's fixture on it; a fixture adds its own tables
// and rows on top.
#pragma once
#include "runtime/transaction.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <gtest/gtest.h>

namespace testsupport {

// The engine as the name of a test case ("Engines/Fixture.Test/sqlite").
inline std::string engineName(const ::testing::TestParamInfo<std::string>& i)
{
    return i.param;
}

// `Base` is a fixture whose set-up runs first (configuration files, devices); the engine is the test's
// parameter: instantiate with ::testing::ValuesIn(testsupport::engines()).
template <class Base = ::testing::Test>
class EngineTest : public Base, public ::testing::WithParamInterface<std::string> {
protected:
    bool isSqlite() const { return this->GetParam() == "sqlite"; }

    // Points `t` at a new empty database of the test's engine and connects it; `where` keeps its settings.
    void freshDatabase(rt::Transaction& t, bool autoCommit = false)
    {
        ASSERT_TRUE(testsupport::freshDatabase(this->GetParam(), t, autoCommit, &where)) << qPrintable(t.sqlErrText);
    }
    // Another connection to the same database.
    void connectOther(rt::Transaction& other, bool autoCommit = true)
    {
        applySettings(where, other);
        other.autoCommit = autoCommit;
        ASSERT_EQ(other.connect(), 0) << qPrintable(other.sqlErrText);
    }
    // A new folder of its own under the test program's temporary folder ("<prefix><n>").
    static QString newFolder(const QString& prefix)
    {
        static int n = 0;
        const QString f = tempDir() + QString("/%1%2").arg(prefix).arg(++n);
        QDir().mkpath(f);
        return f;
    }

    DbSettings where;
};

}  // namespace testsupport
