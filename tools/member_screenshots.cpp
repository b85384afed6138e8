// Screenshots of the member and card service windows and some of their message boxes on a demo working
// folder (made by mkdemo), as the screen shows them: run it under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/member_screenshots <demo-folder> <out-dir>
#include "start/application.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/w_main.h"
#include "members/w_jfql.h"
#include "members/w_manage.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "members/w_updusermsg.h"
#include "members/w_usermsg.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/runtime.h"
#include "runtime/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>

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
// (the second for the n-th boxes listed in `second`).
void boxes(const QString& name, const std::function<void()>& action, QList<int> second = {})
{
    rt::msgbox_script::enable(false);
    int n = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            shoot(name + "-" + QString::number(++n), 300);
            const auto buttons = box->buttons();
            QAbstractButton* b = box->defaultButton() ? box->defaultButton() : buttons.value(0);
            for (QAbstractButton* candidate : buttons)
                if (box->buttonRole(candidate) == (second.contains(n) ? QMessageBox::NoRole : QMessageBox::YesRole) ||
                    box->buttonRole(candidate) == (second.contains(n) ? QMessageBox::RejectRole : QMessageBox::AcceptRole))
                    b = candidate;
            if (b)
                b->click();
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

void typeCard(QLineEdit* e, const QString& text)
{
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
        std::fprintf(stderr, "usage: member_screenshots <demo-folder> <out-dir>\n");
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
    const QVariant oper = t.selectValue("SELECT id FROM oper WHERE lev = '9'");
    t.commit();
    kestova::g_oprid = oper.toString();
    kestova::g_name = "管理员";
    kestova::g_lev = "9";
    kestova::g_cardlen = 6;
    kestova::g_hkbz = "1";
    const QDate today = rt::today();
    t.execute("DELETE FROM sell_user WHERE id IN ('000201', '000202', '000203')");
    const QString insert =
        "INSERT INTO sell_user (id, name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, khrq, scfsrq, "
        "valid, bz, zjlx, zjhm, srlx, changshengri, khjg, StoredValue, StoredValue_nums, StoredValueAll) VALUES (?, ?, "
        "'女', 38, '青禾市人民路128号3单元', '青禾百货有限公司', '0571-8888666', '13800138000', ?, "
        "'喜欢服装类活动，请优先通知。', 12, 2600, 1500, '2012-01-05 09:30:00', '2012-05-31 18:22:05', ?, ?, '身份证', "
        "'330102198503070021', '农历', ?, 1, 120.5, 3, 300)";
    const QString birthday = QDate(1980, today.month(), today.day()).startOfDay().toString("yyyy-MM-dd HH:mm:ss");
    auto day = [&](int n) { return today.addDays(n).startOfDay().toString("yyyy-MM-dd HH:mm:ss"); };
    t.execute(insert, {"000201", "陈小梅", birthday, day(12), "0", day(0)});
    t.execute(insert, {"000202", "王大力", "1975-08-19 00:00:00", day(0), "1", day(0)});
    t.execute(insert, {"000203", "李晓", "1900-01-01 00:00:00", day(30), "2", day(0)});
    t.commit();

    // From the main window's launcher to the hub and back.
    {
        rt::Window* m = nullptr;
        rt::open("main", &m);
        shoot("main");
        rt::setOpenHook([](rt::Window* win) {
            if (win->className() != "w_manage")
                return;
            shoot("main-hub");
            static_cast<kestova::w_manage*>(win)->p_1->click();
        });
        if (m)
            static_cast<kestova::w_main*>(m)->p_5_clicked();
        rt::setOpenHook({});
        std::printf("word after the hub: %s\n", qPrintable(rt::message().stringParm));
        shoot("main-after-hub", 1200);
        std::printf("word after the main window's tick: \"%s\"\n", qPrintable(rt::message().stringParm));
        if (m)
            m->closeWindow();
    }

    rt::setOpenHook([](rt::Window* win) {
        const QString n = win->className();
        win->timer(0);
        if (n == "w_updcard") {
            auto* w = static_cast<kestova::w_updcard*>(win);
            typeCard(w->sle_1, "201");
            shoot(n + "-" + w->mode());
        } else if (n == "w_transfer") {
            auto* w = static_cast<kestova::w_transfer*>(win);
            typeCard(w->sle_1, "201");
            typeCard(w->sle_2, "301");
            shoot(n);
        } else if (n == "w_updusermsg") {
            auto* w = static_cast<kestova::w_updusermsg*>(win);
            shoot(n);
            // A drop-down list open, to see it whole on the screen.
            w->sle_zjlx->showPopup();
            shoot(n + "-list", 300);
            w->sle_zjlx->hidePopup();
        } else if (n == "w_usermsg") {
            shoot(n + "-" + static_cast<kestova::w_usermsg*>(win)->sle_1->text());
        } else {
            shoot(n);
        }
        if (n != "w_validalarm")
            win->closeWindow();
    });
    rt::open("w_manage");
    rt::openWithParm("w_usermsg", QString("000201"));
    rt::openWithParm("w_usermsg", QString("000202"));
    rt::openWithParm("w_updusermsg", QString("000201"));
    for (const char* mode : {"card_dj", "card_gs", "card_xh", "card_jdg"})
        rt::openWithParm("w_updcard", QString(mode));
    rt::open("w_transfer");
    rt::open("w_jfql");
    rt::open("w_validalarm");
    if (rt::Window* list = rt::findOpenWindow("w_validalarm"))
        list->closeWindow();
    // The list over the hub, and the hub's boxes.
    rt::setOpenHook([](rt::Window* win) {
        if (win->className() != "w_manage")
            return;
        auto* hub = static_cast<kestova::w_manage*>(win);
        hub->cb_5->click();
        shoot("w_manage-with-list");
        if (rt::Window* list = rt::findOpenWindow("w_validalarm"))
            list->closeWindow();
        hub->cb_2->click();
        shoot("w_manage-with-swipe-prompt", 400);
        if (rt::Window* prompt = rt::findOpenWindow("w_readcard")) {
            prompt->timer(0);
            prompt->closeWindow();
        }
        boxes("box-recycling", [hub] { hub->pb_1_clicked(); }, {2});
        hub->closeWindow();
    });
    rt::open("w_manage");
    rt::setOpenHook({});
    boxes("box-clearing", [] {
        rt::setOpenHook([](rt::Window* win) {
            auto* w = static_cast<kestova::w_jfql*>(win);
            w->rb_3->click();
            w->sle_5->setText("2012-03-10");
            w->clearPoints(kestova::ClearKind::Balance);
            if (!w->isClosed())
                w->closeWindow();
        });
        rt::open("w_jfql");
        rt::setOpenHook({});
    }, {1});
    boxes("box-editor", [] {
        rt::setOpenHook([](rt::Window* win) {
            auto* w = static_cast<kestova::w_updusermsg*>(win);
            w->sle_10->setText("2013-13-01");
            w->p_2_clicked();
            w->closeWindow();
        });
        rt::openWithParm("w_updusermsg", QString("000201"));
        rt::setOpenHook({});
    });
    boxes("box-updcard", [] {
        rt::setOpenHook([](rt::Window* win) {
            auto* w = static_cast<kestova::w_updcard*>(win);
            typeCard(w->sle_1, "12a");
            if (!w->isClosed())
                w->closeWindow();
        });
        rt::openWithParm("w_updcard", QString("card_gs"));
        rt::setOpenHook({});
    });
    settle(100);
    t.execute("DELETE FROM sell_user WHERE id IN ('000201', '000202', '000203')");
    t.commit();
    kestova::sqlca_second.reset();
    kestova::sqlca_master.reset();
    kestova::app_destroy();
    return ok ? 0 : 1;
}
