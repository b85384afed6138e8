// Global functions resolved by name across the deliverables (the program registers `f_dw2excel`, the
// application library calls it).
#pragma once
#include <QString>
#include <QVariant>
#include <functional>

namespace rt {
using GlobalFunction = std::function<QVariant(const QVariantList&)>;
void registerFunction(const QString& name, GlobalFunction f);
bool hasFunction(const QString& name);
// Calls the function; `found` is false (and the result invalid) when no function of that name exists.
QVariant callFunction(const QString& name, const QVariantList& args, bool* found = nullptr);
}  // namespace rt
