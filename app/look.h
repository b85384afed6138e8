// The look shared by the operator windows: the blue form background and coloured label text.
#pragma once
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kestova {

inline const QColor kFormBlue(73, 155, 228);
inline const QColor kLabelYellow(255, 255, 0);

inline void useBackground(QWidget* w, const QColor& c = kFormBlue)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

inline void useTextColour(QWidget* w, const QColor& c = kLabelYellow)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

}  // namespace kestova
