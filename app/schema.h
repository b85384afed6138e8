// The database schema: creation of the delivered database, its delivered data, and the upgrade of older
// layouts that runs at every log-in.
#pragma once
#include "runtime/transaction.h"

namespace kestova {

// Creates every table of the delivered database on an empty database. Returns 0 or the failing sqlCode.
int create_schema(rt::Transaction& t);
// Inserts the delivered rows: units, the administrator (log-in name and password given), the xtcs row,
// the "无" rows of the pick lists and the SMS result-code texts. Returns 0 or the failing sqlCode.
int load_delivered_data(rt::Transaction& t, const QString& adminPassword);
// The login-time upgrade on the main transaction.
int check_table();
int check_table(rt::Transaction& t);

}  // namespace kestova
