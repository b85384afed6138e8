#include "runtime/filedialog.h"
#include "runtime/window.h"

#include "runtime/runtime.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <deque>
#include <optional>

namespace rt {
namespace {
struct ScriptState {
    bool on = false;
    std::deque<std::optional<QString>> answers;  // nullopt: cancel
    std::vector<FileDialogRecord> log;
};
ScriptState& state()
{
    static ScriptState s;
    return s;
}

// The program's filter ("description,patterns" pairs: "XLS Files (*.XLS),*.XLS") as Qt's, one Qt filter for
// each pair. Qt takes a filter's patterns from the parentheses that end it, while a description written with
// its own parentheses may name other patterns than its pair's ("备份文件(*.*),*", whose pattern is "*": on
// this system "*.*" would hide every name without a dot). Where every description carries its own
// parentheses, each is followed by its pair's patterns and `hideDetails` says to show the descriptions as
// written; else a description without them gets its patterns, shown.
QString qtFilter(const QString& legacy, bool& hideDetails)
{
    hideDetails = false;
    if (legacy.trimmed().isEmpty())
        return QString();
    const QStringList parts = legacy.split(',');
    bool ownParentheses = parts.size() % 2 == 0;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        ownParentheses = ownParentheses && parts[i].contains('(');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(';', ' ').trimmed();
        const bool endsWithItsOwn = desc.endsWith("(" + patterns + ")");
        out << (desc.contains('(') && endsWithItsOwn && !ownParentheses ? desc : desc + " (" + patterns + ")");
    }
    if (parts.size() % 2 == 1)
        out << parts.back().trimmed();
    hideDetails = ownParentheses;
    return out.join(";;");
}

QString startFolder(const QString& initial)
{
    QString f = initial;
    f.replace('\\', '/');
    if (!f.isEmpty() && QFileInfo(f).isDir())
        return f;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

// The dialog's main labels in Chinese, whether or not the system has Qt's translation.
void chineseDialog(QFileDialog& dlg, FileDialogKind kind)
{
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setLabelText(QFileDialog::LookIn, "查找范围:");
    dlg.setLabelText(QFileDialog::FileName, kind == FileDialogKind::Folder ? "文件夹:" : "文件名:");
    dlg.setLabelText(QFileDialog::FileType, "文件类型:");
    dlg.setLabelText(QFileDialog::Accept,
                     kind == FileDialogKind::Save ? "保存" : kind == FileDialogKind::Open ? "打开" : "选择");
    dlg.setLabelText(QFileDialog::Reject, "取消");
}

// The columns of the dialog's detailed list wide enough for a file's size and its date and time as this
// system writes them (Qt's own widths cut both), the dialog widened by what they take more and, once shown,
// as wide as all its columns take.
void fitColumns(QFileDialog& dlg)
{
    auto* view = dlg.findChild<QTreeView*>("treeView");
    if (!view || view->header()->count() < 4)
        return;
    const QFontMetrics metrics(view->font());
    const QLocale locale = QLocale::system();
    // The widest a size and a date are written (a three-digit size in two decimals, a day and hour of two
    // digits), and room for the cell's margins and the sort mark.
    const int room = metrics.horizontalAdvance(QStringLiteral("MMM"));
    const struct {
        int column;
        QString widest;
    } fitted[] = {{1, locale.formattedDataSize(999 * 1024 * 1024 + 1023 * 1024)},
                  {3, locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat)}};
    int more = 0;
    for (const auto& f : fitted) {
        const int wanted = metrics.horizontalAdvance(f.widest) + room;
        const int now = view->header()->sectionSize(f.column);
        if (wanted > now) {
            view->header()->resizeSection(f.column, wanted);
            more += wanted - now;
        }
    }
    if (more > 0)
        dlg.resize(dlg.width() + more, dlg.height());
    // Once laid out, the dialog as wide as its columns are together, as far as the screen allows: the widths
    // a dialog of an earlier day kept (a name column widened by hand) may leave the date out of view.
    QTimer::singleShot(0, &dlg, [&dlg, view] {
        const int overflow = view->header()->length() - view->viewport()->width();
        const QScreen* screen = dlg.screen();
        if (overflow <= 0 || !screen)
            return;
        const QRect room = screen->availableGeometry();
        const int frame = dlg.frameGeometry().width() - dlg.width();
        const int width = std::min(dlg.width() + overflow, room.width() - frame);
        dlg.resize(width, dlg.height());
        const int left = std::clamp(dlg.frameGeometry().left(), room.left(), room.right() + 1 - width - frame);
        dlg.move(left, dlg.frameGeometry().top());
    });
}

int fileDialog(FileDialogKind kind, const QString& title, QString& path, QString& name, const QString& extension,
               const QString& filter, const QString& initialFolder)
{
    ScriptState& s = state();
    const QString ext = extension.trimmed();
    QString chosen;
    int rc = 0;
    if (s.on) {
        if (!s.answers.empty()) {
            const std::optional<QString> a = s.answers.front();
            s.answers.pop_front();
            if (a) {
                chosen = *a;
                rc = 1;
            }
        }
    } else if (qobject_cast<QApplication*>(qApp)) {
        loadChinese();
        // Owned by the window the user works in, so that it stays above that window.
        QWidget* owner = topWindow();
        bool hideDetails = false;
        const QString filters = qtFilter(filter, hideDetails);
        QFileDialog dlg(owner ? owner : QApplication::activeWindow(), title, startFolder(initialFolder), filters);
        dlg.setOption(QFileDialog::HideNameFilterDetails, hideDetails);
        // The program asks its own overwrite question.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        switch (kind) {
        case FileDialogKind::Save:
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setFileMode(QFileDialog::AnyFile);
            break;
        case FileDialogKind::Open:
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileDialogKind::Folder:
            dlg.setFileMode(QFileDialog::Directory);
            dlg.setOption(QFileDialog::ShowDirsOnly, true);
            break;
        }
        if (!ext.isEmpty())
            dlg.setDefaultSuffix(ext);
        chineseDialog(dlg, kind);
        fitColumns(dlg);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            chosen = dlg.selectedFiles().front();
            rc = 1;
        }
    } else {
        rc = -1;
    }
    if (rc == 1 && kind != FileDialogKind::Folder && !ext.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += '.' + ext;
    if (rc == 1) {
        path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
        name = QFileInfo(chosen).fileName();
    } else {
        path.clear();
        name.clear();
    }
    if (s.on)
        s.log.push_back({kind, title, extension, filter, initialFolder, rc, path});
    return rc;
}
}  // namespace

int getSaveFileName(const QString& title, QString& path, QString& name, const QString& extension,
                    const QString& filter, const QString& initialFolder)
{
    return fileDialog(FileDialogKind::Save, title, path, name, extension, filter, initialFolder);
}

int getOpenFileName(const QString& title, QString& path, QString& name, const QString& extension,
                    const QString& filter, const QString& initialFolder)
{
    return fileDialog(FileDialogKind::Open, title, path, name, extension, filter, initialFolder);
}

int getFolder(const QString& title, QString& folder)
{
    QString name;
    QString chosen;
    const int rc = fileDialog(FileDialogKind::Folder, title, chosen, name, QString(), QString(), folder);
    if (rc == 1)
        folder = chosen;
    return rc;
}

namespace filedialog_script {
void enable(bool on)
{
    state().on = on;
}
bool enabled()
{
    return state().on;
}
void choose(const QString& path)
{
    state().answers.push_back(path);
}
void cancel()
{
    state().answers.push_back(std::nullopt);
}
void answer(const QString& path)
{
    if (path.isEmpty())
        cancel();
    else
        choose(path);
}
void clear()
{
    state().answers.clear();
    state().log.clear();
}
const std::vector<FileDialogRecord>& log()
{
    return state().log;
}
}  // namespace filedialog_script

}  // namespace rt
