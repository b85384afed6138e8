// Card services and points clearings whose COMMIT goes unanswered while the server stays out of reach
// (a relay in front of the test server): the window says that the outcome is not known and what to check,
// not that it failed, and the operator's repeat once the server is back settles it instead of doing it again.
#include "members/w_jfql.h"
#include "members/w_manage.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "tests/members/members_fixture.h"
#include "tests/support/relayed_db.h"

using namespace kestova;
using namespace memberstest;
using testsupport::CommitRelay;

namespace {

class LostCommit : public testsupport::RelayedDb<MembersDb> {
protected:
    void SetUp() override
    {
        RelayedDb::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addCard("000123", "张三", "0");
        addCard("000124", "李四", "0");
        addCard("000125", "王五", "0");
        exec("UPDATE sell_user SET ye = 20, scye = 200 WHERE id IN ('000123', '000124', '000125')");
    }
    // Clicks `ok` with the COMMIT's answer lost and the server out of reach, then again once it is back;
    // the boxes of either click.
    std::pair<QStringList, QStringList> twice(QWidget* ok, int pass = 0)
    {
        std::pair<QStringList, QStringList> b;
        rt::msgbox_script::clear();
        loseCommit(CommitRelay::Cut::AfterCommit, pass);
        rt::msgbox_script::answer(1);
        QTest::mouseClick(ok, Qt::LeftButton);
        b.first = boxes();
        back();
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(1);
        QTest::mouseClick(ok, Qt::LeftButton);
        b.second = boxes();
        return b;
    }
    QString journal(const QString& card)
    {
        QStringList codes;
        auto c = sqlca().declare("SELECT tsncode FROM lsz WHERE user_id = ? ORDER BY lsh", {card});
        c->open();
        QVariantList r;
        while (c->fetch(r) == 0)
            codes << r.value(0).toString();
        c->close();
        sqlca().commit();
        return codes.join(' ');
    }
    QString status(const QString& id) { return value("SELECT bz FROM sell_user WHERE id = ?", {id}).toString(); }
};

}  // namespace

TEST_P(LostCommit, CardServiceIsNotKnownThenSettledByTheRepeat)
{
    login("9", QString(13, '1'));
    struct Case {
        const char* what;
        QString mode, card, operation, check, done;
    } cases[] = {
        {"freeze", "card_dj", "000123", "冻结处理", "请先查看该卡的状态", "提示|修改卡状态成功!"},
        {"closing", "card_xh", "000124", "销户处理", "请先在流水账或历史流水账中查看该卡的记录", "提示|销户处理成功!"},
    };
    for (const Case& c : cases) {
        std::pair<QStringList, QStringList> b;
        withWindow<w_updcard>("w_updcard", c.mode, [&](w_updcard* w) {
            type(w->sle_1, c.card);
            b = twice(w->p_2);
        });
        EXPECT_EQ(b.first.value(1), "错误|" + in_doubt_text(c.operation, c.check)) << c.what;
        EXPECT_EQ(b.first.size(), 2) << c.what << qPrintable(b.first.join('\n'));
        EXPECT_EQ(b.second.mid(1), (QStringList{"提示|" + settled_posted_text(c.operation), c.done})) << c.what;
    }
    EXPECT_EQ(status("000123"), "1");
    EXPECT_EQ(status("000124"), "3");
    EXPECT_EQ(journal("000124"), "5");
    EXPECT_EQ(relay->cuts(), 2);
}

TEST_P(LostCommit, ReplacementIsNotKnownThenSettledByTheRepeat)
{
    login("9", QString(13, '1'));
    std::pair<QStringList, QStringList> b;
    withWindow<w_transfer>("w_transfer", QString(), [&](w_transfer* w) {
        type(w->sle_1, "000125");
        type(w->sle_2, "000200");
        b = twice(w->cb_1);
    });
    EXPECT_EQ(b.first, (QStringList{"提示|请再次确认挂失换卡?",
                                     "错误|" + in_doubt_text("挂失换卡", "请先在流水账或历史流水账中查看原卡和新卡的记录")}));
    EXPECT_EQ(b.second.mid(1), (QStringList{"提示|" + settled_posted_text("挂失换卡"), "提示!|磁卡换卡成功!"}));
    EXPECT_EQ(journal("000125") + " / " + journal("000200"), "8 / 9");
    EXPECT_EQ(status("000125"), "3");
    EXPECT_EQ(value("SELECT ye FROM sell_user WHERE id = '000200'").toInt(), 20);
}

TEST_P(LostCommit, ClearingTellsTheCardsNotKnownAndItsRepeatClearsNoneTwice)
{
    login("9", QString(13, '1'));
    for (bool balance : {true, false}) {
        exec("UPDATE sell_user SET ye = 20, scye = 200");
        exec("DELETE FROM lsz");
        const QString operation = balance ? "积分清零" : "累计积分清零";
        std::pair<QStringList, QStringList> b;
        withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
            QTest::mouseClick(w->rb_2, Qt::LeftButton);
            w->sle_3->setText("000123");
            w->sle_4->setText("000125");
            // The cards are read (one commit) before the first card's unit of work.
            b = twice(balance ? w->cb_1 : w->cb_2, 1);
        });
        // The first card's answer is lost; the others fail while the server is out of reach.
        const QString check = balance ? "请先在流水账或历史流水账中查看这些会员卡的清零记录（卡号 000123）"
                                      : "请先查看这些会员卡的累计积分（卡号 000123）";
        EXPECT_TRUE(b.first.contains("错误!|" + in_doubt_text(operation, check))) << qPrintable(b.first.join('\n'));
        EXPECT_EQ(b.first.filter("错误!|有【2】户清理失败，这些会员卡未作改动！").size(), 1) << qPrintable(b.first.join('\n'));
        // The repeat clears the two left; the first, its balance cleared, is no longer chosen (clearing the
        // cumulative points again sets 0 again and writes nothing).
        EXPECT_EQ(b.second.last(), "提示！|" + QString(balance ? "积分清理完成，共清理【2】户" : "累计积分清理完成，共清理【3】户"))
            << qPrintable(b.second.join('\n'));
        EXPECT_EQ(value("SELECT COUNT(*) FROM sell_user WHERE " + QString(balance ? "ye" : "scye") + " = 0").toInt(), 3);
        EXPECT_EQ(value("SELECT COUNT(*) FROM lsz").toInt(), balance ? 3 : 0);
    }
}

TEST_P(LostCommit, RecyclingNotKnownIsNotSaidUnchangedAndItsRepeatFindsItDone)
{
    login("9", QString(13, '1'));
    exec("UPDATE sell_user SET bz = '3' WHERE id IN ('000123', '000124')");
    QStringList first, second;
    withWindow<w_manage>("w_manage", QString(), [&](w_manage* w) {
        rt::msgbox_script::clear();
        loseCommit(CommitRelay::Cut::AfterCommit);  // the count and the deletion are one unit of work
        rt::msgbox_script::answer(1);
        rt::msgbox_script::answer(1);
        w->pb_1_clicked();
        first = boxes();
        back();
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(1);
        rt::msgbox_script::answer(1);
        w->pb_1_clicked();
        second = boxes();
    });
    EXPECT_TRUE(first.contains("错误!|" + in_doubt_text("销户卡卡号回收", "请先重新打开会员卡管理查看销户卡数量")))
        << qPrintable(first.join('\n'));
    EXPECT_TRUE(first.filter("未作改动").isEmpty()) << qPrintable(first.join('\n'));
    EXPECT_EQ(second.last(), "提示！|系统中没有销户的会员卡！无需回收！") << qPrintable(second.join('\n'));
    EXPECT_EQ(value("SELECT COUNT(*) FROM sell_user").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, LostCommit, ::testing::ValuesIn(testsupport::engines()));
