// What the backup and upload windows share: their look, the administrator check, a fresh backup for an
// upload and the day-cycle step after an upload.
#pragma once
#include <QColor>
#include <QString>
#include <QTemporaryDir>

class QWidget;

namespace kestova::backup {

// The windows' blue background, and a control's text colour on it.
void paintWindow(QWidget* w);
void textColour(QWidget* w, const QColor& c);

// True for the administrator (level "9"); otherwise tells the operator and returns false.
bool administrator_only();

// Where backups are kept: the folder of the scheduled backup when one is set up and the folder is there,
// otherwise the program's "backup" folder in the start folder, or the start folder when it has none.
QString backup_folder();
// Asks for a file name, starting in the backup folder, and backs the configured database up into it, with
// the outcome in a message box, then sets the working directory back to the start folder. False when no
// file name was given.
bool ask_and_backup();

// A fresh backup of the configured database in a private temporary folder that goes with the object.
class FreshBackup {
public:
    // `error` and `details` as backupDatabase gives them.
    bool make(QString* error, QString* details);
    const QString& file() const { return m_file; }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

// The working date as "yyyymmdd", for remote file names.
QString upload_date();
// `folder` + "/" + `name`, or `name` alone when no folder is set.
QString remote_path(const QString& folder, const QString& name);
// After a finished upload: the day-cycle state "f" (backing up) becomes "0" (preparing), in xtcs and in
// g_srtx, with the outcome in a message box; any other state is left alone.
void finish_day_cycle();

}  // namespace kestova::backup
