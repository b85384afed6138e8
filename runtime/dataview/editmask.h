// Edit masks of the "editmask" edit style (the column property editmask.mask).
//
// Text masks: "#" a digit, "!" any character shown in upper case, "^" any character in lower case,
// "a" a letter or digit, "x" any character; every other character is a literal shown in place
// ("###-####-####"). Text typed through a text mask is stored without the literals.
// Date, date-and-time and time masks: yyyy yy mm dd hh mm (minutes after hours) ss with literals
// between them ("yyyy-mm-dd", "yyyy/mm/dd", "hh:mm:ss", "yyyy-mm-dd hh:mm"); the value is stored as
// the column's type.
// Number masks on numeric columns: "#" and "0" digit places, "," thousands, "." the decimal point
// ("###,##0.00"); what is typed is a plain number.
#pragma once
#include "runtime/dataview/value.h"

#include <QString>

namespace rt::dv {

struct EditMask {
    enum Kind : uint8_t { None, Text, Number, Temporal };
    Kind kind = None;
    QString mask;       // as written
    QString inputMask;  // the editor's input mask (text and temporal masks)
    int decimals = 0;   // number masks: digits after the point

    // The mask of a column of type `t`; kind None for an empty mask.
    static EditMask of(const QString& mask, ColType t);
    // The value as shown through the mask.
    QString display(const Value& v) const;
    // The text of the editor as data text for the column (empty for nothing typed); *ok false when
    // the text does not read as the mask's kind of value.
    QString data(const QString& editorText, bool* ok = nullptr) const;
    // The value as the editor takes it in.
    QString editText(const Value& v) const;
};

}  // namespace rt::dv
