#include "runtime/controls.h"

#include "runtime/layout.h"
#include "runtime/window.h"

#include <QFocusEvent>
#include <QGuiApplication>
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
}

void PictureButton::setPicture(const QString& legacyName)
{
    m_picture = legacyName;
    setPixmap(rt::picture(legacyName));
    fitPicture();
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
}

void PictureButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

void PictureButton::focusInEvent(QFocusEvent* e)
{
    // The focus picture shows whenever the control holds its window's focus, also when the focus was
    // given while the window was inactive (behind a message box) and arrives with the window's activation.
    if (!m_focusPicture.isEmpty())
        setPixmap(rt::picture(m_focusPicture));
    if (e->reason() == Qt::ActiveWindowFocusReason) {
        QLabel::focusInEvent(e);
        return;
    }
    QLabel::focusInEvent(e);
    emit gotFocus();
}

void PictureButton::focusOutEvent(QFocusEvent* e)
{
    if (e->reason() == Qt::ActiveWindowFocusReason) {
        QLabel::focusOutEvent(e);
        return;
    }
    if (!m_focusPicture.isEmpty())
        setPixmap(rt::picture(m_picture));
    QLabel::focusOutEvent(e);
    emit lostFocus();
}

}  // namespace rt
