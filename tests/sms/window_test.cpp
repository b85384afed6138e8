// The SMS window: opening, settings, log-in and watch, the launcher of the main window.
#include "windowfixture.h"

#include "mainwin/w_main.h"
#include <QApplication>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include "runtime/dataview/dataview.h"
#include "runtime/devices/cipher.h"

using namespace kestova;

namespace {

class SmsWindowOpen : public SmsWindow {};

TEST_P(SmsWindowOpen, SettingsFromTheConfiguration)
{
    // No section at all: every field empty, the proxy off and its fields disabled, nothing written.
    open();
    EXPECT_EQ(w->windowTitle(), "短信平台");
    EXPECT_EQ(w->sle_user->text(), "");
    EXPECT_EQ(w->sle_pwd->text(), "");
    EXPECT_EQ(w->sle_prox_ip->text(), "");
    EXPECT_EQ(w->sle_port->text(), "");
    EXPECT_FALSE(w->cbx_1->isChecked());
    EXPECT_FALSE(w->sle_prox_ip->isEnabled());
    EXPECT_FALSE(w->ddlb_dl->isEnabled());
    EXPECT_EQ(w->st_link->text(), "未连接");
    EXPECT_EQ(w->st_ye->text(), "未连接");
    EXPECT_EQ(w->tab_1->currentWidget(), w->tabpage_3);
    EXPECT_EQ(w->tab_1->tabText(3), "筛选客户");
    EXPECT_FALSE(w->sle_date->isEnabled());
    EXPECT_FALSE(w->sle_date1->isEnabled());
    EXPECT_TRUE(w->sle_1->isEnabled());
    EXPECT_FALSE(QFile::exists(ini_file));
    w->closeWindow();
    w = nullptr;

    const struct {
        const char* inUse;
        bool ticked;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"true", false}, {"01", false}};
    storeAccount("acct", "secret");
    setKey("SMS_SERVER", "other.host");
    setKey("MODE", "sock5");
    setKey("IPADDR", "proxy.local");
    setKey("Port", "8080");
    setKey("UserName", "pu");
    setKey("PassWord", store_proxy_password("proxysecret"));
    for (const auto& c : cases) {
        setKey("InUse", c.inUse);
        open();
        EXPECT_EQ(w->cbx_1->isChecked(), c.ticked) << c.inUse;
        EXPECT_EQ(w->sle_prox_ip->isEnabled(), c.ticked);
        EXPECT_EQ(w->sle_prox_pwd->isEnabled(), c.ticked);
        EXPECT_EQ(w->sle_user->text(), "acct");
        EXPECT_EQ(w->sle_user->selectedText(), "acct");
        EXPECT_EQ(w->ddlb_1->currentText(), "other.host");
        EXPECT_EQ(w->ddlb_2->currentText(), "9900");
        EXPECT_EQ(w->ddlb_dl->currentText(), "sock5");
        EXPECT_EQ(w->sle_prox_ip->text(), "proxy.local");
        EXPECT_EQ(w->sle_port->text(), "8080");
        // Stored secrets are never read back into a form.
        EXPECT_NE(w->sle_pwd->text(), "secret");
        EXPECT_FALSE(w->sle_pwd->text().isEmpty());
        EXPECT_NE(w->sle_prox_pwd->text(), "proxysecret");
        w->closeWindow();
        w = nullptr;
    }
}

TEST_P(SmsWindowOpen, UnitAndBirthdayLists)
{
    member("000001", "13800000001", " 张三 ", "男");
    member("000002", " 13800000002 ", QVariant(), QVariant(), "0", 0, 3);
    member("000003", "13800000003", "关店", "女", "3");
    member("000004", "", "无号", "女");
    member("000005", QVariant(), "空号", "女");
    member("000006", "13800000006", "冻结", "女", "1", 0, 999);
    birthday(" 13900000001 ", " 今天 ", "女 ", "1980-05-06 00:00:00", 0);
    birthday("13900000002", QVariant(), QVariant(), "1981-05-07 00:00:00", 1);
    birthday("13900000003", "后天", "男", "1982-05-08 00:00:00", 2);
    birthday("13900000004", "去年", "男", "1982-05-05 00:00:00", -1);
    birthday("13900000005", "无日", "男", "1900-05-06 00:00:00", 0);
    birthday("13900000006", "空日", "男", QVariant(), 0);
    birthday("", "无号", "男", "1980-05-06 00:00:00", 0);
    birthday("13900000008", "明天二", "女", "1983-05-07 00:00:00", 1);

    // The administrator: every unit by number, 999 included, then all units, selected.
    open();
    const QStringList units{"1. 总店", "3. 分店", "999. 所有机构", "全部所辖机构"};
    EXPECT_EQ(items(w->ddlb_sxjg), units);
    EXPECT_EQ(items(w->ddlb_sxjg1), units);
    EXPECT_EQ(w->ddlb_sxjg->currentText(), "全部所辖机构");
    EXPECT_EQ(w->ddlb_sxjg1->currentText(), "全部所辖机构");
    EXPECT_EQ(texts(w->lb_1), (QStringList{"13800000006|冻结|女", "13800000002||", "13800000001|张三|男"}));
    EXPECT_EQ(texts(w->lb_dangri), QStringList{"13900000001|今天|女 "});
    EXPECT_EQ(texts(w->lb_ciri), (QStringList{"13900000002||", "13900000008|明天二|女"}));
    EXPECT_EQ(w->lb_shouji->count(), 0);
    EXPECT_EQ(w->lb_2->count(), 0);
    EXPECT_EQ(w->ie_3->toPlainText(), "请输入短信内容");

    // Picking unit 999 lists the cards of that unit only, and empties the chosen list.
    w->mle_shouji->addItem("x|y|z");
    w->ddlb_sxjg->setCurrentIndex(2);
    w->ddlb_sxjg_selectionchanged(2);
    EXPECT_EQ(texts(w->lb_1), QStringList{"13800000006|冻结|女"});
    EXPECT_EQ(w->mle_shouji->count(), 0);
    w->closeWindow();
    w = nullptr;

    // An operator of unit 3 sees that unit alone; one of a unit without a row sees nothing.
    g_lev = "1";
    g_unit = 3;
    open();
    EXPECT_EQ(items(w->ddlb_sxjg), QStringList{"3. 分店"});
    EXPECT_EQ(w->ddlb_sxjg->currentIndex(), 0);
    EXPECT_EQ(texts(w->lb_1), QStringList{"13800000002||"});
    w->closeWindow();
    w = nullptr;
    g_unit = 77;
    open();
    EXPECT_EQ(w->ddlb_sxjg->count(), 0);
    EXPECT_EQ(w->ddlb_sxjg1->count(), 0);
    EXPECT_EQ(w->lb_1->count(), 0);
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(",").toStdString();
}

TEST_P(SmsWindowOpen, DatabaseFailureIsReported)
{
    exec("DROP TABLE shengri_tmp");
    open();
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_TRUE(boxes().first().startsWith("数据库错误|"));
    EXPECT_EQ(w->lb_dangri->count(), 0);
}

TEST_P(SmsWindowOpen, SettingsWrittenAsTheControlsChange)
{
    open();
    w->show();
    QApplication::setActiveWindow(w);
    // The keyboard goes from the account to the password and on to the log-in button.
    w->sle_user->setFocus();
    QTest::keyClick(w->sle_user, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->sle_pwd);
    QTest::keyClick(w->sle_pwd, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->cb_1);
    type(w->sle_user, "acct");
    EXPECT_EQ(key("SMS_USER"), "acct");
    // (a password long enough that the enciphered text cannot hold it by chance)
    type(w->sle_pwd, " pwsecret ");
    const QString stored = key("SMS_PWD");
    EXPECT_FALSE(stored.contains("pwsecret"));
    EXPECT_EQ(get_dbpwd(stored).trimmed(), "pwsecret");

    // Typing a host without picking an item stores nothing; picking one stores it.
    w->ddlb_1->setFocus();
    QTest::keyClicks(w->ddlb_1, "typed.host");
    EXPECT_EQ(key("SMS_SERVER"), "<none>");
    w->ddlb_1->setCurrentIndex(1);
    emit w->ddlb_1->activated(1);
    EXPECT_EQ(key("SMS_SERVER"), "sms2.gateway.local");
    w->ddlb_2->setCurrentIndex(2);
    emit w->ddlb_2->activated(2);
    EXPECT_EQ(key("SMS_PORT"), "80");

    click(w->cbx_1);
    EXPECT_EQ(key("InUse"), "1");
    EXPECT_TRUE(w->sle_prox_ip->isEnabled());
    w->ddlb_dl->setCurrentIndex(0);
    emit w->ddlb_dl->activated(0);
    EXPECT_EQ(key("MODE"), "http");
    type(w->sle_prox_ip, "proxy.local");
    type(w->sle_port, "3128");
    type(w->sle_prox_user, "pu");
    type(w->sle_prox_pwd, "proxysecret");
    EXPECT_EQ(key("IPADDR"), "proxy.local");
    EXPECT_EQ(key("Port"), "3128");
    EXPECT_EQ(key("UserName"), "pu");
    EXPECT_FALSE(key("PassWord").contains("proxysecret"));
    EXPECT_EQ(proxy_password_plain(key("PassWord")), "proxysecret");
    click(w->cbx_1);
    EXPECT_EQ(key("InUse"), "0");
    EXPECT_FALSE(w->sle_prox_ip->isEnabled());
    EXPECT_EQ(key("IPADDR"), "proxy.local");

    // A configuration file that cannot be written is reported.
    QFile::remove(ini_file);
    QDir().mkpath(ini_file);
    rt::msgbox_script::clear();
    type(w->sle_user, "other");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().first().startsWith("提示！|短信设置保存失败"));
    QDir().rmdir(ini_file);
}

TEST_P(SmsWindowOpen, LogInAndWatch)
{
    open();
    w->show();
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"错误！|请输入短信用户名！"});
    type(w->sle_user, " u ");
    rt::msgbox_script::clear();
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"错误！|请输入短信用户密码！"});
    EXPECT_TRUE(gw().calls.empty());

    // Success: the box, then the state and the credit.
    type(w->sle_pwd, "pw");
    w->ddlb_1->setEditText("typed.host");
    rt::msgbox_script::clear();
    gw().answer("SkQueryAccu", 0);
    gw().credit = 88;
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"提示！|短信平台登录成功！"});
    EXPECT_EQ(w->st_link->text(), "已连接");
    EXPECT_EQ(w->st_link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(w->st_ye->text(), "88 点");
    EXPECT_EQ(gw().of("SkInit").at(0).args,
              (QStringList{"typed.host:", " u ", "pw", "0", "", "0", "", ""}));

    // A failed log-in by the button keeps the state; the credit query failing empties the credit.
    rt::msgbox_script::clear();
    gw().answer("SkInit", 10001);
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"短信平台登录失败！|网络故障！返回错误码：10001"});
    EXPECT_EQ(w->st_link->text(), "已连接");
    EXPECT_EQ(w->st_ye->text(), "88 点");

    // The watch logs in with the controls as they show now: the proxy, its port as a number.
    w->cbx_1->setChecked(true);
    w->sle_prox_ip->setText("p.host");
    w->sle_port->setText("x80");
    w->sle_prox_user->setText(" pu ");
    w->sle_prox_pwd->setText(" pp ");
    gw().calls.clear();
    gw().answer("SkQueryAccu", 3);
    w->onTimer();
    EXPECT_EQ(gw().of("SkInit").at(0).args,
              (QStringList{"typed.host:", " u ", "pw", "2", "p.host", "0", "pu", "pp"}));
    EXPECT_EQ(w->st_link->text(), "已连接");
    EXPECT_EQ(w->st_ye->text(), "");
    gw().answer("SkInit", 1);
    w->onTimer();
    EXPECT_EQ(w->st_link->text(), "已断开");
    EXPECT_EQ(w->st_link->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(w->st_ye->text(), "");
    // After "已断开" the ticks rest.
    gw().calls.clear();
    w->onTimer();
    EXPECT_TRUE(gw().calls.empty());
    EXPECT_EQ(rt::msgbox_script::log().size(), 1u);  // the failed button log-in only
}

TEST_P(SmsWindowOpen, StoredPasswordsStandBehindTheirPlaceholders)
{
    storeAccount("acct", "secret");
    setKey("InUse", "1");
    setKey("IPADDR", "p.host");
    setKey("Port", "8080");
    setKey("PassWord", "oldplain");  // an older file: plain text
    open();
    w->show();
    click(w->cb_1);
    const QStringList args = gw().of("SkInit").at(0).args;
    EXPECT_EQ(args.at(2), "secret");
    EXPECT_EQ(args.at(7), "oldplain");
    // The proxy password is enciphered at its next change.
    type(w->sle_prox_pwd, "newproxy");
    EXPECT_NE(key("PassWord"), "newproxy");
    EXPECT_EQ(read_sms_setup().proxyPassword, "newproxy");
    // Typing a new account password uses what was typed.
    type(w->sle_pwd, "typed");
    gw().calls.clear();
    click(w->cb_1);
    EXPECT_EQ(gw().of("SkInit").at(0).args.at(2), "typed");
}

TEST_P(SmsWindowOpen, MainWindowLauncherOpensIt)
{
    g_oprid = "0001";
    rt::Window* m = nullptr;
    ASSERT_EQ(rt::open("main", &m), 1);
    auto* mw = qobject_cast<w_main*>(m);
    ASSERT_NE(mw, nullptr);
    rt::openLog().clear();
    rt::msgbox_script::clear();
    mw->p_10_clicked();
    EXPECT_EQ(rt::openLog(), QStringList{"w_sms"});
    rt::Window* sms = rt::findOpenWindow("w_sms");
    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->windowTitle(), "短信平台");
    EXPECT_EQ(sms->kind(), rt::WindowKind::Main);
    // A second press brings the open one forward.
    mw->p_10_clicked();
    int open = 0;
    for (rt::Window* x : rt::openWindows())
        open += x->className() == "w_sms";
    EXPECT_EQ(open, 1);
    sms->closeWindow();
    mw->closeWindow();
}

TEST_P(SmsWindowOpen, DemoGatewayEndToEnd)
{
    rt::devices::useScriptedSmsGateway(false);
    ASSERT_TRUE(prepare_demo_sms(start, ini_file));
    member("000001", "13800000001", "陈小梅", "女");
    open();
    w->show();
    click(w->cb_1);
    EXPECT_EQ(boxes(), QStringList{"提示！|短信平台登录成功！"});
    EXPECT_EQ(w->st_ye->text(), "500 点");

    // A send from the members page and a posting's notice reach the outbox.
    w->tab_1->setCurrentIndex(1);
    click(w->cb_rightall);
    rt::msgbox_script::clear();
    click(w->cb_3);
    EXPECT_EQ(boxes(), QStringList{"提示！|发送短信完成！"});
    EXPECT_EQ(w->st_ye->text(), "499 点");
    EXPECT_EQ(send_signsms("您的积分已到账", "13800000002", "", ""), 0);
    const QString outbox = fileText(start + "/smsoutbox.txt");
    EXPECT_TRUE(outbox.contains("\t13800000001\t这是一个测试短信\n"));
    EXPECT_TRUE(outbox.contains("\t13800000002\t您的积分已到账\n"));
    // The notice logged out on a client of its own: the window still sends on its log-in.
    rt::msgbox_script::clear();
    click(w->cb_3);
    EXPECT_EQ(boxes(), QStringList{"提示！|发送短信完成！"});

    // A gateway told to fail gives the boxes; the window's log-in outlives the notice's log-out.
    rt::SetProfileString(start + "/smsgateway.ini", "Answers", "SkMultiSend", "8");
    rt::msgbox_script::clear();
    click(w->cb_3);
    EXPECT_NE(send_signsms("x", "13800000002", "", ""), 0);
    EXPECT_EQ(boxes(), (QStringList{"发送短信失败！|短信网关忙，请稍后再试", "发送短信失败！|短信网关忙，请稍后再试"}));
    w->onTimer();
    EXPECT_EQ(w->st_link->text(), "已连接");

    // The member list view of the SMS window.
    rt::DataView dv;
    ASSERT_EQ(dv.setdataobject("dw_list"), 1);
    dv.settransobject(&db());
    EXPECT_EQ(dv.retrieve(), 1);
    db().commit();
}

INSTANTIATE_TEST_SUITE_P(Engines, SmsWindowOpen, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace

namespace {
class SmsWindowLayout : public SmsWindow {};

// The ports and the send times show their longest values whole in the fields' own font.
TEST_P(SmsWindowLayout, FieldsTakeTheWidthOfTheirLongestValue)
{
    open();
    const struct {
        QWidget* field;
        const char* longest;
    } cases[] = {{w->ddlb_2, "9900"},           {w->sle_port, "65535"},
                 {w->sle_1, "2026-12-12 21:30:00"}, {w->sle_date, "2026-12-12 21:30:00"},
                 {w->sle_date1, "2026-12-12 21:30:00"}, {w->sle_2, "2026-12-12 21:30:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longest);
        QRect text = c.field->contentsRect();
        if (auto* combo = qobject_cast<QComboBox*>(c.field)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = true;
            text = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        }
        EXPECT_GE(text.width(), c.field->fontMetrics().horizontalAdvance(c.longest) + 4);
    }
    w->closeWindow();
    w = nullptr;
}
}  // namespace
INSTANTIATE_TEST_SUITE_P(Engines, SmsWindowLayout, ::testing::ValuesIn(testsupport::engines()), engineName);
