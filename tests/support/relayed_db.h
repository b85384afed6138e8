// A database fixture whose program connection goes through a CommitRelay in front of the test server, so
// that a test can lose the answer to a posting's COMMIT and keep the server out of reach for a while.
// PostgreSQL only: a commit on SQLite is local and its answer cannot be lost.
#pragma once
#include "app/globals.h"
#include "ledger/posting.h"
#include "tests/support/own_data_home.h"
#include "tests/support/relay.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// The bound of the wait to learn a COMMIT's outcome where the server stays out of reach through that
// wait: it runs to its bound, whatever the bound, and ends in "not known".
inline constexpr qint64 kOutOfReachFateWaitMs = 1000;

template <class Db>
class RelayedDb : public OwnDataHome<Db> {
protected:
    void SetUp() override
    {
        // Skipped before the database is made, which the case would not use.
        if (!onServer())
            GTEST_SKIP() << "a commit on SQLite is local: its answer cannot be lost";
        OwnDataHome<Db>::SetUp();
        if (this->HasFatalFailure())
            return;
        relay = std::make_unique<CommitRelay>(this->where.serverName.section(':', -1).toInt());
        rt::Transaction& t = kestova::sqlca();
        t.serverName = relay->address();
        ASSERT_EQ(t.connect(), 0) << t.sqlErrText.toStdString();
    }
    void TearDown() override
    {
        if (!onServer())
            return;
        kestova::set_commit_fate_wait(kestova::kCommitFateWaitMs);
        OwnDataHome<Db>::TearDown();
        relay.reset();
    }
    bool onServer() const { return this->GetParam() == "postgresql"; }
    // The COMMIT after `pass` others is cut as given and the server stays out of reach until back().
    void loseCommit(CommitRelay::Cut cut, int pass = 0)
    {
        relay->arm(cut, pass);
        relay->refuse(true);
        kestova::set_commit_fate_wait(kOutOfReachFateWaitMs);
    }
    // The server is reachable again and the operator reconnected.
    void back()
    {
        relay->refuse(false);
        kestova::set_commit_fate_wait(kestova::kCommitFateWaitMs);
        ASSERT_EQ(kestova::sqlca().connect(), 0);
    }
    std::unique_ptr<CommitRelay> relay;
};

}  // namespace testsupport
