// Start-up of the run-time layer inside a QApplication.
#pragma once
class QApplication;
class QWindow;
namespace rt {
// Installs the key-state filter and the window bookkeeping; call once after creating the application.
void installRuntime(QApplication& app);
// Qt's own texts (field menus, dialogs, calendars) in Chinese: Qt's translation and the Chinese locale as
// the default. Done once; installRuntime does it, and the file dialogs make sure of it.
void loadChinese();
// Whether the modal window `modal` blocks input to `w` (an application-modal one blocks all windows but
// those above it; a window-modal one blocks those under it).
bool blockedByModal(const QWindow* w, const QWindow* modal);
// Hands the focus back to the modal window when a window that it blocks has been activated (the window
// manager activates a clicked window whether or not it takes input). installRuntime connects it.
void keepFocusOnModal(QWindow* activated);
}  // namespace rt
