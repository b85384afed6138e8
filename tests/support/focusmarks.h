// Which controls of a window show a focus mark, as the eye finds them: the control that holds the focus
// looks clearly different from the same control without the focus, and no picture button shows one of
// its focus pictures while another control holds the focus.
#pragma once
#include "runtime/controls.h"
#include "runtime/layout.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <cstdlib>

namespace testsupport {

// Whether `b` differs from `a` by a mark that stands out: at least as many pixels as the control's width
// plus its height changed clearly (by more than 200 over the three colour channels).
inline bool standsOut(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return true;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 200)
                ++changed;
        }
    return changed >= a.width() + a.height();
}

// A control by its kind and text, for the messages of a failed check.
inline QString describe(const QWidget* w)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    else if (auto* p = qobject_cast<const rt::PictureButton*>(w))
        text = p->pictureName();
    return QString("%1 \"%2\" at %3,%4").arg(w->metaObject()->className(), text).arg(w->x()).arg(w->y());
}

// The controls of the active window `w` that show a focus mark. The focus is taken from its control and
// given back, with the reason of a program's move, to see the control without it; call it where that
// runs no handler of the window that matters (not in a field whose typed text is not yet taken).
inline QStringList focusMarks(QWidget* w, const QStringList& focusPictures)
{
    QStringList marked;
    QWidget* f = QApplication::focusWidget();
    if (f && f->window() == w) {
        // The edit inside a list or a date field is drawn as part of it.
        QWidget* shown = f;
        if (QWidget* p = f->parentWidget(); qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
            shown = p;
        QApplication::processEvents();
        const QImage with = shown->grab().toImage();
        f->clearFocus();
        QApplication::processEvents();
        const QImage without = shown->grab().toImage();
        f->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        if (standsOut(with, without))
            marked << describe(shown);
    }
    for (rt::PictureButton* p : w->findChildren<rt::PictureButton*>()) {
        if (p == f || !p->isVisible())
            continue;
        const QImage shown = p->pixmap().toImage();
        for (const QString& name : focusPictures)
            if (shown == rt::picture(name).toImage())
                marked << describe(p) + " (focus picture)";
    }
    return marked;
}

}  // namespace testsupport
