// Leaving the windows by keys: Escape leaves each window as its exit command does (a window without one
// closes), the exit picture is a Tab stop that acts on Space, and the SMS window opens on its log-in and
// walks each message before its send button. Keys go to the windows through the window system.
#include "settings_fixture.h"
#include "sms/w_sms.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace settings_test {
namespace {

using testsupport::userKey;

// A key pressed on the window, and the focus moves and closings it queued run.
void press(QWidget* w, Qt::Key key)
{
    const QPointer<QWidget> alive(w);
    userKey(w, key);
    for (int round = 0; round < 3; ++round) {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        testsupport::waitFor([&ran] { return ran; });
    }
}

void activate(rt::Window* w)
{
    w->activateWindow();
    testsupport::waitFor([w] { return QApplication::activeWindow() == w; });
}

// A window of each family, and the word it opens with.
struct Opening {
    const char* window;
    QString parm = {};
};

const Opening kWindows[] = {
    {"w_viewczy"}, {"w_magopr"}, {"w_retireczy"}, {"w_chgpwd"}, {"w_prems", "oper_add"},  // operators
    {"w_setup"}, {"w_sethkq"}, {"w_setzkcs"}, {"w_setdbs"}, {"w_setyuangong"},            // settings, editors
    {"w_manage"}, {"w_updcard", "card_xh"},                                                // card services
    {"w_sms"},                                                                             // messages
};

void openWindow(const Opening& o)
{
    if (o.parm.isEmpty())
        rt::open(o.window);
    else
        rt::openWithParm(o.window, o.parm);
}

}  // namespace

TEST_P(SettingsTest, EscapeLeavesEveryWindow)
{
    closeResponses = true;
    for (const Opening& o : kWindows) {
        SCOPED_TRACE(o.window);
        rt::msgbox_script::clear();
        bool opened = false, closed = false;
        on(o.window, [&](rt::Window* w) {
            opened = true;
            activate(w);
            const QPointer<rt::Window> held(w);  // a window that closes may be gone after the key
            press(w, Qt::Key_Escape);
            closed = !held || held->isClosed();
        });
        openWindow(o);
        EXPECT_TRUE(opened);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(rt::msgbox_script::log().empty()) << lastBox().toStdString();
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
    }
}

TEST_P(SettingsTest, TheExitPictureIsATabStopThatActsOnSpace)
{
    closeResponses = true;
    const Opening windows[] = {{"w_viewczy"}, {"w_magopr"}, {"w_retireczy"}, {"w_chgpwd"},
                               {"w_sethkq"},  {"w_setzkcs"}, {"w_updcard", "card_xh"}};
    for (const Opening& o : windows) {
        SCOPED_TRACE(o.window);
        int tabs = -1;
        bool closed = false;
        on(o.window, [&](rt::Window* w) {
            activate(w);
            QWidget* exit = rt::exitCommand(w);
            ASSERT_TRUE(qobject_cast<rt::PictureButton*>(exit));
            for (int i = 1; i <= 20 && tabs < 0 && !w->isClosed(); ++i) {
                press(w, Qt::Key_Tab);
                if (QApplication::focusWidget() == exit)
                    tabs = i;
            }
            const QPointer<rt::Window> held(w);  // a window that closes may be gone after the key
            if (tabs > 0)
                press(w, Qt::Key_Space);
            closed = !held || held->isClosed();
        });
        openWindow(o);
        EXPECT_GT(tabs, 0);
        EXPECT_TRUE(closed);
    }
}

TEST_P(SettingsTest, TheSmsWindowOpensOnTheLogInAndTabReachesTheMessageBeforeSending)
{
    bool checked = false;
    on<w_sms>("w_sms", [&](w_sms* w) {
        activate(w);
        EXPECT_EQ(QApplication::focusWidget(), w->sle_user);
        w->ie_2->setFocus(Qt::MouseFocusReason);
        QStringList walk;
        for (int i = 0; i < 4; ++i) {
            press(w, Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            walk << (f == w->ie_1 ? "message" : f == w->cb_8 ? "send" : f ? f->metaObject()->className() : "none");
        }
        EXPECT_EQ(walk, (QStringList{"message", "QCheckBox", "QLineEdit", "send"}));
        checked = true;
        w->closeWindow();
    });
    rt::open("w_sms");
    EXPECT_TRUE(checked);
}

}  // namespace settings_test
