#include "runtime/controls.h"

#include "runtime/layout.h"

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
    if (!m_focusPicture.isEmpty())
        setPixmap(rt::picture(m_focusPicture));
    QLabel::focusInEvent(e);
    emit gotFocus();
}

void PictureButton::focusOutEvent(QFocusEvent* e)
{
    if (!m_focusPicture.isEmpty())
        setPixmap(rt::picture(m_picture));
    QLabel::focusOutEvent(e);
    emit lostFocus();
}

}  // namespace rt
