// The business-day cycle: state texts, the start of a day, the period settlement and posting on a small
// ledger, failing steps rolled back, and the local backup taken while another counter writes.
#include "backup/backup.h"
#include "reports/day_cycle.h"
#include "reports/w_qllsz.h"
#include "runtime/dataview/dataview.h"
#include "reports/w_js.h"
#include "reports/w_startwork.h"
#include "tests/journal/journalfixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/child.h"

#include <cstdio>

#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <thread>

using namespace kestova;

namespace {

TEST(DayCycleTexts, EachLetterHasItsText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "准备中..."}, {"p", "营业中..."}, {"o", "工作结束"}, {"j", "结账中..."}, {"f", "备份中..."},
        {"O", "状态错！"},  {"P", "状态错！"},  {"3", "状态错！"}, {"", "状态错！"}};
    for (const auto& [letter, text] : cases)
        EXPECT_EQ(get_jdbz(letter), QString::fromUtf8(text)) << letter;
}

// Another counter in the middle of a posting: it begins, writes, holds its unit of work for the given
// milliseconds and then commits. args: server, database, user, password, milliseconds.
TEST_CHILD(posting_held)
{
    rt::Transaction t;
    testsupport::applySettings({args.value(0), args.value(1), args.value(2), args.value(3)}, t);
    if (t.connect() != 0)
        return 3;
    if (testsupport::FixtureDoor(t).execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, unit) "
                  "VALUES ('2012-03-11 10:00:00', 2, '000008', '另一柜台', 1, 1, 0, 1)") != 0)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    QThread::msleep(args.value(4).toULong());
    return t.commit() == 0 ? 0 : 2;
}

class DayCycle : public JournalDb {
protected:
    void state(const char* letter)
    {
        exec("UPDATE xtcs SET jdbz = ?", {QString(letter)});
        db().commit();
        g_srtx = letter;
    }
    QString stored() { return value("SELECT jdbz FROM xtcs").toString(); }

    // Ledger items with their balances, and a journal with every group.
    void ledger(bool withTotal = true)
    {
        const struct {
            const char* kmh;
            const char* name;
            int ye;
        } items[] = {{"101", "已使用积分", 100}, {"102", "积分余额", 400}, {"200", "积分总额", 500}, {"300", "其他", 7}};
        for (const auto& i : items)
            if (withTotal || QString(i.kmh) != "200")
                exec("INSERT INTO sell_kmye (kmh, kmmc, ycye, yfse, scye, bqfse, ye, rq) VALUES (?, ?, 0, 0, 0, 0, ?, NULL)",
                     {QString(i.kmh), QString::fromUtf8(i.name), i.ye});
        post("2012-03-10 09:00:00", 1, "000001", -20);
        post("2012-03-10 09:10:00", 3, "000001", 5);
        post("2012-03-10 09:20:00", 2, "000001", 50);
        post("2012-03-10 09:30:00", 4, "000001", -10);
        post("2012-03-10 09:40:00", 5, "000002", 30);
        post("2012-03-10 09:50:00", 2, "000003", 1000, "", 1);  // failed posting: never counts
        db().commit();
    }
    // sell_js as "kmh:scye/bqfse/ye".
    QStringList settled()
    {
        QStringList out;
        auto cur = db().declare("SELECT kmh, scye, bqfse, ye FROM sell_js ORDER BY kmh");
        EXPECT_EQ(cur->open(), 0);
        QVariantList r;
        while (cur->fetch(r) == 0)
            out << r[0].toString().trimmed() + ":" + rt::Decimal::fromVariant(r[1]).toShortString() + "/" +
                       rt::Decimal::fromVariant(r[2]).toShortString() + "/" + rt::Decimal::fromVariant(r[3]).toShortString();
        cur->close();
        db().commit();
        return out;
    }
    template <class Fn>
    void withJs(Fn fn)
    {
        drive<w_js>("w_js", [&](w_js* w) { fn(w); });
    }
};

TEST_P(DayCycle, StartOfTheDayArchivesAndRenewsTheJournal)
{
    // Refused: a reminder digit in the local copy, and an operator who is no administrator.
    g_srtx = "3";
    rt::Window* w = nullptr;
    rt::open("w_startwork", &w);
    EXPECT_EQ(lastBox(), "错误!|进度标志不正确!");
    g_srtx = "0";
    g_lev = "1";
    rt::open("w_startwork", &w);
    EXPECT_EQ(lastBox(), "错误!|只有系统管理员才能开始营业日！");
    g_lev = "9";
    EXPECT_EQ(rt::findOpenWindow("w_startwork"), nullptr);

    post("2012-03-10 09:00:00", 2, "000001", 50);
    post("2012-03-10 10:00:00", 1, "000001", -5);
    db().commit();
    state("0");
    rt::msgbox_script::clear();
    drive<w_startwork>("w_startwork", [&](w_startwork* s) {
        EXPECT_EQ(s->sle_1->text(), "2012-03-11");
        s->sle_1->selectAll();
        QTest::keyClicks(s->sle_1, "2012-02-30");
        QTest::keyClick(s->sle_1, Qt::Key_Return);
        EXPECT_EQ(lastBox(), "错误!|日期不正确!");
        EXPECT_EQ(s->sle_1->selectedText(), "2012-02-30");
        QTest::keyClicks(s->sle_1, "2012-03-12");
        rt::msgbox_script::answer(1);  // the question
        click(s->p_2);
    });
    EXPECT_EQ(lastBox(), "提示!|营业日期已设定，请开始刷卡营业!");
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(g_srtx, "p");
    EXPECT_EQ(vg_open_flag, "w_post");
    EXPECT_EQ(stored(), "p");
    // The business day with the clock time of the click.
    EXPECT_EQ(value("SELECT current_data FROM xtcs").toDateTime(), QDateTime(QDate(2012, 3, 12), QTime(10, 20, 30)));
    EXPECT_EQ(count("lsz"), 0);
    EXPECT_EQ(count("his_lsz"), 2);
    EXPECT_EQ(post("2012-03-12 08:00:00", 2, "000001", 1), 1);
}

TEST_P(DayCycle, FailedStartChangesNothing)
{
    post("2012-03-10 09:00:00", 2, "000001", 50);
    db().commit();
    for (int k = 1; k <= 6; ++k) {  // lock, state, copy, drop, create, commit
        SCOPED_TRACE(k);
        state("0");
        vg_open_flag.clear();
        rt::msgbox_script::clear();
        drive<w_startwork>("w_startwork", [&](w_startwork* s) {
            rt::msgbox_script::answer(1);
            rt::fault::arm(k, rt::fault::Action::Fail);
            click(s->p_2);
            rt::fault::reset();
        });
        EXPECT_EQ(lastBox(), "错误!|修改系统参数失败!");
        EXPECT_EQ(rt::message().stringParm, "insert_ok");
        EXPECT_EQ(g_srtx, "0");
        EXPECT_TRUE(vg_open_flag.isEmpty());
        EXPECT_EQ(stored(), "0");
        EXPECT_EQ(count("lsz"), 1);
        EXPECT_EQ(count("his_lsz"), 0);
    }
}

TEST_P(DayCycle, SettlementAndPostingOnTheLedger)
{
    ledger();
    g_xtrq = QDateTime(QDate(2012, 3, 11), QTime(8, 0));
    // "p": the posting is refused, the settlement runs.
    state("p");
    withJs([&](w_js* w) {
        EXPECT_EQ(w->st_3->text(), "2012 -3 -11");
        EXPECT_EQ(w->dw_1->rowcount(), 0);
        click(w->cb_2);
        EXPECT_EQ(lastBox(), "错误|状态不正确!不允许结帐");
        click(w->cb_1);
        EXPECT_EQ(lastBox(), "成功|结算成功!请注意检查平衡!");
        EXPECT_EQ(w->dw_1->rowcount(), 4);
        EXPECT_EQ(w->hpb_1->value(), 0);
    });
    // A = -20 + 5, B = 50 - 10, C = 30: "101" +A, "102" -A+B-C, "200" +B-C; "300" only rolls over.
    const QStringList once{"101:100/-15/85", "102:400/25/425", "200:500/10/510", "300:7/0/7"};
    EXPECT_EQ(settled(), once);
    EXPECT_EQ(stored(), "o");
    EXPECT_EQ(g_srtx, "o");
    EXPECT_EQ(value("SELECT count(*) FROM sell_js WHERE rq = ?", {QString("2012-03-11 08:00:00")}).toInt(), 4);
    // Settling again starts from the posted ledger: the same result.
    withJs([&](w_js* w) { click(w->cb_1); });
    EXPECT_EQ(settled(), once);

    // Posting: the ledger becomes the starting point and the history; the journal stays whole until the
    // start of the next day archives it.
    withJs([&](w_js* w) {
        click(w->cb_2);
        EXPECT_EQ(lastBox(), "提示|入账成功!");
        click(w->cb_1);
        EXPECT_EQ(lastBox(), "注意!|入账后不能在此结算!");
        click(w->p_1);
    });
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(stored(), "f");
    EXPECT_EQ(g_srtx, "f");
    EXPECT_EQ(value("SELECT ye FROM sell_kmye WHERE kmh = '200'").toDouble(), 510.0);
    EXPECT_EQ(count("sell_kmmxz"), 4);
    EXPECT_EQ(count("his_lsz"), 0);
    EXPECT_EQ(count("lsz"), 6);
}

TEST_P(DayCycle, EachJournalRowReachesTheArchiveOnceThroughTheCycle)
{
    // Two days through the whole cycle, with a posting after each period posting: every row is archived
    // exactly once, two rows alike in all but their serial included.
    ledger();
    post("2012-03-10 09:00:00", 1, "000001", -20);  // the same posting as the first one, a second time
    db().commit();
    state("p");
    const QDateTime day(QDate(2012, 3, 11), QTime(8, 0));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int archived = count("his_lsz");
        journal::DbFailure f;
        ASSERT_EQ(journal::settle_period(db(), day, &f), 0) << qPrintable(f.text);
        ASSERT_EQ(journal::post_period(db(), &f), 0) << qPrintable(f.text);
        post("2012-03-11 07:00:00", 2, "000004", 3);  // after the period posting, before the next day
        db().commit();
        const int journalRows = count("lsz");
        state("0");
        ASSERT_EQ(journal::start_business_day(db(), day.addDays(round + 1), &f), 0) << qPrintable(f.text);
        EXPECT_EQ(count("lsz"), 0);
        EXPECT_EQ(count("his_lsz"), archived + journalRows);
    }
    EXPECT_EQ(count("his_lsz"), 9);
    EXPECT_EQ(value("SELECT count(*) FROM his_lsz WHERE user_id = '000001' AND tsncode = 1").toInt(), 2);
}

TEST_P(DayCycle, FailingStepsLeaveLedgerAndState)
{
    // No item "200": the settlement stops and the state stays.
    ledger(false);
    state("p");
    withJs([&](w_js* w) { click(w->cb_1); });
    EXPECT_EQ(boxes().value(0), "注意!|数据库操作错不正确!");
    EXPECT_EQ(stored(), "p");
    EXPECT_EQ(count("sell_js"), 0);

    exec("INSERT INTO sell_kmye (kmh, kmmc, ye) VALUES ('200', '积分总额', 500)");
    db().commit();
    // Each statement of the settlement failing in turn: nothing of it stays.
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        rt::msgbox_script::clear();
        withJs([&](w_js* w) {
            rt::fault::arm(k, rt::fault::Action::Fail);
            click(w->cb_1);
            rt::fault::reset();
        });
        if (lastBox() == "成功|结算成功!请注意检查平衡!")
            break;
        EXPECT_EQ(boxes().value(0), "注意!|数据库操作错不正确!");
        EXPECT_EQ(stored(), "p");
        EXPECT_EQ(count("sell_js"), 0);
    }
    EXPECT_EQ(stored(), "o");

    // Each statement of the posting failing in turn: state, ledger, history and archive as they were.
    const QStringList before = settled();
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        state("o");
        rt::msgbox_script::clear();
        withJs([&](w_js* w) {
            rt::fault::arm(k, rt::fault::Action::Fail);
            click(w->cb_2);
            rt::fault::reset();
        });
        if (lastBox() == "提示|入账成功!")
            break;
        EXPECT_EQ(lastBox(), "错误|入账时发生错误");
        EXPECT_EQ(stored(), "o");
        EXPECT_EQ(g_srtx, "o");
        EXPECT_EQ(count("sell_kmmxz"), 0);
        EXPECT_EQ(count("his_lsz"), 0);
        EXPECT_EQ(value("SELECT ye FROM sell_kmye WHERE kmh = '200'").toDouble(), 500.0);
    }
    EXPECT_EQ(stored(), "f");
    EXPECT_EQ(settled(), before);
}

TEST_P(DayCycle, LocalBackupWhileAnotherCounterWrites)
{
    post("2012-03-10 09:00:00", 2, "000001", 50);
    db().commit();
    state("f");
    // Another counter goes on posting, one unit of work after the other, while the backup is taken.
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0}, otherRc{0};
    std::thread other([&] {
        rt::Transaction t;
        testsupport::applySettings(where, t);
        t.autoCommit = true;
        if (t.connect() != 0) {
            otherRc = -99;
            return;
        }
        while (!stop) {
            if (testsupport::FixtureDoor(t).execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, unit) "
                          "VALUES ('2012-03-11 10:00:00', 2, '000009', '另一柜台', 1, 1, 0, 1)") != 0) {
                otherRc = int(t.sqlCode);
                break;
            }
            ++posted;
            QThread::msleep(2);
        }
        t.disconnect();
    });
    while (posted < 5 && otherRc == 0)
        QThread::msleep(5);
    const QString file = start + "/备份 it's.bak";
    withJs([&](w_js* w) {
        click(w->cb_3);  // cancelled
        EXPECT_EQ(lastBox(), "备份数据库|用户取消备份!");
        EXPECT_EQ(rt::filedialog_script::log().back().title, "备份数据库文件文件");
        rt::filedialog_script::answer(file);
        click(w->cb_3);
        EXPECT_EQ(lastBox(), "备份数据库|备份数据库文件成功!") << qPrintable(lastBox());
    });
    stop = true;
    other.join();
    EXPECT_EQ(otherRc.load(), 0);
    EXPECT_EQ(g_srtx, "0");
    EXPECT_EQ(stored(), "0");

    // Read back: a whole database with this counter's posting and some of the other's, in the state
    // before the backup's own step.
    QString error;
    const backup::Database configured = backup::configuredDatabase();
    ASSERT_TRUE(backup::verifyBackup(configured, file, &error)) << qPrintable(error);
    if (isSqlite()) {
        rt::Transaction copy;
        copy.database = file;
        ASSERT_EQ(copy.connect(), 0) << qPrintable(copy.sqlErrText);
        const int n = copy.selectValue("SELECT count(*) FROM lsz").toInt();
        EXPECT_GE(n, 6);
        EXPECT_LE(n, posted + 1);
        EXPECT_EQ(copy.selectValue("SELECT jdbz FROM xtcs").toString(), "f");
        copy.disconnect();
    } else {
        db().disconnect();
        ASSERT_TRUE(backup::restoreDatabase(configured, file, &error)) << qPrintable(error);
        ASSERT_EQ(db().connect(), 0);
        EXPECT_GE(count("lsz"), 6);
        EXPECT_LE(count("lsz"), posted + 1);
        EXPECT_EQ(stored(), "f");
    }
    // Another counter holds a posting open while the backup is taken: the backup has the committed rows
    // and not the unfinished posting.
    state("f");
    auto child = testsupport::startChild("posting_held", {where.serverName, where.database, where.logId, where.logPass, "3000"});
    ASSERT_TRUE(child->waitForReadyRead(20000));
    const QString file2 = start + "/during.bak";
    const int committed = count("lsz");
    withJs([&](w_js* w) {
        rt::filedialog_script::answer(file2);
        click(w->cb_3);
    });
    EXPECT_EQ(lastBox(), "备份数据库|备份数据库文件成功!") << qPrintable(lastBox());
    testsupport::expectChildrenSucceed({child.get()});
    ASSERT_TRUE(backup::verifyBackup(configured, file2, &error)) << qPrintable(error);
    if (isSqlite()) {
        rt::Transaction copy;
        copy.database = file2;
        ASSERT_EQ(copy.connect(), 0) << qPrintable(copy.sqlErrText);
        EXPECT_EQ(copy.selectValue("SELECT count(*) FROM lsz").toInt(), committed);
        copy.disconnect();
    }

    // A target that cannot be written: the failure with its cause, the state untouched.
    state("f");
    withJs([&](w_js* w) {
        rt::filedialog_script::answer(start + "/no such folder/x.bak");
        click(w->cb_3);
    });
    EXPECT_TRUE(lastBox().startsWith("备份数据库|备份数据库文件失败!\n")) << qPrintable(lastBox());
    EXPECT_EQ(stored(), "f");
    EXPECT_FALSE(QFileInfo::exists(start + "/no such folder/x.bak"));
}

TEST_P(DayCycle, AStepAnotherCounterMadeFirstIsNotMadeAgain)
{
    ledger();
    // This counter still holds "0", but another one has started the day: the journal is not emptied twice.
    state("p");
    g_srtx = "0";
    drive<w_startwork>("w_startwork", [&](w_startwork* s) {
        rt::msgbox_script::answer(1);
        click(s->p_2);
    });
    EXPECT_EQ(lastBox(), "错误!|修改系统参数失败!");
    EXPECT_EQ(count("lsz"), 6);
    EXPECT_EQ(count("his_lsz"), 0);
    EXPECT_EQ(stored(), "p");

    // This counter holds "o", another one has posted the period already: no second posting.
    state("f");
    g_srtx = "o";
    rt::msgbox_script::clear();
    withJs([&](w_js* w) { click(w->cb_2); });
    EXPECT_EQ(boxes(), QStringList{"错误|入账时发生错误"});
    EXPECT_EQ(g_srtx, "f");
    EXPECT_EQ(count("sell_kmmxz"), 0);
    // And no settlement over a posted period.
    g_srtx = "p";
    rt::msgbox_script::clear();
    withJs([&](w_js* w) { click(w->cb_1); });
    EXPECT_EQ(boxes(), QStringList{"注意!|数据库操作错不正确!"});
    EXPECT_EQ(stored(), "f");
    EXPECT_EQ(count("sell_js"), 0);
}

TEST_P(DayCycle, ExitWordsNetworkBackupAndTheLedgerViews)
{
    ledger();
    exec("INSERT INTO sell_kmmxz (kmh, kmmc, ye) VALUES ('200', '积分总额', 500)");
    post("2012-03-01 08:00:00", 2, "000001", 1);
    db().commit();
    ASSERT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None);
    // The views that no window shows read their tables.
    for (const auto& [name, rows] : std::vector<std::pair<QString, int>>{{"d_js", 0}, {"d_mkmx", 1}, {"w_hislsz", 7}, {"w_test", 0}}) {
        SCOPED_TRACE(qPrintable(name));
        rt::DataView dv;
        ASSERT_EQ(dv.setdataobject(name), 1) << qPrintable(dv.lastError());
        dv.settransobject(&db());
        EXPECT_EQ(dv.retrieve(), rows);
        db().commit();
    }
    rt::DataView his;
    his.setdataobject("w_hislsz");
    his.settransobject(&db());
    his.setsort("rq A");
    his.retrieve();
    his.sort();
    EXPECT_EQ(his.getitemdisplay(1, his.columnIndex("tsncode")), "添加积分");
    EXPECT_EQ(his.getitemdisplay(1, his.columnIndex("bz")), "成功");

    // The exit picture leaves "insert_ok"; Escape closes without a word; the network backup opens the
    // upload window.
    rt::message().stringParm.clear();
    withJs([&](w_js* w) {
        QPointer<w_js> alive(w);
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(!alive || alive->isClosed());
    });
    EXPECT_TRUE(rt::message().stringParm.isEmpty());
    withJs([&](w_js* w) {
        click(w->cb_5);
        EXPECT_TRUE(rt::openLog().contains("w_ezftp"));
        if (rt::Window* up = rt::findOpenWindow("w_ezftp"))
            up->closeWindow();
        click(w->p_1);
    });
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
}

INSTANTIATE_TEST_SUITE_P(Engines, DayCycle, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
