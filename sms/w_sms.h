// The SMS window: gateway log-in and settings on the left, the connection state and credit along the
// bottom, and four ways of choosing recipients and sending on the tabs: typed numbers, members of a unit,
// birthdays today and tomorrow, and members whose points balance reaches an amount.
#pragma once
#include "runtime/devices/sms_gateway.h"
#include "runtime/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

namespace kestova {

// A label that reports clicks: the result-file links and the provider links.
class SmsLink : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void click() { emit clicked(); }
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class w_sms : public rt::Window {
    Q_OBJECT
public:
    w_sms();
    ~w_sms() override;

    void onOpen() override;
    void onTimer() override;

    // Log-in and settings.
    void cb_1_clicked();
    void sle_user_modified();
    void sle_pwd_modified();
    void ddlb_1_selectionchanged(int index);
    void ddlb_2_selectionchanged(int index);
    void ddlb_dl_selectionchanged(int index);
    void sle_prox_ip_modified();
    void sle_port_modified();
    void sle_prox_user_modified();
    void sle_prox_pwd_modified();
    void cbx_1_clicked();
    // Pages.
    void cb_8_clicked();
    void ddlb_sxjg_selectionchanged(int index);
    void cb_3_clicked();
    void cb_7_clicked();
    void cb_14_clicked();
    void cb_9_clicked();

    // The gateway client of this window (its log-in lives there).
    rt::devices::SmsGateway& gateway() { return *m_gateway; }

    // Window controls.
    QLabel* st_18;
    SmsLink* shl_2;
    QComboBox* ddlb_2;
    QComboBox* ddlb_1;
    QLabel* st_ye;
    QLabel* st_10;
    QLabel* st_link;
    QLabel* st_8;
    SmsLink* shl_1;
    QLabel* st_prox_pwd;
    QLabel* st_prox_user;
    QLabel* st_prox_ip;
    QLineEdit* sle_port;
    QLabel* st_port;
    QComboBox* ddlb_dl;
    QLabel* st_6;
    QLineEdit* sle_prox_pwd;
    QLineEdit* sle_prox_user;
    QLineEdit* sle_prox_ip;
    QCheckBox* cbx_1;
    QLineEdit* sle_pwd;
    QLabel* st_3;
    QLabel* st_2;
    QLineEdit* sle_user;
    QPushButton* cb_1;
    QGroupBox* gb_1;
    QGroupBox* gb_2;
    QFrame* r_1;
    QTabWidget* tab_1;
    QGroupBox* gb_3;

    // tabpage_3 "自定义客户".
    QWidget* tabpage_3;
    QPlainTextEdit* mle_1;
    SmsLink* st_21;
    SmsLink* st_20;
    QPlainTextEdit* ie_2;
    QLabel* st_17;
    QLabel* st_16;
    QPushButton* cb_8;
    QLabel* st_15;
    QLineEdit* sle_1;
    QCheckBox* cbx_4;
    QPlainTextEdit* ie_1;

    // tabpage_1 "所有客户".
    QWidget* tabpage_1;
    QComboBox* ddlb_sxjg;
    QLabel* st_28;
    QCheckBox* cbx_3;
    QLabel* st_date;
    QLineEdit* sle_date;
    QCheckBox* cbx_date;
    QPlainTextEdit* mle_sms;
    SmsLink* st_1;
    QPushButton* cb_leftall;
    QPushButton* cb_left;
    QPushButton* cb_rightall;
    QPushButton* cb_right;
    QLabel* st_12;
    QLabel* st_11;
    QListWidget* mle_shouji;
    QListWidget* lb_1;
    SmsLink* st_7;
    QPushButton* cb_3;

    // tabpage_2 "生日客户".
    QWidget* tabpage_2;
    SmsLink* st_14;
    SmsLink* st_19;
    QCheckBox* cbx_2;
    QPushButton* cb_7;
    QLabel* st_13;
    QLineEdit* sle_date1;
    QCheckBox* cbx_date1;
    QPlainTextEdit* ie_shengrisms;
    QLabel* st_9;
    QPushButton* cb_6;
    QPushButton* cb_4;
    QListWidget* lb_ciri;
    QLabel* st_5;
    QLabel* st_4;
    QPushButton* cb_5;
    QPushButton* cb_2;
    QListWidget* lb_shouji;
    QListWidget* lb_dangri;

    // tabpage_4 "筛选客户".
    QWidget* tabpage_4;
    QComboBox* ddlb_sxjg1;
    QLabel* st_29;
    QPushButton* cb_14;
    QLineEdit* sle_3;
    QLabel* st_27;
    QLabel* st_25;
    QLabel* st_26;
    QLabel* st_22;
    QLineEdit* sle_2;
    SmsLink* st_23;
    SmsLink* st_24;
    QPushButton* cb_9;
    QCheckBox* cbx_6;
    QCheckBox* cbx_5;
    QPlainTextEdit* ie_3;
    QListWidget* lb_3;
    QPushButton* cb_13;
    QPushButton* cb_12;
    QPushButton* cb_11;
    QPushButton* cb_10;
    QListWidget* lb_2;

private:
    void createWindowControls();
    void createTypedPage();
    void createUnitPage();
    void createBirthdayPage();
    void createFilterPage();
    // The log-in of the button and the timer, with the controls as they show now.
    long login();
    // The account password to log in with: the stored one while its placeholder stands.
    QString accountPassword() const;
    QString proxyPassword() const;
    void fillUnitLists();
    void fillBirthdayLists();
    void setProxyEnabled(bool on);
    // Sends a page's text to its chosen list.
    void sendPage(QListWidget* chosen, QPlainTextEdit* text, bool salutation, QCheckBox* timed, QLineEdit* time,
                  bool birthday);

    std::unique_ptr<rt::devices::SmsGateway> m_gateway;
};

// The unit number of a unit item ("12. 总店" gives 12); 0 when the text holds none.
int unit_of_item(const QString& item);
inline const char* const kAllUnitsItem = "全部所辖机构";

}  // namespace kestova
