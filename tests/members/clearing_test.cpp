// Batch points clearing: the three selections for either kind of clearing, the input checks, a card
// whose statements fail rolled back alone, a card changed meanwhile, a counter killed in the middle of a
// clearing, and a clearing while another counter posts on the card.
#include "members/w_jfql.h"
#include "tests/support/child.h"
#include "tests/support/fixturedoor.h"
#include "ledger/posting.h"
#include "ledger/kept.h"

#include <QThread>
#include <algorithm>
#include <functional>
#include "tests/members/members_fixture.h"

using namespace kestova;
using namespace memberstest;

namespace {

// The cards are laid out so that each selection has one on its edge: opening dates at midnight and
// one second past it, a last transaction at the midnight after a day, a zero balance, and a card
// without dates. Tests rely on these exact figures, so changing a card here shifts the expected
// lists and counts below.
class Clearing : public MembersDb {
protected:
    void SetUp() override
    {
        // The base sets up the database first; the rows below are written through its exec.
        MembersDb::SetUp();
        // id, opened, last transaction, balance, cumulative, status
        card("000098", "2012-03-01 09:00:00", "2012-03-09 12:00:00", 10, 100, "0");
        // The case for "2012-03-10" expects this card, so a last transaction at 2012-03-11
        // 00:00:00 still counts as belonging to the tenth. The opening time of exactly 2012-03-02
        // 00:00:00 tests the lower edge of a period that starts on that day.
        card("000099", "2012-03-02 00:00:00", "2012-03-11 00:00:00", 20, 200, "1");  // midnight after the day
        card("000100", "2012-03-02 12:00:00", "2012-03-12 08:00:00", 30, 300, "3");
        // The zero balance keeps this card out of the cumulative clearing too, although its
        // cumulative figure is 400. That shows in the period up to 9999-12-31, which covers its
        // opening date and still must not return it.
        card("000101", "2012-03-03 00:00:01", "2012-03-01 08:00:00", 0, 400, "0");   // no balance: never chosen
        card("000102", "2012-03-01 00:00:00", "2012-03-05 00:00:00", 50, 500, "2");
        // With null dates this card matches neither date selection, and its id sorts after 000100,
        // so the card ranges used here miss it as well. The letter in the id also serves the input
        // check, which refuses 00010A even though such a card exists.
        exec("INSERT INTO sell_user (id, name, ye, scye, bz) VALUES ('00010A', '字母', 5, 5, '0')");  // no dates
        // The two unit rows add up to the card's own figures: 4 + 6 = 10 for the balance and 40 +
        // 60 = 100 for the cumulative points. The other cards have no unit rows, so what a
        // clearing does to units shows on 000098 alone.
        exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, unitjfcs, UnitStoredValue) VALUES "
             "('000098', 1, 4, 40, 2, 9), ('000098', 2, 6, 60, 3, 9)");
    }
    // Every card gets jfcs 7, so a test can tell that a clearing leaves this column as it was.
    void card(const char* id, const char* khrq, const char* scfsrq, int ye, int scye, const char* bz)
    {
        exec("INSERT INTO sell_user (id, name, dw, khrq, scfsrq, ye, scye, jfcs, bz) VALUES (?, '会员', '单位', ?, ?, ?, ?, 7, ?)",
             {QString(id), QString(khrq), QString(scfsrq), ye, scye, QString(bz)});
    }
    // Runs a clearing through the window: the radio button, the fields, the button, Yes.
    void run(QRadioButton* w_jfql::*rb, const QStringList& fields, QPushButton* w_jfql::*button, int answer = 1)
    {
        // The members are passed as pointers to members because the window exists only inside this
        // callback.
        withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
            QTest::mouseClick(w->*rb, Qt::LeftButton);
            QLineEdit* edits[] = {w->sle_1, w->sle_2, w->sle_3, w->sle_4, w->sle_5};
            // A null entry leaves the field with the text the window gave it, while an empty
            // string would be typed in. Cases therefore write {} for the fields their selection
            // does not use.
            for (int i = 0; i < fields.size(); ++i)
                if (!fields[i].isNull())
                    edits[i]->setText(fields[i]);
            // The answer has to be queued before the click, since the question is asked and
            // answered while the click is being handled. 1 is Yes and 2 is No.
            rt::msgbox_script::answer(answer);
            QTest::mouseClick(w->*button, Qt::LeftButton);
        });
    }
    // Recognises cleared cards by their last transaction, which either kind of clearing sets to
    // its own time, 2012-06-01 10:00:00. No other card may carry that time when a case starts, or
    // it would be counted as cleared.
    QStringList cleared(bool balance)
    {
        QStringList ids;
        auto c = sqlca().declare(balance ? "SELECT id FROM sell_user WHERE scfsrq = '2012-06-01 10:00:00' ORDER BY id"
                                         : "SELECT id FROM sell_user WHERE scfsrq = '2012-06-01 10:00:00' ORDER BY id");
        c->open();
        QVariantList r;
        // Trimmed so that an id padded to its column width still equals the plain text in the
        // expected list.
        while (c->fetch(r) == 0)
            ids << r.value(0).toString().trimmed();
        c->close();
        // Ends the transaction of the read, so that it holds nothing against the statements that
        // follow.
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
        // Periods to the last day a date holds.
        {&w_jfql::rb_1, {"2000-01-01", "9999-12-31"}, {"000098", "000099", "000100", "000102"}},
        {&w_jfql::rb_3, {{}, {}, {}, {}, "9999-12-31"}, {"000098", "000099", "000100", "000102"}},
    };
    for (bool balance : {true, false}) {
        for (const Case& c : cases) {
            // Moves any card still stamped with the clearing's time back to 2011, so that
            // cleared() finds just the cards of this case.
            exec("UPDATE sell_user SET scfsrq = '2011-01-01 00:00:00' WHERE scfsrq = '2012-06-01 10:00:00'");
            // The journal is not emptied between cases, so the rows are judged by the difference.
            // A balance clearing of four cards must add four rows, a cumulative clearing none.
            const int journal = count("SELECT COUNT(*) FROM lsz");
            rt::msgbox_script::clear();
            run(c.rb, c.fields, balance ? &w_jfql::cb_1 : &w_jfql::cb_2);
            EXPECT_EQ(cleared(balance), c.ids) << c.fields.join(',').toStdString() << balance;
            const QString what = balance ? "积分" : "累计积分";
            // Taken from the end of the list because the question comes before the result.
            EXPECT_EQ(boxes().last(), "提示！|" + what + "清理完成，共清理【" + QString::number(c.ids.size()) + "】户");
            EXPECT_EQ(count("SELECT COUNT(*) FROM lsz") - journal, balance ? c.ids.size() : 0);
            // Put the figures back for the next case.
            exec("UPDATE sell_user SET ye = 10, scye = 100 WHERE id IN ('000098')");
            exec("UPDATE sell_user SET ye = 20, scye = 200 WHERE id IN ('000099')");
            exec("UPDATE sell_user SET ye = 30, scye = 300 WHERE id IN ('000100')");
            exec("UPDATE sell_user SET ye = 50, scye = 500 WHERE id IN ('000102')");
            // The clearing moved these dates to 2012-06-01. Left there, the next selection by last
            // transaction up to 2012-03-10 would find none of the cards.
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
    // The balance goes to 0 while the cumulative 100 and the card's jfcs 7 stay. The count on the
    // unit rows, unitjfcs, is reset all the same, as the next query checks.
    const QVariantList c = row("SELECT ye, scye, jfcs FROM sell_user WHERE id = '000098'");
    EXPECT_EQ(rt::Decimal::fromVariant(c.value(0)), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(c.value(1)), rt::Decimal(100));
    EXPECT_EQ(c.value(2).toInt(), 7);
    // One query checks both sides of the rule: points and count are zero and the date is set,
    // while the cumulative points and the stored value of 9 survive. Both rows must match, so a
    // clearing that reached just one unit would give 1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = '000098' AND unitpoints = 0 AND unitjfcs = 0 "
                    "AND unitljjf > 0 AND UnitStoredValue = 9 AND lastdate = '2012-06-01 10:00:00'"),
              2);
    // No condition is needed, as this clearing wrote the only journal row. The amount is the
    // positive 10 that was taken, and ye is the balance after it, 0.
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
    // The balance was put back to 10 first because a card with a zero balance is not chosen, even
    // for the cumulative clearing.
    run(&w_jfql::rb_2, {{}, {}, "000098", "000098"}, &w_jfql::cb_2);
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT scye FROM sell_user WHERE id = '000098'")), rt::Decimal(0));
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = '000098'")), rt::Decimal(10));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_unit_trade WHERE unitljjf = 0"), 2);
    // Still the single row of the balance clearing; the cumulative one leaves no trace in the
    // journal.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), 1);
}

TEST_P(Clearing, InputErrorsAndNoChangeNothing)
{
    // The required card length also appears in the message, so the expected texts with 6 in them
    // depend on this value.
    g_cardlen = 6;
    struct Case {
        QRadioButton* w_jfql::*rb;
        QStringList fields;
        const char* box;
        // The field that must have the focus after the error. For a reversed period it is the end
        // date, sle_2, but for a reversed card range it is the first card, sle_3.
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
            // After an error the window stays open with the wrong entry focused and fully
            // selected, so the clerk can type straight over it.
            EXPECT_FALSE(w->isClosed());
            EXPECT_EQ(QApplication::focusWidget(), w->*c.focus) << c.box;
            EXPECT_EQ((w->*c.focus)->selectedText(), (w->*c.focus)->text());
        });
        // Compares the whole list, so an error followed by the confirming question would fail as
        // well.
        EXPECT_EQ(boxes(), QStringList({c.box}));
    }
    // No to the question: nothing changes and the window stays open.
    rt::msgbox_script::clear();
    run(&w_jfql::rb_3, {{}, {}, {}, {}, "2012-03-10"}, &w_jfql::cb_1, 2);
    EXPECT_EQ(boxes(), QStringList({"提示！|此次操作将清理【2012-03-10】以前没有交易的会员卡积分，请确认数据已备份！是否继续？"}));
    // Covers the refused inputs above too, as none of them may have written a journal row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), 0);
    // Nothing chosen.
    rt::msgbox_script::clear();
    run(&w_jfql::rb_1, {"2000-01-01", "2000-01-01"}, &w_jfql::cb_2);
    EXPECT_EQ(boxes().last(), "提示！|没有满足条件的记录！");
}

TEST_P(Clearing, OneFailingCardIsRolledBackAloneAndReportedOnce)
{
    // The counter's store learns the server's identity of the database at its first look in a run; it is
    // learned here so that the statements counted below are the clearing's own.
    kept::file_of(db());
    // Statements: the read (open and commit), then per card the locking read, two updates, the journal
    // row and the commit.
    for (int failing : {0, 1, 2}) {
        // The steps follow the order of statements given above: 0 is the locking read, 1 and 2 the
        // updates, 3 the journal row and 4 the commit. A changed number of statements per card
        // must be carried into this list and into the number armed below.
        for (int step : {0, 1, 2, 3, 4}) {
            // All three balances are restored each round, as a card left at zero would not be
            // chosen and the numbering would shift. The dates can stay as they are because the
            // selection is by card number.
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
                // Two statements for the read, five for each card before the failing one, then the
                // step, counted from 1. For failing = 1 and step = 3 this gives 2 + 5 + 3 + 1 =
                // 11, the journal row of card 000099. It is armed right before the click so that
                // opening the window does not use up the count, and reset afterwards so the checks
                // run undisturbed.
                rt::fault::arm(2 + failing * 5 + step + 1, rt::fault::Action::Fail);
                QTest::mouseClick(w->cb_1, Qt::LeftButton);
                rt::fault::reset();
            });
            const QStringList ids = {"000098", "000099", "000100"};
            for (int i = 0; i < 3; ++i) {
                const bool kept = i == failing;
                // The failing card keeps its balance and has no journal row, whichever step
                // failed; the other two are cleared, including those whose turn comes after the
                // failure.
                EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = ?", {ids[i]})) != rt::Decimal(0),
                          kept)
                    << failing << step << i;
                EXPECT_EQ(count("SELECT COUNT(*) FROM lsz WHERE user_id = ?", {ids[i]}), kept ? 0 : 1) << failing << step;
            }
            EXPECT_TRUE(boxes().contains("错误!|有【1】户清理失败，这些会员卡未作改动！") ||
                        boxes().filter("有【1】户清理失败").size() == 1)
                << boxes().join('\n').toStdString();
            // The result still closes the run after a failure, and counts just the two cards that
            // were cleared.
            EXPECT_EQ(boxes().last(), "提示！|积分清理完成，共清理【2】户");
        }
    }
}

TEST_P(Clearing, DataHeldByAnotherCounterIsToldWithTheEnginesTextUnderTheDetails)
{
    // Another counter holds what the clearing reads or writes past this counter's wait (SQLite: the write
    // lock; the server: the card's row, or the card table against the read too, past the statement limit,
    // scaled down here). The clearing's box gives the failure in the clerk's words, the engine's own text
    // under its details.
    struct Case {
        const char* hold;
        const char* box;  // the start of the box's text
    };
    // In SQLite a write to any row locks the whole database, so holding card 000101 is enough to
    // stop the clearing of 000098. On the server the lock must be on the very row, or on the table
    // in a mode that also blocks reading. That last case fails before a card is reached, hence its
    // different message.
    const std::vector<Case> cases =
        isSqlite() ? std::vector<Case>{{"UPDATE sell_user SET name = name WHERE id = '000101'", "有【1】户清理失败"}}
                   : std::vector<Case>{{"UPDATE sell_user SET name = name WHERE id = '000098'", "有【1】户清理失败"},
                                       {"LOCK TABLE sell_user IN ACCESS EXCLUSIVE MODE", "读取会员卡时数据库出错"}};
    sqlca().statementTimeout = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        rt::Transaction other;
        connectOther(other, false);
        // The statement is left uncommitted on a second connection, so its lock stands during the
        // whole clearing until the rollback below.
        ASSERT_EQ(testsupport::FixtureDoor(other).execute(c.hold), 0) << qPrintable(other.sqlErrText);
        rt::msgbox_script::clear();
        run(&w_jfql::rb_2, {QString(), QString(), "000098", "000098"}, &w_jfql::cb_1);
        // The lock is released before the checks, as the balance is read from the same card and
        // would otherwise have to wait for it.
        ASSERT_EQ(other.rollback(), 0);
        other.disconnect();
        // The log keeps title, text and details apart, which is needed to tell the clerk's words
        // from the engine's.
        const auto& log = rt::msgbox_script::log();
        const auto box = std::find_if(log.begin(), log.end(), [&](const rt::MessageBoxRecord& b) {
            return QString::fromStdString(b.text).startsWith(QString::fromUtf8(c.box));
        });
        ASSERT_NE(box, log.end()) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(box->title, "错误!");
        EXPECT_NE(box->text.find("另一台收银机"), std::string::npos) << box->text;
        // 57014 is the SQLSTATE PostgreSQL gives for a cancelled query, which is how a statement
        // running past its time limit ends.
        EXPECT_NE(box->details.find(isSqlite() ? "database is locked" : "(57014)"), std::string::npos)
            << box->details;
        EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = '000098'")), rt::Decimal(10));
    }
}

TEST_P(Clearing, ACardChangedMeanwhileIsClearedAtItsFiguresOrLeftAlone)
{
    // Between the choice of the cards and a card's turn another counter acts on the card.
    struct Case {
        const char* what;
        ClearSelection::By by;
        // Called after chosen_cards has returned the card and before clear_card takes its turn,
        // which is the gap under test.
        std::function<void()> meanwhile;
        bool cleared;        // this run clears the card
        // With 5 points earned meanwhile the card stands at 15 and 105. A balance clearing must
        // take 15 and leave 105, a cumulative one must leave 15 and take 105. Using the figures
        // read at the choice, 10 and 100, would lose the new points.
        int points, cumulative;  // the card's figures cleared (when it is)
    };
    const QDateTime at(QDate(2012, 6, 1), QTime(10, 0));
    const Case cases[] = {
        {"cleared by another run", ClearSelection::Range,
         [&] {
             ClearSelection mine;
             mine.by = ClearSelection::Range;
             mine.first = mine.last = "000098";
             ASSERT_EQ(clear_points(sqlca(), ClearKind::Balance, mine, at.addSecs(-60), "别人", 2).cleared, 1);
             // The run above took the balance alone. The cumulative figures are zeroed as well, so
             // that the card has nothing left for either kind of clearing.
             exec("UPDATE sell_user SET scye = 0 WHERE id = '000098'");
             exec("UPDATE user_unit_trade SET unitljjf = 0 WHERE user_id = '000098'");
         },
         false, 0, 0},
        {"points earned meanwhile are cleared with the rest", ClearSelection::Range,
         [&] { exec("UPDATE sell_user SET ye = ye + 5, scye = scye + 5 WHERE id = '000098'"); }, true, 15, 105},
        {"posted on since the last-transaction date", ClearSelection::LastTransaction,
         [&] { exec("UPDATE sell_user SET ye = ye + 5, scfsrq = '2012-05-31 10:00:00' WHERE id = '000098'"); }, false,
         0, 0},
    };
    for (ClearKind kind : {ClearKind::Balance, ClearKind::Cumulative}) {
        const bool balance = kind == ClearKind::Balance;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (balance ? " balance" : " cumulative"));
            exec("UPDATE sell_user SET ye = 10, scye = 100, scfsrq = '2012-03-09 12:00:00' WHERE id = '000098'");
            exec("UPDATE user_unit_trade SET unitpoints = 4, unitljjf = 40 WHERE user_id = '000098'");
            exec("DELETE FROM lsz");
            ClearSelection s;
            s.by = c.by;
            s.first = s.last = "000098";
            // The limit is filled in along with the card numbers so that one selection serves both
            // values of `by`.
            s.to = QDate(2012, 3, 10);
            bool ok = false;
            const std::vector<ClearedCard> chosen = chosen_cards(sqlca(), s, ok);
            ASSERT_TRUE(ok);
            // Looks for the one card instead of comparing the list, because the selection by last
            // transaction also returns other cards of the fixture.
            ASSERT_TRUE(std::any_of(chosen.begin(), chosen.end(), [](const ClearedCard& k) { return k.id == "000098"; }));
            c.meanwhile();
            // Taken after the other counter has acted, so "unchanged" means as that counter left
            // it. The same holds for the journal count, which already includes the other run's row
            // in the first case.
            const QVariantList before = row("SELECT ye, scye FROM sell_user WHERE id = '000098'");
            const int journal = count("SELECT COUNT(*) FROM lsz");
            EXPECT_EQ(clear_card(sqlca(), kind, s, "000098", at, "测试员", 1),
                      c.cleared ? CardCleared::Cleared : CardCleared::Gone);
            const QVariantList after = row("SELECT ye, scye FROM sell_user WHERE id = '000098'");
            if (!c.cleared) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), journal);
                continue;
            }
            EXPECT_EQ(rt::Decimal::fromVariant(after.value(0)), rt::Decimal(balance ? 0 : c.points));
            EXPECT_EQ(rt::Decimal::fromVariant(after.value(1)), rt::Decimal(balance ? c.cumulative : 0));
            EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), journal + (balance ? 1 : 0));
            if (balance) {
                // The operator's name picks this run's row. Its amount must be the 15 found at the
                // card's turn.
                const QVariantList j = row("SELECT fse, ye FROM lsz WHERE tsncode = 7 AND beiyong1 = '测试员'");
                EXPECT_EQ(rt::Decimal::fromVariant(j.value(0)), rt::Decimal(c.points));
                EXPECT_EQ(rt::Decimal::fromVariant(j.value(1)), rt::Decimal(0));
            }
        }
    }
}

namespace {

ClearSelection cardRange(const QString& first, const QString& last)
{
    ClearSelection s;
    s.by = ClearSelection::Range;
    s.first = first;
    s.last = last;
    return s;
}

// The same time as the stamp the window's clearings leave.
const QDateTime kAt(QDate(2012, 6, 1), QTime(10, 0));

}  // namespace

// args: server, database, user, password, statement to die at
TEST_CHILD(clear_range_at)
{
    // Runs in a process of its own, so that it can be killed in the middle of a transaction. It
    // returns 0 when all three cards were cleared, 2 without a connection and 4 for any other
    // outcome.
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    // Armed after connecting, ahead of the clearing whose statements are to be hit.
    testsupport::armKillAt(args);
    const ClearOutcome out = clear_points(t, ClearKind::Balance, cardRange("000098", "000100"), kAt, "测试员", 1);
    return out.cleared == 3 ? 0 : 4;
}

TEST_P(Clearing, KilledAtAnyStatementEachCardIsClearedWholeOrNotAtAll)
{
    const QStringList ids{"000098", "000099", "000100"};
    const int points[] = {10, 20, 30};
    // The read of the cards, then five statements per card: the rounds run past the last one.
    testsupport::killAtEachStatement(
        sqlca(), "clear_range_at", testsupport::childArgs(where), 19,
        [&](int) {
            for (int i = 0; i < 3; ++i)
                exec("UPDATE sell_user SET ye = ? WHERE id = ?", {points[i], ids[i]});
            // The points are made nonzero again before each round; without this, units cleared in
            // an earlier round would look like a half-cleared card.
            exec("UPDATE user_unit_trade SET unitpoints = 4, unitjfcs = 2");
            exec("DELETE FROM lsz");
            // Committed so that the child, on its own connection, sees these figures and is not
            // held up by this one.
            sqlca().commit();
        },
        [&](int k, testsupport::KillRound round) {
            int clearedCards = 0;
            for (int i = 0; i < 3; ++i) {
                const rt::Decimal ye = rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = ?", {ids[i]}));
                // The journal row must carry the card's own amount, 10, 20 or 30, to be counted.
                const int journal = count("SELECT COUNT(*) FROM lsz WHERE user_id = ? AND tsncode = 7 AND fse = ?",
                                          {ids[i], points[i]});
                const int unitsCleared = count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = ? AND unitpoints = 0",
                                               {ids[i]});
                const int units = count("SELECT COUNT(*) FROM user_unit_trade WHERE user_id = ?", {ids[i]});
                // The balance decides which state the card must be in: at zero, the journal row
                // and every unit row must agree, otherwise none of them may have changed. Cards
                // 000099 and 000100 have no unit rows, so for them the unit check compares 0 with
                // 0.
                if (ye == rt::Decimal(0)) {
                    ++clearedCards;
                    EXPECT_EQ(journal, 1) << ids[i].toStdString() << " at statement " << k;
                    EXPECT_EQ(unitsCleared, units) << ids[i].toStdString() << " at statement " << k;
                } else {
                    EXPECT_EQ(ye, rt::Decimal(points[i])) << ids[i].toStdString() << " at statement " << k;
                    EXPECT_EQ(journal, 0) << ids[i].toStdString() << " at statement " << k;
                    EXPECT_EQ(unitsCleared, 0) << ids[i].toStdString() << " at statement " << k;
                }
            }
            // Counts every row, so one with a wrong card, code or amount, which the query above
            // passes over, is caught here.
            EXPECT_EQ(count("SELECT COUNT(*) FROM lsz"), clearedCards) << k;
            // A round whose number lies past the last statement runs to its end, and must then
            // have cleared all three cards.
            if (!round.killed) {
                EXPECT_EQ(round.exitCode, 0) << k;
                EXPECT_EQ(clearedCards, 3) << k;
            }
        });
}

// A counter adding one point at a time to card 000098, `n` postings, each from the balance it loaded
// (a posting refused because the card changed meanwhile is loaded again and retried).
// args: server, database, user, password, n
TEST_CHILD(earn_on_098)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    for (int posted = 0, n = args.value(4).toInt(), tries = 0; posted < n; ++tries) {
        // Keeps the child from looping forever when it is refused again and again: with 60
        // postings it gives up with 5 once tries passes 3000.
        if (tries > 50 * n)
            return 5;
        // Loaded afresh on every try. If a clearing comes between this read and the posting, the
        // posting is refused with BalanceChanged and the next round starts from the new balance.
        const std::optional<rt::Decimal> balance = testsupport::loadedBalance(t, "000098");
        if (!balance)
            return 3;
        EarnEntry e;
        e.cardno = "000098";
        e.name = "会员";
        e.points = rt::Decimal(1);
        e.loadedBalance = *balance;
        e.unit = 1;
        e.staff = "无";
        e.operatorName = "另一柜台";
        // Every posting and clearing in this test carries the same time, so the journal can be put
        // in order by its serials but not by its times.
        e.when = kAt;
        const EarnResult result = post_earning(t, e).result;
        if (result == EarnResult::Posted)
            ++posted;
        else if (result != EarnResult::BalanceChanged)
            return 4;
    }
    return 0;
}

// A counter clearing the balance of card 000098 `n` times.
// args: server, database, user, password, n
TEST_CHILD(clear_098)
{
    rt::Transaction t;
    if (!testsupport::connectChild(t, args))
        return 2;
    for (int i = 0, n = args.value(4).toInt(); i < n; ++i) {
        // Finding nothing to clear is no failure here: right after another clearing the balance is
        // 0 and the card is not chosen. Just a card that was chosen and failed ends the child.
        if (clear_points(t, ClearKind::Balance, cardRange("000098", "000098"), kAt, "另一柜台", 2).failed != 0)
            return 4;
        // The pause leaves the earning counter room to load and post between two clearings.
        QThread::msleep(5);
    }
    return 0;
}

TEST_P(Clearing, TwoCountersClearingWhileAnotherEarnsKeepTheJournalTrue)
{
    const QStringList db = testsupport::childArgs(where);
    auto earner = testsupport::startChild("earn_on_098", db + QStringList{"60"});
    auto clearer = testsupport::startChild("clear_098", db + QStringList{"30"});
    // This counter clears too, as long as the other earns.
    while (earner->state() != QProcess::NotRunning && !earner->waitForFinished(5)) {
        // The loop condition waits up to 5 ms for the earner before each of these clearings, which
        // both spaces them out and ends the loop when the earner is done.
        const ClearOutcome out = clear_points(sqlca(), ClearKind::Balance, cardRange("000098", "000098"), kAt, "测试员", 1);
        ASSERT_EQ(out.failed, 0) << qPrintable(out.firstError);
    }
    // Both children must have ended before the journal is read, as the clearer may outlast the
    // earner and would still be adding rows.
    testsupport::expectChildrenSucceed({earner.get(), clearer.get()});
    // Replayed in the order of the serials, every row of the journal follows from the one before it:
    // an earning adds its points to the balance, a clearing takes exactly the balance there was.
    rt::Decimal balance(10);
    // The replay starts from the fixture's balance of 10. After one earning it stands at 11, so
    // the next clearing must show fse 11 and ye 0, and the earning after that ye 1. A clearing
    // that worked from an outdated balance would show 10 and break the chain.
    int earnings = 0, clearings = 0;
    auto cur = sqlca().declare("SELECT tsncode, fse, ye FROM lsz WHERE user_id = '000098' ORDER BY lsh");
    ASSERT_EQ(cur->open(), 0);
    QVariantList r;
    while (cur->fetch(r) == 0) {
        const rt::Decimal fse = rt::Decimal::fromVariant(r.value(1)), ye = rt::Decimal::fromVariant(r.value(2));
        if (r.value(0).toInt() == journal::PointsCleared) {
            ++clearings;
            EXPECT_EQ(fse, balance) << "clearing " << clearings;
            balance = rt::Decimal(0);
        } else {
            ++earnings;
            balance += fse;
        }
        EXPECT_EQ(ye, balance) << "row " << earnings + clearings;
    }
    cur->close();
    sqlca().commit();
    // Exactly 60 rows means that a refused posting left no row behind and that no posting was lost
    // or written twice.
    EXPECT_EQ(earnings, 60);
    // Without a single clearing in between, the replay would prove nothing about the two working
    // together.
    EXPECT_GT(clearings, 0);
    EXPECT_EQ(rt::Decimal::fromVariant(value("SELECT ye FROM sell_user WHERE id = '000098'")), balance);
}

TEST_P(Clearing, OnlyAnAdministratorClears)
{
    // Both logins in this test pass the same second argument, so the first one alone decides
    // whether the window opens.
    login("0", QString(13, '1'));
    bool opened = false;
    whileOpen({{"w_jfql", [&](rt::Window*) { opened = true; }}});
    rt::open("w_jfql");
    // The hook refers to the local `opened` and is still set when the window never opened. It is
    // removed so that the next opening does not run it.
    rt::setOpenHook({});
    EXPECT_FALSE(opened);
    login("9", QString(13, '1'));
    withWindow<w_jfql>("w_jfql", QString(), [&](w_jfql* w) {
        EXPECT_TRUE(w->rb_1->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        // The hint is selected when the window opens, so the first key typed replaces it.
        EXPECT_EQ(w->sle_1->selectedText(), "起始日期");
        EXPECT_FALSE(w->sle_3->isEnabled());
        QTest::mouseClick(w->rb_2, Qt::LeftButton);
        EXPECT_EQ(w->sle_3->text(), "xxxxxx");
        // Changing the selection puts the hints back and disables the fields of the other
        // selections.
        EXPECT_EQ(w->sle_1->text(), "起始日期");
        EXPECT_FALSE(w->sle_1->isEnabled());
        w->sle_3->setText("000123");
        w->sle_4->setFocus(Qt::TabFocusReason);
        // Entering the last card by Tab copies the first one into it, which makes clearing a
        // single card quick.
        EXPECT_EQ(w->sle_4->text(), "000123");
        QTest::mouseClick(w->rb_1, Qt::LeftButton);
        w->sle_2->setFocus(Qt::TabFocusReason);
        // The end date shows the expected format on focus, at a point where sle_1 holds its hint
        // and no date.
        EXPECT_EQ(w->sle_2->text(), "yyyy-mm-dd");
        QTest::mouseClick(w->cb_3, Qt::LeftButton);
    });
    // The window leaves this string behind after cb_3, even though nothing was cleared.
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
}

// Runs every test once per engine; isSqlite() tells them apart where locking and error texts
// differ.
INSTANTIATE_TEST_SUITE_P(Engines, Clearing, ::testing::ValuesIn(testsupport::engines()));
