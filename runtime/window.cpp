#include "runtime/window.h"

#include "runtime/controls.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/process_memory.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace rt {

namespace {
QHash<QString, WindowFactory>& registry()
{
    static QHash<QString, WindowFactory> r;
    return r;
}
QList<Window*>& live()
{
    static QList<Window*> l;
    return l;
}
OpenHook& hook()
{
    static OpenHook h;
    return h;
}
bool& quitOnLast()
{
    static bool q = true;
    return q;
}

// A command button that has the focus acts on the keys as on a click: Enter on a picture or a push button
// (unless a key-down handler of the window decides what Enter does there), Space on a picture (a push
// button takes Space itself). Only a key pressed on the button itself counts, and only once the control
// and the window's own handlers have left it (a key a control does not take goes on to its window): a
// key whose handler moved the focus to a button does not press that button too.
struct Pressed {
    const QKeyEvent* event = nullptr;
    quint64 timestamp = 0;
    const QWidget* button = nullptr;
};
// The last key pressed on a button, until its window has seen it.
Pressed s_pressed;

class ButtonKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o == parent())
            watchButtons(static_cast<QWidget*>(o));
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (o != parent()) {
            // A button's own key: noted before any handler sees it.
            if (e->type() == QEvent::KeyPress)
                s_pressed = {k, k->timestamp(), static_cast<QWidget*>(o)};
            else
                s_pressed = {};
            return false;
        }
        const Pressed pressed = s_pressed;
        s_pressed = {};
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool space = k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier;
        QWidget* f = QApplication::focusWidget();
        if (e->type() != QEvent::KeyPress || !(enter || space) || !f || pressed.event != k ||
            pressed.timestamp != k->timestamp() || pressed.button != f || !f->isEnabled() || !f->isVisible())
            return false;
        if (auto* p = qobject_cast<PictureButton*>(f); p && (space || !ownEnterHandler(p))) {
            p->click();
            return true;
        }
        if (auto* b = qobject_cast<QPushButton*>(f); b && enter && !ownEnterHandler(b)) {
            b->click();
            return true;
        }
        return false;
    }

private:
    void watchButtons(QWidget* window)
    {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if ((qobject_cast<PictureButton*>(w) || qobject_cast<QPushButton*>(w)) && !m_watched.contains(w)) {
                m_watched.insert(w);
                w->installEventFilter(this);
                connect(w, &QObject::destroyed, this, [this, w] { m_watched.remove(w); });
            }
        }
    }
    QSet<QObject*> m_watched;
};

void checkLastWindow()
{
    if (!quitOnLast())
        return;
    // Queued: a handler that closes its window and opens the next one in the same step keeps the program.
    QTimer::singleShot(0, [] {
        if (live().isEmpty() && qApp)
            qApp->quit();
    });
}

// The name the running window manager gives itself (_NET_WM_NAME of the window that the root window's
// _NET_SUPPORTING_WM_CHECK names, which names itself in turn), or empty.
QString windowManagerName(QWidget* on)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    auto atom = [c](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr), &free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    auto property = [c](xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 256), nullptr), &free);
        if (!r || r->type != type)
            return QByteArray();
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    };
    // The root window of the screen the widget is on.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(on->winId())), nullptr), &free);
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (!tree || check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return {};
    auto windowIn = [](const QByteArray& value) {
        xcb_window_t w = XCB_WINDOW_NONE;
        if (value.size() >= int(sizeof w))
            memcpy(&w, value.constData(), sizeof w);
        return w;
    };
    const xcb_window_t wm = windowIn(property(tree->root, check, XCB_ATOM_WINDOW));
    // A window manager that ended leaves the property naming a window that is gone or another one.
    if (wm == XCB_WINDOW_NONE || windowIn(property(wm, check, XCB_ATOM_WINDOW)) != wm)
        return {};
    return QString::fromUtf8(property(wm, name, utf8));
}
}  // namespace

bool hideSizeBoxes(QWidget* w)
{
    // Some window managers draw the minimise and maximise boxes on every window of the normal or dialog
    // type, whatever the size and function hints say, and leave both out of a window of the toolbar type
    // only, which keeps its title bar, close box and keyboard focus. That type costs a task-bar entry on
    // some desktops, so under other window managers the plain hints do the work. The window system reads
    // the type when it creates the native window, so a window that exists already is created again.
    static const QStringList drawBoxesAlways = {"Openbox"};
    if (!w || !w->isWindow() || w->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    w->winId();
    QWindow* native = w->windowHandle();
    if (!native || !drawBoxesAlways.contains(windowManagerName(w)))
        return false;
    const int toolbarType = 0x8;  // the X11 plugin's window type for a toolbar
    if (native->property("_q_xcb_wm_window_type").toInt() == toolbarType)
        return true;
    native->destroy();
    native->setProperty("_q_xcb_wm_window_type", toolbarType);
    return true;
}

Message& message()
{
    static Message m;
    return m;
}

QStringList& openLog()
{
    static QStringList l;
    return l;
}

void setOpenHook(OpenHook h)
{
    hook() = std::move(h);
}

void setQuitOnLastWindow(bool on)
{
    quitOnLast() = on;
}

void registerWindow(const QString& name, WindowFactory factory)
{
    registry().insert(name.toLower(), std::move(factory));
}

bool isWindowRegistered(const QString& name)
{
    return registry().contains(name.toLower());
}

QList<Window*> openWindows()
{
    return live();
}

Window* findOpenWindow(const QString& name)
{
    for (Window* w : live())
        if (w->className().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

Window::Window(const QString& className, WindowKind kind, QWidget* parent)
    : QWidget(parent, kind == WindowKind::Child ? Qt::Widget : Qt::Window), m_className(className), m_kind(kind)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(className);
    installEventFilter(new ButtonKeys(this));
    if (kind != WindowKind::Child) {
        setWindowFlags(defaultFlags());
        m_runTimeFlags = defaultFlags() & ~Qt::WindowType_Mask;
    }
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_closed && !m_closing)
            onTimer();
    });
}

// The lists of a window that has gone leave their memory kept for the next list (runtime/bigblocks.h,
// the heap's free pages): once the event loop has finished the window's deletion, that memory goes back
// to the system, so that a counter that opens and closes its lists all day holds no more after them
// than the windows still open need. One give-back serves the windows that go together.
static void giveBackWhenIdle()
{
    static bool pending = false;
    if (pending || !QCoreApplication::instance())
        return;
    pending = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        pending = false;
        giveBackFreedMemory();
    });
}

Window::~Window()
{
    live().removeAll(this);
    giveBackWhenIdle();
}

void Window::timer(double seconds)
{
    // A window that is closing or closed gets no more timer events.
    if (seconds <= 0 || m_closed || m_closing) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(seconds * 1000 + 0.5));
}

void Window::place(QWidget* w, int x, int y, int width, int height)
{
    w->setGeometry(ux(x), uy(y), ux(width), uy(height));
}

QSize windowFrame()
{
    // Borders of 4 pixels left and right; a title bar of 18 and borders of 2 above and below.
    return QSize(8, 22);
}

bool Window::hasFrame() const
{
    return m_kind != WindowKind::Child && !(windowFlags() & Qt::FramelessWindowHint);
}

void Window::setUnitsSize(int width, int height)
{
    m_designUnits = QSize(width, height);
    applyDesignSize();
}

void Window::setResizable(bool on)
{
    m_resizable = on;
    applyDesignSize();
}

void Window::applyDesignSize()
{
    if (m_designUnits.isValid()) {
        QSize client(ux(m_designUnits.width()), uy(m_designUnits.height()));
        if (hasFrame())
            client -= windowFrame();
        client = client.expandedTo(QSize(1, 1));
        if (m_resizable) {
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            resize(client);
        } else {
            setFixedSize(client);
        }
        m_appliedClient = client;
    }
    if (!isWindow() || (windowFlags() & Qt::FramelessWindowHint))
        return;
    // Only a resizable window may be maximised. The run time's own choice of title-bar buttons (see the
    // constructor) gets the maximise box, and for a main window the minimise box, with a resizable border
    // only: a fixed window offers neither. A window that named its own buttons keeps its minimise box.
    const Qt::WindowFlags buttons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    const Qt::WindowFlags type = Qt::WindowType_Mask;
    Qt::WindowFlags f = windowFlags();
    const bool runTimeButtons = (f & ~type) == m_runTimeFlags;
    if (runTimeButtons)
        f &= ~buttons;
    if (m_resizable && runTimeButtons) {
        f |= Qt::WindowMaximizeButtonHint;
        if (m_kind == WindowKind::Main)
            f |= Qt::WindowMinimizeButtonHint;
    }
    if (!m_resizable)
        f = (f & ~Qt::WindowMaximizeButtonHint) | Qt::CustomizeWindowHint;
    if (runTimeButtons)
        m_runTimeFlags = f & ~type;
    if (f != windowFlags())
        setWindowFlags(f);
}

Qt::WindowFlags Window::defaultFlags() const
{
    // The control menu and the close box (the size boxes follow the border, see applyDesignSize).
    // Without the customize hint the window system would add the buttons that are not named.
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

bool Window::offersSizeBoxes() const
{
    return windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

void Window::prepareTitleBar()
{
    if ((windowFlags() & Qt::FramelessWindowHint) || offersSizeBoxes())
        return;
    if (hideSizeBoxes(this))
        m_askFocus = true;
}

void Window::centre()
{
    m_centred = true;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        const QSize outer = size() + (hasFrame() && isWindow() ? windowFrame() : QSize());
        move(a.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

void Window::attachTo(Window* opener)
{
    m_owner = opener;
    if (!isWindow() && parentWidget())
        return;
    // A dialog-type window with a parent is transient for it: the window manager keeps it above its
    // opener, also when the opener (blocked) is clicked.
    setParent(opener, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

void Window::detach()
{
    m_owner = nullptr;
    if (parentWidget() == nullptr)
        return;
    const QRect g = geometry();
    const bool shown = isVisible();
    setParent(nullptr, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    setWindowModality(Qt::NonModal);
    setGeometry(g);
    if (shown)
        show();
}

int Window::closeWindow()
{
    if (m_closed)
        return 1;
    if (m_closing)
        return 1;
    if (onCloseQuery())
        return -1;
    // The closequery handler may wait (a message box) while the window is closed by another path.
    if (m_closed || m_closing)
        return 1;
    finishClose();
    return 1;
}

namespace {
// Closes the calendars open inside `window` (month calendars shown over a form, not popups of their own);
// false when none was open. The focus leaves a closed calendar for the control before it.
bool closeOpenCalendars(QWidget* window)
{
    bool closed = false;
    for (QCalendarWidget* c : window->findChildren<QCalendarWidget*>()) {
        if (c->isWindow() || !c->isVisible())
            continue;
        QWidget* f = QApplication::focusWidget();
        if (f && (f == c || c->isAncestorOf(f))) {
            QWidget* before = c->previousInFocusChain();
            while (before && before != window && (c->isAncestorOf(before) || !before->isVisible() ||
                                                  !before->isEnabled() || !(before->focusPolicy() & Qt::TabFocus)))
                before = before->previousInFocusChain();
            if (before)
                before->setFocus(Qt::OtherFocusReason);
        }
        c->hide();
        c->setEnabled(false);
        closed = true;
    }
    return closed;
}
}  // namespace

bool Window::event(QEvent* e)
{
    // An open calendar takes the first Escape and closes itself, as an open list does; the window and
    // what was typed in it stay.
    if (e->type() == QEvent::KeyPress && isWindow()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && closeOpenCalendars(this)) {
            e->accept();
            return true;
        }
    }
    const bool handled = QWidget::event(e);
    // A key that the focused control, the window's filters and its key handler left goes on as ignored.
    // Escape then leaves the window, as it leaves a dialog; a window placed inside another hands it on.
    if (e->type() == QEvent::KeyPress && !e->isAccepted() && isWindow() && m_leftByEscape && !m_closed && !m_closing) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
            e->accept();
            leaveByEscape();
            return true;
        }
    }
    return handled;
}

void Window::leaveByEscape()
{
    QWidget* exit = exitCommand(this);
    if (!exit) {
        closeWindow();
        return;
    }
    if (!exit->isEnabled())
        return;
    if (auto* p = qobject_cast<PictureButton*>(exit))
        p->click();
    else if (auto* b = qobject_cast<QAbstractButton*>(exit))
        b->click();
}

QWidget* exitCommand(const QWidget* window)
{
    static const QStringList captions = {"退出", "关闭", "放弃", "放弃退出", "取消"};
    static const QRegularExpression accelerator("\\(&.\\)$");
    auto isExit = [](QWidget* w) {
        if (auto* p = qobject_cast<PictureButton*>(w)) {
            const QString name = p->pictureName().section('\\', -1).section('/', -1).toLower();
            return name.startsWith("lt_exit") || name.startsWith("button_exit");
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) {
            QString text = b->text();
            text.remove(accelerator);
            text.remove('&');
            text.remove(' ');
            return captions.contains(text);
        }
        return false;
    };
    if (!window)
        return nullptr;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->window() == window && w->isVisibleTo(window) && isExit(w))
            return w;
    return nullptr;
}

int Window::closeWithReturn(const QString& word)
{
    message().stringParm = word;
    return closeWindow();
}

void Window::finishClose()
{
    m_closing = true;
    m_timer.stop();
    onClose();
    m_closed = true;
    live().removeAll(this);
    hide();
    // Popups belong to their owner and close with it, so that closing the main window still ends the
    // program; a main window opened over this one lives on by itself.
    const QList<Window*> others = live();
    for (Window* w : others) {
        if (w->m_owner != this || w->m_closed || w->m_closing)
            continue;
        if (w->kind() == WindowKind::Main)
            w->detach();
        else
            w->closeWindow();
    }
    // The focus goes back to the window that opened this one.
    if (m_opener && !m_opener->m_closed && !m_opener->m_closing && m_opener->isVisible()) {
        m_opener->activateWindow();
    }
    if (m_loop)
        m_loop->quit();
    else
        deleteLater();
    checkLastWindow();
}

void Window::closeEvent(QCloseEvent* e)
{
    if (m_closed) {
        e->accept();
        return;
    }
    if (m_closing) {
        e->ignore();
        return;
    }
    if (onCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    if (!m_closed && !m_closing)
        finishClose();
}

namespace {
bool isUp(const Window* w)
{
    return w && !w->isClosed() && live().contains(const_cast<Window*>(w));
}

// Whether `w` is `top` or a window that belongs to it (across window boundaries).
bool within(const QWidget* w, const QWidget* top)
{
    for (; w; w = w->parentWidget())
        if (w == top)
            return true;
    return false;
}

// The response window that is up now (the newest), or null.
Window* responseUp()
{
    for (int i = live().size() - 1; i >= 0; --i)
        if (live()[i]->kind() == WindowKind::Response && !live()[i]->isClosed())
            return live()[i];
    return nullptr;
}

void bringForward(Window* w)
{
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}
}  // namespace

Window* topWindow()
{
    for (QWidget* a = QApplication::activeWindow(); a; a = a->parentWidget())
        if (auto* w = qobject_cast<Window*>(a); isUp(w) && !w->isClosing())
            return w;
    for (int i = live().size() - 1; i >= 0; --i)
        if (Window* w = live()[i]; !w->isClosing() && w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

int openWindowImpl(Window* w, QWidget* parent)
{
    Window* given = qobject_cast<Window*>(parent);
    if (!isUp(given))
        given = nullptr;
    w->m_opener = given;
    if (!w->m_opener)
        w->m_opener = topWindow();
    if (Window* modal = responseUp()) {
        // A response window blocks every window but its own: the new one goes under the window that
        // opened it (the response window, or one of its own), so that it can be used.
        Window* opener = within(given, modal) ? given : modal;
        w->m_opener = opener;
        w->attachTo(opener);
        if (w->kind() != WindowKind::Response)
            w->setWindowModality(Qt::WindowModal);
    } else if (w->kind() == WindowKind::Popup) {
        // The owner is the window given, else the main window that is open; the popup stays above it.
        Window* owner = given;
        for (int i = live().size() - 1; !owner && i >= 0; --i)
            if (live()[i]->kind() == WindowKind::Main && !live()[i]->isClosed())
                owner = live()[i];
        if (owner)
            w->attachTo(owner);
    } else if (w->kind() == WindowKind::Response && w->m_opener) {
        // A response window stays above the window it blocks, so that a click on the opener never
        // hides it.
        w->attachTo(w->m_opener);
    }
    // The size and border the window was given, with the title-bar flags it has now.
    if (w->m_designUnits.isValid() && w->size() == w->m_appliedClient) {
        w->applyDesignSize();
        if (w->m_centred)
            w->centre();
    }
    live().append(w);
    openLog().append(w->className());
    if (w->kind() == WindowKind::Response)
        w->setWindowModality(Qt::ApplicationModal);
    w->prepareTitleBar();
    w->show();
    // A window manager gives a new window of the toolbar type no focus by itself: the window asks for it.
    if (w->m_askFocus)
        w->activateWindow();
    // A response window belongs to its opener; should the opener go while it waits, it goes with it. A
    // window that closed while its opening ran may be gone before the opening ends.
    const QPointer<Window> alive(w);
    w->onOpen();
    if (alive && !w->isClosed() && hook())
        hook()(w);
    if (!alive || w->kind() != WindowKind::Response)
        return 1;
    if (!w->isClosed()) {
        w->m_loop = std::make_unique<QEventLoop>();
        w->m_loop->exec();
        if (alive)
            w->m_loop.reset();
    }
    if (alive)
        w->deleteLater();
    return 1;
}

int openNamed(const QString& name, Window** out, QWidget* parent, bool textParm)
{
    auto it = registry().find(name.toLower());
    if (it == registry().end())
        return -1;
    // A window that is open already comes to the front; no second copy is opened.
    if (Window* open = findOpenWindow(name); open && !open->isClosing()) {
        bringForward(open);
        if (out)
            *out = open;
        return 1;
    }
    Window* w = it.value()();
    if (!w)
        return -1;
    QPointer<Window> guard(w);
    if (out)
        *out = w;
    w->m_textParm = textParm;
    openWindowImpl(w, parent);
    // A window that closed in its own open handler is gone (deletion is only queued) and is not handed out.
    if (out && (!guard || w->isClosed() || w->kind() == WindowKind::Response))
        *out = nullptr;
    return 1;
}

int open(const QString& name, Window** out, QWidget* parent)
{
    return openNamed(name, out, parent, false);
}

int openWithParm(const QString& name, const QString& parm, Window** out, QWidget* parent)
{
    message().stringParm = parm;
    return openNamed(name, out, parent, true);
}

int openWithParm(const QString& name, double parm, Window** out, QWidget* parent)
{
    message().doubleParm = parm;
    return open(name, out, parent);
}

int openWithParm(const QString& name, QObject* parm, Window** out, QWidget* parent)
{
    message().powerObjectParm = parm;
    return open(name, out, parent);
}

}  // namespace rt
