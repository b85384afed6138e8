// The database schema: creation of the delivered database, its delivered data, and the upgrade of older
// layouts that runs at every log-in.
#pragma once
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>

namespace kestova {

// Creates every table of the delivered database on an empty database. Returns 0 or the failing sqlCode.
int create_schema(rt::Transaction& t);
// Inserts the delivered rows: units, the administrator (log-in name and password given), the xtcs row,
// the "无" rows of the pick lists and the SMS result-code texts. Returns 0 or the failing sqlCode.
int load_delivered_data(rt::Transaction& t, const QString& adminPassword);
// The login-time upgrade on the main transaction.
int check_table();
int check_table(rt::Transaction& t);

// The journal `lsz` and its archive `his_lsz` share these twenty columns in this order; journal
// clearing copies the journal into the archive by position.
QStringList journal_columns();
// Creates the journal `lsz`, empty, in its current layout (serials numbered by the server from 1).
// For the windows that drop and re-create the journal. Returns sqlCode.
int create_lsz(rt::Transaction& t);
// The statement that create_lsz runs.
QString create_lsz_sql(rt::Transaction& t);

// Writes an operator's password. The one place where a password reaches the table.
int set_operator_password(rt::Transaction& t, const QString& operId, const QString& password);

// The delivered administrator and units.
inline const char* const kAdminOperId = "0001";
inline const char* const kAdminOperName = "管理员";
inline constexpr int kDemoUnitId = 1;       // "总店", the administrator's unit
inline constexpr int kAllUnitsId = 999;     // "所有机构": goods and gifts offered in every unit

}  // namespace kestova
