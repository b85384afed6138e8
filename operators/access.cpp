#include "operators/access.h"

#include "app/globals.h"
#include "runtime/msgbox.h"

namespace kestova {

bool operator_is_admin()
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    const int rc = t.selectInto("select lev from oper where id = ?", {g_oprid}, row);
    const bool admin = rc == 0 && !row.value(0).isNull() && row.value(0).toString().trimmed() == "9";
    t.commit();
    return admin;
}

bool require_admin()
{
    if (operator_is_admin())
        return true;
    rt::messagebox("提示！", "只有管理员才能管理操作员！", rt::Icon::StopSign);
    return false;
}

QString operator_code_error(const QString& code)
{
    if (code.toUcs4().size() != 4)
        return QStringLiteral("操作员号码必须为4位!");
    for (const QChar c : code)
        if (c.isSpace())
            return QStringLiteral("操作员号码不能含有空格!");
    return {};
}

}  // namespace kestova
