// The statistics report of the main window: points and stored-value figures of the chosen period and
// operators and the all-time totals, written as the one row of the work table tongji_tmp.
#pragma once
#include "app/schema.h"

#include <QString>
#include <QStringList>

namespace kestova {

// Empties (or, when the catalogue says it is missing, creates) tongji_tmp, computes the figures for the
// period entry and the operator entry of the main window and inserts the row, in the open unit of work
// of `t` (the sheet that shows the row commits it). 0 when the row is written; -1 when a statement
// failed: the failure is told, the unit of work rolled back and no row written.
int tongji_report(rt::Transaction& t, const QString& periodItem, const QString& operatorItem,
                  const QStringList& ownOperators);

}  // namespace kestova
