// Opening a file with the application the desktop has for it (a workbook, the user's guide, a text file).
#pragma once
#include <QString>

namespace rt {

// Hands `file` to the desktop's opener (xdg-open) and waits a moment for its answer. True when an
// application took the file: the opener ended without error, or is still running it. False when the
// opener is missing, failed, or found no application for the file; `why` then says so in the clerk's
// words.
bool openWithDesktop(const QString& file, QString* why = nullptr);

}  // namespace rt
