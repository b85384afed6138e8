// File dialogs of the run time: save a file, open a file, choose a folder. One entry point per dialog,
// modal, answering like the legacy dialogs: 1 when the user chose, 0 when the user cancelled, -1 on an
// error. Tests switch the service to scripted mode: answers come from a queue (cancel when it is
// empty) and every dialog is logged.
#pragma once
#include <QString>
#include <vector>

namespace rt {

// `filter` is the legacy list "description,pattern[,description,pattern...]" ("XLS Files (*.XLS),*.XLS").
// `path` receives the full path of the chosen file and `name` its name without the folder; both are
// emptied when the user cancels. A chosen name without an extension gets `extension` (blanks around it
// are dropped; a blank extension adds none).
int getSaveFileName(const QString& title, QString& path, QString& name, const QString& extension = QString(),
                    const QString& filter = QString(), const QString& initialFolder = QString());
int getOpenFileName(const QString& title, QString& path, QString& name, const QString& extension = QString(),
                    const QString& filter = QString(), const QString& initialFolder = QString());
// `folder` holds the proposed folder on entry and the chosen one on return.
int getFolder(const QString& title, QString& folder);

enum class FileDialogKind { Save, Open, Folder };

struct FileDialogRecord {
    FileDialogKind kind;
    QString title;
    QString extension;
    QString filter;
    QString initialFolder;
    int answer;
    QString path;
};

namespace filedialog_script {
void enable(bool on = true);          // scripted mode on or off
bool enabled();
void choose(const QString& path);     // the next dialog chooses this file (or folder)
void cancel();                        // the next dialog is cancelled
void answer(const QString& path);     // choose(path), or cancel() when the path is empty
void clear();                         // empty the queue and the log
const std::vector<FileDialogRecord>& log();
}  // namespace filedialog_script

}  // namespace rt
