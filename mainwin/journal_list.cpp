#include "mainwin/journal_list.h"

#include <QTableView>

namespace kestova {

QVariantList bind_select(rt::DataView& dv, const QString& sql, const QVariantList& params, bool* ok)
{
    if (ok)
        *ok = false;
    // Each "?" outside quotes becomes a named retrieval argument.
    QString named;
    named.reserve(sql.size() + params.size() * 4);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            named += c;
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
            named += c;
        } else if (c == '?') {
            named += ":a_p" + QString::number(++n);
        } else {
            named += c;
        }
    }
    if (n != params.size())
        return {};
    rt::dv::Model m = dv.model();
    m.args.clear();
    for (int i = 1; i <= n; ++i)
        m.args.push_back({"a_p" + QString::number(i), "string"});
    const QString sort = dv.sortCriteria();
    const QString name = m.name;
    if (dv.loadSyntax(m.toSyntax(), name) != 1)
        return {};
    if (!sort.isEmpty())
        dv.setsort(sort);
    dv.setsqlselect(named);
    if (ok)
        *ok = true;
    return params;
}

void list_focus(rt::DataViewControl& control)
{
    QTableView* table = control.table();
    table->setTabKeyNavigation(false);
    if (!table->isHidden())
        control.setFocusProxy(table);
    else if (auto* form = control.findChild<rt::FormCanvas*>())
        control.setFocusProxy(form);
}

JournalList::JournalList(QWidget* parent) : rt::DataViewControl(parent)
{
    // A year of a large shop's journal is hundreds of thousands of rows, of which the window shows a
    // screenful: the rows are read as they are shown, by their serial number.
    view().setReadOnDemand("lsh");
}

int JournalList::setdataobject(const QString& name)
{
    m_args.clear();
    const int rc = rt::DataViewControl::setdataobject(name);
    list_focus(*this);
    return rc;
}

void JournalList::setStatement(const QString& sql, const QVariantList& params)
{
    m_args = bind_select(view(), sql, params);
}

long JournalList::retrieve()
{
    return view().retrieve(m_args);
}

}  // namespace kestova
