#include "members/member_common.h"

#include "app/digits.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/dbvalues.h"
#include "runtime/keystate.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace kestova::members {

bool perUnitFigures()
{
    return g_jfbz == 1 && g_unit != 0;
}

QDate typedDate(const QString& text)
{
    const QString s = text.trimmed();
    for (const char* f : {"yyyy-M-d", "yyyy/M/d"}) {
        const QDate d = QDate::fromString(s, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

QString dateText(const QVariant& v, bool noDateEmpty)
{
    const QDateTime d = datetime_of(v);
    if (!d.isValid() || (noDateEmpty && d.date() == kNoDate))
        return {};
    return d.toString("yyyy-MM-dd");
}

QString numberText(const QVariant& v)
{
    return rt::Decimal::fromVariant(v).toShortString();
}

bool cardNumber(const QString& s, qint64& n)
{
    if (!all_digits(s) || s.size() > 18)
        return false;
    n = s.toLongLong();
    return true;
}

FormKeys::FormKeys(rt::Window* w) : QObject(w), m_window(w)
{
    qApp->installEventFilter(this);
}

bool FormKeys::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(o);
    if (!widget || widget->window() != m_window)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    // An editable list's own edit counts as the list.
    QWidget* control = widget;
    if (auto* p = qobject_cast<QComboBox*>(widget->parentWidget()); p && p->lineEdit() == widget)
        control = p;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)) {
            // The edit takes Enter first (its modified handler runs); then Enter moves on like Tab, unless
            // that handler has put the focus elsewhere itself.
            rt::simulateTab(false, widget);
            return false;
        }
        // Enter on a focused button presses it.
        if (auto* b = qobject_cast<QPushButton*>(control); b && b->isEnabled()) {
            b->click();
            return true;
        }
    } else if (key == Qt::Key_Escape) {
        m_window->closeWindow();
        return true;
    }
    return false;
}

int openOver(rt::Window* owner, const QString& name)
{
    if (!rt::isWindowRegistered(name))
        return open_card_window(name);  // reports the missing function in Chinese
    rt::Window* w = nullptr;
    const int rc = rt::open(name, &w, owner);
    // A window of its own would be blocked while the modal owner is up: it becomes a window of the
    // owner (still a separate window on screen) until the owner closes.
    if (w && !w->isClosed() && owner->isModal() && !w->parentWidget()) {
        w->setParent(owner, w->windowFlags() | Qt::Window);
        w->show();
    }
    return rc;
}

}  // namespace kestova::members
