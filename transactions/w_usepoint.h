// The points-redemption window `w_usepoint`: a member's points spent on a redemption gift (or, for a
// gift of negative points, given back as a reversal), posted to the card, the card's account at the
// operator's unit, the gift's stock and the journal in one unit of work, with a receipt and a notice SMS.
//
// Opened by the main window's use-points launcher (directly when card numbers are typed, else through
// the swipe prompt, the card number then in vg_cardno), and by the member detail view with the card
// number as the open parameter. A successful posting closes it with "insert_ok".
#pragma once
#include "runtime/decimal.h"
#include "transactions/counter_window.h"
#include "transactions/redeem.h"

#include <QComboBox>

namespace kestova {

class w_usepoint : public CounterWindow {
    Q_OBJECT
public:
    w_usepoint();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void ddlb_1_modified();                // gift chosen: its points to use
    void ddlb_2_modified();                // guide chosen: the default guide
    void p_3_clicked();                    // gift set-up
    void p_5_clicked();                    // clear the guides

    // The card's points balance as the window last loaded it.
    rt::Decimal di_user_ye;
    // The gifts of the list, in its order.
    const QList<Gift>& gifts() const { return m_gifts; }

    QLabel* st_28;
    QLabel* st_27;
    QLabel* st_unitpointsye;
    QLabel* st_26;
    QLabel* st_unitpoints;
    QLabel* st_15;
    QLabel* p_10;
    QLabel* p_9;
    QLabel* p_8;
    QLabel* p_7;
    QLineEdit* sle_beizhu;
    QLabel* st_25;
    rt::PictureButton* p_3;
    rt::PictureButton* p_5;
    QLabel* st_20;
    QComboBox* ddlb_1;
    QLabel* st_10;
    QLineEdit* sle_10;
    QLabel* st_9;
    QComboBox* ddlb_2;
    QLabel* st_19;

private:
    void setInputsEnabled(bool on) override;
    void showExtras(const MemberCard& c) override;
    void clearExtras() override;
    bool showsExpired(bool atOpen) const override { return !atOpen; }
    void refuseExpired() override { setInputsEnabled(false); }
    void refreshLists(bool) override { fillGuides(); }
    void focusEntry() override { sle_10->setFocus(); }
    int post(const QDateTime& when) override;
    void fillGifts();
    void fillGuides();
    const Gift* chosenGift() const;
    using Redemption = Posting<RedeemEntry, RedeemOutcome>;
    // After the commit: receipt, notice and closing.
    int finishPosted(const Redemption& p);

    QList<Gift> m_gifts;
    rt::Decimal m_usable;    // the points usable at this unit, as shown
};

}  // namespace kestova
