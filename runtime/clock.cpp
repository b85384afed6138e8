/*
 * Reads the time through one replaceable function, so now() and today() follow the same clock,
 * injected or system.
 */
#include "runtime/clock.h"

namespace rt {
namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void setClock(std::function<QDateTime()> s)
{
    source() = std::move(s);
}
}  // namespace rt
