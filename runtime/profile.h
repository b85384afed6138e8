// Configuration-file access with the legacy semantics: section and key names are matched without regard
// to case and may hold blanks; values are UTF-8 text; every call reads or writes the file afresh.
#pragma once
#include <QString>

namespace rt {

// The value of `key` in `section`, or `def` when the file, the section or the key is missing.
QString ProfileString(const QString& file, const QString& section, const QString& key, const QString& def = {});
// Sets the value, creating the file, the section or the key when missing. Returns 1 on success, -1 when
// the file cannot be written. A new file is created readable by its owner only.
int SetProfileString(const QString& file, const QString& section, const QString& key, const QString& value);

}  // namespace rt
