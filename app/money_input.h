// The money a clerk types: yuan and fen, at most two places after the point; a field that shows a
// placeholder amount gives way to what is typed into it.
#pragma once
#include <QLineEdit>
#include <QString>

namespace kestova {

// Whether a typed amount has more than two places after the point (trailing zeros not counted).
bool more_than_two_places(const QString& text);

// The refusal of such an amount in the words of the field named `field`.
QString two_places_text(const QString& field);

// Refuses the amount in `edit` when it has more than two places: the refusal in the words of `field`,
// then the clerk is back in the field with its text selected. Returns whether it refused.
bool refuse_more_than_two_places(QLineEdit* edit, const QString& field);

// While `edit` shows `placeholder`, the focus coming into it (a click, Tab or the program) selects the
// whole text, so that what the clerk types replaces the placeholder.
void select_placeholder_on_focus(QLineEdit* edit, const QString& placeholder);

}  // namespace kestova
