#include "mainwin/journal_list.h"

#include "mainwin/report_windows.h"
#include "mainwin/view_pane.h"

#include <QVBoxLayout>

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

JournalList::JournalList(QWidget* parent) : QWidget(parent), m_view(new rt::DataView(this))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_control = view_control(m_view, this);
    lay->addWidget(m_control);
    setFocusProxy(m_control);
    if (auto* pane = qobject_cast<ViewPane*>(m_control))
        connect(pane, &ViewPane::clicked, this, [this](int, const QString& name) { emit objectClicked(name); });
}

int JournalList::setdataobject(const QString& name)
{
    m_args.clear();
    return m_view->setdataobject(name);
}

void JournalList::setStatement(const QString& sql, const QVariantList& params)
{
    m_args = bind_select(*m_view, sql, params);
}

void JournalList::setRedraw(bool on)
{
    if (m_control)
        m_control->setUpdatesEnabled(on);
}

long JournalList::retrieve()
{
    return m_view->retrieve(m_args);
}

int JournalList::scrolltorow(int row)
{
    return m_view->scrolltorow(row);
}

}  // namespace kestova
