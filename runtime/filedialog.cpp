#include "runtime/filedialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <deque>

namespace rt {

namespace {
bool g_scripted = false;
std::deque<QString> g_answers;
std::vector<FileDialogRecord> g_log;

// The legacy filter "desc,pattern,desc,pattern" as the dialog's name filters.
QString nameFilters(const QString& filter)
{
    const QStringList parts = filter.split(',');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i].trimmed() + " (" + QString(parts[i + 1]).replace(';', ' ').trimmed() + ")";
    return out.join(";;");
}

// Takes the next scripted answer; empty when none is queued (a cancel).
QString scripted(const QString& kind, const QString& title, const QString& filter, const QString& folder)
{
    g_log.push_back({kind, title, filter, folder});
    if (g_answers.empty())
        return {};
    QString a = g_answers.front();
    g_answers.pop_front();
    return a;
}

// The dialogs speak Chinese: Qt's own texts (columns, menus, the overwrite question) from its
// translation, loaded before the first dialog is made, and the labels set here in any case.
bool loadTranslation()
{
    static const bool loaded = [] {
        auto* t = new QTranslator(qApp);
        if (t->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return qApp->installTranslator(t);
        delete t;
        return false;
    }();
    return loaded;
}

void chinese(QFileDialog& d, const QString& accept)
{
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setLabelText(QFileDialog::LookIn, "查找范围：");
    d.setLabelText(QFileDialog::FileName, "文件名：");
    d.setLabelText(QFileDialog::FileType, "文件类型：");
    d.setLabelText(QFileDialog::Accept, accept);
    d.setLabelText(QFileDialog::Reject, "取消");
}

int fileDialog(bool save, const QString& title, QString& path, const QString& filter, const QString& extension,
               const QString& folder)
{
    QString chosen;
    if (g_scripted) {
        chosen = scripted(save ? "save" : "open", title, filter, folder);
    } else {
        if (!qobject_cast<QApplication*>(qApp))
            return -1;
        loadTranslation();
        QFileDialog d(QApplication::activeWindow(), title, folder.isEmpty() ? QDir::currentPath() : folder,
                      nameFilters(filter));
        chinese(d, save ? "保存" : "打开");
        d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            chosen = d.selectedFiles().first();
    }
    if (chosen.isEmpty()) {
        path.clear();
        return 0;
    }
    const QString ext = extension.trimmed();
    if (!ext.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += "." + ext;
    path = QFileInfo(chosen).absoluteFilePath();
    return 1;
}
}  // namespace

int getSaveFileName(const QString& title, QString& path, const QString& filter, const QString& extension,
                    const QString& folder)
{
    return fileDialog(true, title, path, filter, extension, folder);
}

int getOpenFileName(const QString& title, QString& path, const QString& filter, const QString& extension,
                    const QString& folder)
{
    return fileDialog(false, title, path, filter, extension, folder);
}

int getFolder(const QString& title, QString& folder)
{
    QString chosen;
    if (g_scripted) {
        chosen = scripted("folder", title, {}, folder);
    } else {
        if (!qobject_cast<QApplication*>(qApp))
            return -1;
        loadTranslation();
        QFileDialog d(QApplication::activeWindow(), title, folder);
        chinese(d, "选择");
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            chosen = d.selectedFiles().first();
    }
    if (chosen.isEmpty())
        return 0;
    folder = QFileInfo(chosen).absoluteFilePath();
    return 1;
}

namespace filedialog_script {
void enable(bool on)
{
    g_scripted = on;
}
bool enabled()
{
    return g_scripted;
}
void answer(const QString& path)
{
    g_answers.push_back(path);
}
void clear()
{
    g_answers.clear();
    g_log.clear();
}
const std::vector<FileDialogRecord>& log()
{
    return g_log;
}
}  // namespace filedialog_script

}  // namespace rt
