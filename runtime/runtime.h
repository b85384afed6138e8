// Start-up of the run-time layer inside a QApplication.
#pragma once
class QApplication;
namespace rt {
// Installs the key-state filter and the window bookkeeping; call once after creating the application.
void installRuntime(QApplication& app);
}  // namespace rt
