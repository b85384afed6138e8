// Screenshots of the stored-value windows and their message boxes on a demo working folder (made by
// mkdemo), reached from the main window's launcher as a clerk reaches them: run it under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/sv_screenshots <demo-folder> <out-dir>
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "mainwin/w_main.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_reprintsv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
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

// Shows the boxes of `action` on screen, shoots each as `name`-n and answers it with its default button.
void boxes(const QString& name, const std::function<void()>& action)
{
    rt::msgbox_script::enable(false);
    int n = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            shoot(name + "-" + QString::number(++n), 300);
            QAbstractButton* b = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                                      : box->buttons().value(0);
            if (b)
                b->click();
            poll.start(100);
        }
    });
    poll.start(100);
    action();
    poll.stop();
    rt::msgbox_script::enable(true);
}

void typeInto(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->setText(text);
    e->setModified(true);
    emit e->editingFinished();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    rt::installRuntime(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sv_screenshots <demo-folder> <out-dir>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(out);
    QDir::setCurrent(folder);
    qputenv("LOYALTY_PRINT_DIR", QDir(out).filePath("print").toUtf8());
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
              "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, StoredValue, StoredValueAll, StoredValue_nums) VALUES "
              "('000101', '陈小梅', '女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', "
              "'13800138000', ?, '', 12, 2600, 1500, '2011-12-31 18:22:05', '2030-12-31 00:00:00', '0', '身份证', "
              "'330102198503070021', '农历', ?, 1, 200, 200, 2)",
              {QString("1985-%1 00:00:00").arg(rt::today().toString("MM-dd")), rt::today().toString("yyyy-MM-dd")});
    t.commit();
    rt::SetProfileString(kestova::ini_file, "PRINT", "PRINT_FLAG", "1");
    rt::SetProfileString(kestova::ini_file, "SHOW", "StoreValues", "200");
    kestova::g_oprid = QString::fromUtf8(kestova::kAdminOperId);
    kestova::g_name = QString::fromUtf8(kestova::kAdminOperName);
    kestova::g_lev = "9";
    kestova::g_unit = 1;
    kestova::g_hkbz = "1";

    rt::Window* mainWindow = nullptr;
    if (rt::open("main", &mainWindow) != 1 || !mainWindow) {
        std::fprintf(stderr, "cannot open the main window\n");
        return 1;
    }
    settle(500);
    int round = 0;
    rt::setOpenHook([&](rt::Window* win) {
        if (win->className() != "w_addstorevalue")
            return;
        auto* w = static_cast<kestova::w_addstorevalue*>(win);
        if (round++ == 0) {
            // Swipe mode: the window opens the swipe prompt over itself and takes the card it reads.
            shoot("addstorevalue-swipe", 600);
            QElapsedTimer waited;
            waited.start();
            while (w->awaitingSwipe() && waited.elapsed() < 20000)
                settle(100);
            shoot("addstorevalue-member");
            boxes("addstorevalue-unknown", [&] { typeInto(w->sle_1, "999"); });
            typeInto(w->sle_1, "101");
            boxes("addstorevalue-post", [&] { w->p_2_clicked(); });
        } else {
            shoot("addstorevalue-typed");
            // The menu a right click on a field opens.
            QMenu* menu = w->sle_1->createStandardContextMenu();
            menu->popup(w->sle_1->mapToGlobal(QPoint(10, w->sle_1->height())));
            shoot("addstorevalue-field-menu");
            delete menu;
            typeInto(w->sle_1, "101");
            // The preset amounts, open over the window.
            w->ddlb_storevalue->showPopup();
            shoot("addstorevalue-amounts");
            w->ddlb_storevalue->hidePopup();
            QTest::mouseClick(w->cbx_storevalue, Qt::LeftButton, {}, QPoint(5, w->cbx_storevalue->height() / 2));
            w->sle_10->setText("-500");
            shoot("addstorevalue-reversal");
            boxes("addstorevalue-reversal", [&] { w->p_2_clicked(); });
            rt::setOpenHook([&](rt::Window* r) {
                if (r->className() != "w_reprintsv")
                    return;
                auto* rp = static_cast<kestova::w_reprintsv*>(r);
                shoot("reprintsv");
                rp->sle_1->setText("abc");
                boxes("reprintsv-unknown", [&] { rp->p_2_clicked(); });
                QVariantList last;
                t.selectInto("select max(lsh) from lsz where tsncode = 10", {}, last);
                t.commit();
                rp->sle_1->setText(last.value(0).toString());
                boxes("reprintsv-print", [&] { rp->p_2_clicked(); });
                rp->closeWindow();
            });
            w->cb_1->click();
            w->closeWindow();
        }
    });
    // The card in the simulated reader's slot of the configured port.
    const int port = rt::ProfileString(kestova::ini_file, "CARD", "SERIAL", "COM1").mid(3).toInt();
    QDir().mkpath(QDir(folder).filePath("cardreader"));
    QFile slot(QDir(folder).filePath(QString("cardreader/COM%1.txt").arg(port)));
    if (slot.open(QIODevice::WriteOnly | QIODevice::Truncate))
        slot.write((kestova::creat_cardno("000101") + "\n").toLatin1());
    slot.close();
    kestova::g_hkbz = "0";
    static_cast<kestova::w_main*>(mainWindow)->p_11_clicked();
    kestova::g_hkbz = "1";
    static_cast<kestova::w_main*>(mainWindow)->p_11_clicked();
    rt::setOpenHook({});
    for (const auto& r : rt::msgbox_script::log())
        std::printf("box %s|%s\n", r.title.c_str(), r.text.c_str());

    rt::Window* menu = nullptr;
    rt::open("w_chuzhi", &menu);
    shoot("chuzhi");
    if (menu)
        menu->closeWindow();
    for (rt::Window* w : rt::openWindows())
        w->closeWindow();
    settle(200);
    return ok ? 0 : 1;
}
