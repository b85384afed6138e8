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

// The text form in which date-time values are written: "yyyy-mm-dd hh:mm:ss".
inline QString datetime_text(const QDateTime& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace kestova
