// SMS services shared by the whole application.
//
//   int send_signsms(send_text, v_shouji, v_name, v_xb)
//     Sends one notice message to one member, for the windows that post a card transaction (card issue,
//     points earning, points redemption, stored value). The caller builds the whole text, salutation
//     included; `v_name` and `v_xb` are accepted and not used. The function reads section "SMS Setup" of
//     the configuration file itself, logs in on a gateway client of its own (so the SMS window's log-in is
//     never touched), checks the text, sends, and logs out. Every outcome is shown to the operator in a
//     message box; the caller need not show anything.
//     Returns 0 only when the gateway accepted the number ("短信发送成功！" was shown); any failure
//     (a check, the log-in, a refused text, a failed send, a refused number) returns a negative value,
//     which callers may ignore: a failed notice never undoes the posting.
//
//   QString sms_code(long in_code)
//     The text shown for a gateway result code.
#pragma once
#include "runtime/devices/sms_gateway.h"

#include <QString>
#include <functional>
#include <memory>

namespace kestova {

int send_signsms(const QString& send_text, const QString& v_shouji, const QString& v_name, const QString& v_xb);

QString sms_code(long in_code);

// ---- for the SMS window ------------------------------------------------------------------------------

inline const char* const kSmsSection = "SMS Setup";

// The values of section "SMS Setup", both passwords deciphered.
struct SmsSetup {
    QString mode, proxyHost, proxyUser, proxyPassword, proxyPort, inUse, password, user, server, port;
};
SmsSetup read_sms_setup();
// The stored form of the proxy password and back. A stored value that does not decipher is a plain value
// written by an older version and is taken as it stands.
QString store_proxy_password(const QString& plain);
QString proxy_password_plain(const QString& stored);

// A gateway client of the installation (the simulated gateway of the start folder, or a test's fake).
std::unique_ptr<rt::devices::SmsGateway> new_sms_client();

// Logs in with the given values, as the SMS window and the notice function pass them: with the proxy
// (mode 2, port as a whole number, user and password trimmed) when `useProxy`, else without.
long sms_login(rt::devices::SmsGateway& gw, const QString& server, const QString& port, const QString& user,
               const QString& password, bool useProxy, const QString& proxyHost, const QString& proxyPort,
               const QString& proxyUser, const QString& proxyPassword);

// Length of a text in bytes of the configured ANSI code page.
int ansi_length(const QString& text);

// The result files of the last send, in the start folder.
QString succsms_path();
QString failsms_path();
// Opens a file with the desktop's default application, the path as one argument. Tests replace it.
std::function<void(const QString&)>& sms_file_opener();

}  // namespace kestova
