// A database fixture whose program connection goes through a CommitRelay in front of the test server, so
// that a test can lose the answer to a posting's COMMIT and keep the server out of reach for a while.
// PostgreSQL only: a commit on SQLite is local and its answer cannot be lost.
#pragma once
#include "app/globals.h"
#include "tests/support/relay.h"
#include "transactions/unsettled.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

template <class Db>
class RelayedDb : public Db {
protected:
    void SetUp() override
    {
        // The kept postings' files of the counter go to a folder of the test's own.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        Db::SetUp();
        if (this->HasFatalFailure())
            return;
        if (this->GetParam() != "postgresql")
            GTEST_SKIP() << "a commit on SQLite is local: its answer cannot be lost";
        relay = std::make_unique<CommitRelay>(this->where.serverName.section(':', -1).toInt());
        rt::Transaction& t = kestova::sqlca();
        t.serverName = relay->address();
        ASSERT_EQ(t.connect(), 0) << t.sqlErrText.toStdString();
    }
    void TearDown() override
    {
        Db::TearDown();
        relay.reset();
        kestova::unsettled::forget_all();
        if (savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }
    // The COMMIT after `pass` others is cut as given and the server stays out of reach until back().
    void loseCommit(CommitRelay::Cut cut, int pass = 0)
    {
        relay->arm(cut, pass);
        relay->refuse(true);
    }
    // The server is reachable again and the operator reconnected.
    void back()
    {
        relay->refuse(false);
        ASSERT_EQ(kestova::sqlca().connect(), 0);
    }
    std::unique_ptr<CommitRelay> relay;
    QTemporaryDir dataHome;
    QByteArray savedDataHome;
};

}  // namespace testsupport
