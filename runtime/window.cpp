#include "runtime/window.h"

#include "runtime/layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QScreen>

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
}  // namespace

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
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_closed && !m_closing)
            onTimer();
    });
}

Window::~Window()
{
    live().removeAll(this);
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

void Window::setUnitsSize(int width, int height)
{
    resize(ux(width), uy(height));
}

void Window::centre()
{
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.center() - rect().center());
    }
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
    // Popups belong to their owner and close with it, so that closing the main window still ends the program.
    const QList<Window*> others = live();
    for (Window* w : others)
        if (w->m_owner == this && !w->m_closed && !w->m_closing)
            w->closeWindow();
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

int openWindowImpl(Window* w, QWidget* parent)
{
    if (w->kind() == WindowKind::Popup) {
        // The owner is the window given, else the main window that is open.
        w->m_owner = qobject_cast<Window*>(parent);
        for (int i = live().size() - 1; !w->m_owner && i >= 0; --i)
            if (live()[i]->kind() == WindowKind::Main && !live()[i]->isClosed())
                w->m_owner = live()[i];
    }
    live().append(w);
    openLog().append(w->className());
    if (w->kind() == WindowKind::Response)
        w->setWindowModality(Qt::ApplicationModal);
    w->show();
    w->onOpen();
    if (!w->isClosed() && hook())
        hook()(w);
    if (w->kind() == WindowKind::Response && !w->isClosed()) {
        w->m_loop = std::make_unique<QEventLoop>();
        w->m_loop->exec();
        w->m_loop.reset();
    }
    if (w->kind() == WindowKind::Response)
        w->deleteLater();
    return 1;
}

int openNamed(const QString& name, Window** out, QWidget* parent, bool textParm)
{
    auto it = registry().find(name.toLower());
    if (it == registry().end())
        return -1;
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
