// Start-up of the run-time layer inside a QApplication.
#pragma once
class QApplication;
namespace rt {
// Installs the key-state filter and the window bookkeeping; call once after creating the application.
void installRuntime(QApplication& app);
// Qt's own texts (field menus, dialogs, calendars) in Chinese: Qt's translation and the Chinese locale as
// the default. Done once; installRuntime does it, and the file dialogs make sure of it.
void loadChinese();
}  // namespace rt
