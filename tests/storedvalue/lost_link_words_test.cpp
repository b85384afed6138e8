// A link to the server that breaks under a posting or a statement is told in the same words of the clerk's
// in every path, never in the client library's English: the posting whose COMMIT was lost before the
// server carried it out (found not committed), a COMMIT whose answer was lost, and a statement after the
// server ended the session, with the server's own message where it said why.
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/relayed_db.h"
#include "transactions/w_addstorevalue.h"

#include <QPointer>
#include <QTest>
#include <functional>

using namespace kestova;
using cardtest::boxes;
using testsupport::CommitRelay;

namespace {

const QString kBroken = "与数据库服务器的连接已经断开（服务器重新启动或网络中断），";
const QString kNotKept = kBroken + "这次提交没有执行，修改没有保存。";

using LostLink = testsupport::RelayedDb<svtest::SvDb>;

struct Failed {
    bool failed = false;
    QString errorText;
};

}  // namespace

TEST_P(LostLink, EveryPostingWhoseCommitWasLostSaysSoInTheSameWords)
{
    const Postings e = postings();
    const auto failed = [](const auto& o, auto result) { return Failed{o.result == result, o.errorText}; };
    const struct {
        const char* what;
        std::function<Failed()> post;
    } paths[] = {
        {"earning", [&] { return failed(post_earning(sqlca(), e.earning), EarnResult::Failed); }},
        {"top-up", [&] { return failed(post_storedvalue(sqlca(), e.topUp), StoredValueResult::Failed); }},
        {"redemption", [&] { return failed(post_redemption(sqlca(), e.redemption), RedeemResult::Failed); }},
        {"older use of points", [&] { return failed(post_points_debit(sqlca(), e.debit), DebitResult::Failed); }},
        {"card sale", [&] { return failed(sell_card(sqlca(), e.sale), CardSaleResult::Failed); }},
        {"status change", [&] { return failed(change_card_status(sqlca(), "000123", "1"), CardStatusResult::Failed); }},
        {"closing", [&] { return failed(close_card(sqlca(), e.closing), CardStatusResult::Failed); }},
        {"replacement", [&] { return failed(replace_card(sqlca(), e.replacement), ReplaceResult::Failed); }},
        {"work without a journal row",
         [&] {
             PostingWork w(sqlca());
             w.execute("update sell_user set ye = ye - 20 where id = ?", {"000123"}, 1);
             return Failed{!w.commit() && w.failure() == PostingWork::Commit, w.errorText()};
         }},
    };
    const QString before = booked();
    for (const auto& p : paths) {
        SCOPED_TRACE(p.what);
        // The COMMIT never reaches the server: the link breaks, and the server, asked, has not committed.
        relay->arm(CommitRelay::Cut::BeforeCommit);
        const Failed f = p.post();
        EXPECT_TRUE(f.failed);
        EXPECT_EQ(f.errorText.toStdString(), kNotKept.toStdString());
        // What the windows show (sql_error).
        EXPECT_EQ(sqlca().sqlCode, -1);
        EXPECT_EQ(sqlca().sqlErrText.toStdString(), kNotKept.toStdString());
        EXPECT_EQ(booked().toStdString(), before.toStdString());
    }
    EXPECT_EQ(relay->cuts(), int(std::size(paths)));
}

TEST_P(LostLink, TheWindowTellsTheLostCommitInTheClerksWords)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        ASSERT_EQ(w->loadedCard(), "000123");
        relay->arm(CommitRelay::Cut::BeforeCommit, 1);  // the probe of the connection commits first
        QPointer<w_addstorevalue> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_TRUE(g && !g->isClosed());
    });
    EXPECT_EQ(boxes(), (QStringList{"提示|请再次确认储值金额:[300.00]元?", "数据库错误|" + kNotKept,
                                    "错误|现金储值失败!"}));
    EXPECT_EQ(dec(sv()[0]), rt::Decimal(50));
}

TEST_P(LostLink, TheTransactionLayerTellsABrokenLinkInTheClerksWords)
{
    rt::Transaction& t = sqlca();
    const auto write = [&] { return t.execute("insert into dgy ( dgy , frist ) values ( '窗口' , 0 )"); };
    // A COMMIT whose answer was lost, the server out of reach: what became of it is not known yet.
    ASSERT_EQ(write(), 0) << qPrintable(t.sqlErrText);
    loseCommit(CommitRelay::Cut::AfterCommit);
    EXPECT_NE(t.commit(), 0);
    EXPECT_TRUE(t.commitInDoubt());
    EXPECT_EQ(t.sqlErrText.toStdString(), (kBroken + "无法确认这次提交是否已经执行。").toStdString());
    back();

    // A statement after an administrator ended the session: the server said so before it read the
    // statement, which did not run, inside a unit of work or by itself; its message and code are kept.
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "by itself" : "in a unit of work");
        t.autoCommit = alone;
        ASSERT_TRUE(testsupport::endServerSession(where, sqlca()));
        EXPECT_LT(write(), 0);
        EXPECT_EQ(t.sqlErrText.toStdString(), "数据库服务器结束了本次连接，这条语句没有执行。");
        // The server's own words, in whatever language it answers, with their code.
        EXPECT_TRUE(t.sqlErrDetail.endsWith("(57P01)")) << qPrintable(t.sqlErrDetail);
        t.rollback();
        t.autoCommit = false;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LostLink, ::testing::ValuesIn(testsupport::engines()));
