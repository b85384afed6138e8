// The points-redemption window `w_usepoint`: a member's points spent on a redemption gift (or, for a
// gift of negative points, given back as a reversal), posted to the card, the card's account at the
// operator's unit, the gift's stock and the journal in one unit of work, with a receipt and a notice SMS.
//
// Opened by the main window's use-points launcher (directly when card numbers are typed, else through
// the swipe prompt, the card number then in vg_cardno), and by the member detail view with the card
// number as the open parameter. A successful posting closes it with "insert_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/decimal.h"
#include "runtime/window.h"
#include "transactions/member.h"
#include "transactions/redeem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_usepoint : public rt::Window {
    Q_OBJECT
public:
    w_usepoint();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void sle_1_modified();                 // member lookup by card number
    void search_modified(SearchBy by);     // member search by name, document or mobile
    void ddlb_1_modified();                // gift chosen: its points to use
    void ddlb_2_modified();                // guide chosen: the default guide
    void cbx_1_clicked();
    void cbx_sms_clicked();
    void p_3_clicked();                    // gift set-up
    void p_5_clicked();                    // clear the guides
    int p_2_clicked();                     // the posting

    // The card's points balance as the window last loaded it.
    rt::Decimal di_user_ye;
    // The card number of the member shown ("" while none).
    const QString& loadedCard() const { return m_loaded; }
    // The gifts of the list, in its order.
    const QList<Gift>& gifts() const { return m_gifts; }
    // The journal serial of the last posting (-1 before one).
    qint64 postedSerial() const { return m_posted; }

    QLineEdit* sle_storedvalue_nums;
    QLabel* st_28;
    QLineEdit* sle_storedvalue;
    QLabel* st_27;
    QLabel* st_unitpointsye;
    QLabel* st_26;
    QLabel* st_unitpoints;
    QLabel* st_15;
    QLabel* p_10;
    QLabel* p_9;
    QLabel* p_8;
    QLabel* p_7;
    QCheckBox* cbx_sms;
    QLineEdit* sle_beizhu;
    QLabel* st_25;
    QLineEdit* sle_17;
    QLabel* st_24;
    QLabel* st_srlx;
    QLineEdit* sle_zjhm;
    QLabel* st_23;
    QLineEdit* sle_zjlx;
    QLabel* st_22;
    rt::DataViewControl* dw_1;
    QPushButton* cb_1;
    QCheckBox* cbx_1;
    QLineEdit* sle_16;
    QLabel* st_21;
    QLabel* p_6;
    QLabel* p_4;
    rt::PictureButton* p_3;
    rt::PictureButton* p_5;
    QLabel* st_20;
    QComboBox* ddlb_1;
    QLabel* st_18;
    QLineEdit* sle_14;
    QLabel* st_17;
    QLabel* st_14;
    QLineEdit* sle_15;
    QLabel* st_16;
    QLineEdit* sle_13;
    QLineEdit* sle_12;
    QLabel* st_11;
    QLineEdit* sle_5;
    QLabel* st_13;
    QLineEdit* sle_4;
    QLabel* st_12;
    QLineEdit* sle_3;
    QLabel* st_4;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLabel* st_10;
    QLineEdit* sle_10;
    QLineEdit* sle_7;
    QLineEdit* sle_11;
    QLineEdit* sle_9;
    QLineEdit* sle_8;
    QLineEdit* sle_6;
    QLineEdit* sle_2;
    QLineEdit* sle_1;
    QLabel* st_9;
    QLabel* st_8;
    QLabel* st_7;
    QLabel* st_6;
    QLabel* st_5;
    QLabel* st_3;
    QLabel* st_2;
    QLabel* st_1;
    QGroupBox* gb_1;
    QGroupBox* gb_2;
    QComboBox* ddlb_2;
    QLabel* st_19;

    // The control list, in the order of creation.
    QList<QWidget*> control;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void fillGifts();
    void fillGuides();
    void setInputsEnabled(bool on);
    void showMember(const MemberCard& c);
    void clearMember();
    const Gift* chosenGift() const;
    // A posting as the window made it, with the member's texts its notice SMS uses.
    struct Posting {
        RedeemEntry entry;
        RedeemOutcome out;
        QString name, sex, mobile;
    };
    // After the commit: receipt, notice and closing.
    int finishPosted(const Posting& p);

    QList<Gift> m_gifts;
    QString m_loaded;
    rt::Decimal m_usable;    // the points usable at this unit, as shown
    qint64 m_posted = -1;
    bool m_posting = false;
    // A posting whose COMMIT went unanswered and whose fate is not known yet: settled before the next one.
    Posting m_unsettled;
};

}  // namespace kestova
