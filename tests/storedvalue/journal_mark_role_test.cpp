// A journal made anew without the postings' mark column (a counter of an older version cleared it) while the
// counters log in with a role that may not change the tables: every posting that writes a journal row is told,
// in the clerk's words of the log-in's upgrade, that the administrator's log-in is needed, and nothing is
// booked. (On SQLite a posting puts the column back itself.)
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/serverrole.h"
#include "transactions/w_addvalue.h"

#include <QTest>
#include <functional>

using namespace kestova;
using cardtest::boxes;

namespace {

class JournalMarkRole : public svtest::SvDb {};

struct Told {
    bool refused = false;
    QString errorText;
};

}  // namespace

TEST_P(JournalMarkRole, ACountersRoleIsToldThatTheAdministratorsLogInIsNeeded)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles are the server's; on SQLite the posting puts the column back";
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
    clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
    clerk.admin("DROP INDEX IX_lsz_postmark");
    clerk.admin("ALTER TABLE lsz DROP COLUMN postmark");
    rt::Transaction& t = sqlca();
    t.disconnect();
    clerk.settings(t);
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    const QString told = "数据库“" + t.database + "”的流水账缺少记账标记列，需要升级才能记账，登录角色“" + clerk.name +
                         "”无权完成升级，本次未记账。\r\n\r\n请用数据库管理员的角色（本系统各数据表的所有者）登录一次本系统，"
                         "登录时会完成升级，然后重新操作。";
    const QString before = booked();

    // The earning window: its boxes whole.
    rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "1");
    rt::msgbox_script::clear();
    testsupport::withWindow<w_addvalue>("w_addvalue", [&](w_addvalue* w) {
        testsupport::typeAndEnter(w->sle_1, ";123?");
        ASSERT_EQ(w->sle_2->text(), "张三");
        testsupport::typeAndEnter(w->sle_10, "125");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    EXPECT_EQ(boxes(), (QStringList{"提示|请再次确认积分充值额:[26]分?", "数据库错误|" + told,
                                    "错误|插入流水账错误，积分充值失败!"}))
        << qPrintable(boxes().join('\n'));
    EXPECT_EQ(booked(), before);

    // Every other posting that writes a journal row, also inside a window's write not yet saved (which stays
    // open: saving it first would not help).
    const auto refused = [](const auto& o, auto result) { return Told{o.result == result, o.errorText}; };
    const Postings e = postings();
    const struct {
        const char* what;
        std::function<Told()> post;
    } postings[] = {
        {"top-up", [&] { return refused(post_storedvalue(t, e.topUp), StoredValueResult::JournalFailed); }},
        {"redemption", [&] { return refused(post_redemption(t, e.redemption), RedeemResult::JournalFailed); }},
        {"older use of points", [&] { return refused(post_points_debit(t, e.debit), DebitResult::Failed); }},
        {"card sale", [&] { return refused(sell_card(t, e.sale), CardSaleResult::JournalFailed); }},
        {"closing", [&] { return refused(close_card(t, e.closing), CardStatusResult::JournalFailed); }},
        {"replacement", [&] { return refused(replace_card(t, e.replacement), ReplaceResult::OldJournalFailed); }},
    };
    for (const bool windowWrite : {false, true}) {
        for (const auto& p : postings) {
            SCOPED_TRACE(std::string(p.what) + (windowWrite ? ", inside a window's write" : ""));
            if (windowWrite) {
                ASSERT_EQ(t.execute("insert into dgy ( dgy , frist ) values ( '窗口' , 0 )"), 0) << qPrintable(t.sqlErrText);
            }
            const Told o = p.post();
            EXPECT_TRUE(o.refused);
            EXPECT_EQ(o.errorText.toStdString(), told.toStdString());
            EXPECT_EQ(t.sqlErrText.toStdString(), told.toStdString());
            EXPECT_EQ(t.inWork(), windowWrite);
            if (windowWrite) {
                EXPECT_EQ(t.selectValue("select count(*) from dgy where dgy = '窗口'").toInt(), 1);
                t.rollback();
            }
            EXPECT_EQ(booked(), before);
        }
    }
    t.disconnect();
    testsupport::applySettings(where, t);
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalMarkRole, ::testing::ValuesIn(testsupport::engines()));
