// Configuration-file access with the legacy semantics: section and key names are matched without regard
// to case and may hold blanks; values are text. A file is read in the code page it was written in (UTF-8,
// or the Chinese code page of older tools) and parsed once per change of the file, so that a value
// written by one window is seen by the next read anywhere.
//
// Writing is a read-modify-write of the whole file under an advisory lock (a lock file beside it), so
// that two processes writing keys of one file lose no update. Lines the write does not change are kept
// byte for byte. The new file is written beside the old one and renamed into place only when every byte
// reached the disk: a failed write (a full disk, say) leaves the old file as it was.
#pragma once
#include <QList>
#include <QString>

namespace rt {

// The value of `key` in `section`, or `def` when the file, the section or the key is missing.
QString ProfileString(const QString& file, const QString& section, const QString& key, const QString& def = {});
// Sets the value, creating the file, the section or the key when missing. Returns 1 on success, -1 when
// the file cannot be written. The file is left readable by its owner only. A line break in the value is
// written as a blank.
int SetProfileString(const QString& file, const QString& section, const QString& key, const QString& value);

// Several keys written at once: one read-modify-write and one replacement of the file, so that either
// every key is stored or none is. Returns 1 or -1, as SetProfileString.
struct ProfileEntry {
    QString section;
    QString key;
    QString value;
};
int SetProfileStrings(const QString& file, const QList<ProfileEntry>& entries);

// Why the last write of this thread failed, in words for the user (empty after a success).
QString ProfileWriteError();

}  // namespace rt
