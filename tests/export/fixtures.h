// Fixtures of the export tests: the tables behind the five exported lists with a few rows each, the
// definitions of the four lists whose windows are built elsewhere (laid out as their windows show
// them; the real definitions replace these), and the read-back of a written file with python3-xlrd.
#pragma once
#include "runtime/dataview/dataview.h"
#include "runtime/transaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace exporttest {

void initDefinitions();

// Creates the tables and fills them with the rows the tests expect. False on failure.
bool createTables(rt::Transaction& t);

// Definitions modelled on the lists of the card query, the shopping-guide statistics and the two
// goods editors.
extern const char* const kCardPage;      // d_cardmsg: one card per page, free form
extern const char* const kCardGrid;      // d_allcardmsgnew
extern const char* const kGuideStats;    // d_tjdgy
extern const char* const kPointsGoods;   // d_jfsp
extern const char* const kGifts;         // d_jfdusp
// A free-form report with two group levels, a two-line heading over two columns and totals.
extern const char* const kGroupReport;

// A two-column list ("编号", "名称") of `rows` rows made in memory; even numbers in red.
bool memoryList(rt::DataView& dv, int rows);

// The first sheet of a written file as xlrd reads it:
//   cells: {"r,c": {t, v, fmt, font, bold, color:[r,g,b]|null, bg:[r,g,b]|null, halign, border}}
//   merged: [[r1, r2+1, c1, c2+1] ...], colwidths: {"c": 1/256 chars}, rowheights: {"r": twips},
//   name, nrows, ncols; "error" when the file could not be read.
QJsonObject readBack(const QString& file);
QJsonObject cell(const QJsonObject& sheet, int row, int col);
// The text of every cell of one column from row 0 down, "" for blank cells.
QStringList columnTexts(const QJsonObject& sheet, int col);

}  // namespace exporttest
