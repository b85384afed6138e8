// The journal list control of the main window: a data view with its control, and the binding of a
// statement whose values are all passed as bound parameters.
#pragma once
#include "runtime/dataview/dataview.h"

#include <QString>
#include <QVariantList>
#include <QWidget>

namespace kestova {

// Gives the data view the select `sql`, whose "?" placeholders take `params` in order, as retrieval
// arguments of the data view: the definition is taken as it stands now (header texts, tags and other
// changes kept) with one argument per value, and the sort criteria stay. Returns the retrieval
// arguments, or an empty list with *ok false when the definition could not be rebuilt.
QVariantList bind_select(rt::DataView& dv, const QString& sql, const QVariantList& params, bool* ok = nullptr);

class JournalList : public QWidget {
    Q_OBJECT
public:
    explicit JournalList(QWidget* parent = nullptr);

    rt::DataView* dataView() const { return m_view; }
    int setdataobject(const QString& name);
    void settransobject(rt::Transaction* t) { m_view->settransobject(t); }
    // The select and its bound values for the next retrieval.
    void setStatement(const QString& sql, const QVariantList& params);
    QString modify(const QString& request) { return m_view->modify(request); }
    QString describe(const QString& request) const { return m_view->describe(request); }
    void setRedraw(bool on);
    long retrieve();
    int scrolltorow(int row);
    int rowcount() const { return m_view->rowcount(); }

signals:
    // A click on the list, with the name of the object under the pointer (empty for none).
    void objectClicked(const QString& name);

private:
    rt::DataView* m_view;
    QWidget* m_control = nullptr;
    QVariantList m_args;
};

}  // namespace kestova
