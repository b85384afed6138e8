// Journal period choice, journal clearing (refusals, every failing step rolled back, a second counter
// posting meanwhile) and receipt reprints, on SQLite and PostgreSQL.
#include "ledger/kept.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "reports/w_qllsz.h"
#include "reports/w_qlsz_by_rq.h"
#include "reports/w_reprint.h"
#include "tests/journal/journalfixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/userinput.h"

#include <QCalendarWidget>
#include <QDirIterator>
#include <QTableView>
#include <QProcess>
#include <QRegularExpression>
#include <thread>

using namespace kestova;

namespace {

class Clearing : public JournalDb {
protected:
    // Four postings; returns their serials.
    QList<qint64> fourPostings()
    {
        QList<qint64> l;
        l << post("2012-03-01 09:00:00", 6, "000001", 0, "王芳");
        l << post("2012-03-02 10:00:00", 2, "000001", 50, "王芳");
        l << post("2012-03-03 11:00:00", 1, "000001", -20, "", 0, "雨伞");
        l << post("2012-03-04 12:00:00", 4, "000001", -5, "王芳");
        db().commit();
        return l;
    }
    QStringList archived() { return rows("SELECT lsh FROM his_lsz ORDER BY rq, lsh"); }
};

// ---- period choice ---------------------------------------------------------------------------------

TEST_P(Clearing, PeriodChoiceChecksAndHandsOverTheDays)
{
    g_start_date = "2000-01-01";
    g_end_date = "2000-01-02";
    drive<w_qlsz_by_rq>("w_qlsz_by_rq", [&](w_qlsz_by_rq* w) {
        EXPECT_FALSE(w->mc_3->isVisible());
        EXPECT_FALSE(w->sle_7->isEnabled());
        click(w->cb_1);
        EXPECT_EQ(w->st_2->text(), "起始日期有误！请重新选择！");
        // The end date first: the hint carries the placeholder of the start.
        click(w->p_6);
        EXPECT_TRUE(w->mc_4->isVisible() && w->mc_4->isEnabled());
        w->mc_4->setSelectedDate(QDate(2012, 3, 4));
        w->mc_4_dateselected();
        EXPECT_FALSE(w->mc_4->isVisible() || w->mc_4->isEnabled());
        EXPECT_EQ(w->sle_8->text(), "2012-03-04");
        EXPECT_EQ(w->st_2->text(), "查询【起始日期 至 2012-03-04】的交易流水");
        EXPECT_TRUE(w->cb_1->hasFocus() || !w->isActiveWindow());
        click(w->p_5);
        w->mc_3->setSelectedDate(QDate(2012, 3, 5));
        w->mc_3_dateselected();
        EXPECT_EQ(w->sle_7->text(), "2012-03-05");
        EXPECT_TRUE(w->sle_7->isEnabled());
        click(w->cb_1);
        EXPECT_EQ(w->st_2->text(), "终止日期大于起始日期！请重新选择！");
        EXPECT_FALSE(w->isClosed());
        // A typed date of another accepted form reaches the globals as "yyyy-mm-dd".
        w->sle_8->clear();
        QTest::keyClicks(w->sle_8, "2012-3-5");
        click(w->cb_1);
    });
    EXPECT_EQ(g_start_date, "2012-03-05");
    EXPECT_EQ(g_end_date, "2012-03-05");
    EXPECT_EQ(rt::message().stringParm, "select_date_ok");

    // Cancel leaves the globals and the mailbox as they were.
    rt::message().stringParm = "before";
    drive<w_qlsz_by_rq>("w_qlsz_by_rq", [&](w_qlsz_by_rq* w) {
        QTest::keyClicks(w->sle_7, "x");
        click(w->cb_2);
    });
    EXPECT_EQ(rt::message().stringParm, "before");
    EXPECT_EQ(g_start_date, "2012-03-05");
}

TEST_P(Clearing, EachPeriodCalendarOpensWholeClearOfTheButtonsAndEscapeClosesIt)
{
    drive<w_qlsz_by_rq>("w_qlsz_by_rq", [&](w_qlsz_by_rq* w) {
        const struct {
            const char* name;
            rt::PictureButton* picture;
            QCalendarWidget* calendar;
        } cases[] = {{"start", w->p_5, w->mc_3}, {"end", w->p_6, w->mc_4}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            click(c.picture);
            ASSERT_TRUE(c.calendar->isVisible());
            // The whole month inside the window, its last week too, and 确定 and 取消 left in sight.
            const QRect r = c.calendar->geometry();
            EXPECT_TRUE(w->rect().contains(r));
            EXPECT_GE(r.height(), c.calendar->sizeHint().height());
            auto* days = c.calendar->findChild<QTableView*>();
            ASSERT_TRUE(days);
            const QRect lastWeek = days->visualRect(days->model()->index(days->model()->rowCount() - 1, 0));
            EXPECT_LE(lastWeek.bottom(), days->viewport()->height());
            EXPECT_FALSE(r.intersects(w->cb_1->geometry()));
            EXPECT_FALSE(r.intersects(w->cb_2->geometry()));
            // Escape closes the calendar and keeps the window.
            testsupport::userKey(w, Qt::Key_Escape);
            EXPECT_FALSE(c.calendar->isVisible());
            EXPECT_FALSE(w->isClosed());
        }
    });
}

TEST_P(Clearing, MainWindowListFollowsThePeriodChosen)
{
    post("2012-03-04 23:59:59", 2, "000001", 1);
    const qint64 in1 = post("2012-03-05 00:00:00", 2, "000001", 2);
    const qint64 in2 = post("2012-03-06 23:00:00", 2, "000001", 3);
    post("2012-03-07 00:00:01", 2, "000001", 4);
    db().commit();
    g_name = "管理员";
    g_unit = kDemoUnitId;
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "5");
    rt::Window* opened = nullptr;
    ASSERT_EQ(rt::open("main", &opened), 1);
    auto* m = static_cast<w_main*>(opened);
    ASSERT_NE(m, nullptr);
    rt::setOpenHook([](rt::Window* w) {
        if (w->className() != "w_qlsz_by_rq")
            return;
        auto* q = static_cast<w_qlsz_by_rq*>(w);
        click(q->p_5);
        q->mc_3->setSelectedDate(QDate(2012, 3, 5));
        q->mc_3_dateselected();
        click(q->p_6);
        q->mc_4->setSelectedDate(QDate(2012, 3, 6));
        q->mc_4_dateselected();
        click(q->cb_1);
    });
    const int custom = m->ddlb_1->findText("自定义周期");
    ASSERT_GE(custom, 0);
    m->ddlb_1->setCurrentIndex(custom);
    m->ddlb_1_selectionchanged(custom);
    rt::setOpenHook({});
    EXPECT_EQ(rt::message().stringParm, "select_date_ok");
    m->onTimer();
    QList<qint64> got;
    rt::DataView* dv = m->dw_1->dataView();
    for (int r = 1; r <= dv->rowcount(); ++r)
        got << dv->getitem(r, "lsh").toLong();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QList<qint64>{in1, in2}));
    EXPECT_EQ(m->st_6->text(), "所有操作员【2012-03-05 至 2012-03-06】交易情况明细");
    EXPECT_TRUE(rt::message().stringParm.isEmpty());
    m->closeWindow();
}

// ---- clearing --------------------------------------------------------------------------------------

TEST_P(Clearing, ClearsIntoTheArchiveAndSerialsStartAgain)
{
    const QList<qint64> serials = fourPostings();
    // An earlier period's archived row with serial 1 stays apart by its time.
    exec("INSERT INTO his_lsz (lsh, rq, tsncode, user_id, user_name, fse, ye, bz, unit) "
         "VALUES (1, '2011-01-01 08:00:00', 2, '000009', '旧', 1, 1, 0, 1)");
    db().commit();
    drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
        const QStringList notes = w->mle_1->toPlainText().split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
        ASSERT_EQ(notes.size(), 4);
        EXPECT_EQ(notes[0], "1、清理流水帐只能由管理员进行。");
        EXPECT_EQ(notes[3], "4、清理后的流水帐会导入历史流水表中。");
        rt::msgbox_script::answer(2);  // No
        click(w->p_2);
        EXPECT_FALSE(w->isClosed());
        EXPECT_EQ(count("lsz"), 4);
        rt::msgbox_script::answer(1);
        click(w->p_2);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(rt::message().stringParm, "sell_ok");
    EXPECT_EQ(boxes().first(), "提示！|此次操作是不可逆过程，请确认数据已备份！是否继续？");
    EXPECT_EQ(rt::msgbox_script::log().front().defaultButton, 2);
    EXPECT_EQ(lastBox(), "成功！|清理流水账成功！当前流水已导入历史流水账表中");
    EXPECT_EQ(count("lsz"), 0);
    EXPECT_EQ(archived(), (QStringList{"1", QString::number(serials[0]), QString::number(serials[1]),
                                       QString::number(serials[2]), QString::number(serials[3])}));
    EXPECT_EQ(value("SELECT jfsp FROM his_lsz WHERE tsncode = 1").toString(), "雨伞");
    EXPECT_EQ(post("2012-03-11 10:00:00", 2, "000002", 8), 1);
    EXPECT_EQ(value("SELECT max(lsh) FROM lsz").toLongLong(), 1);
    // The re-created journal keeps its defaults: a posting without stored values gets 0.
    EXPECT_EQ(value("SELECT StoredValue FROM lsz").toDouble(), 0.0);

    // An empty journal clears too, and the second clearing archives the new serial 1.
    rt::msgbox_script::clear();
    ASSERT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None);
    ASSERT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None);
    EXPECT_EQ(count("his_lsz"), 6);
}

TEST_P(Clearing, OnlyTheAdministratorClears)
{
    fourPostings();
    g_lev = "1";
    drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
        click(w->p_2);
        EXPECT_FALSE(w->isClosed());
        click(w->p_1);
    });
    EXPECT_EQ(boxes(), QStringList{"提示！|清理流水帐只能由管理员进行！"});
    EXPECT_EQ(count("lsz"), 4);
    EXPECT_TRUE(rt::message().stringParm.isEmpty());
}

TEST_P(Clearing, EachFailingStepRollsEverythingBack)
{
    const QList<qint64> serials = fourPostings();
    // The counter's store learns the server's identity of the database at its first look in a run; it is
    // learned here so that the statements counted below are the clearing's own.
    kept::file_of(db());
    // The box of each statement of the clearing in turn; on the server the catalogue is asked for objects
    // that hold the journal before the copy, and the rights on the journal are read before it is dropped.
    const char* const drop = "错误！|DROP流水账表失败！请寻求技术支持！";
    const char* const create = "错误！|重建流水账表失败！请寻求技术支持！";
    const char* const copy = "错误！|导入历史流水账表失败！请寻求技术支持！";
    std::vector<const char*> told{"错误！|流水账正在被其他柜台使用，不能清理！请稍后再试！"};
    if (db().engine() == rt::Transaction::Engine::PostgreSQL)
        told.insert(told.end(), {drop, copy, drop});
    else
        told.push_back(copy);
    told.insert(told.end(), {drop, create, create, create, create, create});
    told.push_back("错误！|清理流水账失败！流水账未作改动。");
    struct Step {
        int statement;
        const char* box;
    };
    std::vector<Step> steps;
    for (const char* box : told)
        steps.push_back({int(steps.size()) + 1, box});
    for (const auto& s : steps) {
        SCOPED_TRACE(s.statement);
        rt::msgbox_script::clear();
        drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
            rt::msgbox_script::answer(1);
            rt::fault::arm(s.statement, rt::fault::Action::Fail);
            click(w->p_2);
            rt::fault::reset();
        });
        EXPECT_EQ(rt::message().stringParm, "sell_ok");
        // The database's failure first, then what the step left undone.
        const QStringList shown = boxes();
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(shown.mid(shown.size() - 2), (QStringList{"数据库错误|故障注入：语句未执行", s.box}));
        // Another connection sees the journal whole and the archive untouched.
        rt::Transaction other;
        connectOther(other);
        EXPECT_EQ(other.selectValue("SELECT count(*) FROM lsz").toInt(), 4);
        EXPECT_EQ(other.selectValue("SELECT count(*) FROM his_lsz").toInt(), 0);
        EXPECT_EQ(other.selectValue("SELECT max(lsh) FROM lsz").toLongLong(), serials.last());
        other.disconnect();
    }
    // A posting after the failures goes on with the old numbering.
    EXPECT_EQ(post("2012-03-11 10:00:00", 2, "000002", 8), serials.last() + 1);
}

// Copying a large shop's journal takes longer than a statement may take on the server: the clearing runs
// without that limit, which holds again for the statements after it.
TEST_P(Clearing, AClearingLongerThanTheStatementTimeLimitGoesThrough)
{
    if (isSqlite())
        GTEST_SKIP() << "the time limit is the server's";
    fourPostings();
    exec("CREATE FUNCTION slow_archive() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "PERFORM pg_sleep(2); RETURN NULL; END $$");
    exec("CREATE TRIGGER slow_archive AFTER INSERT ON his_lsz FOR EACH STATEMENT EXECUTE PROCEDURE slow_archive()");
    db().commit();
    db().statementTimeout = 1;
    EXPECT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None) << qPrintable(db().sqlErrText);
    EXPECT_EQ(db().statementTimeout, 1);
    EXPECT_EQ(count("his_lsz"), 4);
    EXPECT_EQ(count("lsz"), 0);
    EXPECT_NE(db().execute("SELECT pg_sleep(2)"), 0);
    db().rollback();
}

// Another counter reads the journal in an open unit of work (a long report, an export): the clearing waits
// for the journal's lock no longer than any statement may and gives up, and a third counter's posting that
// queued behind that wait goes through. The limits are scaled down: the clearing's 2 s, the posting's 20 s;
// the reader ends its unit of work once the clearing has ended, or after 60 s.
TEST_P(Clearing, AReaderOfTheJournalHoldsTheClearingNoLongerThanAStatementMay)
{
    if (isSqlite())
        GTEST_SKIP() << "the time limit is the server's";
    fourPostings();
    std::atomic<bool> cleared{false}, reading{false};
    std::atomic<int> readerRc{1}, postingRc{1};
    std::atomic<bool> readerIn{false}, postingIn{false};
    std::thread reader = testsupport::anotherCounter(where, readerRc, readerIn, [&](rt::Transaction& t) {
        if (t.selectValue("SELECT count(*) FROM lsz").toInt() != 4)
            return -1;
        reading = true;
        for (int i = 0; i < 600 && !cleared; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return t.commit();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading || readerRc != 1; }, 30000));
    std::thread posting = testsupport::anotherCounter(where, postingRc, postingIn, [&](rt::Transaction& t) {
        t.statementTimeout = 20;
        // Once the clearing waits for the journal's lock.
        const QString waits = "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                              "WHERE c.relname = 'lsz' AND l.mode = 'AccessExclusiveLock' AND NOT l.granted";
        bool seen = false;
        for (int i = 0; i < 300 && !seen; ++i) {
            seen = t.selectValue(waits).toInt() > 0;
            t.commit();
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!seen)
            return -2;
        const int rc = testsupport::FixtureDoor(t).execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, "
                                                           "bz, unit) VALUES ('2012-03-11 10:05:00', 2, '000007', "
                                                           "'另一柜台', 9, 9, 0, 1)");
        return rc == 0 ? t.commit() : rc;
    });
    const int limit = db().statementTimeout;
    db().statementTimeout = 2;
    journal::DbFailure failure;
    const journal::ClearStep step = journal::clear_journal(db(), &failure);
    cleared = true;
    posting.join();
    reader.join();
    EXPECT_EQ(step, journal::ClearStep::Lock);
    EXPECT_LT(failure.code, 0);
    EXPECT_EQ(db().statementTimeout, 2);
    EXPECT_EQ(readerRc.load(), 0);
    EXPECT_EQ(postingRc.load(), 0) << "the posting was held behind the clearing";
    EXPECT_EQ(count("lsz"), 5);
    EXPECT_EQ(count("his_lsz"), 0);
    db().statementTimeout = limit;
}

// A clearing refused because another counter holds the journal: the database's box wears the stop sign and
// keeps the engine's text under its details, and so does the clearing's own box after it.
TEST_P(Clearing, ARefusalIsAStopBoxWithTheEnginesTextUnderItsDetails)
{
    fourPostings();
    rt::Transaction other;
    connectOther(other, false);
    ASSERT_EQ(testsupport::FixtureDoor(other).execute("DELETE FROM lsz WHERE 1 = 0"), 0) << qPrintable(other.sqlErrText);
    const int limit = db().statementTimeout;
    db().statementTimeout = 1;
    drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
        rt::msgbox_script::answer(1);
        click(w->p_2);
    });
    db().statementTimeout = limit;
    other.rollback();
    const auto& log = rt::msgbox_script::log();
    ASSERT_GE(log.size(), 3u) << boxes().join("\n").toStdString();
    const rt::MessageBoxRecord& told = log[log.size() - 2];
    const QString cause = isSqlite() ? "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。"
                                     : "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
    EXPECT_EQ(QString::fromStdString(told.title + "|" + told.text), "数据库错误|" + cause + "\r\n没有修改任何数据，请稍后再试。");
    const QString details = QString::fromStdString(told.details);
    EXPECT_TRUE(isSqlite() ? details == "database is locked" : details.contains("(57014)")) << told.details;
    EXPECT_EQ(told.icon, rt::Icon::StopSign);
    EXPECT_EQ(lastBox(), "错误！|流水账正在被其他柜台使用，不能清理！请稍后再试！");
    EXPECT_EQ(log.back().icon, rt::Icon::StopSign);
    EXPECT_EQ(count("lsz"), 4);
    EXPECT_EQ(count("his_lsz"), 0);
}

TEST_P(Clearing, PostingOfAnotherCounterMeanwhileIsKept)
{
    fourPostings();
    // This counter's unit of work holds the journal; the other counter's posting waits for it and then
    // lands in the new journal as serial 1.
    ASSERT_EQ(journal::lock_journal(db()), 0) << qPrintable(db().sqlErrText);
    std::atomic<int> otherRc{1};
    std::atomic<bool> sent{false};
    std::thread other = testsupport::anotherCounter(where, otherRc, sent, [](rt::Transaction& t) {
        const int rc = testsupport::FixtureDoor(t).execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, "
                                                           "bz, unit) VALUES ('2012-03-11 10:05:00', 2, '000007', "
                                                           "'另一柜台', 9, 9, 0, 1)");
        return rc == 0 ? t.commit() : rc;
    });
    EXPECT_TRUE(testsupport::anotherWaitsForALock(where, sent));
    EXPECT_EQ(otherRc.load(), 1) << "the other counter's posting did not wait";
    EXPECT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None) << qPrintable(db().sqlErrText);
    other.join();
    EXPECT_EQ(otherRc.load(), 0);
    EXPECT_EQ(count("his_lsz"), 4);
    EXPECT_EQ(rows("SELECT user_id FROM lsz"), QStringList{"000007"});
    EXPECT_EQ(value("SELECT lsh FROM lsz").toLongLong(), 1);
}

// ---- reprint ---------------------------------------------------------------------------------------

class Reprint : public JournalDb {
protected:
    void SetUp() override
    {
        JournalDb::SetUp();
        printDir = start + "/print";
        qputenv("LOYALTY_PRINT_DIR", printDir.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("LOYALTY_PRINT_DIR");
        JournalDb::TearDown();
    }
    // Types `text` into the serial field and clicks the button; the boxes shown.
    QStringList reprint(const char* window, const QString& text)
    {
        rt::msgbox_script::clear();
        drive<w_reprint>(window, [&](w_reprint* w) {
            EXPECT_TRUE(w->sle_1->hasFocus() || !w->isActiveWindow());
            QTest::keyClicks(w->sle_1, text);
            click(w->p_2);
            EXPECT_EQ(w->sle_1->text(), text);
        });
        return boxes();
    }
    QStringList pdfs() const
    {
        QStringList l;
        QDirIterator it(printDir, {"*.pdf"}, QDir::Files);
        while (it.hasNext())
            l << it.next();
        l.sort();
        return l;
    }
    static QString pdfText(const QString& file)
    {
        QProcess p;
        p.start("pdftotext", {"-layout", file, "-"});
        p.waitForFinished(20000);
        // The PDF's font may map some characters to their compatibility forms ("⽤" for "用").
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
    QString printDir;
};

TEST_P(Reprint, RefusesWhatIsNoSerialOfTheWindow)
{
    const qint64 add = post("2012-03-02 10:00:00", 2, "000001", 50);
    const qint64 use = post("2012-03-03 10:00:00", 1, "000001", -20, "", 0, "雨伞");
    const qint64 gone = post("2012-03-03 11:00:00", 3, "000001", 20);
    db().commit();
    ASSERT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None);  // archived now
    const qint64 add2 = post("2012-03-11 09:00:00", 4, "000001", -5);
    const qint64 use2 = post("2012-03-11 09:30:00", 1, "000001", -1);
    db().commit();
    ASSERT_EQ(add2, 1);
    const QString addNotFound = "提示：|该添加积分流水号不存在!";
    const QString useNotFound = "提示：|该兑换积分流水号不存在!";
    const struct {
        const char* window;
        QString text;
        QString box;
    } cases[] = {
        {"w_reprint", "", addNotFound},
        {"w_reprint", "abc", addNotFound},
        {"w_reprint", "1'; DELETE FROM lsz; --", addNotFound},
        {"w_reprint", "1.5", addNotFound},
        {"w_reprint", QString::number(use2), addNotFound},   // a redemption in the add-points window
        {"w_reprint", "99999999999999999999", addNotFound},
        {"w_reprint1", QString::number(add2), useNotFound},  // an addition in the redemption window
        {"w_reprint1", QString::number(gone + 10), useNotFound},
        {"w_reprint1", QString::number(use + 10), useNotFound},
    };
    Q_UNUSED(add);
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(QString(c.window) + " " + c.text));
        EXPECT_EQ(reprint(c.window, c.text), QStringList{c.box});
    }
    EXPECT_EQ(count("lsz"), 2);
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_P(Reprint, AFailedLookUpOfTheSerialTellsTheFailureNeverThatItIsMissing)
{
    // The look-up is the statement before the last one (its commit) of a search for a missing serial;
    // when it fails the clerk reads the database's box alone. A look-up that works and finds no row
    // still says the serial does not exist.
    const qint64 add = post("2012-03-02 10:00:00", 2, "000001", 50);
    db().commit();
    const QString missing = QString::number(add + 10);
    for (const char* window : {"w_reprint", "w_reprint1"}) {
        SCOPED_TRACE(window);
        rt::fault::reset();
        const QStringList notFound = reprint(window, missing);
        const int total = rt::fault::statementCount();
        ASSERT_EQ(notFound.size(), 1);
        EXPECT_TRUE(notFound[0].endsWith("流水号不存在!")) << qPrintable(notFound[0]);
        for (const QString& typed : {missing, QString::number(add)}) {
            SCOPED_TRACE(qPrintable(typed));
            rt::fault::arm(total - 1, rt::fault::Action::Fail);
            const QStringList shown = reprint(window, typed);
            rt::fault::reset();
            ASSERT_EQ(shown.size(), 1) << qPrintable(shown.join("\n"));
            EXPECT_TRUE(shown[0].startsWith("数据库错误|")) << qPrintable(shown[0]);
        }
    }
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_P(Reprint, PrintsTheReceiptOfTheSerial)
{
    post("2012-03-02 10:00:00", 2, "000001", 50);
    const qint64 use = post("2012-03-03 10:00:00", 1, "000001", -20, "", 0, "保温杯");
    const qint64 reversal = post("2012-03-03 10:05:00", 4, "000001", -50);
    db().commit();
    // no printer here: each receipt goes to a PDF file, and the box names it
    auto done = [this] {
        return QStringList{"交易清单已保存|没有找到打印机，交易清单已保存为 PDF 文件：\n" + pdfs().value(pdfs().size() - 1)};
    };

    QStringList shown = reprint("w_reprint1", " 0" + QString::number(use) + " ");
    EXPECT_EQ(shown, done());
    ASSERT_EQ(pdfs().size(), 1);
    QString text = pdfText(pdfs().last());
    EXPECT_TRUE(text.contains("积分交易清单")) << qPrintable(text);
    EXPECT_TRUE(text.contains("兑换商品") && text.contains("保温杯")) << qPrintable(text);
    EXPECT_TRUE(text.contains("使用积分")) << qPrintable(text);
    EXPECT_TRUE(text.contains("期待您再次光临")) << qPrintable(text);

    shown = reprint("w_reprint", QString::number(reversal));
    EXPECT_EQ(shown, done());
    ASSERT_EQ(pdfs().size(), 2);
    text = pdfText(pdfs().last());
    EXPECT_TRUE(text.contains("添加积分冲正")) << qPrintable(text);
    EXPECT_TRUE(text.contains("-50.00")) << qPrintable(text);
    EXPECT_EQ(count("lsz"), 3);

    // No place to print to (and no printer to ask about): the error naming the folder the file could not go to.
    qputenv("LOYALTY_PRINT_DIR", (start + "/vash.ini/print").toUtf8());
    rt::SetProfileString(ini_file, "SHOW", "x", "1");
    EXPECT_EQ(reprint("w_reprint", QString::number(reversal)),
              (QStringList{"打   印   出   错|错误：   交易清单没有打印出来：没有找到打印机，PDF 文件也无法写入文件夹\n" +
                               start + "/vash.ini/print"}));
}

TEST_P(Reprint, TheOkPictureReprintsOnEnterAndSpace)
{
    // By keys alone: the serial, Tab to the OK picture, then Enter or Space there reprints.
    const qint64 reversal = post("2012-03-03 10:05:00", 4, "000001", -50);
    db().commit();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        rt::msgbox_script::clear();
        drive<w_reprint>("w_reprint", [&](w_reprint* w) {
            QApplication::setActiveWindow(w);
            w->sle_1->setFocus();
            testsupport::userType(w, QString::number(reversal).toLatin1().constData());
            testsupport::userKey(w, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), w->p_2);
            testsupport::userKey(w, key);
        });
        EXPECT_EQ(boxes().value(0).section('|', 0, 0), "交易清单已保存") << boxes().join("\n").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Clearing, ::testing::ValuesIn(testsupport::engines()), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, Reprint, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
