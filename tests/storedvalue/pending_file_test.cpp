// The pending file that a copy of the program which ended left behind, read at the next start: what it
// holds is told, and what in it cannot be read is told and the file set aside, never removed unsaid.
#include "tests/storedvalue/sv_fixture.h"
#include "app/globals.h"
#include "ledger/kept.h"
#include "transactions/unsettled.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kestova;
using cardtest::boxes;

namespace {

constexpr qsizetype kBlock = 4096;

class PendingFile : public svtest::SvDb {
protected:
    void SetUp() override
    {
        // The counter's files of postings in doubt go to a folder of the test's own.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        SvDb::SetUp();
    }
    void TearDown() override
    {
        SvDb::TearDown();
        unsettled::forget_all();
        if (savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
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
    // aside and no pending file left.
    void expectSetAsideAndTold(const QStringList& told)
    {
        static const QRegularExpression unreadable(
            "^错误\\|待定的记录文件无法读取，已改名为 .*\r\n其中的记录没有核对，请在流水账中核对最近的交易。$");
        EXPECT_EQ(told.filter(unreadable).size(), 1) << qPrintable(told.join('\n'));
        EXPECT_EQ(files("*.unreadable-*").size(), 1);
        EXPECT_TRUE(files("*.pending-*").isEmpty());
    }
    QTemporaryDir dataHome;
    QByteArray savedDataHome;
};

// A record whose line states a length beyond any file, with a checksum that fits what follows it: no
// record, told as an unreadable file.
TEST_P(PendingFile, RecordLongerThanAnyFileIsToldUnreadable)
{
    QString base = unsettled::file_of(sqlca());
    base.chop(QString(".json").size());
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QByteArray head = "kept-pending/2 1 8192 9223372036854775807";
    const QByteArray rest(2 * kBlock - head.size() - 18, ' ');
    const QByteArray sum = QCryptographicHash::hash(head + rest, QCryptographicHash::Sha256).toHex().left(16);
    QFile f(base + ".pending-1-crafted");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(head + ' ' + sum + '\n' + rest), 2 * kBlock);
    f.close();
    expectSetAsideAndTold(nextStart());
}

INSTANTIATE_TEST_SUITE_P(Engines, PendingFile, ::testing::ValuesIn(testsupport::engines()));

}  // namespace
