// The main window's card-management launcher to the hub and back: the hub's exit word reaches the main
// window, which refreshes and empties the mailbox.
#include "mainwin/w_main.h"
#include "members/w_manage.h"
#include "tests/members/members_fixture.h"

using namespace kestova;
using namespace memberstest;

namespace {
// A suite of its own over the shared members database, run once for each engine listed at the end.
class Launcher : public MembersDb {};
}  // namespace

TEST_P(Launcher, MainWindowOpensTheHubForLevelsNineZeroEight)
{
    for (const char* lev : {"9", "0", "8", "1"}) {
        login(lev, QString(13, '1'));
        rt::Window* main = nullptr;
        ASSERT_EQ(rt::open("main", &main), 1);
        ASSERT_TRUE(main);
        // Stays empty if the hub never opens, which is how the refused level 1 shows below.
        QString counted;
        whileOpen({{"w_manage", [&](rt::Window* w) {
                        auto* hub = static_cast<w_manage*>(w);
                        counted = hub->sle_5->text();
                        QTest::mouseClick(hub->p_1, Qt::LeftButton);
                    }}});
        rt::msgbox_script::clear();
        // Emptied on each pass, so that "sell_ok" below can come only from the hub closed in this
        // pass.
        rt::message().stringParm.clear();
        static_cast<w_main*>(main)->p_5_clicked();
        rt::setOpenHook({});
        if (QString(lev) == "1") {
            EXPECT_TRUE(counted.isEmpty());
            EXPECT_EQ(boxes().size(), 1);
        } else {
            EXPECT_EQ(counted, " 0") << lev;
            EXPECT_EQ(rt::message().stringParm, "sell_ok");
            // The timer is what takes the hub's word: "sell_ok" is still in the mailbox before
            // this call and gone after it.
            main->onTimer();
            EXPECT_EQ(rt::message().stringParm, "");
        }
        main->closeWindow();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Launcher, ::testing::ValuesIn(testsupport::engines()));
