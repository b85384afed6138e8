/*
 * Checks typed amounts for surplus decimal places and lets typing replace a placeholder. The check
 * works on the text alone, so the refusal leaves the field's content as typed.
 */
#include "app/money_input.h"
#include "app/events.h"
#include "runtime/msgbox.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace kestova {

bool more_than_two_places(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype point = t.indexOf('.');
    if (point < 0)
        return false;
    // Trailing zeros of any digits the amount's parser reads (full-width ones too) are no places.
    qsizetype end = t.size();
    // Stops right after the point, so "5.00" has 0 places; "12.500" shrinks to "12.5" and has 1,
    // while "1.234" keeps 3 and is refused.
    while (end > point + 1 && t[end - 1].isDigit() && t[end - 1].digitValue() == 0)
        --end;
    return end - point - 1 > 2;
}

QString two_places_text(const QString& field)
{
    return field + "最多只能有两位小数!";
}

bool refuse_more_than_two_places(QLineEdit* edit, const QString& field)
{
    if (!more_than_two_places(edit->text()))
        return false;
    // If the field is destroyed while the message is open, this pointer turns null and the focus
    // step is skipped.
    const QPointer<QLineEdit> held(edit);
    rt::messagebox("错误", two_places_text(field), rt::Icon::StopSign);
    if (held)
        focusAndSelectAll(held);
    return true;
}

namespace {

class PlaceholderSelection : public QObject {
public:
    PlaceholderSelection(QLineEdit* edit, const QString& placeholder) : QObject(edit), m_placeholder(placeholder)
    {
        edit->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn) {
            auto* edit = static_cast<QLineEdit*>(o);
            // After the mouse press that gave the focus, which puts the cursor where it was clicked.
            QTimer::singleShot(0, edit, [edit, p = m_placeholder] {
                // Checked when the timer fires, since focus or text may have changed by then.
                if (edit->hasFocus() && edit->text() == p)
                    edit->selectAll();
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    QString m_placeholder;
};

}  // namespace

void select_placeholder_on_focus(QLineEdit* edit, const QString& placeholder)
{
    // Owned by the edit as its parent, so it is deleted with it.
    new PlaceholderSelection(edit, placeholder);
}

}  // namespace kestova
