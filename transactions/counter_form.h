// Small pieces of the counter windows (using points, older use-points window): field colours, list
// queries on the main transaction and the default shopping guide.
#pragma once
#include "runtime/transaction.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

class QWidget;

namespace kestova {

namespace counter_form {
inline const QColor kLight(227, 227, 227);  // the system's 3D light colour of the display fields
inline const QColor kWhite(255, 255, 255);
// Sets the background of a field.
void setBase(QWidget* w, const QColor& c);
// The rows of a list query on the main transaction; a failed statement is reported and ends the list
// with the rows read so far. The read is committed.
QList<QVariantList> listRows(const QString& sql, const QVariantList& params = {});
}  // namespace counter_form

// Makes `guide` the one default shopping guide (dgy.frist 1), adding it when it is new; one unit of
// work, reported and rolled back on failure. Returns whether it was saved.
bool choose_default_guide(rt::Transaction& t, const QString& guide);

}  // namespace kestova
