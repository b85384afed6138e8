// Windows under a real window manager: a test program of its own runs the windows on an X server (Xvfb)
// with openbox, clicks and presses keys through the server (xdotool) and reads the window manager's
// stacking order (xprop). It skips itself where those programs are missing. Each step waits for what the
// window manager reports (a window managed, given the focus, restacked), never for a fixed time.
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/window.h"
#include "tests/support/child.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
bool haveProgram(const char* name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Client windows bottom to top, as the window manager stacks them.
QList<WId> stacking()
{
    QProcess p;
    p.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    p.waitForFinished(testsupport::kReady);
    QList<WId> ids;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    static const QRegularExpression hex("0x[0-9a-fA-F]+");
    for (auto it = hex.globalMatch(out.mid(out.indexOf('#'))); it.hasNext();)
        ids.append(WId(it.next().captured().toULongLong(nullptr, 16)));
    return ids;
}

// Whether the window manager stacks the windows in this order, each above the one before it.
bool stackedInOrder(std::initializer_list<QWidget*> bottomToTop)
{
    const QList<WId> s = stacking();
    int last = -1;
    for (QWidget* w : bottomToTop) {
        const int at = s.indexOf(w->winId());
        if (at <= last)
            return false;
        last = at;
    }
    return true;
}

// The actions the window manager offers on a window (_NET_WM_ALLOWED_ACTIONS), as names, once it has
// set them (every window it manages can at least be moved or closed).
QString allowedActions(QWidget* w)
{
    QString out;
    testsupport::waitFor([&] {
        QProcess p;
        p.start("xprop", {"-id", QString::number(w->winId()), "_NET_WM_ALLOWED_ACTIONS"});
        p.waitForFinished(testsupport::kReady);
        out = QString::fromLatin1(p.readAllStandardOutput());
        return out.contains("_NET_WM_ACTION_");
    });
    return out;
}

// The window's type as the window manager reads it (_NET_WM_WINDOW_TYPE).
QString windowType(QWidget* w)
{
    QProcess p;
    p.start("xprop", {"-id", QString::number(w->winId()), "_NET_WM_WINDOW_TYPE"});
    p.waitForFinished(testsupport::kReady);
    return QString::fromLatin1(p.readAllStandardOutput());
}

void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

// Counts the stacking orders the window manager sets, as xprop watching the root window reports them.
struct Restacks {
    QProcess spy;
    int count = 0;

    Restacks()
    {
        QObject::connect(&spy, &QProcess::readyReadStandardOutput, [this] {
            for (; spy.canReadLine(); spy.readLine())
                ++count;
        });
        spy.start("xprop", {"-root", "-spy", "_NET_CLIENT_LIST_STACKING"});
        // It reports the order it finds first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count > 0; }, testsupport::kReady)) << "xprop reported nothing";
    }
    ~Restacks()
    {
        spy.kill();
        spy.waitForFinished(testsupport::kReady);
    }
};

// A real click on a point of `on` that `over` does not cover, once the window manager has dealt with it:
// it raises the window clicked (with the windows it keeps above it) and reports the order that results.
void clickBeside(Restacks& restacks, QWidget* on, QWidget* over)
{
    const QRect frame = on->frameGeometry();
    const QRect cover = over->frameGeometry();
    for (QPoint p : {frame.topLeft() + QPoint(12, 30), frame.bottomLeft() + QPoint(12, -12),
                     frame.bottomRight() + QPoint(-12, -12), frame.topRight() + QPoint(-60, 30)}) {
        if (!cover.contains(p)) {
            const int before = restacks.count;
            xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
            EXPECT_TRUE(QTest::qWaitFor([&] { return restacks.count > before; }, testsupport::kReady))
                << "the window manager restacked nothing after the click";
            return;
        }
    }
    ADD_FAILURE() << "no free point";
}

struct Plain : rt::Window {
    Plain(const char* name, rt::WindowKind kind, int w, int h) : rt::Window(name, kind)
    {
        setWindowTitle(name);
        setUnitsSize(w, h);
        centre();
    }
};

void registerPlain(const char* name, rt::WindowKind kind, int w, int h)
{
    rt::registerWindow(name, [=] { return new Plain(name, kind, w, h); });
}

// Answers the next modal window that `is` accepts with real keys, once it is active and a field of it has
// the focus (keys sent earlier can go to no window). A window not shown, or not closed by the keys, is a
// failure of the test and is closed here, so that the test goes on instead of waiting for ever.
// `looked` sees the window first, once it is active (or has failed to become so).
void answerWithKeys(const std::function<bool(QWidget*)>& is, const QList<QStringList>& keys,
                    const std::function<void(QWidget*, bool active)>& looked = {})
{
    QTimer::singleShot(0, [is, keys, looked] {
        QWidget* w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = QApplication::activeModalWidget()) && w->isVisible() && is(w); },
                             testsupport::kReady)) {
            ADD_FAILURE() << "no window to answer";
            if (w)
                w->close();
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, testsupport::kReady));
        const bool active = QTest::qWaitForWindowActive(w, testsupport::kReady);
        (void)QTest::qWaitFor([&] { return QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()); },
                        testsupport::kReady);
        if (looked)
            looked(w, active);
        QPointer<QWidget> shown = w;
        for (const QStringList& k : keys)
            xdotool(k);
        if (!QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, testsupport::kReady)) {
            ADD_FAILURE() << "the keys did not answer the window";
            shown->close();
        }
    });
}

// Runs `steps` once the response window `name`, opened from `opener`, waits for its answer with the
// focus.
void withResponse(const char* name, rt::Window* opener, const std::function<void(rt::Window*)>& steps)
{
    const std::function<void(rt::Window*)>* act = &steps;
    rt::setOpenHook([name, act](rt::Window* w) {
        if (w->className() != name)
            return;
        QTimer::singleShot(0, w, [w, act] {
            const std::function<void(rt::Window*)>& steps = *act;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w, testsupport::kReady));
            EXPECT_TRUE(QTest::qWaitForWindowActive(w, testsupport::kReady));
            steps(w);
            w->closeWindow();
        });
    });
    rt::open(name, nullptr, opener);
    rt::setOpenHook({});
}
}  // namespace

// Runs on the X server of the test before its window manager starts: with no window manager that ignores
// the size hints, a fixed window and a message box keep their own types (the size hints do the work).
TEST_CHILD(plainhints)
{
    rt::setQuitOnLastWindow(false);
    rt::msgbox_script::enable(false);
    registerPlain("t_fixed", rt::WindowKind::Main, 2000, 1500);
    rt::Window* fixed = nullptr;
    rt::open("t_fixed", &fixed);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(fixed, testsupport::kReady));
    const QString fixedType = windowType(fixed);
    EXPECT_TRUE(fixedType.contains("_NET_WM_WINDOW_TYPE_NORMAL")) << fixedType.toStdString();
    EXPECT_FALSE(fixedType.contains("_NET_WM_WINDOW_TYPE_TOOLBAR")) << fixedType.toStdString();
    QString boxType;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        if (!QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) && box->isVisible(); }, testsupport::kReady)) {
            ADD_FAILURE() << "no box shown";
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, testsupport::kReady));
        boxType = windowType(box);
        box->close();
    });
    rt::messagebox("错误", "数据库连接失败！", rt::Icon::StopSign);
    EXPECT_TRUE(boxType.contains("_NET_WM_WINDOW_TYPE_DIALOG")) << boxType.toStdString();
    EXPECT_FALSE(boxType.contains("_NET_WM_WINDOW_TYPE_TOOLBAR")) << boxType.toStdString();
    fixed->closeWindow();
    return ::testing::Test::HasFailure() ? 1 : 0;
}

// Runs on the X server of the test: the windows, the box, the clicks and keys, and the checks.
TEST_CHILD(stacking)
{
    // Whatever waits for ever ends the child, with its failures so far, before its parent gives up on it.
    QTimer::singleShot(600000, [] {
        ADD_FAILURE() << "the windows were still open after 600 s";
        std::fflush(stdout);
        std::_Exit(3);
    });
    rt::setQuitOnLastWindow(false);
    rt::msgbox_script::enable(false);
    registerPlain("t_main", rt::WindowKind::Main, 3600, 2600);
    registerPlain("t_setup", rt::WindowKind::Response, 2000, 2080);
    registerPlain("t_backup", rt::WindowKind::Main, 1586, 1008);
    registerPlain("t_query", rt::WindowKind::Response, 3000, 2000);
    registerPlain("t_tjdgy", rt::WindowKind::Main, 2000, 1500);
    rt::registerWindow("t_sizable", [] {
        auto* w = new Plain("t_sizable", rt::WindowKind::Main, 2000, 1500);
        w->setResizable(true);
        return w;
    });
    Restacks restacks;
    rt::Window* main = nullptr;
    rt::open("t_main", &main);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main, testsupport::kReady));

    // A window without a resizable border can be neither minimised nor maximised (the window manager
    // offers the boxes it draws as actions); a resizable main window keeps both. A fixed window still
    // takes the focus and the keys when it opens.
    const QString actions = allowedActions(main);
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MINIMIZE")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE")) << actions.toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main, testsupport::kReady));
    rt::Window* sizable = nullptr;
    rt::open("t_sizable", &sizable);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sizable, testsupport::kReady));
    const QString sizableActions = allowedActions(sizable);
    EXPECT_TRUE(sizableActions.contains("_NET_WM_ACTION_MINIMIZE")) << sizableActions.toStdString();
    EXPECT_TRUE(sizableActions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << sizableActions.toStdString();
    sizable->closeWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main, testsupport::kReady)) << "after the resizable window";

    // A message box has no resizable border either: it offers neither box, takes the focus when it
    // opens, and Enter answers its default button, Esc its Cancel button.
    struct BoxCase {
        rt::Buttons buttons;
        int defaultButton;
        const char* key;
        int answer;
    };
    for (const BoxCase& c : {BoxCase{rt::Buttons::OK, 1, "Return", 1}, BoxCase{rt::Buttons::YesNo, 2, "Return", 2},
                             BoxCase{rt::Buttons::OKCancel, 1, "Escape", 2}}) {
        QString boxActions;
        bool boxActive = false;
        answerWithKeys([](QWidget*) { return true; }, {{"key", c.key}}, [&](QWidget* box, bool active) {
            boxActions = allowedActions(box);
            boxActive = active;
        });
        const int answer = rt::messagebox("错误", "数据库连接失败！", rt::Icon::StopSign, c.buttons, c.defaultButton);
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_TRUE(boxActive) << c.key;
        EXPECT_TRUE(boxActions.contains("_NET_WM_ACTION_CLOSE")) << boxActions.toStdString();
        EXPECT_FALSE(boxActions.contains("_NET_WM_ACTION_MINIMIZE")) << boxActions.toStdString();
        EXPECT_FALSE(boxActions.contains("_NET_WM_ACTION_MAXIMIZE")) << boxActions.toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main, testsupport::kReady)) << "after the box";
    }

    // The backup window over the settings hub: a box from it, closed with Enter, leaves it in front
    // with the focus, and a click on the blocked hub does not hide it.
    withResponse("t_setup", main, [&](rt::Window* setup) {
        rt::Window* backup = nullptr;
        rt::open("t_backup", &backup, setup);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(backup, testsupport::kReady));
        EXPECT_TRUE(QTest::qWaitForWindowActive(backup, testsupport::kReady));
        // As the backup runs: the file name is asked for, then a box tells the outcome; the clerk types
        // the name and answers both with Enter, each once its window has the focus.
        const QString typed = QDir::tempPath() + "/stacking.bak";
        answerWithKeys([&](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }, {{"type", typed}, {"key", "Return"}});
        QString path, name;
        rt::getSaveFileName("备份数据库,请输入备份文件名称 ", path, name, "", "备份文件(*.*),*");
        EXPECT_EQ(path, typed);
        answerWithKeys([](QWidget*) { return true; }, {{"key", "Return"}});
        rt::messagebox("提示 ", "数据库备份完毕 ");
        EXPECT_TRUE(QTest::qWaitForWindowActive(backup, testsupport::kReady));
        EXPECT_TRUE(stackedInOrder({main, setup, backup})) << "after the box";
        clickBeside(restacks, setup, backup);
        EXPECT_TRUE(stackedInOrder({main, setup, backup})) << "after a click on the hub";
        clickBeside(restacks, main, setup);
        EXPECT_TRUE(stackedInOrder({main, setup, backup})) << "after a click on the main window";
        backup->closeWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(setup, testsupport::kReady));
    });
    EXPECT_TRUE(QTest::qWaitForWindowActive(main, testsupport::kReady)) << "after the settings hub";

    // The guide statistics over the query window: a click on the query window leaves them in front.
    withResponse("t_query", main, [&](rt::Window* query) {
        EXPECT_TRUE(stackedInOrder({main, query}));
        rt::Window* guide = nullptr;
        rt::open("t_tjdgy", &guide, query);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(guide, testsupport::kReady));
        EXPECT_TRUE(QTest::qWaitForWindowActive(guide, testsupport::kReady));
        clickBeside(restacks, query, guide);
        EXPECT_TRUE(stackedInOrder({main, query, guide})) << "after a click on the query window";
        clickBeside(restacks, main, query);
        EXPECT_TRUE(stackedInOrder({main, query, guide})) << "after a click on the main window";
        guide->closeWindow();
    });
    main->closeWindow();
    return ::testing::Test::HasFailure() ? 1 : 0;
}

namespace {
// What a program of the test's display printed, for the failure that names it.
std::string printed(QProcess& p)
{
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// Whether the X server of `env`'s display answers a client.
bool serverAnswers(const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

TEST(Stacking, WindowsStayAboveTheirOpenersUnderAWindowManager)
{
    for (const char* p : {"Xvfb", "openbox", "xprop", "xdotool"})
        if (!haveProgram(p))
            GTEST_SKIP() << p << " is missing (tools/install-deps.sh installs it)";
    // A display of its own: the first free number from one chosen by the process id.
    int display = 200 + int(QCoreApplication::applicationPid() % 500);
    while (QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
        ++display;
    const QString name = QString(":%1").arg(display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    QProcess xvfb, wm;
    // -noreset: the server stays as it is when its last client (the first child) leaves, so that the window
    // manager, started just then, does not meet a server in the middle of its reset.
    xvfb.start("Xvfb", {name, "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(xvfb.waitForStarted());
    // Its socket is there before it answers: the server is up once a client is answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.state() != QProcess::Running || serverAnswers(env); }, testsupport::kReady));
    ASSERT_EQ(xvfb.state(), QProcess::Running) << "Xvfb ended:\n" << printed(xvfb);
    auto plain = testsupport::startChild("plainhints", {}, {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb"});
    testsupport::expectChildrenSucceed({plain.get()}, 660000);
    std::cout << plain->readAllStandardOutput().toStdString();
    wm.setProcessEnvironment(env);
    wm.start("openbox", {});
    ASSERT_TRUE(wm.waitForStarted());
    // The window manager is up once it names itself on the root window; one that ends before is told with
    // what it and the X server printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (wm.state() != QProcess::Running)
                return true;
            QProcess p;
            p.setProcessEnvironment(env);
            p.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            p.waitForFinished(5000);
            return p.readAllStandardOutput().contains("window id");
        },
        testsupport::kReady))
        << "openbox did not name itself on the root window; it printed:\n" << printed(wm);
    ASSERT_EQ(wm.state(), QProcess::Running) << "openbox ended with code " << wm.exitCode() << "; it printed:\n"
                                             << printed(wm) << "\nXvfb printed:\n" << printed(xvfb);
    auto child = testsupport::startChild("stacking", {}, {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb"});
    testsupport::expectChildrenSucceed({child.get()}, 660000);
    std::cout << child->readAllStandardOutput().toStdString();
    if (::testing::Test::HasFailure())
        std::cout << "openbox printed:\n" << printed(wm);
    wm.terminate();
    wm.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
