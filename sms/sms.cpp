/*
 * Reads the SMS account from the "SMS Setup" section, logs in on a gateway client and sends single
 * notices. send_signsms runs the whole path: read_sms_setup supplies the deciphered values,
 * new_sms_client makes a client, sms_login opens it, then the text is checked and sent and the
 * client is logged out. At each gateway step 0 means success; codes of a failed log-in or send are
 * worded by sms_code from a table on the main transaction. The remaining helpers (set-up, log-in,
 * result files, file opener) also serve the SMS window.
 */
#include "sms/sms.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/codepage.h"
#include "runtime/desktop.h"
#include "runtime/devices/cipher.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QDir>

namespace kestova {

QString sms_code(long in_code)
{
    // Codes above 10000 are told as network failures without touching the database; 10000 itself
    // still goes to the table.
    if (in_code > 10000)
        return QStringLiteral("网络故障！返回错误码：") + QString::number(in_code);
    rt::Transaction& t = sqlca();
    QVariantList row;
    const int rc = t.selectInto("select message from sms_code where code = ?", {qlonglong(in_code)}, row);
    // The lookup is the only statement of its unit of work: end it, so no transaction stays open.
    if (t.sqlCode != 0 || rc != 0) {
        t.commit();
        return QStringLiteral("错误码:") + QString::number(in_code);
    }
    t.commit();
    // A row whose message is null gives the empty text; the fallback with the bare number is only
    // for a select that did not succeed.
    return row.value(0).isNull() ? QString() : row.value(0).toString();
}

QString store_proxy_password(const QString& plain)
{
    return set_dbpwd(plain).trimmed();
}

QString proxy_password_plain(const QString& stored)
{
    QString plain;
    if (rt::devices::decryptString(stored.trimmed(), cipher_key(), plain))
        return plain;
    // This value goes back untrimmed; sms_login trims the proxy password before it reaches the
    // gateway.
    return stored;
}

SmsSetup read_sms_setup()
{
    auto key = [](const char* k) { return rt::ProfileString(ini_file, kSmsSection, k, ""); };
    SmsSetup s;
    s.mode = key("MODE");
    s.proxyHost = key("IPADDR");
    s.proxyUser = key("UserName");
    s.proxyPassword = proxy_password_plain(key("PassWord"));
    s.proxyPort = key("Port");
    s.inUse = key("InUse");
    // The account password is deciphered by get_dbpwd alone, while the proxy password above goes
    // through proxy_password_plain, which also accepts a plain value.
    s.password = get_dbpwd(key("SMS_PWD").trimmed()).trimmed();
    s.user = key("SMS_USER");
    s.server = key("SMS_SERVER");
    s.port = key("SMS_PORT");
    return s;
}

std::unique_ptr<rt::devices::SmsGateway> new_sms_client()
{
    return rt::devices::newSmsGateway(current_dir);
}

long sms_login(rt::devices::SmsGateway& gw, const QString& server, const QString& port, const QString& user,
               const QString& password, bool useProxy, const QString& proxyHost, const QString& proxyPort,
               const QString& proxyUser, const QString& proxyPassword)
{
    const QString address = server + ":" + port;
    if (useProxy) {
        // A port that is no whole number counts as 0, which no proxy answers on.
        bool ok = false;
        const long p = proxyPort.trimmed().toLong(&ok);
        return gw.SkInit(address, user, password, 2, proxyHost, ok ? p : 0, proxyUser.trimmed(),
                         proxyPassword.trimmed());
    }
    return gw.SkInit(address, user, password, 0, QString(), 0, QString(), QString());
}

bool prepare_demo_sms(const QString& folder, const QString& iniFile)
{
    const QString user = "demo";
    const QString password = "demo2024";
    // The gateway's account file comes first: when it cannot be written, the configuration file is
    // left untouched.
    if (!rt::devices::SimulatedSmsGateway::writeDemoConfig(folder, user, password, 500))
        return false;
    const struct {
        const char* key;
        QString value;
    } keys[] = {
        {"SMS_USER", user},       {"SMS_PWD", set_dbpwd(password).trimmed()}, {"SMS_SERVER", "127.0.0.1"},
        {"SMS_PORT", "9900"},     {"InUse", "0"},                             {"MODE", "http"},
        {"IPADDR", ""},           {"PORT", "80"},                             {"UserName", ""},
        {"PassWord", ""},
    };
    // Stops at the first key that cannot be written; keys written before it stay in the file.
    for (const auto& k : keys)
        if (rt::SetProfileString(iniFile, kSmsSection, k.key, k.value) != 1)
            return false;
    return true;
}

int ansi_length(const QString& text)
{
    // Counts bytes, not characters: in a double-byte code page such as 936 a Chinese character
    // counts 2 and a digit 1.
    return int(rt::codepage::from_utf16(text.toStdU16String(), 0).size());
}

QString succsms_path()
{
    return QDir(current_dir).absoluteFilePath("succsms.txt");
}

QString failsms_path()
{
    return QDir(current_dir).absoluteFilePath("failsms.txt");
}

std::function<void(const QString&)>& sms_file_opener()
{
    // One function object for the whole program, handed out by reference. The window's links ask
    // for it at each click, so a replacement also works for a window that is already open.
    static std::function<void(const QString&)> f = [](const QString& path) {
        // A missing file or no program for it is told with the file's path.
        rt::openWithDesktop(path, [path](const QString& why) {
            rt::messagebox("提示!", why + "：" + QDir::toNativeSeparators(path));
        });
    };
    return f;
}

int send_signsms(const QString& send_text, const QString& v_shouji, const QString&, const QString&)
{
    const SmsSetup s = read_sms_setup();
    // The number is measured as given, untrimmed: eleven digits followed by a blank count 12 and
    // are refused.
    if (ansi_length(v_shouji) != 11) {
        rt::messagebox("提示!", "手机号未填写或位数不正确!");
        return -1;
    }
    if (s.user.isEmpty()) {
        rt::messagebox("提示!", "短信用户登录信息未设置!请在短信平台中设置！");
        return -1;
    }
    if (s.password.isEmpty()) {
        rt::messagebox("提示!", "短信用户登录密码未设置!请在短信平台中设置！");
        return -1;
    }
    if (send_text.isEmpty()) {
        rt::messagebox("提示!", "短信内容为空，不能发送短信！");
        return -1;
    }

    // A client of its own: its log-out leaves the SMS window's log-in alone.
    std::unique_ptr<rt::devices::SmsGateway> gw = new_sms_client();
    long ret = sms_login(*gw, s.server, s.port, s.user, s.password, s.inUse == "1", s.proxyHost, s.proxyPort,
                         s.proxyUser, s.proxyPassword);
    if (ret != 0) {
        rt::messagebox("短信平台登录失败！", sms_code(ret));
        return -1;
    }

    // From here on the branches set `result` instead of returning, so that SkLogout at the end
    // runs after every outcome of a successful log-in.
    int result = -1;
    QString aerrortext(1024, ' ');
    ret = gw->SkCheckContent(send_text, aerrortext);
    if (ret > 10000) {
        rt::messagebox("发送短信失败", "短信用户未登录或登录超时！或网络故障！返回错误码：" + QString::number(ret));
    } else if (ret != 0) {
        // A refused text is not sent.
        rt::messagebox("短信内容非法！", aerrortext.trimmed() + QString::number(ret));
    } else {
        QString succ_buf(1024, ' ');
        QString fail_buf(1024, ' ');
        long succ_buf_size = 1024;
        long fail_buf_size = 1024;
        ret = gw->SkMultiSend(101, QString(), QString(), v_shouji, send_text, succ_buf, fail_buf, succ_buf_size,
                              fail_buf_size);
        // A zero result alone is not enough: the number must be missing from the failed list and
        // present in the success list. If both lists come back blank, the notice counts as failed.
        if (ret != 0) {
            rt::messagebox("发送短信失败！", sms_code(ret));
        } else if (rt::devices::smsNumbers(fail_buf).contains(v_shouji.trimmed()) ||
                   !rt::devices::smsNumbers(succ_buf).contains(v_shouji.trimmed())) {
            rt::messagebox("发送短信失败！", "短信平台未接收该手机号码：" + v_shouji.trimmed());
        } else {
            rt::messagebox("提示！", "短信发送成功！");
            result = 0;
        }
    }
    gw->SkLogout();
    return result;
}

}  // namespace kestova
