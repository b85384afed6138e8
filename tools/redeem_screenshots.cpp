// Screenshots of the points-redemption windows and their message boxes on a demo working folder (made by
// mkdemo), as the screen shows them: run it under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/redeem_screenshots <demo-folder> <out-dir>
#include "app/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "transactions/w_post.h"
#include "transactions/w_usepoint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {
QString out;
bool ok = true;

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void shoot(const QString& name, int wait = 500)
{
    settle(wait);
    QScreen* s = QGuiApplication::primaryScreen();
    const QString file = out + "/" + name + ".png";
    const bool saved = s && s->grabWindow(0).save(file, "PNG");
    ok = ok && saved;
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
}

// Shows the boxes of `action` on screen, shoots each as `name`-n and answers it with its first button
// (or the second, for the boxes numbered in `cancel`).
void boxes(const QString& name, const std::function<void()>& action, QList<int> cancel = {})
{
    rt::msgbox_script::enable(false);
    int n = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            shoot(name + "-" + QString::number(++n), 300);
            const auto buttons = box->buttons();
            if (cancel.contains(n) && buttons.size() > 1)
                box->reject();
            else
                box->accept();
            poll.start(100);
        }
    });
    poll.start(100);
    action();
    poll.stop();
    rt::msgbox_script::enable(true);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: redeem_screenshots <demo-folder> <out-dir>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(out);
    QDir::setCurrent(folder);
    rt::setQuitOnLastWindow(false);
    rt::msgbox_script::enable(true);
    kestova::app_create();
    kestova::current_dir = folder;
    kestova::ini_file = QDir(folder).filePath("vash.ini");
    if (kestova::connect_dbs() != 1) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(kestova::sqlca().sqlErrText));
        return 1;
    }
    rt::Transaction& t = kestova::sqlca();
    t.execute("DELETE FROM sell_user WHERE id = '000101'");
    t.execute("INSERT INTO sell_user (id, name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, scfsrq, "
              "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, khrq, StoredValue, StoredValue_nums, StoredValueAll) "
              "VALUES ('000101', '陈小梅', '女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', "
              "'13800138000', '1985-03-07 00:00:00', '', 12, 2600, 1500, '2011-12-31 18:22:05', "
              "'2026-12-31 00:00:00', '0', '身份证', '330102198503070021', '农历', '2026-03-25 00:00:00', 1, "
              "'2010-05-04 00:00:00', 300, 2, 300)");
    t.execute("DELETE FROM jfdhsp WHERE id BETWEEN 901 AND 903");
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (901, '电饭煲', 1200, 5, 0, ?)",
              {kestova::g_unit});
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (902, '雨伞', 300, 10, 2, 999)");
    t.execute("INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid) VALUES (903, '电饭煲退回', -1200, 5, 1, ?)",
              {kestova::g_unit});
    t.commit();
    kestova::g_cardlen = 6;
    kestova::g_hkbz = "1";
    kestova::g_name = "管理员";
    kestova::g_oprid = kestova::kAdminOperId;

    rt::setOpenHook([](rt::Window* win) {
        auto* w = static_cast<kestova::w_usepoint*>(win);
        shoot("usepoint-typed");
        w->sle_1->setText("101");
        w->sle_1_modified();
        shoot("usepoint-member");
        // Too many points, then the confirmation (cancelled).
        w->sle_10->setText("2000");
        boxes("usepoint-above", [w] { w->p_2_clicked(); });
        w->ddlb_1->setCurrentIndex(1);
        w->ddlb_1_modified();
        boxes("usepoint-confirm", [w] { w->p_2_clicked(); }, {1});
        w->closeWindow();
    });
    rt::open("w_usepoint");
    rt::setOpenHook([](rt::Window* win) {
        auto* w = static_cast<kestova::w_post*>(win);
        w->sle_1->setText("000101");
        w->get_user_msg();
        w->dw_1->item(0, 1)->setText("12.5");
        w->dw_1->item(0, 2)->setText("2.0");
        w->dw_1->setCurrentCell(0, 2);
        w->enterkey();
        w->dw_1->item(1, 1)->setText("-5");
        shoot("post-lines");
        w->closeWindow();
    });
    rt::open("w_post");
    rt::setOpenHook({});
    settle(100);
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return ok ? 0 : 1;
}
