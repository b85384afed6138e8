// Connections, the connection probe, the configuration cipher and the database error and permission
// helpers that every window uses.
#pragma once
#include <QString>

namespace kestova {

// Connections from section "DATABASE Setup" of the configuration file. Each returns 1 or -1.
int connect_dbs();
int connect_second();
int connect_master();
// Probes the main connection; on failure offers a reconnect until the clerk gives up. 1 = the probe
// passed (at once or after a reconnect), -1 otherwise.
int check_dbs();
// The probe of check_dbs without a message: whether the server answers on the main connection.
bool dbs_answers();

// Configuration cipher: the stored (enciphered) form of a value and back.
QString set_dbpwd(const QString& in_dbpwd);
QString get_dbpwd(const QString& in_dbpwd);
// The key text of the cipher: the setting LOYALTY_CIPHER_KEY, or the built-in default.
QString cipher_key();

// Reports a failed statement of the main transaction ("数据库错误"); always 0.
int sql_error();
int sql_error1(const QString& in_str);
// The digit at position in_point of the operator's permission string; -1 when the string is NULL.
int check_prems(int in_point);

}  // namespace kestova
