// Helpers shared by the member and card service windows: the no-date value, the per-unit figures of the
// merchant-alliance mode, date texts typed by operators, number texts, and the keyboard of the member
// forms (Enter moves on like Tab in edits and lists, Escape closes).
#pragma once
#include "runtime/decimal.h"
#include "runtime/window.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QVariant>

class QWidget;

namespace kestova::members {

// 1900-01-01 stands for "no birthday" in shengri and for "no validity" in valid.
inline const QDate kNoDate(1900, 1, 1);

// The member windows show the figures of the operator's unit (user_unit_trade) instead of the card's
// totals in merchant-alliance mode when the operator belongs to a unit.
bool perUnitFigures();

// A date typed by an operator: year-month-day with one- or two-digit month and day, "-" or "/" between
// them, blanks around; an invalid QDate when the text is no such date.
QDate typedDate(const QString& text);
// "yyyy-mm-dd" of a stored date-time, or "" when it is missing (or the no-date value, when `noDateEmpty`).
QString dateText(const QVariant& v, bool noDateEmpty = false);
// A stored number as plain text (decimals without trailing zeros, NULL as "0").
QString numberText(const QVariant& v);
// A card number read as a whole number (any width up to 18 digits); false when it is not all digits.
bool cardNumber(const QString& s, qint64& n);

// Keyboard of the member forms: Enter in a single-line edit or a drop-down list moves the focus on like
// Tab (unless the edit's own handler moved it), Enter on a button presses it; Escape closes the window
// without a word.
class FormKeys : public QObject {
public:
    explicit FormKeys(rt::Window* w);
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    rt::Window* m_window;
};

// Opens a window for the modal hub so that it takes input over it (a list window stays a window of
// its own on screen). Reports a window that this installation lacks by its Chinese name.
int openOver(rt::Window* owner, const QString& name);

}  // namespace kestova::members
