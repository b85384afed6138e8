// Files written the safe way: to an owner-only temporary name next to the target that cannot pass for
// the real file, flushed, and renamed into place only when whole.
#pragma once
#include <QByteArray>
#include <QString>

namespace kestova::backup {

// Holds a temporary file as being worked on (see runtime/leftovers.h) until it goes out of scope.
struct TempHold {
    int fd = -1;
    TempHold() = default;
    TempHold(const TempHold&) = delete;
    TempHold& operator=(const TempHold&) = delete;
    ~TempHold();
};

// Creates a new empty owner-only file ".<name>.<kind>-XXXX" in the folder of `file`; with `hold`, the
// file stays held until `hold` goes.
bool createTemp(const QString& file, const char* kind, QString& temp, QString* error, TempHold* hold = nullptr);
// Writes `data` to a new temporary file for `file` and flushes it to disk.
bool writeNewFile(const QString& file, const QByteArray& data, QString& temp, QString* error);
// Makes the temporary file owner-only, flushes it and renames it to `file`.
bool putInPlace(const QString& temp, const QString& file, QString* error);
// fsync of a file or a folder.
bool syncPath(const QString& path, bool directory);

}  // namespace kestova::backup
