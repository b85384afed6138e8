// Functions the application declares from the platform, with this system's own means behind them.
#pragma once
#include <QString>

namespace kestova {
// Presses and releases a key; the callers use it only for Tab (code 9), which moves the focus on.
void keybd_event(unsigned bvk, unsigned bscan, long dwflags, long dwextrainfo);
// Makes `lpsdir` the current directory again; true on success.
bool setcurrentdirectorya(const QString& lpsdir);
// The temporary folder with a trailing separator; returns its length.
unsigned long gettemppath(unsigned long nbufferlength, QString& lpbuffer);
}  // namespace kestova
