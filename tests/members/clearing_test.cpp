// Batch points clearing: the three selections for either kind of clearing, the input checks, and a card
// whose statements fail rolled back alone.
#include "members/w_jfql.h"
#include "tests/members/members_fixture.h"

using namespace kestova;
using namespace memberstest;

namespace {

class Clearing : public MembersDb {
protected:
    void SetUp() override
    {
        MembersDb::SetUp();
        // id, opened, last transaction, balance, cumulative, status
        card("000098", "2012-03-01 09:00:00", "2012-03-09 12:00:00", 10, 100, "0");
        card("000099", "2012-03-02 00:00:00", "2012-03-11 00:00:00", 20, 200, "1");  // midnight after the day
        card("000100", "2012-03-02 12:00:00", "2012-03-12 08:00:00", 30, 300, "3");
        card("000101", "2012-03-03 00:00:01", "2012-03-01 08:00:00", 0, 400, "0");   // no balance: never chosen
        card("000102", "2012-03-01 00:00:00", "2012-03-05 00:00:00", 50, 500, "2");
        exec("INSERT INTO sell_user (id, name, ye, scye, bz) VALUES ('00010A', '字母', 5, 5, '0')");  // no dates
        exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, unitjfcs, UnitStoredValue) VALUES "
             "('000098', 1, 4, 40, 2, 9), ('000098', 2, 6, 60, 3, 9)");
    }
    void card(const char* id, const char* khrq, const char* scfsrq, int ye, int scye, const char* bz)
    {
        exec("INSERT INTO sell_user (id, name, dw, khrq, scfsrq, ye, scye, jfcs, bz) VALUES (?, '会员', '单位', ?, ?, ?, ?, 7, ?)",
             {QString(id), QString(khrq), QString(scfsrq), ye, scye, QString(bz)});
    }
    // Runs a clearing through the window: the radio button, the fields, the button, Yes.
    void run(QRadioButton* w_jfql::*rb, const QStringList& fields, QPushButton* w_jfql::*button, int answer = 1)
    {
        withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
            QTest::mouseClick(w->*rb, Qt::LeftButton);
            QLineEdit* edits[] = {w->sle_1, w->sle_2, w->sle_3, w->sle_4, w->sle_5};
            for (int i = 0; i < fields.size(); ++i)
                if (!fields[i].isNull())
                    edits[i]->setText(fields[i]);
            rt::msgbox_script::answer(answer);
            QTest::mouseClick(w->*button, Qt::LeftButton);
        });
    }
    QStringList cleared(bool balance)
    {
        QStringList ids;
        auto c = sqlca().declare(balance ? "SELECT id FROM sell_user WHERE scfsrq = '2012-06-01 10:00:00' ORDER BY id"
                                         : "SELECT id FROM sell_user WHERE scfsrq = '2012-06-01 10:00:00' ORDER BY id");
        c->open();
        QVariantList r;
        while (c->fetch(r) == 0)
            ids << r.value(0).toString().trimmed();
        c->close();
        sqlca().commit();
        return ids;
    }
};

}  // namespace

TEST_P(Clearing, EachSelectionChoosesItsCardsForEitherKind)
{
    struct Case {
        QRadioButton* w_jfql::*rb;
        QStringList fields;
        QStringList ids;
    } cases[] = {
        {&w_jfql::rb_1, {"2012-03-01", "2012-3-2"}, {"000098", "000099", "000100", "000102"}},
        {&w_jfql::rb_1, {"2012-03-02", "2012-03-02"}, {"000099", "000100"}},
        {&w_jfql::rb_2, {{}, {}, "000098", "000100"}, {"000098", "000099", "000100"}},
        {&w_jfql::rb_2, {{}, {}, "000100", "000100"}, {"000100"}},
        {&w_jfql::rb_3, {{}, {}, {}, {}, "2012-03-10"}, {"000098", "000099", "000102"}},
    };
    for (bool balance : {true, false}) {
        for (const Case& c : cases) {
            exec("UPDATE sell_user SET scfsrq = '2011-01-01 00:00:00' WHERE scfsrq = '2012-06-01 10:00:00'");
            const int journal = count("SELECT COUNT(*) FROM lsz");
            rt::msgbox_script::clear();
            run(c.rb, c.fields, balance ? &w_jfql::cb_1 : &w_jfql::cb_2);
            EXPECT_EQ(cleared(balance), c.ids) << c.fields.join(',').toStdString() << balance;
            const QString what = balance ? "积分" : "累计积分";
            EXPECT_EQ(boxes().last(), "提示！|" + what + "清理完成，共清理【" + QString::number(c.ids.size()) + "】户");
            EXPECT_EQ(count("SELECT COUNT(*) FROM lsz") - journal, balance ? c.ids.size() : 0);
            // Put the figures back for the next case.
            exec("UPDATE sell_user SET ye = 10, scye = 100 WHERE id IN ('000098')");
            exec("UPDATE sell_user SET ye = 20, scye = 200 WHERE id IN ('000099')");
            exec("UPDATE sell_user SET ye = 30, scye = 300 WHERE id IN ('000100')");
            exec("UPDATE sell_user SET ye = 50, scye = 500 WHERE id IN ('000102')");
            exec("UPDATE sell_user SET scfsrq = '2012-03-09 12:00:00' WHERE id = '000098'");
            exec("UPDATE sell_user SET scfsrq = '2012-03-11 00:00:00' WHERE id = '000099'");
            exec("UPDATE sell_user SET scfsrq = '2012-03-12 08:00:00' WHERE id = '000100'");
            exec("UPDATE sell_user SET scfsrq = '2012-03-05 00:00:00' WHERE id = '000102'");
        }
    }
}

TEST_P(Clearing, BalanceClearingWritesJournalAndResetsEveryUnitRow)
{
    run(&w_jfql::rb_2, {{}, {}, "000098", "000098"}, &w_jfql::cb_1);
    const QVariantList c = row("SELECT ye, scye, jfcs FROM sell_user WHERE id = '000098'");
    EXPECT_EQ(rt::Decimal::fromVariant(c.value(0)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(c.value(1)), rt::Decimal(100));
    EXPECT_EQ(c.value(2).toInt(), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000098' AND unitpoints = 0 AND unitjfcs = 0 "
                    "AND unitljjf > 0 AND UnitStoredValue = 9 AND lastdate = '2012-06-01 10:00:00'"),
              2);
    const QVariantList j = row("SELECT tsncode, fse, ye, bz, dgy, jfdhsp, beiyong1, user_name, user_dw FROM lsz");
    EXPECT_EQ(j.value(0).toInt(), 7);
    EXPECT_EQ(rt::Decimal::fromVariant(j.value(1)), rt::Decimal(10));
    EXPECT_EQ(rt::Decimal::fromVariant(j.value(2)), rt::Decimal(0));
    EXPECT_EQ(j.value(4).toString(), "无");
    EXPECT_EQ(j.value(5).toString(), "无");
    EXPECT_EQ(j.value(6).toString(), "测试员");
    EXPECT_EQ(j.value(8).toString(), "单位");
    // The cumulative clearing: scye and unitljjf only.
    exec("UPDATE sell_user SET ye = 10 WHERE id = '000098'");
    run(&w_jfql::rb_2, {{}, {}, "000098", "000098"}, &w_jfql::cb_2);
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT scye FROM sell_user WHERE id = '000098'")), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = '000098'")), rt::Decimal(10));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE unitljjf = 0"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), 1);
}

TEST_P(Clearing, InputErrorsAndNoChangeNothing)
{
    g_cardlen = 6;
    struct Case {
        QRadioButton* w_jfql::*rb;
        QStringList fields;
        const char* box;
        QLineEdit* w_jfql::*focus;
    } cases[] = {
        {&w_jfql::rb_1, {"起始日期", "2012-01-01"}, "错误!|输入日期错误!请输入 yyyy-mm-dd 格式!", &w_jfql::sle_1},
        {&w_jfql::rb_1, {"2012-01-02", "2012-02-30"}, "错误!|输入日期错误!请输入 yyyy-mm-dd 格式!", &w_jfql::sle_2},
        {&w_jfql::rb_1, {"2012-01-02", "2012-01-01"}, "错误!|输入日期错误!终止日期应该 >= 起始日期!", &w_jfql::sle_2},
        {&w_jfql::rb_2, {{}, {}, "12345", "000100"}, "错误!|输入卡号错误!请输入6位卡号!", &w_jfql::sle_3},
        {&w_jfql::rb_2, {{}, {}, "000100", "00010A"}, "错误!|输入卡号错误!请输入6位卡号!", &w_jfql::sle_4},
        {&w_jfql::rb_2, {{}, {}, "000100", "000099"}, "错误!|输入错误!终止卡号应该 >= 起始卡号!", &w_jfql::sle_3},
        {&w_jfql::rb_3, {{}, {}, {}, {}, "2012-13-01"}, "错误!|输入日期错误!请输入 yyyy-mm-dd 格式!", &w_jfql::sle_5},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
            QTest::mouseClick(w->*c.rb, Qt::LeftButton);
            QLineEdit* edits[] = {w->sle_1, w->sle_2, w->sle_3, w->sle_4, w->sle_5};
            for (int i = 0; i < c.fields.size(); ++i)
                if (!c.fields[i].isNull())
                    edits[i]->setText(c.fields[i]);
            QTest::mouseClick(w->cb_1, Qt::LeftButton);
            EXPECT_FALSE(w->isClosed());
            EXPECT_EQ(QApplication::focusWidget(), w->*c.focus) << c.box;
            EXPECT_EQ((w->*c.focus)->selectedText(), (w->*c.focus)->text());
        });
        EXPECT_EQ(boxes(), QStringList({c.box}));
    }
    // No to the question: nothing changes and the window stays open.
    rt::msgbox_script::clear();
    run(&w_jfql::rb_3, {{}, {}, {}, {}, "2012-03-10"}, &w_jfql::cb_1, 2);
    EXPECT_EQ(boxes(), QStringList({"提示！|此次操作将清理【2012-03-10】以前没有交易的会员卡积分，请确认数据已备份！是否继续？"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), 0);
    // Nothing chosen.
    rt::msgbox_script::clear();
    run(&w_jfql::rb_1, {"2000-01-01", "2000-01-01"}, &w_jfql::cb_2);
    EXPECT_EQ(boxes().last(), "提示！|没有满足条件的记录！");
}

TEST_P(Clearing, OneFailingCardIsRolledBackAloneAndReportedOnce)
{
    // Statements: the read (open and commit), then per card insert, two updates and commit.
    for (int failing : {0, 1, 2}) {
        for (int step : {0, 1, 2, 3}) {
            exec("UPDATE sell_user SET ye = 10 WHERE id = '000098'");
            exec("UPDATE sell_user SET ye = 20 WHERE id = '000099'");
            exec("UPDATE sell_user SET ye = 30 WHERE id = '000100'");
            exec("DELETE FROM lsz");
            rt::msgbox_script::clear();
            withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
                QTest::mouseClick(w->rb_2, Qt::LeftButton);
                w->sle_3->setText("000098");
                w->sle_4->setText("000100");
                rt::msgbox_script::answer(1);
                rt::fault::arm(2 + failing * 4 + step + 1, rt::fault::Action::Fail);
                QTest::mouseClick(w->cb_1, Qt::LeftButton);
                rt::fault::reset();
            });
            const QStringList ids = {"000098", "000099", "000100"};
            for (int i = 0; i < 3; ++i) {
                const bool kept = i == failing;
                EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = ?", {ids[i]})) != rt::Decimal(0),
                          kept)
                    << failing << step << i;
                EXPECT_EQ(count("SELECT COUNT(*) FROM lsz WHERE user_id = ?", {ids[i]}), kept ? 0 : 1) << failing << step;
            }
            EXPECT_TRUE(boxes().contains("错误!|有【1】户清理失败，这些会员卡未作改动！") ||
                        boxes().filter("有【1】户清理失败").size() == 1)
                << boxes().join('\n').toStdString();
            EXPECT_EQ(boxes().last(), "提示！|积分清理完成，共清理【2】户");
        }
    }
}

TEST_P(Clearing, ACardClearedMeanwhileByAnotherCounterIsNotClearedTwice)
{
    for (members::ClearKind kind : {members::ClearKind::Balance, members::ClearKind::Cumulative}) {
        exec("UPDATE sell_user SET ye = 10, scye = 100 WHERE id = '000098'");
        exec("DELETE FROM lsz");
        members::ClearSelection s;
        s.by = members::ClearSelection::Range;
        s.first = s.last = "000098";
        bool ok = false;
        const std::vector<members::ClearedCard> cards = members::chosen_cards(sqlca(), s, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(cards.size(), 1u);
        // The other counter's run takes the card first.
        const members::ClearOutcome other =
            members::clear_points(sqlca(), kind, s, QDateTime(QDate(2012, 6, 1), QTime(9, 0)), "别人", 2);
        EXPECT_EQ(other.cleared, 1);
        EXPECT_EQ(members::clear_card(sqlca(), kind, cards[0], "2012-06-01 10:00:00", "测试员", 1),
                  members::CardCleared::Gone);
        const QVariantList c = row("SELECT ye, scye FROM sell_user WHERE id = '000098'");
        const bool balance = kind == members::ClearKind::Balance;
        EXPECT_EQ(rt::Decimal::fromVariant(c.value(0)), rt::Decimal(balance ? 0 : 10));
        EXPECT_EQ(rt::Decimal::fromVariant(c.value(1)), rt::Decimal(balance ? 100 : 0));
        EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), balance ? 1 : 0);
    }
}

TEST_P(Clearing, OnlyAnAdministratorClears)
{
    login("0", QString(13, '1'));
    bool opened = false;
    whileOpen({{"w_jfql", [&](rt::Window*) { opened = true; }}});
    rt::open("w_jfql");
    rt::setOpenHook({});
    EXPECT_FALSE(opened);
    login("9", QString(13, '1'));
    withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
        EXPECT_TRUE(w->rb_1->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        EXPECT_EQ(w->sle_1->selectedText(), "起始日期");
        EXPECT_FALSE(w->sle_3->isEnabled());
        QTest::mouseClick(w->rb_2, Qt::LeftButton);
        EXPECT_EQ(w->sle_3->text(), "xxxxxx");
        EXPECT_EQ(w->sle_1->text(), "起始日期");
        EXPECT_FALSE(w->sle_1->isEnabled());
        w->sle_3->setText("000123");
        w->sle_4->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(w->sle_4->text(), "000123");
        QTest::mouseClick(w->rb_1, Qt::LeftButton);
        w->sle_2->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(w->sle_2->text(), "yyyy-mm-dd");
        QTest::mouseClick(w->cb_3, Qt::LeftButton);
    });
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
}

INSTANTIATE_TEST_SUITE_P(Engines, Clearing, ::testing::ValuesIn(testsupport::engines()));
