// The header-click sort of the lists: a click on a column's header (a text object named after the
// column with "_t" behind it) sorts by that column, ascending first and alternating on later clicks,
// and marks the header with "▲" or "▼".
#pragma once
#include "runtime/dataview/dataview.h"

#include <QString>

namespace kestova {

// Sorts `dw` by the column whose header `clickedObject` was clicked; objects whose name holds no "_t"
// change nothing. The header's tag keeps the direction of its next sort.
void f_dwsort(rt::DataView& dw, const QString& clickedObject);

}  // namespace kestova
