// Text limits counted in characters, as a VARCHAR(n) column counts them on both engines: a character
// outside the basic plane (an emoji, a rare ideograph) is one character, never two halves.
#pragma once
#include <QString>

class QLineEdit;

namespace rt {

// The number of characters of `text` (code points).
qsizetype charCount(const QString& text);
// The first `n` characters of `text`; the whole text when it has no more than `n` (or `n` is below 0).
QString leftChars(const QString& text, qsizetype n);
// Bounds the field to `n` characters (0 or less: no bound): a key or a paste that would pass the bound
// keeps the leading characters of what it inserts that fit, never half of one; a text set by the program
// is cut to its first `n` characters. QLineEdit::setMaxLength counts UTF-16 units instead and is not used
// for a bound. A validator the field already has stays in force after the bound.
void limitChars(QLineEdit* field, int n);

}  // namespace rt
