// The texts of an FTP client's return codes.
#pragma once
#include <QString>

namespace kestova {
// The text of `local_lnrc`, or a null string for a code that has none.
QString check_return_code(int local_lnrc);
}  // namespace kestova
