// The application object `kestova`: create, open and destroy handlers.
#pragma once
#include <QString>

namespace kestova {
void app_create();
// Runs the start-up road. Returns 1 when a window was opened that keeps the program running, else 0.
int app_open(const QString& commandline);
void app_destroy();
}  // namespace kestova

extern "C" int kestova_start(const char* commandline);
