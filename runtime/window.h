// Windows of the run time: a base class per kind, created by name from a registry, opened and closed
// with the legacy semantics, and the shared mailbox `message`.
//
// A response window is modal: `open` returns only after it has closed, while the event loop goes on
// (timers of other windows keep firing). The program ends when its last window has closed.
//
// A window opened while a response window is up belongs to the window that opened it: it stays above
// it, is modal to it (so it takes the clicks and keys its opener would block) and closes with it; when
// it closes the focus goes back to the opener. A window that is open already is brought forward
// instead of being opened a second time.
//
// A window's design size is its outer size, title bar and frame included; the client area is smaller
// by the frame. A window without a resizable border (the default) keeps that size and has no maximise
// box.
#pragma once
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

namespace rt {

enum class WindowKind { Main, Response, Popup, Child };

class Window : public QWidget {
    Q_OBJECT
public:
    Window(const QString& className, WindowKind kind, QWidget* parent = nullptr);
    ~Window() override;

    const QString& className() const { return m_className; }
    WindowKind kind() const { return m_kind; }

    // Handlers, overridden by the windows.
    virtual void onOpen() {}
    virtual void onTimer() {}
    // Return true to refuse closing (the legacy closequery answer 1).
    virtual bool onCloseQuery() { return false; }
    virtual void onClose() {}

    // Starts the window timer with the interval in seconds; 0 stops it.
    void timer(double seconds);
    // Closes the window (runs closequery, then close). Returns 1, or -1 when closequery refused.
    int closeWindow();
    // Closes the window and leaves `word` in the mailbox's string parameter.
    int closeWithReturn(const QString& word);
    bool isClosed() const { return m_closed; }
    bool isClosing() const { return m_closing && !m_closed; }
    // Whether this opening handed the window a text parameter (openWithParm with a text); the text
    // itself is the mailbox's string parameter at the start of the open handler.
    bool openedWithTextParm() const { return m_textParm; }

    // Whether Escape that no control takes leaves the window (on by default).
    void setLeftByEscape(bool on) { m_leftByEscape = on; }

    // Places a child control in layout units.
    void place(QWidget* w, int x, int y, int width, int height);
    // Sets the window's design size in layout units: the outer size, frame and title bar included.
    void setUnitsSize(int width, int height);
    // A resizable border lets the user change the size; without one (the default) the size is fixed.
    void setResizable(bool on);
    bool isResizable() const { return m_resizable; }
    // Centres the window, frame included, on its screen.
    void centre();
    // The window that owns this one (the opener of a window opened over a response window, or the main
    // window of a popup), or null.
    Window* owner() const { return m_owner; }

protected:
    void closeEvent(QCloseEvent* e) override;
    // Escape that no control and no handler of the window took leaves the window (see leaveByEscape).
    bool event(QEvent* e) override;

private:
    friend int openWindowImpl(Window* w, QWidget* parent);
    friend int openNamed(const QString& name, Window** out, QWidget* parent, bool textParm);
    void finishClose();
    // Does what the window's exit command does: presses it when it is there (a picture whose name says
    // exit, or a button captioned 退出, 关闭, 放弃, 放弃退出 or 取消), nothing when it is there but cannot
    // be pressed now, and closes the window as its close box does when it has none.
    void leaveByEscape();
    // Applies the design size and the border to the window's size and title-bar buttons.
    void applyDesignSize();
    Qt::WindowFlags defaultFlags() const;
    bool offersSizeBoxes() const;
    // Makes a window without size boxes show none under window managers that ignore the hints.
    void prepareTitleBar();
    bool hasFrame() const;
    // Moves the window under the window that opened it: above it, modal to it, closing with it.
    void attachTo(Window* opener);
    // Lets a window of the main kind live on when its owner closes.
    void detach();

    QString m_className;
    WindowKind m_kind;
    QTimer m_timer;
    bool m_closed = false;
    bool m_closing = false;
    bool m_textParm = false;
    bool m_leftByEscape = true;
    std::unique_ptr<QEventLoop> m_loop;
    QPointer<Window> m_owner;  // a popup belongs to the window it was opened for and closes with it
    QPointer<Window> m_opener;  // gets the focus back when this window closes
    QSize m_designUnits;         // outer size in layout units; invalid until set
    QSize m_appliedClient;       // client size that the design size gave
    bool m_resizable = false;
    Qt::WindowFlags m_runTimeFlags;  // the title-bar flags the run time chose, while the window keeps them
    bool m_centred = false;
    bool m_askFocus = false;  // the window manager does not focus it when it is mapped
};

// The command that leaves `window`: a picture button whose picture is an exit picture, or a command button
// captioned 退出, 关闭, 放弃, 放弃退出 or 取消 (its accelerator aside), the first in the tab order; null
// when the window has none. Controls of windows placed inside it are not its own.
QWidget* exitCommand(const QWidget* window);

// The frame of a window with a title bar, in pixels: the difference between its outer and client size.
QSize windowFrame();

// Some X11 window managers draw the minimise and maximise boxes on every window of the normal or dialog
// type, whatever its size and function hints say. Under such a window manager `w`, a top-level widget
// without a resizable border that is not shown yet, is made a window that shows neither box; elsewhere
// the hints are left to do it. Returns true when it was made one: it then gets no focus when it is mapped
// and must ask for it once shown.
bool hideSizeBoxes(QWidget* w);

// The mailbox: the system object `message`.
struct Message {
    QString stringParm;
    double doubleParm = 0;
    QPointer<QObject> powerObjectParm;
};
Message& message();

using WindowFactory = std::function<Window*()>;
void registerWindow(const QString& name, WindowFactory factory);
bool isWindowRegistered(const QString& name);
// Registers a window class at load time: `static rt::WindowRegistrar r("w_x", [] { return new w_x; });`
struct WindowRegistrar {
    WindowRegistrar(const QString& name, WindowFactory factory) { registerWindow(name, std::move(factory)); }
};

// Opens a window by name. Returns 1 when it opened, -1 when no window of that name exists. For a
// response window the call returns after the window has closed. `out` receives the window (null after a
// response window has closed).
int open(const QString& name, Window** out = nullptr, QWidget* parent = nullptr);
int openWithParm(const QString& name, const QString& parm, Window** out = nullptr, QWidget* parent = nullptr);
int openWithParm(const QString& name, double parm, Window** out = nullptr, QWidget* parent = nullptr);
int openWithParm(const QString& name, QObject* parm, Window** out = nullptr, QWidget* parent = nullptr);

// Windows that are open now, oldest first.
QList<Window*> openWindows();
Window* findOpenWindow(const QString& name);
// The window the user works in now: the active one when it is ours, else the newest visible one; null
// when none is open. Windows and boxes opened without a named opener belong to it.
Window* topWindow();

// Test hook: called right after a window has opened (its open handler has run), before a response window
// starts waiting. Tests use it to act on the window (type, click, close).
using OpenHook = std::function<void(Window*)>;
void setOpenHook(OpenHook hook);
// Names of the windows opened so far, in order (for tests).
QStringList& openLog();

// Whether the program ends when the last window closes (off in tests).
void setQuitOnLastWindow(bool on);

}  // namespace rt
