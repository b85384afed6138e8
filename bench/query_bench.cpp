// The query window's all-cards journal search over journal and archive, and its points statistics by
// period, each against its bare SQL in the same run.
//   bench_query_bench [journal rows] [cards]
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "reports/w_query.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;

namespace {
long drain(rt::Transaction& t, const QString& sql, const QVariantList& params)
{
    auto cur = t.declare(sql, params);
    cur->open();
    QVariantList row;
    long n = 0;
    while (cur->fetch(row) == 0)
        ++n;
    cur->close();
    t.commit();
    return n;
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    rt::installRuntime(app);
    rt::msgbox_script::enable(true);
    rt::setQuitOnLastWindow(false);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 10000;

    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir::setCurrent(folder);
    const QString db = folder + "/points.db";
    {
        rt::Transaction made;
        made.database = db;
        if (made.createDatabase() != 0) {
            std::fprintf(stderr, "cannot make the database: %s\n", qPrintable(made.sqlErrText));
            return 1;
        }
    }
    create_system_objects();
    current_dir = folder;
    ini_file = folder + "/vash.ini";
    rt::SetProfileString(ini_file, "DATABASE Setup", "DATASOURCE", set_dbpwd("").trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBNAME", set_dbpwd(db).trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBUSER", set_dbpwd("").trimmed());
    rt::SetProfileString(ini_file, "DATABASE Setup", "DBPWD", set_dbpwd("").trimmed());
    if (connect_dbs() != 1 || create_schema(sqlca()) != 0 || load_delivered_data(sqlca(), "admin") != 0) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(sqlca().sqlErrText));
        return 1;
    }
    rt::Transaction& t = sqlca();
    for (int c = 0; c < cards; ++c)
        t.execute("INSERT INTO sell_user (id, name, khjg, bz, khrq) VALUES (?, '会员', 1, '0', '2012-01-01 00:00:00')",
                  {QString("%1").arg(100000 + c, 6, 10, QChar('0'))});
    // Half the rows in the journal, half in the archive, over the 31 days of March 2012.
    for (int i = 0; i < rows; ++i) {
        const QString rq = QString("2012-03-%1 %2:%3:00")
                               .arg(1 + i % 31, 2, 10, QChar('0'))
                               .arg(8 + i % 12, 2, 10, QChar('0'))
                               .arg(i % 60, 2, 10, QChar('0'));
        t.execute(QString("INSERT INTO ") + (i % 2 ? "his_lsz" : "lsz") +
                      " (lsh, rq, tsncode, user_id, user_name, fse, ye, bz, unit) VALUES (?, ?, ?, ?, '会员', ?, ?, 0, 1)",
                  {i + 1, rq, 1 + i % 4, QString("%1").arg(100000 + i % cards, 6, 10, QChar('0')), i % 500, i % 9000});
    }
    if (t.commit() != 0) {
        std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(t.sqlErrText));
        return 1;
    }
    g_oprid = kAdminOperId;
    g_lev = "9";
    g_unit = 0;
    g_cardlen = 6;

    QElapsedTimer clock;
    // Bare SQL: the union of both tables over the whole month.
    const QString rq = datetime_column(t, "rq"), p = datetime_column(t, "?");
    const QString part = "SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, unit, "
                         "StoredValue_fse, StoredValue FROM %1 WHERE " + rq + " >= " + p + " and " + rq + " <= " + p;
    const QVariantList bounds{QDateTime(QDate(2012, 3, 1), QTime(0, 0)), QDateTime(QDate(2012, 4, 1), QTime(0, 0))};
    clock.start();
    const long bare = drain(t, part.arg("his_lsz") + " union " + part.arg("lsz"), bounds + bounds);
    const double bareMs = clock.nsecsElapsed() / 1e6;

    auto* w = new w_query;
    w->onOpen();
    w->cbx_1->setChecked(true);
    w->cbx_1_clicked();
    w->sle_3->setText("2012-03-01");
    w->sle_4->setText("2012-03-31");
    clock.restart();
    w->p_2_clicked();
    const double searchMs = clock.nsecsElapsed() / 1e6;
    const long listed = w->dw_1->rowcount();

    // Points statistics: the grouped statement alone, then the window's whole run (work table, fill, list).
    w->rb_4->setChecked(true);
    w->rb_4_clicked();
    const QVariantList period{QDateTime(QDate(2012, 3, 1), QTime(0, 0)), QDateTime(QDate(2012, 4, 1), QTime(0, 0))};
    const QString inPeriod = rq + " >= " + p + " and " + rq + " <= " + p;
    clock.restart();
    const long bareStats = drain(
        t,
        "SELECT s.id, a.cnt, a.pts, l.ye FROM sell_user s LEFT JOIN (SELECT user_id, SUM(CASE WHEN tsncode = 2 THEN 1 "
        "ELSE -1 END) AS cnt, SUM(fse) AS pts FROM lsz WHERE " + inPeriod + " and tsncode IN (2, 4) GROUP BY user_id) a "
        "ON a.user_id = s.id LEFT JOIN (SELECT user_id, ye FROM (SELECT user_id, ye, ROW_NUMBER() OVER (PARTITION BY "
        "user_id ORDER BY " + rq + " DESC, lsh DESC) AS rn FROM lsz WHERE " + inPeriod + ") x WHERE rn = 1) l "
        "ON l.user_id = s.id",
        period + period);
    const double bareStatsMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    w->p_2_clicked();
    const double statsMs = clock.nsecsElapsed() / 1e6;
    const long statRows = w->dw_1->rowcount();

    std::printf("journal rows: %d (half archived), cards: %d\n", rows, cards);
    std::printf("all-cards journal search, bare SQL:  %9.1f ms  (%ld rows)\n", bareMs, bare);
    std::printf("all-cards journal search, window:    %9.1f ms  (%ld rows, %.2f x)\n", searchMs, listed,
                bareMs > 0 ? searchMs / bareMs : 0.0);
    std::printf("period statistics, bare SQL:         %9.1f ms  (%ld rows)\n", bareStatsMs, bareStats);
    std::printf("period statistics, window:           %9.1f ms  (%ld rows, %.2f x)\n", statsMs, statRows,
                bareStatsMs > 0 ? statsMs / bareStatsMs : 0.0);
    for (const auto& r : rt::msgbox_script::log())
        std::printf("message: %s %s\n", r.title.c_str(), r.text.c_str());
    w->closeWindow();
    destroy_system_objects();
    return listed == bare && statRows == bareStats ? 0 : 1;
}
