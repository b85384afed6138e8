// Pictures of the journal windows and the message boxes they show, on a copy of the demo shop, for a
// person to look at. Runs only when JOURNAL_DEMO names a demo folder (made by mkdemo; the case changes it)
// and JOURNAL_SHOTS an output folder, under a real X server:
//   JOURNAL_DEMO=/tmp/demo JOURNAL_SHOTS=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/bin/test_journal --gtest_filter='*Pictures*'
#include "reports/w_js.h"
#include "reports/w_qllsz.h"
#include "reports/w_qlsz_by_rq.h"
#include "reports/w_reprint.h"
#include "reports/w_startwork.h"
#include "reports/w_tjdgy.h"
#include "tests/journal/journalfixture.h"
#include "tests/support/demo.h"
#include "tools/shots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

using namespace kestova;

namespace {

class Shots : public JournalDb {};

TEST_P(Shots, Pictures)
{
    const auto picture = testsupport::pictureCase("JOURNAL_DEMO", "JOURNAL_SHOTS", GetParam());
    if (!picture.skip.empty())
        GTEST_SKIP() << picture.skip;
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    const QString out = picture.out;
    qputenv("LOYALTY_PRINT_DIR", (out + "/print").toUtf8());
    // The demo's postings of the last week.
    const QDate day = rt::today();
    const QDate weekAgo = day.addDays(-7);

    // Yes to the questions, else the default button.
    const shots::BoxAnswerer boxes(shots::grabBox(out, "box-"), [](QMessageBox* b, int n) {
        for (QAbstractButton* c : b->buttons())
            if (c->text() == "是")
                return c;
        return shots::BoxAnswerer::defaultButton(b, n);
    });
    // The window's place on the screen, as the screen shows it.
    auto shoot = [&](QWidget* w, const QString& name) {
        shots::settle(400);
        const QRect r = w->geometry();
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(out + "/" + name + ".png");
    };

    drive<w_qlsz_by_rq>("w_qlsz_by_rq", [&](w_qlsz_by_rq* w) {
        shoot(w, "w_qlsz_by_rq");
        click(w->p_5);
        shoot(w, "w_qlsz_by_rq-start-calendar");
        w->mc_3->setSelectedDate(weekAgo);
        w->mc_3_dateselected();
        click(w->p_6);
        shoot(w, "w_qlsz_by_rq-end-calendar");
        w->mc_4->setSelectedDate(day);
        w->mc_4_dateselected();
        shoot(w, "w_qlsz_by_rq-chosen");
    });
    drive<w_reprint>("w_reprint1", [&](w_reprint* w) {
        // The demo's first redemption.
        QTest::keyClicks(w->sle_1, db().selectValue("SELECT MIN(lsh) FROM lsz WHERE tsncode = 1").toString());
        db().commit();
        shoot(w, "w_reprint1");
        click(w->p_2);
        w->sle_1->setText("abc");
        click(w->p_2);
    });
    drive<w_reprint>("w_reprint", [&](w_reprint* w) { shoot(w, "w_reprint"); });
    rt::Window* t = nullptr;
    rt::open("w_tjdgy", &t);
    auto* tj = static_cast<w_tjdgy*>(t);
    click(tj->cb_1);
    shoot(tj, "w_tjdgy");
    click(tj->rb_4);
    click(tj->p_5);
    shoot(tj, "w_tjdgy-calendar");
    tj->mc_3->setSelectedDate(day);
    tj->mc_3_dateselected();
    tj->sle_8->setText(weekAgo.toString("yyyy-MM-dd"));
    click(tj->cb_1);
    tj->closeWindow();
    // The demo's postings as a business day under way: the settlement runs and the window shows the
    // settled ledger. No function of the system marks a day under way with its postings kept (starting one
    // empties the journal), nor opens the ledger's items: both are written here, the items at nought, so
    // that the settlement shows the demo's own postings.
    exec("UPDATE xtcs SET jdbz = 'p', current_data = ?", {QDateTime(day, QTime(8, 0)).toString("yyyy-MM-dd hh:mm:ss")});
    exec("INSERT INTO sell_kmye (kmh, kmmc, ycye, yfse, scye, bqfse, ye) VALUES ('101', '已使用积分', 0, 0, 0, 0, 0), "
         "('102', '积分余额', 0, 0, 0, 0, 0), ('200', '积分总额', 0, 0, 0, 0, 0)");
    db().commit();
    g_srtx = "p";
    g_xtrq = QDateTime(day, QTime(8, 0));
    drive<w_js>("w_js", [&](w_js* w) {
        click(w->cb_1);
        shoot(w, "w_js");
    });
    g_srtx = "0";
    drive<w_startwork>("w_startwork", [&](w_startwork* w) { shoot(w, "w_startwork"); });
    drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
        shoot(w, "w_qllsz");
        click(w->p_2);
    });
    qunsetenv("LOYALTY_PRINT_DIR");
}

INSTANTIATE_TEST_SUITE_P(Engines, Shots, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
