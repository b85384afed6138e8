// The result-code texts, the notice function of the posting windows and the simulated gateway.
#include "smsfixture.h"

#include "runtime/clock.h"

#include <QFileInfo>

using namespace kestova;
using rt::devices::smsScript;

namespace {

// Checks the text lookup for result codes, the notice call `send_signsms` and the file-driven
// gateway, first apart and then joined. The notice cases use the scripted gateway that the fixture
// switches on: a case sets keys in the ini file and answers in the script, sends, then compares
// the recorded calls and message boxes. The last two gateway cases switch the script off and work
// on files in the start folder instead. Settings and boxes outlive a single send, so the loops
// clear them between rows.
class SmsServices : public SmsDb {};

TEST_P(SmsServices, ResultCodeTexts)
{
    // A stored row supplies the text even when it is empty: 20 gives "", while 55, which has no
    // row, gives the fallback "错误码:55". Likewise 10000 shows its row's text, whereas 10001 gets
    // the network text.
    exec("INSERT INTO sms_code (code, message) VALUES (?, ?)", {10000, "万"});
    exec("INSERT INTO sms_code (code, message) VALUES (?, ?)", {20, ""});
    // Ends the unit of work of the two inserts, so that the write from the second connection
    // further down tests only what `sms_code` leaves behind.
    db().commit();
    const struct {
        long code;
        const char* text;
    } cases[] = {
        {10001, "网络故障！返回错误码：10001"}, {10000, "万"}, {2, "账户余额不足"},
        {-1, "参数错误"},                        {-3, "错误码:-3"}, {55, "错误码:55"},
        {20, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sms_code(c.code), QString::fromUtf8(c.text)) << c.code;
    // The lookup leaves no unit of work open: another connection can write at once.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    other.autoCommit = true;
    ASSERT_EQ(other.connect(), 0);
    sms_code(2);
    EXPECT_EQ(other.execute("INSERT INTO sms_code (code, message) VALUES (?, ?)", {30, "x"}), 0)
        << qPrintable(other.sqlErrText);
}

// The number is checked before the account: the second row fails both and shows the number's box.
// Length is taken on the value as given, so a leading blank makes 12 characters and fails.
TEST_P(SmsServices, NoticeChecksStopBeforeTheGateway)
{
    const struct {
        const char* mobile;
        bool account;
        bool password;
        const char* text;
        const char* box;
    } cases[] = {
        {"1380013800", true, true, "t", "提示!|手机号未填写或位数不正确!"},
        {"138001380000", false, true, "t", "提示!|手机号未填写或位数不正确!"},
        {" 13800138000", true, true, "t", "提示!|手机号未填写或位数不正确!"},
        {"１３８００１３８０００", true, true, "t", "提示!|手机号未填写或位数不正确!"},  // 22 bytes in GBK
        {"13800138000", false, true, "t", "提示!|短信用户登录信息未设置!请在短信平台中设置！"},
        {"13800138000", true, false, "t", "提示!|短信用户登录密码未设置!请在短信平台中设置！"},
        {"13800138000", true, true, "", "提示!|短信内容为空，不能发送短信！"},
    };
    for (const auto& c : cases) {
        // Starts from no settings, otherwise the account stored by an earlier row would satisfy
        // the row that expects none.
        QFile::remove(ini_file);
        if (c.account)
            setKey("SMS_USER", "acct");
        // A password of blanks is enciphered and stored like a real one, and must still count as
        // not set.
        setKey("SMS_PWD", set_dbpwd(c.password ? "pw" : "   ").trimmed());
        rt::msgbox_script::clear();
        gw().calls.clear();
        EXPECT_NE(send_signsms(QString::fromUtf8(c.text), QString::fromUtf8(c.mobile), "n", "x"), 0);
        EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)}) << c.mobile;
        EXPECT_TRUE(gw().calls.empty());
    }
}

// A row gives the gateway's answers and the calls that must follow. The first nonzero answer ends
// the sequence, and `SkLogout` appears only where `SkInit` succeeded. A send answered with 0 still
// yields -1 if the number comes back as refused.
TEST_P(SmsServices, NoticeOutcomes)
{
    storeAccount();
    setKey("IPADDR", "proxy.local");
    setKey("Port", "8080");
    setKey("UserName", " pu ");
    setKey("PassWord", store_proxy_password(" pp "));
    const struct {
        const char* inUse;
        long login, check, send;
        bool refusedNumber;
        int result;
        const char* calls;
        const char* boxes;
    } cases[] = {
        {"1", 0, 0, 0, false, 0, "SkInit SkCheckContent SkMultiSend SkLogout", "提示！|短信发送成功！"},
        {"0", 1, 0, 0, false, -1, "SkInit", "短信平台登录失败！|用户名或密码错误"},
        {"", 10001, 0, 0, false, -1, "SkInit", "短信平台登录失败！|网络故障！返回错误码：10001"},
        {"0", 0, 5, 0, false, -1, "SkInit SkCheckContent SkLogout", "短信内容非法！|短信内容含有非法字词5"},
        {"0", 0, 10003, 0, false, -1, "SkInit SkCheckContent SkLogout",
         "发送短信失败|短信用户未登录或登录超时！或网络故障！返回错误码：10003"},
        {"0", 0, 0, 2, false, -1, "SkInit SkCheckContent SkMultiSend SkLogout", "发送短信失败！|账户余额不足"},
        {"0", 0, 0, 0, true, -1, "SkInit SkCheckContent SkMultiSend SkLogout",
         "发送短信失败！|短信平台未接收该手机号码：13800138000"},
    };
    for (const auto& c : cases) {
        setKey("InUse", c.inUse);
        // The reset comes before the answers, which would otherwise not survive it. It also makes
        // `at(0)` below mean this row's log-in.
        gw().reset();
        gw().answer("SkInit", c.login);
        gw().answer("SkCheckContent", c.check);
        gw().answer("SkMultiSend", c.send);
        if (c.refusedNumber)
            gw().refusedNumbers = {"13800138000"};
        rt::msgbox_script::clear();
        EXPECT_EQ(send_signsms("您好", "13800138000", "", ""), c.result) << c.calls;
        EXPECT_EQ(ops().join(' '), c.calls);
        EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.boxes)});
        const auto init = gw().of("SkInit").at(0).args;
        // Only "1" turns the proxy on. With "0" or an empty value the proxy keys are still in the
        // file, yet the log-in gets type "0", port "0" and empty texts. With "1" the blanks around
        // user and password are gone.
        if (QString(c.inUse) == "1")
            EXPECT_EQ(init, (QStringList{"gw.local:9900", "acct", "pw", "2", "proxy.local", "8080", "pu", "pp"}));
        else
            EXPECT_EQ(init, (QStringList{"gw.local:9900", "acct", "pw", "0", "", "0", "", ""}));
    }
    // The send itself: one number alone, the text as built, at once.
    EXPECT_EQ(gw().of("SkMultiSend").at(0).args.mid(0, 5), (QStringList{"101", "", "", "13800138000", "您好"}));
}

TEST_P(SmsServices, ProxyPasswordStoredEnciphered)
{
    const QString stored = store_proxy_password("secret");
    EXPECT_NE(stored, "secret");
    EXPECT_FALSE(stored.contains("secret"));
    EXPECT_EQ(proxy_password_plain(stored), "secret");
    // A plain value of an older file stays what it is.
    EXPECT_EQ(proxy_password_plain("oldplain"), "oldplain");
    // The same fallback has to hold on the way through the settings file, not just in the decoding
    // function.
    setKey("PassWord", "oldplain");
    EXPECT_EQ(read_sms_setup().proxyPassword, "oldplain");
}

TEST_P(SmsServices, SimulatedGateway)
{
    using rt::devices::SimulatedSmsGateway;
    rt::devices::useScriptedSmsGateway(false);
    // The outbox lines carry the time of sending, so the clock is fixed to make the whole line
    // comparable.
    rt::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(8, 9, 10)); });
    const QString cfg = start + "/smsgateway.ini";
    // This local `gw` hides the fixture's `gw()`; calls below go to the simulated client and not
    // to the script.
    SimulatedSmsGateway gw(start);
    long fee = 0;
    QString reason, succ, fail;
    long s1 = 1024, s2 = 1024;
    // No configuration: the gateway cannot be reached.
    EXPECT_EQ(gw.SkInit("h:1", "demo", "pw", 0, "", 0, "", ""), 10001);
    ASSERT_TRUE(SimulatedSmsGateway::writeDemoConfig(start, "demo", "pw", 3));
    // The configuration exists now, but this client has not logged in: the content check answers
    // 10003, the send 7.
    EXPECT_EQ(gw.SkCheckContent("x", reason), 10003);
    EXPECT_EQ(gw.SkMultiSend(101, "", "", "13800000001", "x", succ, fail, s1, s2), 7);
    EXPECT_EQ(gw.SkInit("h:1", "demo", "bad", 0, "", 0, "", ""), 1);
    // An address without host and port counts as unreachable (10001); proxy type 2 without a proxy
    // address gives 10002.
    EXPECT_EQ(gw.SkInit(":", "demo", "pw", 0, "", 0, "", ""), 10001);
    EXPECT_EQ(gw.SkInit("h:1", "demo", "pw", 2, "", 0, "", ""), 10002);
    ASSERT_EQ(gw.SkInit("h:1", "demo", "pw", 0, "", 0, "", ""), 0);

    // Written after the log-in and effective at the next call without a new one. The later changes
    // to credit and answers rely on this too.
    rt::SetProfileString(cfg, "Refuse", "Words", "赌博|发票");
    rt::SetProfileString(cfg, "Refuse", "Numbers", "13900000000");
    EXPECT_EQ(gw.SkCheckContent("代开发票", reason), 5);
    EXPECT_TRUE(reason.contains("发票"));
    EXPECT_EQ(gw.SkCheckContent("   ", reason), 0);

    // A list of 60 numbers comes back whole, far beyond 1024 characters.
    QString list;
    for (int i = 0; i < 60; ++i)
        list += QString("1380000%1\r\n").arg(i, 4, 10, QChar('0'));
    EXPECT_EQ(gw.SkMultiSend(101, "", "", list, "hi", succ, fail, s1, s2), 2);  // credit 3
    rt::SetProfileString(cfg, "Account", "Credit", "100");
    // Of 62 numbers, one is on the refused list and one is too short. The other 60 are sent, so
    // the call succeeds and the two come back in `fail`.
    ASSERT_EQ(gw.SkMultiSend(101, "", "", list + "13900000000\r\n12345\r\n", "a\tb\nc", succ, fail, s1, s2), 0);
    EXPECT_EQ(rt::devices::smsNumbers(succ).size(), 60);
    EXPECT_EQ(fail, "13900000000,12345");
    EXPECT_GT(succ.size(), 700);
    ASSERT_EQ(gw.SkQueryAccu(fee), 0);
    // 100 less the 60 accepted numbers; refused ones cost nothing.
    EXPECT_EQ(fee, 40);
    const QStringList out = fileText(start + "/smsoutbox.txt").split('\n', Qt::SkipEmptyParts);
    // Exactly 60 lines also shows that the earlier send, turned down for lack of credit, wrote
    // none.
    ASSERT_EQ(out.size(), 60);
    // Tab and line feed in the text are written as \t and \n, which keeps one message on one line
    // with its columns intact. An empty send time is written as 立即.
    EXPECT_EQ(out[0], "2024-05-06 08:09:10\t立即\t13800000000\ta\\tb\\nc");
    // Month 13 is no valid time and gives 6; the well-formed time after it is accepted.
    EXPECT_EQ(gw.SkMultiSend(101, "2024-13-01", "", "13800000001", "x", succ, fail, s1, s2), 6);
    ASSERT_EQ(gw.SkMultiSend(101, "2024-06-01 09:00:00", "", "13800000001", "x", succ, fail, s1, s2), 0);

    // Failure on demand, and a log-out ends only this client's log-in.
    rt::SetProfileString(cfg, "Answers", "SkMultiSend", "8");
    EXPECT_EQ(gw.SkMultiSend(101, "", "", "13800000001", "x", succ, fail, s1, s2), 8);
    SimulatedSmsGateway other(start);
    ASSERT_EQ(other.SkInit("h:1", "demo", "pw", 0, "", 0, "", ""), 0);
    other.SkLogout();
    EXPECT_EQ(gw.SkQueryAccu(fee), 0);
    EXPECT_EQ(other.SkQueryAccu(fee), 7);

    // An outbox that cannot be written: nothing is charged.
    rt::SetProfileString(cfg, "Answers", "SkMultiSend", "0");
    QFile::remove(start + "/smsoutbox.txt");
    // A folder under the outbox's name makes opening the file for writing fail.
    QDir().mkpath(start + "/smsoutbox.txt");
    gw.SkQueryAccu(fee);
    const long before = fee;
    EXPECT_EQ(gw.SkMultiSend(101, "", "", "13800000001", "x", succ, fail, s1, s2), 9);
    gw.SkQueryAccu(fee);
    EXPECT_EQ(fee, before);
    rt::setClock({});
}

TEST_P(SmsServices, NoticeThroughTheSimulatedGateway)
{
    rt::devices::useScriptedSmsGateway(false);
    // Account and password must match those of `storeAccount`, or the log-in is refused.
    ASSERT_TRUE(rt::devices::SimulatedSmsGateway::writeDemoConfig(start, "acct", "pw", 10));
    storeAccount();
    EXPECT_EQ(send_signsms("积分到账", "13800138000", "张三", "男"), 0);
    // The text follows the number directly, so the name and sex passed in are not put in front of
    // it.
    EXPECT_TRUE(fileText(start + "/smsoutbox.txt").contains("13800138000\t积分到账"));
    rt::SetProfileString(start + "/smsgateway.ini", "Answers", "SkInit", "1");
    // Drops the box of the successful send before the forced log-in failure is compared.
    rt::msgbox_script::clear();
    EXPECT_NE(send_signsms("积分到账", "13800138000", "张三", "男"), 0);
    EXPECT_EQ(boxes(), QStringList{"短信平台登录失败！|用户名或密码错误"});
}

INSTANTIATE_TEST_SUITE_P(Engines, SmsServices, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
