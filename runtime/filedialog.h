// File and folder dialogs of the run time. Tests switch them to scripted mode: answers come from a queue
// (a cancel when the queue is empty) and every dialog is logged.
#pragma once
#include <QString>
#include <vector>

namespace rt {

// Each returns 1 when a path was chosen (it is then in `path` / `folder`, absolute), 0 when the dialog
// was cancelled (`path` empty; `folder` unchanged) and -1 when no dialog could be shown.
// `filter` is the legacy list "description,pattern[,description,pattern...]"; `extension` is added to a
// chosen file name that has none; `folder` is the folder the dialog starts in (empty: the current one).
int getSaveFileName(const QString& title, QString& path, const QString& filter, const QString& extension = {},
                    const QString& folder = {});
int getOpenFileName(const QString& title, QString& path, const QString& filter, const QString& extension = {},
                    const QString& folder = {});
int getFolder(const QString& title, QString& folder);

struct FileDialogRecord {
    QString kind;  // "save", "open" or "folder"
    QString title;
    QString filter;
    QString folder;  // where the dialog started
};

namespace filedialog_script {
void enable(bool on = true);
bool enabled();
void answer(const QString& path);  // queue the path the next dialog returns; empty = cancel
void clear();                      // empty the queue and the log
const std::vector<FileDialogRecord>& log();
}  // namespace filedialog_script

}  // namespace rt
