#include "transactions/counter_form.h"

#include "app/dbhelpers.h"
#include "app/globals.h"

#include <QPalette>
#include <QWidget>

namespace kestova {

void counter_form::setBase(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

QList<QVariantList> counter_form::listRows(const QString& sql, const QVariantList& params)
{
    QList<QVariantList> rows;
    rt::Transaction& t = sqlca();
    auto cur = t.declare(sql, params);
    if (cur->open() == 0) {
        QVariantList r;
        while (cur->fetch(r) == 0)
            rows << r;
    }
    if (t.sqlCode < 0)
        sql_error();
    cur->close();
    t.commit();
    return rows;
}

bool choose_default_guide(rt::Transaction& t, const QString& guide)
{
    bool ok = t.execute("update dgy set frist = 0 where 1 = 1") == 0;
    if (ok) {
        const int rc = t.execute("update dgy set frist = 1 where dgy = ?", {guide});
        if (rc == 0 && t.sqlNRows == 0)
            ok = t.execute("insert into dgy ( dgy , frist ) values ( ? , 1 )", {guide}) == 0;
        else
            ok = rc == 0;
    }
    if (ok && t.commit() == 0)
        return true;
    sql_error();
    t.rollback();
    return false;
}

}  // namespace kestova
