// Date values as the database hands them back: a date-time, a date, or the text form of either
// ("yyyy-mm-dd hh:mm:ss", with "T" or a blank between date and time, with or without seconds).
#pragma once
#include <QDateTime>
#include <QVariant>

namespace kestova {

inline QDateTime datetime_of(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.userType() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.userType() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                          "yyyy-MM-dd'T'HH:mm:ss.zzz", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd", "yyyy-M-d",
                          "yyyy-M-d H:m:s"}) {
        const QDateTime d = QDateTime::fromString(s, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return QDateTime::fromString(s, Qt::ISODate);
}

// The bound that closes a period ending on `lastDay`, for rows compared with it by "<=": midnight at the
// start of the following day. A period ending on the last day a date holds (9999-12-31) ends at the last
// moment of that day instead, since the following day has no date of four digits to compare with.
inline QDateTime period_end(const QDate& lastDay)
{
    if (lastDay >= QDate(9999, 12, 31))
        return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    return QDateTime(lastDay.addDays(1), QTime(0, 0));
}

// The text form in which date-time values are written: "yyyy-mm-dd hh:mm:ss".
inline QString datetime_text(const QDateTime& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace kestova
