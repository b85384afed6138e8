// The administrator test that every operator-management action makes where it runs.
#pragma once

namespace kestova {
// True when the logged-in operator (g_oprid) is an administrator, level "9", as the database holds it
// now. Ends its read with COMMIT.
bool operator_is_admin();
// The same, with a message box for a refusal.
bool require_admin();
}  // namespace kestova
