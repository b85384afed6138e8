// Card numbers are made of the digits 0 to 9 only.
#pragma once
#include <QString>
#include <algorithm>

namespace kestova {

inline bool all_digits(const QString& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace kestova
