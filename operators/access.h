// The administrator test that every operator-management action makes where it runs.
#pragma once
#include <QString>

namespace kestova {
// True when the logged-in operator (g_oprid) is an administrator, level "9", as the database holds it
// now. Ends its read with COMMIT.
bool operator_is_admin();
// The same, with a message box for a refusal.
bool require_admin();
// An operator code is four characters (counted as characters, not as bytes or code units) without
// blanks. The message for a code that is none, or an empty text.
QString operator_code_error(const QString& code);
}  // namespace kestova
