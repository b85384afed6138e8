// Globals of the application object `kestova`, shared by every window of the application.
#pragma once
#include "runtime/transaction.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace kestova {

// The logged-in operator.
inline QString g_oprid;
inline QString g_name;
inline QString g_lev;
inline QString g_passwd;  // kept only for the session; never stored or shown
inline int g_unit = 0;
inline QString g_unit_name;
// System parameters (xtcs).
inline QString xt_name;
inline QDateTime g_xtrq;
inline QString g_srtx;
inline int g_cardlen = 0;
inline int g_jfbz = 0;
inline int g_qzkyxqbz = 0;
inline QString g_hkbz;
// Start-up.
inline QString g_links;
inline QString current_dir;
inline QString ini_file;
inline QString g_dbname;
// Card hand-over.
inline QString vg_cardno = "999999";
inline QString vg_open_flag;
inline int vg_w_flag = 0;
inline QString v_set;
// Journal period.
inline QString g_start_date;
inline QString g_end_date;
inline QString g_message;
inline int g_valid = 0;
inline const int vk_tab = 9;

// System objects: the main transaction and the two made afresh by connect_second / connect_master.
rt::Transaction& sqlca();
inline std::unique_ptr<rt::Transaction> sqlca_second;
inline std::unique_ptr<rt::Transaction> sqlca_master;

// Writes one key of the configuration file (a window's switch or choice); a failed write is reported, so
// that the operator knows the setting is not kept. False when it was not written.
bool store_setting(const QString& section, const QString& key, const QString& value);

// Replaces the main transaction object (application create / destroy, and tests).
void create_system_objects();
void destroy_system_objects();
// Puts `other` in the main transaction's place and hands back the one that was there (benchmarks that keep
// one connection a database and switch between them).
std::unique_ptr<rt::Transaction> swap_main_transaction(std::unique_ptr<rt::Transaction> other);

// Work of a higher layer that runs after every log-in, once the schema is upgraded (in the order added).
void add_after_login(std::function<void()> work);
void run_after_login();

}  // namespace kestova
