// Windows of the run time: a base class per kind, created by name from a registry, opened and closed
// with the legacy semantics, and the shared mailbox `message`.
//
// A response window is modal: `open` returns only after it has closed, while the event loop goes on
// (timers of other windows keep firing). The program ends when its last window has closed.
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
    // Whether this opening handed the window a text parameter (openWithParm with a text); the text
    // itself is the mailbox's string parameter at the start of the open handler.
    bool openedWithTextParm() const { return m_textParm; }

    // Places a child control in layout units.
    void place(QWidget* w, int x, int y, int width, int height);
    // Sets the window size in layout units.
    void setUnitsSize(int width, int height);
    void centre();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    friend int openWindowImpl(Window* w, QWidget* parent);
    friend int openNamed(const QString& name, Window** out, QWidget* parent, bool textParm);
    void finishClose();

    QString m_className;
    WindowKind m_kind;
    QTimer m_timer;
    bool m_closed = false;
    bool m_closing = false;
    bool m_textParm = false;
    std::unique_ptr<QEventLoop> m_loop;
    QPointer<Window> m_owner;  // a popup belongs to the window it was opened for and closes with it
};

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

// Test hook: called right after a window has opened (its open handler has run), before a response window
// starts waiting. Tests use it to act on the window (type, click, close).
using OpenHook = std::function<void(Window*)>;
void setOpenHook(OpenHook hook);
// Names of the windows opened so far, in order (for tests).
QStringList& openLog();

// Whether the program ends when the last window closes (off in tests).
void setQuitOnLastWindow(bool on);

}  // namespace rt
