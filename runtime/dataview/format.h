// Display formats of data view columns and of the string() expression function.
//
// Numbers: sections "positive;negative;zero;null" with 0 and # digit places, "," thousands, "." the
// decimal point, "%" per cent, quoted or backslashed literal text ("0.00", "#,##0.00", "0.00 分").
// Dates and times: yyyy yy mmmm mmm mm m dddd ddd dd d hh h mm (minutes after an hour) nn ss fff am/pm,
// with the sections "value;null". Text: "@" takes the next character of the value. Keywords:
// [general], [currency] (￥#,##0.00), [shortdate] and [date] (yyyy-mm-dd), [longdate] (yyyy年m月d日),
// [time] (hh:mm:ss). Colour tags such as [red] are accepted and ignored.
#pragma once
#include "runtime/dataview/value.h"

#include <QString>

namespace rt::dv {

QString formatValue(const Value& v, const QString& format);
// The general form: numbers without trailing zeros, dates "yyyy-mm-dd", date and time
// "yyyy-mm-dd hh:mm:ss", times "hh:mm:ss".
QString generalText(const Value& v);

}  // namespace rt::dv
