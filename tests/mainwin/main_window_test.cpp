// The main window: opening, filters, sorting, timer words, launcher keys and permissions, the birthday
// work list and the statistics report, on SQLite and (when configured) PostgreSQL.
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/password.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "mainwin/report_windows.h"
#include "mainwin/statistics.h"
#include "mainwin/w_main.h"
#include "operators/w_login.h"
#include "runtime/clock.h"
#include "runtime/functions.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "tests/support/boxprobe.h"
#include "tests/support/focusmarks.h"
#include "tests/support/appdb.h"
#include "tests/support/serverrole.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kestova;

namespace {

// A stand-in for the windows the launchers open: records its parameter and closes at once.
struct Target : rt::Window {
    Target(const QString& name, rt::WindowKind k) : rt::Window(name, k) {}
    void onOpen() override
    {
        parms().append(className() + ":" + rt::message().stringParm);
        if (kind() == rt::WindowKind::Response)
            closeWindow();
    }
    static QStringList& parms()
    {
        static QStringList p;
        return p;
    }
};

void registerTargets()
{
    for (const char* n : {"w_addvalue", "w_usepoint", "w_addstorevalue", "w_sellcard", "w_manage", "w_query",
                          "w_setup", "w_sms"}) {
        const QString name = n;
        rt::registerWindow(name, [name] { return new Target(name, rt::WindowKind::Response); });
    }
    rt::registerWindow("w_readcard", [] { return new Target("w_readcard", rt::WindowKind::Popup); });
}

// The focus pictures of the six launchers.
QStringList launcherFocusPictures()
{
    return {"image\\tjjf_1.gif", "image\\syjf_1.gif", "image\\jfkff_1.gif",
            "image\\ckgl_1.gif", "image\\xxcx_1.gif", "image\\button_chuzhi_1.gif"};
}

QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd hh:mm:ss");
}

class MainWindowTest : public testsupport::AppDb<> {
protected:
    MainWindowTest()
    {
        startPrefix = "main";
        content = Content::Schema;
    }
    void SetUp() override
    {
        Target::parms().clear();
        registerTargets();
        // Sunday 11 March 2012, 10:00.
        rt::setClock([] { return at("2012-03-11 10:00:00"); });
        AppDb::SetUp();
        if (HasFatalFailure())
            return;
        rt::Transaction& t = sqlca();
        rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "1");
        rt::SetProfileString(ini_file, "SHOW", "LsCycle", "3");

        exec("INSERT INTO xtcs (name, current_data, jdbz, hkbz, cardlen, jfbz, qzkyxqbz) "
             "VALUES ('演示商户', '2000-01-01 00:00:00', '7', '1', 6, 0, 0)");
        exec("INSERT INTO unit (id, name, prems, bz) VALUES (1, '总店', 0, 0), (2, '分店', 0, 0)");
        // Operators: ids order the list; one name holds a quote.
        exec("INSERT INTO oper (id, unit, name, lev, flag, prems) VALUES "
             "('01', 1, '张三', '9', '0', '1111111111111'), ('02', 1, 'O''Brien', '0', '0', '1111111111110'), "
             "('03', 1, '李四', '8', '0', '1100000000000'), ('04', 2, '王五', '8', '0', '1111111111111'), "
             "('05', 2, '赵六', '1', '0', '0010000000000')");
        // Journal: rows of this week, this month, this year and last year, by several operators.
        journal(1, "2012-03-11 09:00:00", 2, "100001", 50, "张三");
        journal(2, "2012-03-12 00:00:00", 2, "100001", 5, "张三");  // tomorrow at midnight: inside
        journal(3, "2012-03-05 00:00:00", 1, "100002", -20, "O'Brien");
        journal(4, "2012-03-04 23:59:00", 2, "100002", 7, "李四");
        journal(5, "2012-02-10 12:00:00", 4, "100001", -3, "王五");
        journal(6, "2011-12-31 12:00:00", 6, "100003", 0, "李四");
        journal(7, "2012-03-01 08:00:00", 10, "100003", 0, "O'Brien", 200);
        t.commit();
    }
    void TearDown() override
    {
        AppDb::TearDown();
        rt::setClock({});
        g_message.clear();
        rt::message().stringParm.clear();
        g_start_date.clear();
        g_end_date.clear();
    }
    void journal(int lsh, const char* rq, int code, const char* card, int fse, const char* oper, int sv = 0)
    {
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, beiyong1, unit, StoredValue_fse, "
             "StoredValue) VALUES (?, ?, ?, '会员', ?, 100, 0, ?, 1, ?, 0)",
             {QString(rq), code, QString(card), fse, QString::fromUtf8(oper), sv});
        Q_UNUSED(lsh);
    }
    void login(const QString& id, const QString& name, const QString& lev, int unit)
    {
        g_oprid = id;
        g_name = name;
        g_lev = lev;
        g_unit = unit;
    }
    w_main* openMain()
    {
        rt::Window* w = nullptr;
        EXPECT_EQ(rt::open("main", &w), 1);
        // The birthday line comes once the window has painted.
        auto* m = static_cast<w_main*>(w);
        if (m) {
            EXPECT_TRUE(QTest::qWaitFor([m] { return !m->st_12->text().isEmpty(); }, 30000));
        }
        return m;
    }
    static QStringList items(QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    }
    static QList<qint64> listLsh(w_main* m)
    {
        QList<qint64> l;
        rt::DataView* dv = m->dw_1->dataView();
        for (int r = 1; r <= dv->rowcount(); ++r)
            l << dv->getitem(r, "lsh").toLong();
        std::sort(l.begin(), l.end());
        return l;
    }
    static QList<QString> operators(w_main* m)
    {
        QList<QString> l;
        rt::DataView* dv = m->dw_1->dataView();
        for (int r = 1; r <= dv->rowcount(); ++r)
            l << dv->getitemstring(r, "czy");
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
        return l;
    }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> v;
        for (const auto& b : rt::msgbox_script::log())
            v.push_back(b.title + "/" + b.text);
        return v;
    }
};

}  // namespace

// ---- period and title helpers (no database) --------------------------------------------------------

TEST(MainWindowHelpers, PeriodBoundsWeekdaysAndTitles)
{
    const QDate sunday(2012, 3, 11), monday(2012, 3, 12), newYear(2012, 1, 1);
    struct Case {
        QString item;
        QDate today;
        QDate start;
        QDate last;
    } cases[] = {
        {"本日交易", sunday, sunday, QDate(2012, 3, 11)},
        {"本周交易", sunday, QDate(2012, 3, 5), QDate(2012, 3, 11)},
        {"本周交易", monday, monday, QDate(2012, 3, 12)},
        {"本月交易", sunday, QDate(2012, 3, 1), QDate(2012, 3, 11)},
        {"本年交易", newYear, newYear, QDate(2012, 1, 1)},
        {"本年交易", QDate(2012, 12, 31), newYear, QDate(2012, 12, 31)},
        {"自定义周期", sunday, QDate(), QDate(2012, 3, 11)},
        {"", sunday, QDate(), QDate(2012, 3, 11)},
    };
    for (const auto& c : cases) {
        const JournalPeriod p = journal_period(c.item, c.today, false, {}, {});
        EXPECT_EQ(p.start, c.start) << c.item.toStdString() << " " << c.today.toString().toStdString();
        EXPECT_EQ(p.last, c.last) << c.item.toStdString();
    }
    const JournalPeriod custom = journal_period("自定义周期", sunday, true, "2012-03-01", "2012-03-05");
    EXPECT_EQ(custom.start, QDate(2012, 3, 1));
    EXPECT_EQ(custom.last, QDate(2012, 3, 5));
    EXPECT_EQ(journal_title("所有操作员", "本年交易", nullptr), "所有操作员【本年】交易情况明细");
    EXPECT_EQ(journal_title("张三", "", nullptr), "张三【】交易情况明细");
    EXPECT_EQ(journal_title("所有操作员", "自定义周期", &custom), "所有操作员【2012-03-01 至 2012-03-05】交易情况明细");
    const JournalPeriod open = journal_period("自定义周期", sunday, true, "", "");
    EXPECT_EQ(journal_title("李四", "自定义周期", &open), "李四【 至 2012-03-11】交易情况明细");

    rt::setClock([] { return QDateTime(QDate(2012, 3, 11), QTime(9, 0)); });
    EXPECT_EQ(now_week(), "星期天");
    rt::setClock([] { return QDateTime(QDate(2012, 3, 12), QTime(9, 0)); });
    EXPECT_EQ(now_week(), "星期一");
    rt::setClock({});
}

// ---- screen scaling (no database) --------------------------------------------------------------------

TEST(MainWindowHelpers, ScreenScalingTakesTheSmallerFactorAndTruncates)
{
    struct Case {
        QSize screen;
        double radio;
        int title, label, list;  // point sizes of the title line, a 12-point label, a drop-down list
        const char* zoom;
    } cases[] = {
        {{1024, 768}, 1.0, 28, 12, 10, "100"},
        {{1366, 768}, 1.0, 28, 12, 10, "100"},  // the height factor 1.0 is the smaller
        {{1280, 1024}, 1.25, 35, 15, 12, "125"},
        {{1600, 900}, 1.171875, 32, 14, 11, "117"},
        {{800, 600}, 0.78125, 21, 9, 7, "78"},
    };
    for (const auto& c : cases) {
        w_main m;
        const QRect p4 = m.p_4->geometry();
        const QSize win = m.size();
        const int textPoints = m.p_9->font().pointSize();
        EXPECT_EQ(m.rsize_control(c.screen), 0);
        const auto t = [&c](int v) { return int(v * c.radio); };
        EXPECT_EQ(m.p_4->geometry(), QRect(t(p4.x()), t(p4.y()), t(p4.width()), t(p4.height())))
            << c.screen.width();
        EXPECT_EQ(m.size(), QSize(t(win.width()), t(win.height()))) << c.screen.width();
        EXPECT_EQ(m.st_1->font().pointSize(), c.title) << c.screen.width();
        EXPECT_EQ(m.st_4->font().pointSize(), c.label) << c.screen.width();
        EXPECT_EQ(m.ddlb_1->font().pointSize(), c.list) << c.screen.width();
        EXPECT_EQ(m.p_9->font().pointSize(), textPoints);  // pictures keep their font
        EXPECT_EQ(m.dw_1->describe("dataview.zoom"), c.zoom) << c.screen.width();
    }
}

// ---- opening ---------------------------------------------------------------------------------------

TEST_P(MainWindowTest, OpeningByLevelFillsLabelsListsAndJournal)
{
    struct Case {
        const char* id;
        const char* name;
        const char* lev;
        int unit;
        QStringList operatorItems;
        QString selected;
        QList<qint64> rows;  // this month (LsCycle 3)
    } cases[] = {
        {"01", "张三", "9", 1, {"张三", "O'Brien", "李四", "王五", "赵六", "所有操作员"}, "所有操作员", {1, 2, 3, 4, 7}},
        {"02", "O'Brien", "0", 1, {"张三", "O'Brien", "李四", "所辖操作员"}, "所辖操作员", {1, 2, 3, 4, 7}},
        {"03", "李四", "8", 1, {"张三", "O'Brien", "李四"}, "李四", {4}},
        // The own name is found also when it is the first entry of the list.
        {"04", "王五", "8", 2, {"王五", "赵六"}, "王五", {}},
    };
    for (const auto& c : cases) {
        rt::msgbox_script::clear();
        login(c.id, QString::fromUtf8(c.name), c.lev, c.unit);
        w_main* m = openMain();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(items(m->ddlb_2), c.operatorItems) << c.name;
        EXPECT_EQ(m->ddlb_2->currentText(), c.selected) << c.name;
        EXPECT_EQ(m->ddlb_1->currentText(), "本月交易");
        EXPECT_EQ(listLsh(m), c.rows) << c.name;
        EXPECT_EQ(m->st_3->text(), "2012年03月11日");
        EXPECT_EQ(m->st_4->text(), "10:00:00");
        EXPECT_EQ(m->st_5->text(), "星期天");
        EXPECT_EQ(m->st_1->text(), "演示商户" + w_main::systemTitle());
        EXPECT_EQ(m->st_11->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(m->st_18->text(), c.unit == 1 ? "总店" : "分店");
        EXPECT_EQ(m->st_6->text(), c.selected + "【本月】交易情况明细");
        EXPECT_EQ(m->st_14->text(), "0  人");
        EXPECT_EQ(m->st_16->text(), "0.00 分");
        EXPECT_EQ(m->st_12->text(), "7日内无人过生日");
        EXPECT_EQ(m->cakePicture(), "image\\cake1.gif");
        // The add-points launcher holds the focus and shows so once the window is up.
        EXPECT_EQ(QApplication::focusWidget(), m->p_4);
        EXPECT_EQ(m->p_4->pictureName(), "image\\tjjf_1.gif");
        EXPECT_EQ(g_hkbz, "1");
        EXPECT_EQ(g_srtx, "7");
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        m->closeWindow();
    }
    // Today's date was stamped into the system parameters and committed.
    rt::Transaction check;
    testsupport::applySettings(where, check);
    check.baseDir = start;
    ASSERT_EQ(check.connect(), 0);
    EXPECT_EQ(check.selectValue("SELECT current_data FROM xtcs").toString().left(10), "2012-03-11");
}

TEST_P(MainWindowTest, OpeningStoredPeriodInputModeAndBusinessMode)
{
    login("01", "张三", "9", 1);
    // No stored period: the custom entry without lower bound, and "4" is stored for the next opening.
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "");
    rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "00");
    w_main* m = openMain();
    EXPECT_EQ(m->ddlb_1->currentText(), "自定义周期");
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m->st_6->text(), "所有操作员【自定】交易情况明细");
    EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "LsCycle"), "4");
    EXPECT_EQ(g_hkbz, "1");
    m->closeWindow();

    // A period that is no entry selects nothing; exactly "0" is the swipe mode.
    rt::SetProfileString(ini_file, "SHOW", "LsCycle", "6");
    rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "0");
    // Merchant-alliance mode with a unit: counters of the unit, balance columns hidden.
    exec("UPDATE xtcs SET jfbz = 1");
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri) VALUES "
         "('100001', 'A', '0', 10, 10, 1, '1900-01-01 00:00:00'), ('100002', 'B', '3', 20, 20, 1, NULL), "
         "('100003', 'C', '1', 30, 30, 2, NULL)");
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf) VALUES "
         "('100002', 1, 5, 5), ('100003', 1, 7, 7), ('100001', 2, 100, 100)");
    sqlca().commit();
    m = openMain();
    EXPECT_EQ(m->ddlb_1->currentIndex(), -1);
    EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "LsCycle"), "6");
    EXPECT_EQ(m->st_6->text(), "所有操作员【】交易情况明细");
    EXPECT_EQ(g_hkbz, "0");
    EXPECT_EQ(m->st_14->text(), "1  人");      // cards opened at unit 1 and not closed
    EXPECT_EQ(m->st_16->text(), "12.00 分");   // accounts at unit 1, closed card included
    EXPECT_EQ(m->dw_1->describe("ye.visible"), "0");
    EXPECT_EQ(m->dw_1->describe("storedvalue_t.visible"), "0");
    // A filter change assigns the list anew and keeps the card balances hidden.
    m->ddlb_2_selectionchanged(m->ddlb_2->currentIndex());
    EXPECT_EQ(m->dw_1->describe("ye.visible"), "0");
    EXPECT_EQ(m->dw_1->describe("storedvalue.visible"), "0");
    m->closeWindow();

    // Unit 0: the whole membership, balance columns shown.
    login("01", "张三", "9", 0);
    m = openMain();
    EXPECT_EQ(m->st_14->text(), "2  人");
    EXPECT_EQ(m->st_16->text(), "40.00 分");
    EXPECT_EQ(m->dw_1->describe("ye.visible"), "1");
    m->closeWindow();
}

// ---- filters -----------------------------------------------------------------------------------------

TEST_P(MainWindowTest, PeriodAndOperatorFiltersBindEveryValue)
{
    login("02", "O'Brien", "0", 1);
    w_main* m = openMain();
    // The supervisor's operators: rows of 张三, O'Brien and 李四, never 王五.
    m->ddlb_1->setCurrentIndex(3);
    m->ddlb_1_selectionchanged(3);
    EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "LsCycle"), "4");
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 7}));
    EXPECT_EQ(m->st_6->text(), "所辖操作员【本年】交易情况明细");
    EXPECT_EQ(m->st_6->font().weight(), QFont::Medium);

    // An operator whose name holds a quote.
    m->ddlb_2->setCurrentText("O'Brien");
    m->ddlb_2_selectionchanged(m->ddlb_2->currentIndex());
    EXPECT_EQ(listLsh(m), (QList<qint64>{3, 7}));
    EXPECT_EQ(operators(m), QList<QString>{"O'Brien"});
    EXPECT_EQ(m->st_6->text(), "O'Brien【本年】交易情况明细");

    m->ddlb_1->setCurrentIndex(1);
    m->ddlb_1_selectionchanged(1);  // this week: Monday 5 March on a Sunday
    EXPECT_EQ(listLsh(m), (QList<qint64>{3}));
    EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "LsCycle"), "2");

    // The custom period: the window is opened, nothing is stored, the list stays until the timer. Left
    // without a range, the period list shows again the period whose journal is shown.
    rt::registerWindow("w_qlsz_by_rq", [] { return new Target("w_qlsz_by_rq", rt::WindowKind::Response); });
    m->ddlb_1->setCurrentIndex(4);
    m->ddlb_1_selectionchanged(4);
    EXPECT_TRUE(rt::openLog().contains("w_qlsz_by_rq"));
    EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "LsCycle"), "2");
    EXPECT_EQ(listLsh(m), (QList<qint64>{3}));
    EXPECT_EQ(m->ddlb_1->currentText().toStdString(), "本周交易");
    // An operator chosen with the custom entry before any custom range: no lower bound.
    m->ddlb_1->setCurrentIndex(4);
    m->ddlb_2->setCurrentText("李四");
    m->ddlb_2_selectionchanged(m->ddlb_2->currentIndex());
    EXPECT_EQ(listLsh(m), (QList<qint64>{4, 6}));
    EXPECT_EQ(m->st_6->text(), "李四【自定】交易情况明细");
    g_start_date = "2012-03-01";
    g_end_date = "2012-03-04";
    m->ddlb_2_selectionchanged(m->ddlb_2->currentIndex());
    EXPECT_EQ(listLsh(m), (QList<qint64>{4}));
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

TEST_P(MainWindowTest, ACustomPeriodToTheLastDayADateHoldsListsAndCountsItsRows)
{
    login("02", "O'Brien", "0", 1);
    w_main* m = openMain();
    m->ddlb_1->setCurrentIndex(4);
    // The figures of a period, and the rows the list shows for it.
    auto seen = [&](const char* first, const char* last) {
        g_start_date = first;
        g_end_date = last;
        rt::message().stringParm = "select_date_ok";
        m->onTimer();
        QStringList figures;
        EXPECT_EQ(tongji_report(sqlca(), "自定义周期", "所有操作员", {}), 0) << sqlca().sqlErrText.toStdString();
        QVariantList out;
        EXPECT_EQ(sqlca().selectInto("SELECT jffse, jffsbs, jfsye, jfsybs FROM tongji_tmp", {}, out), 0);
        for (const QVariant& v : out)
            figures << (v.isNull() ? QString("NULL") : rt::Decimal::fromVariant(v).toShortString());
        QStringList lsh;
        for (qint64 n : listLsh(m))
            lsh << QString::number(n);
        return lsh.join(',') + " " + figures.join(' ');
    };
    const QString toTheDayBefore = seen("2000-01-01", "9999-12-30");
    EXPECT_FALSE(toTheDayBefore.startsWith(' ')) << "rows in the period";
    EXPECT_EQ(seen("2000-01-01", "9999-12-31"), toTheDayBefore);
    EXPECT_EQ(m->st_6->text().toStdString(), "所辖操作员【2000-01-01 至 9999-12-31】交易情况明细");
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

// ---- sorting -------------------------------------------------------------------------------------

TEST_P(MainWindowTest, HeaderClicksSortAndMarkTheHeader)
{
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    rt::DataView* dv = m->dw_1->dataView();
    auto fseOrder = [dv] {
        QList<int> l;
        for (int r = 1; r <= dv->rowcount(); ++r)
            l << int(dv->getitemnumber(r, "fse"));
        return l;
    };
    m->f_dwsort("fse_t");
    EXPECT_EQ(fseOrder(), (QList<int>{-20, 0, 5, 7, 50}));
    EXPECT_EQ(m->dw_1->describe("fse_t.text"), "本次积分▲");
    EXPECT_EQ(m->dw_1->describe("fse_t.tag"), "fseD");
    m->f_dwsort("fse_t");
    EXPECT_EQ(fseOrder(), (QList<int>{50, 7, 5, 0, -20}));
    EXPECT_EQ(m->dw_1->describe("fse_t.text"), "本次积分▼");
    m->f_dwsort("fse_t");
    EXPECT_EQ(fseOrder(), (QList<int>{-20, 0, 5, 7, 50}));

    m->f_dwsort("rq_t");
    EXPECT_EQ(m->dw_1->describe("fse_t.text"), "本次积分");
    EXPECT_EQ(m->dw_1->describe("rq_t.text"), "日期／时间▲");
    EXPECT_EQ(dv->getitem(1, "lsh").toLong(), 7);
    m->f_dwsort("fse_t");  // its tag still says descending
    EXPECT_EQ(fseOrder(), (QList<int>{50, 7, 5, 0, -20}));

    // A click on a data item changes nothing; the transaction code sorts by its stored number.
    m->f_dwsort("tsncode");
    EXPECT_EQ(fseOrder(), (QList<int>{50, 7, 5, 0, -20}));
    m->f_dwsort("tsncode_t");
    EXPECT_EQ(dv->getitem(1, "tsncode").toLong(), 1);
    EXPECT_EQ(dv->getitem(dv->rowcount(), "tsncode").toLong(), 10);

    // The timer's refresh keeps marks and order; a filter change brings the design headers back.
    rt::message().stringParm = "sell_ok";
    m->onTimer();
    EXPECT_EQ(m->dw_1->describe("tsncode_t.text"), "交易类型▲");
    EXPECT_EQ(dv->getitem(1, "tsncode").toLong(), 1);
    m->ddlb_2_selectionchanged(m->ddlb_2->currentIndex());
    EXPECT_EQ(m->dw_1->describe("tsncode_t.text"), "交易类型");
    EXPECT_EQ(dv->sortCriteria(), "");
}

TEST_P(MainWindowTest, ListHeaderClicksRowClicksAndKeys)
{
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    rt::DataView* dv = m->dw_1->dataView();
    QTableView* t = m->dw_1->table();
    ASSERT_TRUE(t->isVisible());
    QHeaderView* h = t->horizontalHeader();
    auto section = [t](const QString& heading) {
        for (int s = 0; s < t->model()->columnCount(); ++s)
            if (t->model()->headerData(s, Qt::Horizontal).toString().startsWith(heading))
                return s;
        return -1;
    };
    auto clickHeader = [h](int s) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(s) + h->sectionSize(s) / 2, h->height() / 2));
    };
    auto fseOrder = [dv] {
        QList<int> l;
        for (int r = 1; r <= dv->rowcount(); ++r)
            l << int(dv->getitemnumber(r, "fse"));
        return l;
    };
    // The balance columns are shown, the heading texts are the design's.
    EXPECT_FALSE(t->isColumnHidden(section("总积分")));
    const int fse = section("本次积分");
    ASSERT_GE(fse, 0);

    // A click on a heading sorts through the window's sorting, and the heading shows the mark.
    clickHeader(fse);
    EXPECT_EQ(fseOrder(), (QList<int>{-20, 0, 5, 7, 50}));
    EXPECT_EQ(t->model()->headerData(fse, Qt::Horizontal).toString(), "本次积分▲");
    EXPECT_EQ(m->dw_1->describe("fse_t.tag"), "fseD");
    clickHeader(fse);
    EXPECT_EQ(fseOrder(), (QList<int>{50, 7, 5, 0, -20}));
    EXPECT_EQ(t->model()->headerData(fse, Qt::Horizontal).toString(), "本次积分▼");
    clickHeader(section("日期／时间"));
    EXPECT_EQ(t->model()->headerData(fse, Qt::Horizontal).toString(), "本次积分");
    EXPECT_EQ(dv->getitem(1, "lsh").toLong(), 7);

    // A click on a row makes it the current row and changes neither order nor headings.
    const QList<int> before = fseOrder();
    const QModelIndex cell = t->model()->index(1, section("客户号"));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(cell).center());
    EXPECT_EQ(dv->getrow(), 2);
    EXPECT_EQ(fseOrder(), before);
    EXPECT_EQ(m->dw_1->describe("rq_t.text"), "日期／时间▲");

    // Keys: the arrows move the current row; Tab leaves the list for the period list, Backtab comes back.
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(dv->getrow(), 3);
    QTest::keyClick(t, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), m->ddlb_1);
    QTest::keyClick(m->ddlb_1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), m->ddlb_2);
    QTest::keyClick(m->ddlb_2, Qt::Key_Backtab);
    QTest::keyClick(m->ddlb_1, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), t);
    EXPECT_EQ(dv->getrow(), 3);
}

// ---- timer ---------------------------------------------------------------------------------------

TEST_P(MainWindowTest, TimerActsOnEachWordOnce)
{
    login("01", "张三", "9", 1);
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('100001', 'A', '0', 10, 10, 1, '1980-03-13 00:00:00', '2012-03-13 00:00:00', '公历')");
    sqlca().commit();
    w_main* m = openMain();
    EXPECT_EQ(m->st_12->text(), "1人 今日无");
    EXPECT_EQ(m->cakePicture(), "image\\dcake.gif");
    EXPECT_EQ(m->st_12->font().weight(), QFont::DemiBold);

    // New rows and members arrive; a tick without a word only moves the clock.
    journal(8, "2012-03-11 10:30:00", 2, "100001", 9, "张三");
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('100002', 'B', '0', 5, 5, 1, '1970-03-11 00:00:00', '2012-03-11 00:00:00', '公历')");
    sqlca().commit();
    rt::setClock([] { return at("2012-03-11 10:00:05"); });
    m->onTimer();
    EXPECT_EQ(m->st_4->text(), "10:00:05");
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 7}));
    EXPECT_EQ(m->st_14->text(), "1  人");

    // A word the timer does not know stays in the mailbox.
    rt::message().stringParm = "reflash";
    m->onTimer();
    EXPECT_EQ(rt::message().stringParm, "reflash");

    // "sell_ok" in the mailbox: list and counters, not the birthday line.
    rt::message().stringParm = "sell_ok";
    m->onTimer();
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(m->st_14->text(), "2  人");
    EXPECT_EQ(m->st_16->text(), "15.00 分");
    EXPECT_EQ(m->st_12->text(), "1人 今日无");
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(m->st_6->font().weight(), QFont::Medium);

    // "sell_ok" in g_message rebuilds the birthday line too.
    g_message = "sell_ok";
    m->onTimer();
    EXPECT_EQ(m->st_12->text(), "2人 今日 1人");
    EXPECT_EQ(g_message, "");

    // "insert_ok" after a posting: list, counters and the birthday line.
    journal(9, "2012-03-11 10:40:00", 1, "100002", -2, "张三");
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('100003', 'C', '0', 1, 1, 1, '1990-03-12 00:00:00', '2012-03-12 00:00:00', '公历')");
    sqlca().commit();
    rt::message().stringParm = "insert_ok";
    m->onTimer();
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(m->st_14->text(), "3  人");
    EXPECT_EQ(m->st_12->text(), "3人 今日 1人");
    EXPECT_EQ(rt::message().stringParm, "");

    // "select_date_ok" with the custom period shows the chosen days.
    m->ddlb_1->setCurrentIndex(4);
    g_start_date = "2012-03-01";
    g_end_date = "2012-03-05";
    rt::message().stringParm = "select_date_ok";
    m->onTimer();
    EXPECT_EQ(listLsh(m), (QList<qint64>{3, 4, 7}));
    EXPECT_EQ(m->st_6->text(), "所有操作员【2012-03-01 至 2012-03-05】交易情况明细");

    // "setup_ok": parameters, title and birthday line; the list stays.
    exec("UPDATE xtcs SET name = '新商户', jdbz = '1'");
    sqlca().commit();
    xt_name = "新商户";
    rt::message().stringParm = "setup_ok";
    m->onTimer();
    EXPECT_EQ(m->st_1->text(), "新商户会员积分管理系统（连锁版）");
    EXPECT_EQ(g_srtx, "1");
    EXPECT_EQ(m->st_12->text(), "1人 今日 1人");
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

// Counters and a birthday notice whose reads fail are reported and show nothing: never "0 人", "0.00 分" or
// "nobody has a birthday" after a read that counted nothing.
TEST_P(MainWindowTest, AFailedReadShowsNoFiguresAndNoBirthdayNotice)
{
    login("01", "张三", "9", 1);
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('100001', 'A', '0', 10, 10, 1, '1980-03-13 00:00:00', '2012-03-13 00:00:00', '公历')");
    commit();
    w_main* m = openMain();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->st_14->text(), "1  人");
    EXPECT_EQ(m->st_12->text(), "1人 今日无");

    exec("ALTER TABLE sell_user RENAME TO sell_user_away");
    exec("DROP TABLE shengri_tmp");
    commit();
    rt::msgbox_script::clear();
    rt::message().stringParm = "insert_ok";
    m->onTimer();
    EXPECT_EQ(m->st_14->text(), "");
    EXPECT_EQ(m->st_16->text(), "");
    EXPECT_EQ(m->st_12->text(), "");
    // Each failed read told once: the counters, the rebuild of the birthday list, its count.
    QStringList titles;
    for (const auto& b : rt::msgbox_script::log())
        titles << QString::fromStdString(b.title);
    EXPECT_EQ(titles, (QStringList{"数据库错误", "数据库错误", "数据库错误"}));
    m->closeWindow();
}

TEST_P(MainWindowTest, FailedConnectionCheckDoesNotStopTheClock)
{
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    // The probe fails (no xtcs table on this connection) and the operator gives up.
    exec("ALTER TABLE xtcs RENAME TO xtcs_gone");
    sqlca().commit();
    rt::msgbox_script::answer(2);
    rt::message().stringParm = "insert_ok";
    m->onTimer();
    EXPECT_EQ(m->flag_in_timer, 0);
    EXPECT_EQ(rt::message().stringParm, "insert_ok");  // acted upon by the next tick that can
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().front(), "提示！/网络连接错误！请检查网络连接！");

    exec("ALTER TABLE xtcs_gone RENAME TO xtcs");
    sqlca().commit();
    rt::setClock([] { return at("2012-03-11 10:00:09"); });
    m->onTimer();
    EXPECT_EQ(m->st_4->text(), "10:00:09");
    EXPECT_EQ(rt::message().stringParm, "");
}

TEST_P(MainWindowTest, OneFailureBoxPerOutageAndRefreshesWhenTheConnectionIsBack)
{
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    rt::msgbox_script::clear();
    const std::string failure = "提示！/网络连接错误！请检查网络连接！";

    // The server stops answering while a posting waits to be shown; the operator gives up on the box.
    exec("ALTER TABLE xtcs RENAME TO xtcs_gone");
    sqlca().commit();
    rt::msgbox_script::answer(2);
    rt::message().stringParm = "insert_ok";
    testsupport::waitFor([&] { return !boxes().empty(); });  // the window's own timer
    m->onTimer();  // and more ticks while it is down
    m->onTimer();
    EXPECT_EQ(boxes(), std::vector<std::string>{failure});
    EXPECT_EQ(rt::message().stringParm, "insert_ok");

    // It answers again: the next tick refreshes, without a box.
    exec("ALTER TABLE xtcs_gone RENAME TO xtcs");
    journal(8, "2012-03-11 10:30:00", 2, "100001", 9, "张三");
    sqlca().commit();
    testsupport::waitFor([] { return rt::message().stringParm.isEmpty(); });
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(listLsh(m), (QList<qint64>{1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(boxes(), std::vector<std::string>{failure});

    // A dropped connection: one box again, then quiet attempts to connect anew, spaced in time.
    m->timer(0);
    rt::msgbox_script::clear();
    sqlca().disconnect();
    const QString dbname = rt::ProfileString(ini_file, "DATABASE Setup", "DBNAME", "");
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd("no_such_database").trimmed());
    rt::message().stringParm = "sell_ok";
    rt::msgbox_script::answer(2);
    m->onTimer();
    for (const char* t : {"2012-03-11 10:00:03", "2012-03-11 10:00:20", "2012-03-11 10:00:21"}) {
        rt::setClock([t] { return at(t); });
        m->onTimer();
    }
    EXPECT_EQ(boxes(), std::vector<std::string>{failure});
    EXPECT_FALSE(sqlca().isConnected());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", dbname);
    rt::setClock([] { return at("2012-03-11 10:00:25"); });
    m->onTimer();  // the last attempt was at 10:00:20: too soon
    EXPECT_EQ(rt::message().stringParm, "sell_ok");
    rt::setClock([] { return at("2012-03-11 10:00:31"); });
    m->onTimer();
    EXPECT_TRUE(sqlca().isConnected());
    EXPECT_EQ(rt::message().stringParm, "");
    EXPECT_EQ(boxes(), std::vector<std::string>{failure});
}

// After the log-in the add-points picture holds the focus and shows it by its focus picture once the window
// is active, the only mark of the window; the arrow keys then move the mark.
TEST_P(MainWindowTest, OpeningMarksTheAddPointsPictureAlone)
{
    login("03", "李四", "8", 1);
    w_main* m = openMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    QCoreApplication::processEvents();
    const QStringList focusPictures = launcherFocusPictures();
    EXPECT_EQ(QApplication::focusWidget(), m->p_4);
    EXPECT_EQ(m->p_4->pictureName(), "image\\tjjf_1.gif");
    EXPECT_EQ(testsupport::focusMarks(m, focusPictures), QStringList{testsupport::describe(m->p_4)});
    testsupport::userKey(m, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), m->p_2);
    EXPECT_EQ(m->p_4->pictureName(), "image\\tjjf.gif");
    EXPECT_EQ(m->p_2->pictureName(), "image\\syjf_1.gif");
    EXPECT_EQ(testsupport::focusMarks(m, focusPictures), QStringList{testsupport::describe(m->p_2)});
}

// ---- launcher keys and permissions ---------------------------------------------------------------

TEST_P(MainWindowTest, KeyboardNavigationDigitsAndEnter)
{
    login("03", "李四", "8", 1);  // positions 1 and 2 only
    w_main* m = openMain();
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    m->p_4->setFocus();
    QCoreApplication::processEvents();

    // Down runs the column and wraps; Up never reaches the stored-value picture.
    QList<QWidget*> down;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        down << QApplication::focusWidget();
    }
    EXPECT_EQ(down, (QList<QWidget*>{m->p_2, m->p_3, m->p_5, m->p_8, m->p_11, m->p_4}));
    EXPECT_EQ(m->p_4->pictureName(), "image\\tjjf_1.gif");
    EXPECT_EQ(m->p_2->pictureName(), "image\\syjf.gif");
    QTest::keyClick(m->p_4, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), m->p_8);
    QTest::keyClick(m->p_8, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), m->p_5);

    // Digits collect on the transaction pictures only (main row and keypad alike).
    m->p_4->setFocus();
    QTest::keyClick(m->p_4, Qt::Key_0);
    QTest::keyClick(m->p_4, Qt::Key_0, Qt::KeypadModifier);
    QTest::keyClick(m->p_4, Qt::Key_1);
    QTest::keyClick(m->p_4, Qt::Key_Down);
    QTest::keyClick(m->p_2, Qt::Key_2);
    m->p_3->setFocus();
    QTest::keyClick(m->p_3, Qt::Key_9);
    EXPECT_EQ(m->i_cardno, "0012");

    // Enter on the use-points picture opens its window with the typed number, then empties it.
    m->p_2->setFocus();
    QTest::keyClick(m->p_2, Qt::Key_Return);
    EXPECT_EQ(Target::parms(), QStringList{"w_usepoint:0012"});
    EXPECT_EQ(vg_open_flag, "w_post");
    EXPECT_EQ(m->i_cardno, "");

    // Enter applies the click's permission test: card issue needs position 3, stored value 13.
    QTest::keyClick(m->p_11, Qt::Key_5);
    m->p_3->setFocus();
    QTest::keyClick(m->p_3, Qt::Key_Enter);
    m->p_11->setFocus();
    QTest::keyClick(m->p_11, Qt::Key_Return);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"提示！/该用户没有发放会员卡的权限！",
                                                 "提示！/该用户没有添加现金储值的权限，请与管理员联系！"}));
    EXPECT_EQ(m->i_cardno, "5");
    EXPECT_EQ(Target::parms().size(), 1);

    // Swipe mode: Enter on add points opens the swipe prompt and keeps the digits.
    g_hkbz = "0";
    m->p_4->setFocus();
    QTest::keyClick(m->p_4, Qt::Key_Return);
    EXPECT_TRUE(Target::parms().last().startsWith("w_readcard:"));
    EXPECT_EQ(vg_open_flag, "w_addvalue");
    EXPECT_EQ(m->i_cardno, "5");
}

TEST_P(MainWindowTest, AHeldEnterOpensOneWindowAndAHeldArrowWalksTheLaunchers)
{
    // Held down, repeated by the window system: Down moves on at each repeat; Enter on the add-points
    // launcher opens its window once, and once it has closed the repeats open no other.
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    m->p_4->setFocus();
    testsupport::userKeyHeld(m, Qt::Key_Down, 2);
    EXPECT_EQ(QApplication::focusWidget(), m->p_5);
    m->p_4->setFocus();
    testsupport::userKeyHeld(m, Qt::Key_Return, 10);
    EXPECT_EQ(Target::parms(), QStringList{"w_addvalue:"});
}

// The SMS, settings and exit pictures by keys: Tab from the launchers reaches them, their arrows continue the
// launcher column, Enter and Space open their windows; after a picture that only the mouse reaches (the
// statistics, the export, the birthday line) the keys work on from a launcher. Keys and clicks go through
// the window system; at each step one control holds the focus and shows the one mark.
TEST_P(MainWindowTest, SmsSettingsAndExitByKeysAndKeysAgainAfterTheMouse)
{
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    QCoreApplication::processEvents();
    const QStringList focusPictures = launcherFocusPictures();
    QWidget* const table = m->dw_1->table();
    struct Step {
        QWidget* click;  // null: the key is pressed
        Qt::Key key;
        QWidget* focus;
        const char* opened;  // the window opened by the step, or empty
    } steps[] = {
        {nullptr, Qt::Key_Tab, m->p_10, ""},          {nullptr, Qt::Key_Up, m->p_11, ""},
        {nullptr, Qt::Key_Tab, m->p_10, ""},          {nullptr, Qt::Key_Space, m->p_10, "w_sms"},
        {nullptr, Qt::Key_Down, m->p_6, ""},          {nullptr, Qt::Key_Return, m->p_6, "w_setup"},
        {nullptr, Qt::Key_Up, m->p_10, ""},           {nullptr, Qt::Key_Backtab, m->ddlb_2, ""},
        {nullptr, Qt::Key_Tab, m->p_10, ""},          {nullptr, Qt::Key_Down, m->p_6, ""},
        {nullptr, Qt::Key_Down, m->p_7, ""},          {nullptr, Qt::Key_Tab, table, ""},
        {nullptr, Qt::Key_Backtab, m->p_7, ""},       {nullptr, Qt::Key_Down, m->p_4, ""},
        {nullptr, Qt::Key_Down, m->p_2, ""},          {m->phl_3, Qt::Key_unknown, m->p_2, "w_jytongji"},
        {nullptr, Qt::Key_Down, m->p_3, ""},          {m->phl_4, Qt::Key_unknown, m->p_3, ""},
        {nullptr, Qt::Key_Down, m->p_5, ""},          {m->st_12, Qt::Key_unknown, m->p_5, "w_birthdaybook"},
        {nullptr, Qt::Key_Up, m->p_3, ""},            {m->p_6, Qt::Key_unknown, m->p_6, "w_setup"},
        {nullptr, Qt::Key_Down, m->p_7, ""},
    };
    for (const Step& s : steps) {
        const int at = int(&s - steps);
        Target::parms().clear();
        if (s.click)
            testsupport::userClick(s.click);
        else
            testsupport::userKey(m, s.key, s.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QString opened = Target::parms().value(0).section(':', 0, 0);
        for (const char* popup : {"w_jytongji", "w_birthdaybook"}) {
            if (rt::Window* w = rt::findOpenWindow(popup)) {
                opened = popup;
                w->closeWindow();
            }
        }
        EXPECT_EQ(opened, s.opened) << at;
        m->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m)) << at;
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), s.focus) << at;
        // (Described after the marks are read: their reading turns a pressed picture back.)
        const QStringList marks = testsupport::focusMarks(m, focusPictures);
        EXPECT_EQ(marks, QStringList{testsupport::describe(s.focus)}) << at;
    }
    // Enter on the exit picture closes the window as its click does.
    QPointer<w_main> guard(m);
    testsupport::userKey(m, Qt::Key_Return);
    QTRY_VERIFY(!guard || guard->isClosed());
}

TEST_P(MainWindowTest, ClicksTestPermissionsLevelsAndMissingTargets)
{
    login("05", "赵六", "1", 2);  // query clerk holding position 3 only
    w_main* m = openMain();
    rt::msgbox_script::clear();
    vg_open_flag = "before";
    struct Case {
        long (w_main::*click)();
        QString opened;  // window opened, or empty
        std::vector<std::string> boxes;
    } cases[] = {
        {&w_main::p_4_clicked, "", {"提示！/该用户没有添加积分的权限！"}},
        {&w_main::p_2_clicked, "", {"提示！/该用户没有使用会员卡的权限！"}},
        {&w_main::p_3_clicked, "w_sellcard", {}},
        {&w_main::p_11_clicked, "", {"提示！/该用户没有添加现金储值的权限，请与管理员联系！"}},
        {&w_main::p_5_clicked, "", {"提示！/该用户没有会员卡管理的权限！"}},
        {&w_main::p_8_clicked, "w_query", {}},
        {&w_main::p_6_clicked, "w_setup", {}},
        {&w_main::phl_4_clicked, "", {"提示！/该柜员没有导出交易数据的权限！"}},
    };
    for (const auto& c : cases) {
        rt::msgbox_script::clear();
        rt::openLog().clear();
        (m->*c.click)();
        EXPECT_EQ(rt::openLog(), c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
        EXPECT_EQ(boxes(), c.boxes) << c.opened.toStdString();
    }
    EXPECT_EQ(vg_open_flag, "w_post");
    EXPECT_EQ(m->p_6->pictureName(), "image\\button_set1.gif");

    // A target that is not part of this installation is reported and the window goes on.
    if (!rt::isWindowRegistered("w_sms")) {
        rt::msgbox_script::clear();
        m->p_10_clicked();
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
        EXPECT_NE(rt::msgbox_script::log()[0].text.find("w_sms"), std::string::npos);
    }

    // The export with the permission calls the export by name and returns to the start folder.
    login("01", "张三", "9", 1);
    QObject* handed = nullptr;
    rt::registerFunction("f_dw2excel", [&](const QVariantList& a) {
        handed = a.value(0).value<QObject*>();
        QDir::setCurrent(QDir::tempPath());
        return QVariant();
    });
    m->phl_4_clicked();
    EXPECT_EQ(handed, m->dw_1->dataView());
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(start).canonicalPath());

    // Help: the file path as one argument.
    QString helpPath;
    auto saved = w_main::helpOpener();
    w_main::helpOpener() = [&](const QString& p) { helpPath = p; };
    m->phl_help_clicked();
    w_main::helpOpener() = saved;
    EXPECT_EQ(helpPath, QDir(QCoreApplication::applicationDirPath()).filePath("help/index.html"));

    // The birthday line opens the list once; exit closes the main window.
    m->st_12_clicked();
    m->st_12_clicked();
    EXPECT_EQ(rt::openLog().count("w_birthdaybook"), 1);
    m->p_7_clicked();
    EXPECT_TRUE(m->isClosed());
}

// ---- birthday work list ----------------------------------------------------------------------------

TEST_P(MainWindowTest, BirthdayWorkListSolarLunarAndWindow)
{
    rt::setClock([] { return at("2013-12-28 09:00:00"); });
    g_jfbz = 0;
    g_unit = 1;
    g_srtx = "7";
    exec("INSERT INTO sell_user (id, name, xb, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('1', '今天', '男', '0', 1, 2, 1, '1980-12-28 00:00:00', '2012-12-28 00:00:00', '公历'), "
         "('2', '元月二', '女', '0', 1, 2, 1, '1981-01-02 00:00:00', '2012-01-02 00:00:00', '公历'), "
         "('3', '元月四', '女', '0', 1, 2, 1, '1981-01-04 00:00:00', '2012-01-04 00:00:00', '公历'), "
         "('4', '农历', '男', '0', 1, 2, 2, '1975-11-16 00:00:00', '2012-12-29 00:00:00', '农历'), "
         "('5', '销户', '男', '3', 1, 2, 1, '1980-12-28 00:00:00', '2012-12-28 00:00:00', '公历'), "
         "('6', '无生日', '男', '0', 1, 2, 1, '1900-12-28 00:00:00', '2012-12-28 00:00:00', '公历'), "
         "('7', 'O''Hara', '男', '0', 1, 2, 1, '1980-12-31 00:00:00', NULL, '公历')");
    sqlca().commit();
    ASSERT_EQ(ins_shengritmp(7), 1);
    QVariantList row;
    std::map<QString, qint64> syts;
    auto cur = sqlca().declare("SELECT id, syts, shengri FROM shengri_tmp");
    cur->open();
    while (cur->fetch(row) == 0)
        syts[row[0].toString()] = row[1].toLongLong();
    cur->close();
    sqlca().commit();
    EXPECT_EQ(syts, (std::map<QString, qint64>{{"1", 0}, {"2", -360}, {"4", 1}}));
    EXPECT_EQ(birthdaycount(7), "3人 今日 1人");

    // The list: nearest first, lunar birthdays named so.
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("w_birthdaybook", &w), 1);
    auto* book = static_cast<w_birthdaybook*>(w);
    EXPECT_EQ(book->st_1->text(), "注：显示倒计时7天以内过生日的客户");
    ASSERT_EQ(book->dw_1->rowcount(), 3);
    EXPECT_EQ(book->dw_1->getitemstring(1, "id"), "2");
    EXPECT_EQ(book->dw_1->getitemstring(2, "id"), "1");
    EXPECT_EQ(book->dw_1->evaluate("c_shengri", 3), "11月16日(农历)");
    EXPECT_EQ(book->dw_1->evaluate("c_shengri", 2), "12月28日");
    // The control shows the rows as a grid under the design's headings; Tab goes on to the button.
    QTableView* grid = book->dw_1_control->table();
    ASSERT_TRUE(grid->isVisible());
    QStringList headings, third;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        headings << grid->model()->headerData(c, Qt::Horizontal).toString();
        third << grid->model()->index(2, c).data().toString();
    }
    EXPECT_EQ(headings, (QStringList{"卡号", "姓名", "性别", "固定电话", "手机", "生日", "累计积分", "积分余额",
                                     "倒计时", "Srlx"}));
    EXPECT_EQ(third, (QStringList{"4", "农历", "男", "", "", "11月16日(农历)", "2.00", "1", "1", "农历"}));
    book->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(book));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), book->cb_1);
    book->closeWindow();

    // Merchant-alliance mode with a unit: members with an account there, with its figures.
    g_jfbz = 1;
    g_unit = 2;
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf) VALUES ('4', 2, 66, 77)");
    sqlca().commit();
    ASSERT_EQ(ins_shengritmp(7), 1);
    EXPECT_EQ(sqlca().selectValue("SELECT ye FROM shengri_tmp WHERE id = '4'").toInt(), 66);
    EXPECT_EQ(birthdaycount(7), "1人 今日无");
    EXPECT_EQ(birthdaycount(0), "1人 今日无");
    ASSERT_EQ(ins_shengritmp(0), 1);
    EXPECT_EQ(birthdaycount(0), "0日内无人过生日");
    g_jfbz = 0;

    // A failed insert keeps the former list and is reported.
    exec("INSERT INTO shengri_tmp (id, syts) VALUES ('kept', 2)");
    if (sqlca().engine() == rt::Transaction::Engine::SQLite) {
        exec("CREATE TRIGGER no_birthdays BEFORE INSERT ON shengri_tmp WHEN NEW.id <> 'kept' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        exec("CREATE FUNCTION no_birthdays() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "RAISE EXCEPTION 'refused'; END $$");
        exec("CREATE TRIGGER no_birthdays BEFORE INSERT ON shengri_tmp FOR EACH ROW EXECUTE PROCEDURE no_birthdays()");
    }
    sqlca().commit();
    rt::msgbox_script::clear();
    EXPECT_EQ(ins_shengritmp(7), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
    EXPECT_NE(rt::msgbox_script::log()[0].text.find("refused"), std::string::npos);
    EXPECT_EQ(birthdaycount(7), "1人 今日无");

    // The main window opened so reports the failure once and counts the rows kept, never showing its
    // design-time placeholder.
    login("01", "张三", "9", 1);
    rt::msgbox_script::clear();
    w_main* m = openMain();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->st_12->text(), "1人 今日无");
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "数据库错误");
    EXPECT_EQ(rt::msgbox_script::log()[0].text.rfind("生日提醒名单未能更新", 0), 0u);
    m->closeWindow();
}

// ---- statistics --------------------------------------------------------------------------------------

TEST_P(MainWindowTest, StatisticsFiguresSystemAndUnitView)
{
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, StoredValue, StoredValueAll) VALUES "
         "('100001', 'A', '0', 10, 100, 1, 5, 50), ('100002', 'B', '1', 20, 200, 1, 6, 60), "
         "('100003', 'C', '3', 30, 300, 2, 7, 70)");
    journal(8, "2012-03-06 10:00:00", 3, "100002", 20, "O'Brien");
    journal(9, "2012-03-06 11:00:00", 7, "100002", -4, "O'Brien");
    journal(10, "2012-03-06 12:00:00", 5, "100003", -6, "李四");
    journal(11, "2012-03-07 12:00:00", 12, "100003", 0, "李四", -50);
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, unitjfcs, UnitStoredValue, "
         "UnitStoredValueAll) VALUES ('100001', 1, 3, 30, 4, 2, 9), ('100003', 1, 1, 10, 1, 0, 1)");
    sqlca().commit();
    g_unit = 1;
    auto row = [&] {
        QVariantList out;
        EXPECT_EQ(sqlca().selectInto("SELECT " + tongji_columns().join(", ") + " FROM tongji_tmp", {}, out), 0)
            << sqlca().sqlErrText.toStdString();
        QStringList s;
        for (const QVariant& v : out)
            s << (v.isNull() ? QString("NULL") : rt::Decimal::fromVariant(v).toShortString());
        s[19] = out.value(19).toString();
        s[20] = out.value(20).toString();
        s[21] = out.value(21).toString();
        return s.join(' ');
    };

    // System view, this month, all operators. The table, made with the database, is missing in one an older
    // version made: the report makes it.
    g_jfbz = 0;
    exec("DROP TABLE tongji_tmp");
    sqlca().commit();
    EXPECT_EQ(tongji_report(sqlca(), "本月交易", "所有操作员", {}), 0) << sqlca().sqlErrText.toStdString();
    //          jffse_all jfye_all jffse jfsye jffsbs_all jfsybs_all jffsbs jfsybs jfkhs_all jfxhe_all jfkhs jfxhs
    //          xhqcjf_all xhqcjf ffczje_all ffczje ffczje_all_lj syczje_all syczje start end czy
    EXPECT_EQ(row(), "300 30 62 0 2 0 3 0 2 1 0 1 -10 -10 11 150 110 0 0 2012-03-01 2012-03-11 所有操作员");
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    sqlca().commit();

    // Again, for the supervisor's operators: the table is emptied, not created.
    EXPECT_EQ(tongji_report(sqlca(), "本年交易", "所辖操作员", {"张三", "O'Brien"}), 0);
    EXPECT_EQ(row(), "300 30 55 0 2 0 2 0 2 1 0 0 -10 -4 11 200 110 0 0 2012-01-01 2012-03-11 所辖操作员");
    EXPECT_EQ(sqlca().selectValue("SELECT count(*) FROM tongji_tmp").toInt(), 1);
    sqlca().commit();

    // Unit view: the unit's accounts, period figures without netting; no period = from the first row.
    g_jfbz = 1;
    EXPECT_EQ(tongji_report(sqlca(), "", "李四", {}), 0);
    EXPECT_EQ(row(), "40 4 7 0 5 0 1 0 2 0 1 1 0 -6 2 -50 10 0 0 2011-12-31 2012-03-11 李四");
    rt::Window* w = nullptr;
    ASSERT_EQ(rt::open("w_jytongji", &w), 1);
    auto* sheet = static_cast<w_jytongji*>(w);
    EXPECT_EQ(sheet->dw_1->dataobject(), "dw_tongji_1");
    EXPECT_EQ(sheet->dw_1->rowcount(), 1);
    sheet->closeWindow();
    g_jfbz = 0;
    ASSERT_EQ(rt::open("w_jytongji", &w), 1);
    sheet = static_cast<w_jytongji*>(w);
    EXPECT_EQ(sheet->dw_1->dataobject(), "dw_tongji");
    EXPECT_EQ(sheet->dw_1->evaluate("compute_1", 1).toDouble(), 40 - 4 - 0);
    // The sheet is painted as a form, which takes the focus; Tab goes on to the close button.
    EXPECT_TRUE(sheet->dw_1_control->table()->isHidden());
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->dw_1_control->setFocus();
    QWidget* form = QApplication::focusWidget();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(sheet->dw_1_control->isAncestorOf(form));
    QTest::keyClick(form, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet->cb_1);
    sheet->closeWindow();
}

// The statistics link with each statement of its run failing in turn, in the system and the unit view,
// with the work table missing (the first run makes it) and there: the failure is told once and no figure is
// shown (no sheet, or a sheet without its row); without a fault the sheet shows the figures. The statements
// counted are those after the connection check that begins the click.
TEST_P(MainWindowTest, StatisticsThatCannotBeReadAreToldAndShowNoFigure)
{
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, StoredValue, StoredValueAll) VALUES "
         "('100001', 'A', '0', 10, 100, 1, 5, 50)");
    exec("INSERT INTO user_unit_trade (user_id, unit, unitpoints, unitljjf, unitjfcs, UnitStoredValue, "
         "UnitStoredValueAll) VALUES ('100001', 1, 3, 30, 4, 2, 9)");
    commit();
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    ASSERT_NE(m, nullptr);
    for (const int jfbz : {0, 1})
        for (const bool tableThere : {false, true}) {
            SCOPED_TRACE(QString("jfbz %1, work table %2").arg(jfbz).arg(tableThere ? "there" : "missing").toStdString());
            g_jfbz = jfbz;
            int statements = 0;
            const auto run = [&](int fault) {
                const bool there = sqlca().dialect().tableExists(sqlca(), "tongji_tmp") == 1;
                if (there && !tableThere) {
                    exec("DROP TABLE tongji_tmp");
                } else if (!there && tableThere) {
                    EXPECT_EQ(tongji_report(sqlca(), "本月交易", "所有操作员", {}), 0);
                }
                commit();
                rt::msgbox_script::clear();
                const int probe = 2;  // the connection check's select and commit
                rt::fault::arm(fault > 0 ? fault + probe : 0, rt::fault::Action::Fail);
                testsupport::userClick(m->phl_3);
                statements = rt::fault::statementCount() - probe;
                rt::fault::reset();
                QStringList seen = testsupport::boxes();
                rt::Window* w = rt::findOpenWindow("w_jytongji");
                auto* sheet = static_cast<w_jytongji*>(w);
                if (sheet && sheet->dw_1->rowcount() == 1) {
                    QStringList figures;
                    for (const char* c : {"jffse_all", "jfye_all", "jfkhs_all", "jffse", "ffczje_all", "czy"})
                        figures << sheet->dw_1->getitem(1, c).toString();
                    seen << "figures " + figures.join(' ');
                } else {
                    seen << "no figures";
                }
                if (w)
                    w->closeWindow();
                return seen;
            };
            const QStringList whole = run(0);
            ASSERT_EQ(whole.size(), 1) << qPrintable(whole.join('\n'));
            EXPECT_TRUE(whole[0].startsWith("figures ")) << qPrintable(whole[0]);
            ASSERT_GE(statements, 3);
            testsupport::expectEachFailedReadTold(statements, whole, "no figures", run);
        }
    g_jfbz = 0;
    m->closeWindow();
}

// Each statement of a statistics run and of its sheet's read failing in turn, with the work table there: the
// box is told once the unit of work has ended, so that while it waits for the clerk this counter holds nothing open and another
// counter's statistics run through (its statement limit scaled down to 2 s, which the work table's lock
// would outlast).
TEST_P(MainWindowTest, AFailedStatisticsRunHoldsNothingWhileItsBoxWaits)
{
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "the statement limit is the server's";
    ASSERT_EQ(tongji_report(sqlca(), "本月交易", "所有操作员", {}), 0);
    commit();
    rt::Transaction other;
    connectOther(other, false);
    other.statementTimeout = 2;
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    ASSERT_NE(m, nullptr);
    const int probe = 2;  // the connection check's select and commit
    rt::fault::reset();
    testsupport::userClick(m->phl_3);
    const int statements = rt::fault::statementCount() - probe;
    ASSERT_GE(statements, 4);
    if (rt::Window* sheet = rt::findOpenWindow("w_jytongji"))
        sheet->closeWindow();
    commit();
    // In the box: this counter's unit of work, and another counter's run.
    testsupport::BoxProbe boxes([&] {
        const bool open = sqlca().inWork();
        int rc = tongji_report(other, "本月交易", "李四", {});
        if (rc == 0)
            rc = other.commit();
        return QString("work %1, the other counter's run %2").arg(open ? "open" : "ended").arg(rc);
    });
    // The statements of the report and of its sheet's read: each failure told (the sheet's closing commit
    // tells none).
    int told = 0;
    for (int k = 1; k <= statements; ++k) {
        SCOPED_TRACE(k);
        boxes.seen.clear();
        rt::fault::arm(k + probe, rt::fault::Action::Fail);
        testsupport::userClick(m->phl_3);
        rt::fault::reset();
        if (rt::Window* sheet = rt::findOpenWindow("w_jytongji"))
            sheet->closeWindow();
        commit();
        if (boxes.seen.isEmpty())
            continue;
        ++told;
        ASSERT_EQ(boxes.seen.size(), 2) << qPrintable(boxes.seen.join('\n'));
        EXPECT_TRUE(boxes.seen[0].startsWith("数据库错误|")) << qPrintable(boxes.seen[0]);
        EXPECT_EQ(boxes.seen[1].toStdString(), "work ended, the other counter's run 0");
    }
    EXPECT_EQ(told, statements - 1);
    other.disconnect();
    m->closeWindow();
}

// The server ends the session while the main window stands: the statistics link checks the connection
// and offers to connect anew, as every command does, and shows the sheet once connected.
TEST_P(MainWindowTest, StatisticsAfterALostLinkOfferToConnectAnew)
{
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "a link is the server's";
    login("01", "张三", "9", 1);
    w_main* m = openMain();
    ASSERT_NE(m, nullptr);
    m->timer(0);
    ASSERT_TRUE(testsupport::endServerSession(where, sqlca()));
    rt::msgbox_script::clear();
    rt::msgbox_script::answer(1);  // connect anew
    testsupport::userClick(m->phl_3);
    EXPECT_EQ(boxes(), std::vector<std::string>{"提示！/网络连接错误！请检查网络连接！"});
    rt::Window* sheet = rt::findOpenWindow("w_jytongji");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(static_cast<w_jytongji*>(sheet)->dw_1->rowcount(), 1);
    sheet->closeWindow();
    m->closeWindow();
}

// Two counters run the statistics at once on the one work table: the one that comes second waits for the
// first one's sheet, and each sheet reads the one row of its own run.
TEST_P(MainWindowTest, TwoCountersRunningTheStatisticsAtOnceEachReadTheirOwnRow)
{
    ASSERT_EQ(tongji_report(sqlca(), "本月交易", "所有操作员", {}), 0);
    commit();
    // This counter's run is written and its sheet not yet open when the other counter runs the report.
    ASSERT_EQ(tongji_report(sqlca(), "本年交易", "张三", {}), 0);
    std::atomic<int> otherRc{1};
    std::atomic<bool> sent{false};
    QStringList otherRows;
    std::thread other = testsupport::anotherCounter(where, otherRc, sent, [&](rt::Transaction& t) {
        int rc = tongji_report(t, "本周交易", "李四", {});
        QVariantList row;
        if (rc == 0)
            rc = t.selectInto("SELECT count(*), min(czy), max(czy) FROM tongji_tmp", {}, row);
        if (rc == 0) {
            otherRows << row.value(0).toString() << row.value(1).toString() << row.value(2).toString();
            rc = t.commit();
        }
        return rc;
    });
    EXPECT_TRUE(testsupport::anotherWaitsForALock(where, sent));
    EXPECT_EQ(otherRc.load(), 1) << "the other counter's run did not wait";
    // This counter's sheet reads its row and ends the unit of work.
    EXPECT_EQ(rows("SELECT czy FROM tongji_tmp"), QStringList{"张三"});
    commit();
    other.join();
    EXPECT_EQ(otherRc.load(), 0);
    EXPECT_EQ(otherRows, (QStringList{"1", "李四", "李四"}));
    EXPECT_EQ(rows("SELECT czy FROM tongji_tmp"), QStringList{"李四"});
}

INSTANTIATE_TEST_SUITE_P(Engines, MainWindowTest, ::testing::ValuesIn(testsupport::engines()),
                         testsupport::engineName);

// A counters' role that may not read the members, or may not rebuild the birthday list, logs in: from the
// log-in to the painted main window each refusal is told once, in the clerk's words (the role, the
// database, what it may not do and the GRANT to run), never in the server's.
TEST_P(MainWindowTest, ARefusedRoleIsToldOnceFromTheLogInToThePaintedWindow)
{
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "roles are the server's";
    exec("UPDATE oper SET passwd = ? WHERE id = '03'", {hash_password("right")});
    exec("UPDATE xtcs SET current_data = '2012-03-01 00:00:00'");  // no birthday rebuild of the year due
    exec("INSERT INTO sell_user (id, name, bz, ye, scye, khjg, shengri, changshengri, srlx) VALUES "
         "('100001', 'A', '0', 10, 10, 1, '1980-03-13 00:00:00', '2012-03-13 00:00:00', '公历')");
    commit();
    const struct {
        const char* what;
        const char* revoke;
        QStringList unreadable;  // none: the role may not change the birthday list
        const char* before;      // what the box says before the refusal
    } cases[] = {
        {"the members unreadable", "REVOKE SELECT ON sell_user FROM ", {"sell_user"}, ""},
        {"the birthday list unchangeable", "REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON shengri_tmp FROM ", {},
         "生日提醒名单未能更新:\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ServerRole clerk(where, "clerk");
        clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
        clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
        clerk.admin(c.revoke + clerk.name);
        sqlca().disconnect();
        clerk.settings(sqlca());
        ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
        rt::msgbox_script::clear();
        rt::Window* opened = nullptr;
        w_login::screenWidthSource() = [] { return 1024; };
        ASSERT_EQ(rt::open("w_login", &opened), 1);
        w_login::screenWidthSource() = {};
        QPointer<w_login> w = static_cast<w_login*>(opened);
        ASSERT_TRUE(w);
        w->ddlb_1->setCurrentIndex(w->ddlb_1->findText("1 总店"));
        w->unit_selected();
        w->ddlb_2->setCurrentIndex(w->ddlb_2->findText("03 李四"));
        w->sle_2->setText("right");
        w->function_login();
        QPointer<w_main> m = static_cast<w_main*>(rt::findOpenWindow("main"));
        ASSERT_TRUE(m);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m->st_12->text().isEmpty() || !boxes().empty(); }, 30000));
        QTest::qWait(100);  // whatever else the first paint would tell
        const QString told = c.before + refused_text(sqlca(), c.unreadable);
        EXPECT_EQ(boxes(), std::vector<std::string>{"数据库错误/" + told.toStdString()});
        // A refresh after a posting tells it once again.
        rt::msgbox_script::clear();
        rt::message().stringParm = "insert_ok";
        m->onTimer();
        EXPECT_EQ(boxes(), std::vector<std::string>{"数据库错误/" + told.toStdString()});
        m->closeWindow();
        sqlca().disconnect();
        testsupport::applySettings(where, sqlca());
        ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
    }
}
