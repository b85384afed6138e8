#include "runtime/controls.h"

#include "runtime/layout.h"

#include <QFocusEvent>
#include <QMouseEvent>

namespace rt {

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
    if (e->reason() == Qt::ActiveWindowFocusReason) {
        QLabel::focusInEvent(e);
        return;
    }
    if (!m_focusPicture.isEmpty())
        setPixmap(rt::picture(m_focusPicture));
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
