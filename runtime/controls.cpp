#include "runtime/controls.h"

#include "runtime/layout.h"
#include "runtime/window.h"

#include <QFocusEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QPalette>

namespace rt {

QLabel* styleLabel(QLabel* l, const LabelStyle& s)
{
    if (!s.face.isEmpty())
        l->setFont(font(s.face, s.points, s.weight, false, s.underline));
    if (s.text.isValid() || s.background.isValid()) {
        QPalette p = l->palette();
        if (s.text.isValid())
            p.setColor(QPalette::WindowText, s.text);
        if (s.background.isValid())
            p.setColor(QPalette::Window, s.background);
        l->setPalette(p);
    }
    if (s.background.isValid())
        l->setAutoFillBackground(true);
    l->setAlignment(s.align);
    return l;
}

QLabel* label(QWidget* parent, const QString& text, const LabelStyle& s)
{
    return styleLabel(new QLabel(text, parent), s);
}

QLabel* label(Window* w, const QString& text, int x, int y, int width, int height, const LabelStyle& s,
              QWidget* parent)
{
    QLabel* l = label(parent ? parent : w, text, s);
    w->place(l, x, y, width, height);
    return l;
}

void drawFocusRing(QPainter& p, const QRect& r, const QPalette& palette)
{
    p.save();
    p.setPen(QPen(palette.color(QPalette::Active, QPalette::Highlight).darker(160), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    p.restore();
}

BusyCursor::BusyCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    if (m_on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    release();
}

void BusyCursor::release()
{
    if (m_on)
        QGuiApplication::restoreOverrideCursor();
    m_on = false;
}

PictureButton::PictureButton(const QString& picture, QWidget* parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setScaledContents(true);
    setCursor(Qt::PointingHandCursor);
    setPicture(picture);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_focusWatch =
            connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

PictureButton::~PictureButton()
{
    // The base classes' destructors take the focus from the control: by then it is no picture button, and
    // neither its state nor its signals (whose handlers are its window's) may be reached.
    disconnect(m_focusWatch);
}

void PictureButton::setPicture(const QString& legacyName)
{
    m_picture = legacyName;
    showPicture();
}

void PictureButton::showPicture()
{
    const bool focusPicture = m_holdsFocus && !m_focusPicture.isEmpty();
    setPixmap(rt::picture(focusPicture ? m_focusPicture : m_picture));
    fitPicture();
    update();
}

void PictureButton::setOriginalSize(bool on)
{
    m_originalSize = on;
    setScaledContents(!on);
    if (!on) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    fitPicture();
}

void PictureButton::fitPicture()
{
    // The fixed size also holds against a later placing of the control in layout units.
    if (m_originalSize && !pixmap().isNull())
        setFixedSize(pixmap().size());
}

void PictureButton::setFocusPicture(const QString& legacyName)
{
    m_focusPicture = legacyName;
    showPicture();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void PictureButton::takeFocus()
{
    m_holdsFocus = true;
    showPicture();
    const QString before = m_picture;
    emit gotFocus();
    if (m_picture != before) {
        m_handlerPicture = m_picture;
        m_beforeHandler = before;
    }
}

void PictureButton::leaveFocus()
{
    m_holdsFocus = false;
    if (!m_handlerPicture.isEmpty() && m_picture == m_handlerPicture)
        m_picture = m_beforeHandler;
    m_handlerPicture.clear();
    showPicture();
    emit lostFocus();
}

void PictureButton::focusMoved(QWidget* now)
{
    // The focus went to another control of this window: either by a move within the active window (the
    // focus-out event tells it too) or by a move made while the window was inactive, which arrives as
    // the window's activation and sends this control no event.
    if (m_holdsFocus && now && now != this && now->window() == window())
        leaveFocus();
}

void PictureButton::focusInEvent(QFocusEvent* e)
{
    QLabel::focusInEvent(e);
    if (!m_holdsFocus)
        takeFocus();
}

void PictureButton::focusOutEvent(QFocusEvent* e)
{
    QLabel::focusOutEvent(e);
    if (e->reason() != Qt::ActiveWindowFocusReason && m_holdsFocus)
        leaveFocus();
}

void PictureButton::paintEvent(QPaintEvent* e)
{
    QLabel::paintEvent(e);
    // Without a picture of its own for the focus the control is framed, in the colour of a focused
    // command button's mark, with a light line inside so that it shows on dark pictures too.
    if (!m_holdsFocus || !m_focusPicture.isEmpty() || !m_handlerPicture.isEmpty())
        return;
    QPainter p(this);
    drawFocusRing(p, rect(), palette());
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
}

}  // namespace rt
