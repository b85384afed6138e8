// A database fixture whose counter keeps its postings in doubt in a data folder of the test's own: the
// store and the pending files are forgotten, in memory and on the disk, after each test.
#pragma once
#include "transactions/unsettled.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace testsupport {

template <class Db>
class OwnDataHome : public Db {
protected:
    void SetUp() override
    {
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        Db::SetUp();
    }
    void TearDown() override
    {
        Db::TearDown();
        kestova::unsettled::forget_all();
        if (savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }
    QTemporaryDir dataHome;
    QByteArray savedDataHome;
};

}  // namespace testsupport
