/*
 * Keeps one table keyed by lower-cased name, so registering, asking and calling ignore case.
 */
#include "runtime/functions.h"

#include <QHash>

namespace rt {
namespace {
QHash<QString, GlobalFunction>& table()
{
    // Built on first use, so static initialisers elsewhere may already register.
    static QHash<QString, GlobalFunction> t;
    return t;
}
}  // namespace

void registerFunction(const QString& name, GlobalFunction f)
{
    // A later registration of the same name replaces the earlier one.
    table().insert(name.toLower(), std::move(f));
}

bool hasFunction(const QString& name)
{
    return table().contains(name.toLower());
}

QVariant callFunction(const QString& name, const QVariantList& args, bool* found)
{
    auto it = table().find(name.toLower());
    if (found)
        *found = it != table().end();
    if (it == table().end())
        return QVariant();
    return it.value()(args);
}
}  // namespace rt
