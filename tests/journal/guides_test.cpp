// Statistics by shopping guide: the figures and their rules, the period bounds, date errors that leave
// the last result, two counters at once, and the window's scope, calendars and export.
#include "reports/guide_stats.h"
#include "reports/w_qllsz.h"
#include "reports/w_tjdgy.h"
#include "runtime/layout.h"
#include "runtime/functions.h"
#include "tests/journal/journalfixture.h"

#include <QDir>
#include <thread>

using namespace kestova;

namespace {

class Guides : public JournalDb {
protected:
    // dgtj as "guide:khs/ffjfcs/ffjfe/syjfcs/syjfe", an unwritten figure as "-".
    QStringList table()
    {
        QStringList out;
        auto cur = db().declare("SELECT dgy, khs, ffjfcs, ffjfe, syjfcs, syjfe FROM dgtj ORDER BY dgy");
        EXPECT_EQ(cur->open(), 0);
        QVariantList r;
        while (cur->fetch(r) == 0) {
            QStringList f;
            for (int i = 1; i <= 5; ++i)
                f << (r[i].isNull() ? QString("-")
                                    : (i == 3 || i == 5) ? rt::Decimal::fromVariant(r[i]).toShortString()
                                                         : r[i].toString());
            out << r[0].toString() + ":" + f.join('/');
        }
        cur->close();
        db().commit();
        return out;
    }
    int run(std::optional<journal::GuidePeriod> p = std::nullopt)
    {
        journal::DbFailure f;
        const int rc = journal::fill_guide_statistics(db(), p, &f);
        EXPECT_EQ(rc, 0) << qPrintable(f.text);
        return rc;
    }
    void ledger()
    {
        // 王芳: three additions 10+20+30 and a reversal stored as -5 (netted: 55), a card sold, two uses of
        // 7 and 3 and a reversal stored as -3 (netted: 7); 李明: only a reversal in March and an addition in
        // February; blank, "无" and NULL guides count nowhere.
        post("2012-03-05 00:00:00", 2, "000001", 10, "王芳");
        post("2012-03-05 12:00:00", 2, "000001", 20, "王芳");
        post("2012-03-06 00:00:00", 2, "000001", 30, "王芳");  // midnight after the last day: inside
        post("2012-03-05 09:00:00", 4, "000001", -5, "王芳");
        post("2012-03-05 10:00:00", 6, "000002", 0, "王芳");
        post("2012-03-05 11:00:00", 1, "000002", 7, "王芳");
        post("2012-03-05 11:30:00", 1, "000002", 3, "王芳");
        post("2012-03-05 11:40:00", 3, "000002", -3, "王芳");
        post("2012-03-04 23:59:59", 2, "000003", 100, "王芳");  // before the period
        post("2012-03-05 08:00:00", 4, "000003", -1, "李明");
        post("2012-02-01 08:00:00", 2, "000003", 40, "李明");
        post("2012-03-05 08:00:00", 2, "000004", 1, "");
        post("2012-03-05 08:00:00", 2, "000004", 1, "无");
        post("2012-03-05 08:00:00", 2, "000004", 1);
        db().commit();
    }
};

TEST_P(Guides, FiguresFollowTheRulesInBothScopes)
{
    ledger();
    run();
    EXPECT_EQ(table(), (QStringList{"李明:-/0/39/-/-", "王芳:1/3/155/1/7"}));
    // A period to the last day a date holds takes every posting in.
    run(journal::GuidePeriod{QDate(2000, 1, 1), QDate(9999, 12, 31)});
    EXPECT_EQ(table(), (QStringList{"李明:-/0/39/-/-", "王芳:1/3/155/1/7"}));
    run(journal::GuidePeriod{QDate(2012, 3, 5), QDate(2012, 3, 5)});
    // 李明's addition lies outside: only a reversal remains, which writes nothing.
    EXPECT_EQ(table(), (QStringList{"李明:-/-/-/-/-", "王芳:1/2/55/1/7"}));
    // A period without postings keeps the rows, with no figures.
    run(journal::GuidePeriod{QDate(2013, 1, 1), QDate(2013, 1, 1)});
    EXPECT_EQ(table(), (QStringList{"李明:-/-/-/-/-", "王芳:-/-/-/-/-"}));
    // A guide that no longer occurs in the journal disappears; archived postings count nowhere.
    ASSERT_EQ(journal::clear_journal(db(), nullptr), journal::ClearStep::None);
    post("2012-03-11 08:00:00", 6, "000005", 0, "赵雷");
    db().commit();
    run();
    EXPECT_EQ(table(), QStringList{"赵雷:1/-/-/-/-"});
}

TEST_P(Guides, AGuideIsCountedByStaffCodeWithTheNameBeside)
{
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('00012', '李四', 1)");
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('10002', '吴磊', 2)");
    exec("INSERT INTO yuangong (id, name, unitID) VALUES ('1234\U0001F600', '小刘', 1)");
    // 李四 under his code (a card sold, an earning) and under his staff entry (a redemption of an older
    // version, kept as it was), and so 小刘, whose number ends in a character outside the basic plane;
    // 吴磊 only under his entry; an entry of nobody on the staff and a typed guide name stay as they are.
    post("2012-03-05 10:00:00", 6, "000001", 0, "00012 ");
    post("2012-03-05 10:10:00", 2, "000001", 10, "00012 ");
    post("2012-03-05 10:20:00", 1, "000001", 5, "00012 李四");
    post("2012-03-05 10:30:00", 3, "000001", -2, "00012 李四");
    post("2012-03-05 10:40:00", 1, "000002", 4, "10002 吴磊");
    post("2012-03-05 10:50:00", 2, "000003", 7, "00099 王五");
    post("2012-03-05 11:00:00", 1, "000004", 3, "何静");
    post("2012-03-05 11:10:00", 2, "000005", 6, "1234\U0001F600 ");
    post("2012-03-05 11:20:00", 1, "000005", 2, "1234\U0001F600 小刘");
    db().commit();
    run();
    EXPECT_EQ(table(), (QStringList{"00012 :1/1/10/0/3", "00099 王五:-/1/7/-/-", "10002 :-/-/-/1/4",
                                    "1234\U0001F600 :-/1/6/1/2", "何静:-/-/-/1/3"}));
    // The list shows each code with the staff member's name beside it.
    rt::Window* opened = nullptr;
    ASSERT_EQ(rt::open("w_tjdgy", &opened), 1);
    auto* w = static_cast<w_tjdgy*>(opened);
    ASSERT_NE(w, nullptr);
    click(w->cb_1);
    QStringList shown;
    for (int r = 1; r <= w->dw_1->rowcount(); ++r)
        shown << w->dw_1->view().getitemstring(r, "dgy").trimmed() + "|" + w->dw_1->view().getitemstring(r, "name");
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"00012|李四", "00099 王五|", "10002|吴磊", "1234\U0001F600|小刘", "何静|"}));
    click(w->cb_2);
}

TEST_P(Guides, TwoCountersAtOnceNeverMixTheirRows)
{
    ledger();
    std::atomic<int> otherRc{1};
    std::atomic<bool> sent{false};
    // This counter's run holds the table; the other's waits and then replaces the whole result.
    ASSERT_EQ(journal::lock_table(db(), "dgtj"), 0);
    std::thread other = testsupport::anotherCounter(where, otherRc, sent, [](rt::Transaction& t) {
        return journal::fill_guide_statistics(t, std::nullopt, nullptr);
    });
    EXPECT_TRUE(testsupport::anotherWaitsForALock(where, sent));
    EXPECT_EQ(otherRc.load(), 1) << "the other run did not wait";
    EXPECT_EQ(journal::fill_guide_statistics(db(), journal::GuidePeriod{QDate(2012, 3, 5), QDate(2012, 3, 5)},
                                             nullptr),
              0);
    other.join();
    EXPECT_EQ(otherRc.load(), 0);
    EXPECT_EQ(table(), (QStringList{"李明:-/0/39/-/-", "王芳:1/3/155/1/7"}));
}

TEST_P(Guides, FailedInsertLeavesTheLastResult)
{
    ledger();
    run();
    const QStringList before = table();
    rt::fault::arm(5, rt::fault::Action::Fail);  // lock, delete, guide query, staff, first insert
    journal::DbFailure f;
    EXPECT_NE(journal::fill_guide_statistics(db(), std::nullopt, &f), 0);
    rt::fault::reset();
    EXPECT_EQ(table(), before);
}

// ---- the window ------------------------------------------------------------------------------------

struct ExportCall {
    int calls = 0;
    QString dataObject;
    int rows = -1;
};
ExportCall& exported()
{
    static ExportCall e;
    return e;
}

TEST_P(Guides, WindowRunsChecksDatesAndExports)
{
    ledger();
    exported() = {};
    rt::registerFunction("f_dw2excel", [](const QVariantList& a) {
        auto* dv = qobject_cast<rt::DataView*>(a.value(0).value<QObject*>());
        exported().calls++;
        exported().dataObject = dv ? dv->dataobject() : QString();
        exported().rows = dv ? dv->rowcount() : -1;
        QDir::setCurrent(QDir::tempPath());
        return QVariant();
    });
    rt::Window* opened = nullptr;
    ASSERT_EQ(rt::open("w_tjdgy", &opened), 1);
    auto* w = static_cast<w_tjdgy*>(opened);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->rb_2->isChecked());
    EXPECT_FALSE(w->sle_7->isEnabled());
    EXPECT_EQ(w->dw_1->rowcount(), 0);
    EXPECT_EQ(w->p_1->pictureName(), "image\\toexcel1.gif");
    EXPECT_FALSE(rt::picture(w->p_1->pictureName()).isNull());

    // Scope "all": the calendar pictures do nothing and the placeholders are not read.
    click(w->p_5);
    EXPECT_FALSE(w->mc_3->isVisible());
    click(w->cb_1);
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join("\n"));
    EXPECT_EQ(w->dw_1->rowcount(), 2);

    // Period scope: a date error is reported before anything is written.
    click(w->rb_4);
    EXPECT_TRUE(w->sle_7->isEnabled() && w->sle_7->hasSelectedText());
    click(w->cb_1);
    EXPECT_EQ(lastBox(), "错误!|输入日期错误!请输入 yyyy-mm-dd 格式!");
    EXPECT_EQ(table(), (QStringList{"李明:-/0/39/-/-", "王芳:1/3/155/1/7"}));
    click(w->p_5);
    ASSERT_TRUE(w->mc_3->isVisible());
    w->mc_3->setSelectedDate(QDate(2012, 3, 6));
    w->mc_3_dateselected();
    EXPECT_EQ(w->sle_7->text(), "2012-03-06");
    w->sle_8->setText("2012-03-05");
    rt::msgbox_script::clear();
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"错误!|输入日期错误!终止日期应该 >= 起始日期!"});
    EXPECT_TRUE(w->sle_8->hasSelectedText());
    w->sle_7->setText("2012-03-05");
    click(w->cb_1);
    EXPECT_EQ(table(), (QStringList{"李明:-/-/-/-/-", "王芳:1/2/55/1/7"}));
    EXPECT_EQ(w->dw_1->rowcount(), 2);
    // Back to "all": the fields keep their dates and are disabled; an open calendar stays open.
    click(w->p_6);
    click(w->rb_2);
    EXPECT_FALSE(w->sle_7->isEnabled());
    EXPECT_EQ(w->sle_7->text(), "2012-03-05");
    EXPECT_TRUE(w->mc_4->isVisible());

    // Export: refused without permission position 5, else the list goes to f_dw2excel by name and the
    // current directory comes back.
    exec("UPDATE oper SET prems = '1111011111111' WHERE id = ?", {QString(kAdminOperId)});
    db().commit();
    rt::msgbox_script::clear();
    click(w->p_1);
    EXPECT_EQ(boxes(), QStringList{"提示！|该柜员没有导出客户信息的权限！"});
    EXPECT_EQ(exported().calls, 0);
    exec("UPDATE oper SET prems = '1111111111111' WHERE id = ?", {QString(kAdminOperId)});
    db().commit();
    click(w->p_1);
    EXPECT_EQ(exported().calls, 1);
    EXPECT_EQ(exported().dataObject, "d_tjdgy");
    EXPECT_EQ(exported().rows, 2);
    EXPECT_EQ(QDir::currentPath(), QDir(current_dir).absolutePath());
    click(w->cb_2);
    EXPECT_TRUE(w == nullptr || rt::findOpenWindow("w_tjdgy") == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, Guides, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
