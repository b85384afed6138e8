// A posting refused by the server for a right the counters' role lacks: the box names the tables and the
// GRANT of that posting's own rights, to the role that holds its other rights, never the grant of every
// right on every table (which would undo what the shop withheld on purpose); once the GRANT named is run,
// the same posting goes through.
#include "app/dbhelpers.h"
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/serverrole.h"
#include "transactions/w_addstorevalue.h"

#include <QPointer>
#include <QTest>

#include <functional>
#include <optional>

using namespace kestova;
using cardtest::boxes;

namespace {

class RefusedRight : public svtest::SvDb {
protected:
    void TearDown() override
    {
        backToTheTestsRole();
        SvDb::TearDown();
    }
    // The main transaction back to the test's own role, and the roles dropped.
    void backToTheTestsRole()
    {
        rt::Transaction& t = sqlca();
        t.disconnect();
        testsupport::applySettings(where, t);
        EXPECT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        group.reset();
        clerk.reset();
    }
    // A counters' role holding the program's advice, or a role that holds it through a group (`through`);
    // the main transaction logged in as that role.
    void logInAsCounter(bool through)
    {
        clerk.emplace(where, "o\"clerk");
        testsupport::ServerRole* holder = clerk.operator->();
        if (through) {
            group.emplace(where, "Team");
            clerk->admin("GRANT " + group->quoted + " TO " + clerk->quoted);
            holder = group.operator->();
        }
        for (const QString& line : grant_advice(holder->name).split("\r\n"))
            if (line.startsWith("GRANT "))
                clerk->admin(line);
        rt::Transaction& t = sqlca();
        t.disconnect();
        clerk->settings(t);
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    }
    // `sql` with %1 the role logged in and %2 its group.
    QString named(QString sql) const
    {
        sql.replace("%1", clerk->quoted);
        return group ? sql.replace("%2", group->quoted) : sql;
    }
    // The words of the refusal of `job`, which lacks rights on `tables`, granted by `grants`.
    QString refusal(const QString& job, const QString& tables, const QString& grants) const
    {
        return "数据库错误|登录角色“" + clerk->name + "”缺少数据库“" + sqlca().database + "”中数据表 " + tables +
               " 的部分权限，不能做" + job + "。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再试：\r\n" + grants;
    }
    // The server's text under the last box's details: its refusal for want of privilege.
    static bool refusalUnderDetails()
    {
        const auto& log = rt::msgbox_script::log();
        return !log.empty() && QString::fromStdString(log.back().details).contains("(42501)");
    }

    std::optional<testsupport::ServerRole> clerk, group;
};

}  // namespace

TEST_P(RefusedRight, TheTopUpsRefusalNamesTheGrantOfWhatItLacks)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    ASSERT_NO_FATAL_FAILURE(logInAsCounter(false));
    clerk->admin(named("REVOKE INSERT ON user_unit_trade FROM %1"));
    const QString grant = named("GRANT INSERT ON \"user_unit_trade\" TO %1;");
    const QString before = booked();
    // The card has no account at the unit yet: the top-up makes it.
    auto topUp = [&] {
        rt::msgbox_script::clear();
        bool closed = false;
        testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [&](w_addstorevalue* w) {
            testsupport::typeAndEnter(w->sle_1, ";123?");
            ASSERT_EQ(w->sle_2->text(), "张三");
            if (!w->cbx_storevalue->isChecked())
                QTest::mouseClick(w->cbx_storevalue, Qt::LeftButton, {}, QPoint(5, w->cbx_storevalue->height() / 2));
            testsupport::typeAndEnter(w->sle_10, "100");
            QPointer<w_addstorevalue> g(w);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            closed = !g || g->isClosed();
        });
        return closed;
    };

    EXPECT_FALSE(topUp());
    EXPECT_EQ(boxes().join('\n').toStdString(),
              QStringList({"提示|请再次确认储值金额:[100.00]元?", refusal("现金储值", "user_unit_trade", grant),
                           "错误|写入本机构储值情况表失败！"})
                  .join('\n')
                  .toStdString());
    const auto& log = rt::msgbox_script::log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(QString::fromStdString(log[1].details).contains("(42501)")) << log[1].details;
    EXPECT_EQ(booked(), before);

    // The statement the box names, as the administrator runs it: the same top-up goes through.
    clerk->admin(boxes().value(1).section("\r\n", -1).chopped(1));
    EXPECT_TRUE(topUp());
    EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[100.00]元?"});
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(rt::Decimal::fromVariant(sv().value(0)), rt::Decimal(150));
}

TEST_P(RefusedRight, EachPostingsRefusalNamesItsOwnRightsToTheRoleThatHoldsTheOthers)
{
    // Each told as its window tells it, by its job: a right on a table the shop made, like one on a table the
    // program makes, and one the role holds the posting's other rights through a group for, granted to the
    // group.
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    const Postings p = postings();
    rt::Transaction& t = sqlca();
    const struct {
        const char* what;
        bool through;   // the rights held through a group
        QString setUp;  // %1 the role logged in, %2 its group
        const char* job;
        const char* tables;
        QString grants;
        std::function<bool()> post;  // whether it was posted
    } cases[] = {
        {"an earning through a group that may not change the cards", true, "REVOKE UPDATE ON sell_user FROM %2",
         "添加积分", "sell_user", "GRANT UPDATE ON \"sell_user\" TO %2;",
         [&] { return post_earning(t, p.earning).result == EarnResult::Posted; }},
        {"a freeze without the postings' marks", false, "REVOKE INSERT ON posting_marks FROM %1", "冻结、挂失及解除",
         "posting_marks", "GRANT INSERT ON \"posting_marks\" TO %1;",
         [&] { return change_card_status(t, "000123", "1").result == CardStatusResult::Changed; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(logInAsCounter(c.through));
        clerk->admin(named(c.setUp));
        const QString before = booked();
        rt::msgbox_script::clear();
        EXPECT_FALSE(c.post());
        sql_error(c.job);
        EXPECT_EQ(boxes().join('\n').toStdString(), refusal(c.job, c.tables, named(c.grants)).toStdString());
        EXPECT_TRUE(refusalUnderDetails());
        EXPECT_EQ(booked(), before);
        clerk->admin(named(c.grants).chopped(1));
        EXPECT_TRUE(c.post()) << qPrintable(t.sqlErrText);
        backToTheTestsRole();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedRight, ::testing::ValuesIn(testsupport::engines()));
