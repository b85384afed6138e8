// Opening a file with the application the desktop has for it (a workbook, the user's guide, a text file).
#pragma once
#include <QString>
#include <functional>

namespace rt {

// Hands `file` to the desktop's opener (xdg-open) and returns at once: the window never waits for the
// opener, which may take long to find an application or run the application itself until it is closed.
// `failed` runs on the GUI thread with the reason in the clerk's words when the file is missing or no
// opener exists (before this returns), and when the opener ends with a failure, however late that is
// (no application for the file, a viewer that ended with an error). An opener that succeeds or still
// runs calls nothing.
void openWithDesktop(const QString& file, const std::function<void(const QString& why)>& failed);

}  // namespace rt
