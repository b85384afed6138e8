// The SMS window with 100,000 members that have a mobile number: opening (the candidate list of all units),
// the balance filter into its sorted list, moving every candidate to the chosen list, and a send in batches
// of 50 through the scripted gateway, each step timed once.
//   bench_sms_bench [members]
#include "bench/program_db.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "sms/w_sms.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestova;

int main(int argc, char** argv)
{
    const auto app = bench::startProgram(argc, argv);
    rt::devices::useScriptedSmsGateway(true);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    const QString folder = dir.path();
    rt::Transaction made;
    if (!bench::prepareProgramDatabase(made, folder))
        return 1;
    rt::Transaction& t = sqlca();
    {
        const testsupport::FixtureDoor door(t);  // the benchmark's own rows
        for (int i = 0; i < members; ++i)
            t.execute("INSERT INTO sell_user (id, shouji, name, xb, bz, ye, khjg) VALUES (?, ?, '会员', '女', '0', ?, 1)",
                      {QString("%1").arg(i, 8, 10, QChar('0')), QString("139%1").arg((i * 7919) % 100000000, 8, 10, QChar('0')),
                       i % 1000});
        t.commit();
    }
    g_lev = "9";
    g_unit = 1;

    QElapsedTimer clock;
    clock.start();
    rt::Window* win = nullptr;
    rt::open("w_sms", &win);
    auto* w = qobject_cast<w_sms*>(win);
    if (!w) {
        std::fprintf(stderr, "the SMS window did not open\n");
        return 1;
    }
    const int candidates = w->lb_1->count();
    std::printf("open, %d candidates of all units: %lld ms\n", candidates, clock.restart());
    w->sle_3->setText("0");
    w->cb_14_clicked();
    std::printf("balance filter, %d sorted candidates: %lld ms\n", w->lb_2->count(), clock.restart());
    w->cb_11->click();
    std::printf("move all to the chosen list: %lld ms\n", clock.restart());
    w->ie_3->setPlainText("促销");
    w->cb_9_clicked();
    std::printf("send in batches of 50 (%zu calls): %lld ms\n", rt::devices::smsScript().of("SkMultiSend").size(),
                clock.restart());
    w->closeWindow();
    destroy_system_objects();
    return candidates == members ? 0 : 1;
}
