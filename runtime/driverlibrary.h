// Whether a SQL driver calls the very client library of its engine that this program calls, so that the
// driver's handles (a connection, a statement) may be used with that library here.
#pragma once

class QSqlDriver;

namespace rt {

// Asks the driver's plugin (where the driver object's virtual table lies) for the library function
// `symbol`: true when it is `ours`, the one this program calls; a driver with a library of its own gives
// another one or none.
bool driverCallsOurLibrary(const QSqlDriver* driver, const char* symbol, const void* ours);

}  // namespace rt
