// The journal list control of the main window: the data view control, with the binding of a statement
// whose values are all passed as bound parameters.
#pragma once
#include "runtime/dataview/control.h"

#include <QString>
#include <QVariantList>

namespace kestova {

// Gives the data view the select `sql`, whose "?" placeholders take `params` in order, as retrieval
// arguments of the data view: the definition is taken as it stands now (header texts, tags and other
// changes kept) with one argument per value, and the sort criteria stay. Returns the retrieval
// arguments, or an empty list with *ok false when the definition could not be rebuilt.
QVariantList bind_select(rt::DataView& dv, const QString& sql, const QVariantList& params, bool* ok = nullptr);

// The focus of a data view control whose columns are not edited: it goes to the table or the painted form
// that the control shows for its data object (call it after assigning the data object), and Tab and
// Backtab leave the control for the next one of the window's tab order instead of walking its cells.
void list_focus(rt::DataViewControl& control);

class JournalList : public rt::DataViewControl {
    Q_OBJECT
public:
    explicit JournalList(QWidget* parent = nullptr);

    rt::DataView* dataView() { return &view(); }
    // Assigns the data object; the bound values of an earlier statement are dropped with it.
    int setdataobject(const QString& name);
    // The select and its bound values for the next retrieval.
    void setStatement(const QString& sql, const QVariantList& params);
    QString modify(const QString& request) { return view().modify(request); }
    QString describe(const QString& request) const { return view().describe(request); }
    // Retrieves with the bound values of the statement.
    long retrieve();

private:
    QVariantList m_args;
};

}  // namespace kestova
