/*
 * Joins the backup engine to the screens: it picks the target, runs the backup and tells the
 * operator the outcome. Both a file chosen by the operator and the temporary copy for an upload go
 * through backupDatabase() with the configured database. finish_day_cycle() belongs after an
 * upload has finished, since it moves the stored state and the global g_srtx on together.
 */
#include "backup/common.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/externals.h"
#include "backup/backup.h"
#include "backup/schedule.h"
#include "runtime/controls.h"
#include "runtime/filedialog.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/serverwait.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace kestova::backup {

void paintWindow(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, rt::color(14981961));
    w->setPalette(pal);
    // A child widget does not fill its own background by default, so the palette colour alone
    // might not show.
    w->setAutoFillBackground(true);
}

void textColour(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    // Labels draw with WindowText and push buttons with ButtonText; setting both lets one function
    // serve either kind.
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

bool administrator_only()
{
    if (g_lev.trimmed() == "9")
        return true;
    rt::messagebox("提示！", "只有系统管理员才能使用数据备份功能！", rt::Icon::StopSign);
    return false;
}

bool FreshBackup::make(QString* error, QString* details)
{
    if (!m_dir.isValid()) {
        *error = "无法建立临时文件夹：" + m_dir.errorString();
        return false;
    }
    const Database db = configuredDatabase();
    // The name is fixed per database, so a second call on the same object targets the same file.
    // The path stays usable only while this object lives, because QTemporaryDir deletes its folder
    // when destroyed.
    m_file = m_dir.path() + "/" + db.shortName() + ".bak";
    return backupDatabase(db, m_file, error, details);
}

QString backup_folder()
{
    Schedule s;
    // A scheduled folder that no longer exists is passed over rather than offered.
    if (querySchedule(s) && !s.folder.isEmpty() && QFileInfo(s.folder).isDir())
        return s.folder;
    const QString own = QDir(current_dir).filePath("backup");
    return QFileInfo(own).isDir() ? own : current_dir;
}

bool ask_and_backup()
{
    QString path;
    QString name;
    rt::getSaveFileName("备份数据库,请输入备份文件名称 ", path, name, "", "备份文件(*.*),*", backup_folder());
    if (path.isEmpty()) {
        rt::messagebox("提示 ", "请输入文件名称 ");
        return false;
    }
    QString error;
    QString details;
    const Database db = configuredDatabase();
    bool ok = false;
    {
        rt::BusyCursor busy;
        // The backup runs on a thread of its own, on its own connections and files only: the windows are
        // repainted meanwhile, and the clerk's clicks and keys wait until it has ended.
        rt::runAside([&] { ok = backupDatabase(db, path, &error, &details); });
    }
    if (ok)
        rt::messagebox("提示 ", "数据库备份完毕 ");
    else
        rt::messagebox_with_details("提示 ", "备份数据库时出错! \n" + error, details, rt::Icon::StopSign);
    setcurrentdirectorya(current_dir);
    // True means only that a name was given; a failed backup also ends here.
    return true;
}

QString upload_date()
{
    return g_xtrq.date().toString("yyyyMMdd");
}

QString remote_path(const QString& folder, const QString& name)
{
    QString f = folder.trimmed();
    // "/a/b//" becomes "/a/b", and "/" becomes empty, which yields the bare name.
    while (f.endsWith('/'))
        f.chop(1);
    return f.isEmpty() ? name : f + "/" + name;
}

void finish_day_cycle()
{
    if (g_srtx != "f")
        return;
    rt::Transaction& t = sqlca();
    // g_srtx changes only after the commit succeeded, so on failure it stays "f" and a later call
    // can try again.
    if (t.execute("update xtcs set jdbz ='0' where jdbz ='f'") == 0 && t.commit() == 0) {
        rt::messagebox("备份数据库", "备份数据库文件成功!");
        g_srtx = "0";
    } else {
        give_up_work(t);
        rt::messagebox_with_details("备份数据库", "备份数据库文件失败!\n" + t.sqlErrText, t.sqlErrDetail,
                                    rt::Icon::Information);
    }
}

}  // namespace kestova::backup
