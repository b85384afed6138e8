// Shared fixtures of the data view tests: a journal table and definitions with known geometry.
#pragma once
#include "runtime/dataview/dataview.h"
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>

namespace dvtest {

// Makes the definitions compiled into the application library available (the test program uses no
// other symbol of that library, so the linker would otherwise leave it out).
void initDefinitions();

// Creates `lsz` (the journal layout) and `oper`/`unit`/`xtcs`, without rows. Returns false on failure.
bool createSchema(rt::Transaction& t);
// Inserts one journal row; rq as "yyyy-mm-dd hh:mm:ss"; a null fse when fse is empty.
bool addJournal(rt::Transaction& t, int tsncode, const QString& userId, const QString& name, const QString& rq,
                const QString& fse, const QString& ye, const QString& oper, int unit, const QString& sv = "0");

// Every row of the primary buffer as a line: each value's kind and text, "<null>" for a null.
QStringList rowsAsText(const rt::DataView& v);

// The text of a PDF file as pdftotext reads it, compatibility-normalised; empty when it cannot be read.
QString pdfText(const QString& file);

// A data view definition used by several tests: a grid over made-up rows with two group levels,
// expression-dependent properties, every edit style and a multi-line heading.
extern const char* const kLayoutFixture;

}  // namespace dvtest
