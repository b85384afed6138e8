// Code-to-text functions, the resets of the pick lists, and the journal sums, log file and database
// compaction of the function library.
#pragma once
#include "runtime/decimal.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace kestova {

// Operator level to its name; "未知" for any other value (compared exactly, without trimming).
QString get_levname(const QString& in_lev);
// Name of a unit, trimmed; empty when no unit has the number or the lookup fails; null when the stored
// name is NULL.
QString get_unitname(int in_unitid);
// Journal result flag and transaction code to text; a null variant is a NULL code.
QString chg_bz(const QVariant& in_bz);
QString chg_tcode(const QVariant& in_tcode);

// After the user confirms, empties the list table and leaves only its default row "无". The delete and
// the insert are one unit of work: a failure is reported and leaves the table as it was.
void clear_dgy();
void clear_dw();
void clear_zz();
void clear_jfsp();
void clear_jfdhsp();

// Points of the current journal's posted rows: used points with their reversals (codes 1 and 3), added
// points with their reversals (codes 2 and 4). -1 when there is no such row or a statement fails;
// nullopt when every summed value is NULL.
std::optional<rt::Decimal> lsz_ljje();
std::optional<rt::Decimal> get_czje();
// Number of posted journal rows; -1 when the count fails.
int get_ljrc();
// Appends the text (trimmed) and a separator line to "points_log.txt" in the current directory.
int write_log(const QString& in_string);
// Compaction of a database file through an engine that this platform does not have: a missing file
// gives -1, otherwise the engine is reported as unavailable and its non-zero result returned.
int compactandrepairaccessdb(const QString& as_mdb);

}  // namespace kestova
