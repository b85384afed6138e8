// The workstation's current date and time, from one injectable source.
#pragma once
#include <QDateTime>
#include <functional>

namespace rt {
QDateTime now();
QDate today();
// Replaces the clock (tests); an empty function restores the system clock.
void setClock(std::function<QDateTime()> source);
}  // namespace rt
