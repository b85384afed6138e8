// Pictures of the settings windows, their editors and dialogs, and the message boxes they show, on a copy
// of the demo shop, for a person to look at. Runs only when SETTINGS_DEMO names a demo folder (made by
// mkdemo; the case changes it) and SETTINGS_SHOTS an output folder, under a real X server:
//   SETTINGS_DEMO=/tmp/demo SETTINGS_SHOTS=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/bin/test_settings --gtest_filter='*Pictures*'
#include "settings/w_setftp.h"
#include "settings/w_setup.h"
#include "settings/w_updxtcs.h"
#include "settings_fixture.h"
#include "tests/support/demo.h"
#include "tools/shots.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace settings_test {
namespace {

TEST_P(SettingsTest, Pictures)
{
    const auto picture = testsupport::pictureCase("SETTINGS_DEMO", "SETTINGS_SHOTS", GetParam());
    if (!picture.skip.empty())
        GTEST_SKIP() << picture.skip;
    ASSERT_TRUE(picture.error.empty()) << picture.error;
    const QString out = picture.out;
    asOperator("9", QString(13, '1'), kDemoUnitId);
    rt::SetProfileString(ini_file, "FTP Setup", "FTP ServerName", "192.168.1.20");
    rt::SetProfileString(ini_file, "FTP Setup", "PassWord", "x");

    // Real message boxes: each is photographed and answered by its default button.
    const shots::BoxAnswerer boxes(shots::grabBox(out, "box-"));
    auto shoot = [&](rt::Window* w, const QString& name) {
        shots::settle(400);
        w->grab().save(out + "/" + name + ".png");
    };
    closeResponses = true;
    on("w_setup", [&](rt::Window* w) { shoot(w, "w_setup-admin"); });
    rt::open("w_setup");
    asOperator("8", "1111111111011", kDemoUnitId);
    on("w_setup", [&](rt::Window* w) {
        shoot(w, "w_setup-operator");
        static_cast<w_setup*>(w)->cb_2->click();  // a window this installation lacks
    });
    rt::open("w_setup");
    asOperator("9", QString(13, '1'), kDemoUnitId);
    rt::Window* p = nullptr;
    rt::open("w_updxtcs", &p);
    shoot(p, "w_updxtcs");
    p->closeWindow();
    rt::open("w_setftp", &p);
    shoot(p, "w_setftp");
    p->closeWindow();
    for (const char* e : {"w_setautopoints", "w_setunit", "w_setyuangong", "w_setjfsp", "w_setjfdhsp", "w_setyh_class"}) {
        on(e, [&, e](rt::Window* w) {
            auto* ed = static_cast<MasterEditor*>(w);
            ed->cb_2->click();
            shoot(w, e);
            if (QString(e) == "w_setautopoints")
                type(ed, 3, "id", "1");  // the duplicate message
            if (QString(e) == "w_setyuangong") {
                ed->cb_2->click();
                ed->cb_1->click();  // two staff numbered 00000: the database refuses the save
            }
        });
        rt::open(e);
    }
    for (const char* d : {"w_delauto", "w_delunit", "w_delyuangong", "w_deljfsp", "w_deljfdhsp", "w_delyh_class"}) {
        on(d, [&, d](rt::Window* w) {
            shoot(w, d);
            if (QString(d) == "w_delunit") {
                auto* dlg = static_cast<DeleteDialog*>(w);
                dlg->sle_1->setText("2");
                dlg->p_2->click();  // a unit still in use
            }
        });
        rt::open(d);
    }
}

}  // namespace
}  // namespace settings_test
