#include "runtime/runtime.h"

#include "runtime/decimal.h"
#include "runtime/keystate.h"
#include "runtime/process_memory.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTranslator>

namespace rt {
namespace {
// The windows are driven by Enter and the arrow keys, so the control that has the keyboard focus must be
// plain to see: a command button, a drop-down list, a text field, a list or a grid with the focus get a
// dark frame inside their border (the plain style only tints the border, which is lost on a white
// button); a check box and a radio button, which stand on the window's background, a dotted one in their
// text's colour, shown also before any Tab (the plain style draws its own focus rectangle only after one).
class FocusMarkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (!focused(option))
            return;
        if (element == CE_PushButton)
            mark(painter, option->rect, option->palette.color(QPalette::Active, QPalette::Highlight).darker(160), 2.5);
        // A check box stands on its window's background, often a coloured one: the mark is drawn in the
        // colour of its text, which is chosen to stand out there.
        if (element == CE_CheckBox || element == CE_RadioButton)
            mark(painter, option->rect, option->palette.color(QPalette::Active, QPalette::WindowText), 1, Qt::DotLine);
        // A list or a grid: a ring on its frame, since its current row or cell shows no focus of its own.
        if (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget))
            mark(painter, option->rect, option->palette.color(QPalette::Active, QPalette::Highlight).darker(160), 1);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A framed text field: the plain style's focus outline is hardly darker than its border, and the
        // caret blinks (a read-only field has none); a ring on the frame marks it as a list is marked.
        if (element == PE_FrameLineEdit && focused(option))
            mark(painter, option->rect, option->palette.color(QPalette::Active, QPalette::Highlight).darker(160), 1);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // A drop-down list: a ring at its edge, clear of its text, also of the line of an editable one.
        if (control == CC_ComboBox && focused(option))
            mark(painter, option->rect, option->palette.color(QPalette::Active, QPalette::Highlight).darker(160), 1);
    }

private:
    static bool focused(const QStyleOption* option)
    {
        return (option->state & State_HasFocus) && (option->state & State_Enabled);
    }
    static void mark(QPainter* painter, const QRect& r, const QColor& colour, qreal inset,
                     Qt::PenStyle style = Qt::SolidLine)
    {
        painter->save();
        painter->setPen(QPen(colour, 2, style));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(r).adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }
};

// Whether `w` lies above `ancestor` by its chain of transient parents (or is it).
bool within(const QWindow* w, const QWindow* ancestor)
{
    for (; w; w = w->transientParent())
        if (w == ancestor)
            return true;
    return false;
}
}  // namespace

bool blockedByModal(const QWindow* w, const QWindow* modal)
{
    if (!w || !modal || w == modal || !modal->isVisible())
        return false;
    if (modal->modality() == Qt::ApplicationModal)
        return !within(w, modal);
    // A window-modal window blocks the windows under it, its opener and theirs.
    return modal->modality() == Qt::WindowModal && within(modal, w);
}

void keepFocusOnModal(QWindow* activated)
{
    // A click on a blocked window makes the window manager activate it, and typed keys would go nowhere:
    // the modal window that blocks it takes the focus back.
    QWindow* modal = QGuiApplication::modalWindow();
    if (!blockedByModal(activated, modal))
        return;
    QTimer::singleShot(0, modal, [modal = QPointer<QWindow>(modal)] {
        if (modal && modal->isVisible() && modal == QGuiApplication::modalWindow()) {
            modal->raise();
            modal->requestActivate();
        }
    });
}

void loadChinese()
{
    static bool loaded = [] {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        auto* t = new QTranslator(qApp);
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (t->load("qtbase_zh_CN", dir) || t->load("qt_zh_CN", dir))
            return QCoreApplication::installTranslator(t);
        delete t;
        return false;
    }();
    (void)loaded;
}

void installRuntime(QApplication& app)
{
    keepFreedMemory();
    qRegisterMetaType<Decimal>();
    // Windows end the program themselves when the last one closes (a response window that closes before
    // the next opens must not end it).
    app.setQuitOnLastWindowClosed(false);
    app.installEventFilter(new KeyStateFilter(&app, QGuiApplication::platformName() == QLatin1String("xcb")));
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, &keepFocusOnModal);
    app.setStyle(new FocusMarkStyle(QStyleFactory::create(app.style()->name())));
    loadChinese();
    // The style keeps the pictures it draws of buttons, lists and frames in Qt's pixmap cache under keys
    // made of the palette they were drawn in, and every window makes its palettes anew: each window opened
    // added pictures that no later window finds, and the cache, once full or cleared, still keeps every
    // key it has had. Without the cache the style draws them each time, and a day of windows holds no
    // more than its first window.
    QPixmapCache::setCacheLimit(0);
}
}  // namespace rt
