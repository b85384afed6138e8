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
#include "ledger/redeem.h"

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

    QLabel *st_27, *st_28;             // the labels of the stored value and its count
    QLabel *p_7, *p_8, *p_9, *p_10;    // the search pictures
    QLabel* st_10;                     // a sliver without text
    // In the order of the entry, a label before its control.
    QLabel* st_20;                     // the gift, its set-up
    QComboBox* ddlb_1;
    rt::PictureButton* p_3;
    QLabel* st_9;                      // the points to use
    QLineEdit* sle_10;
    QLabel *st_26, *st_unitpointsye;   // the card's points at this unit
    QLabel *st_15, *st_unitpoints;     // what may be spent here
    QLabel* st_25;                     // the remark
    QLineEdit* sle_beizhu;
    QLabel* st_19;                     // the guide (hidden) and its clearing
    QComboBox* ddlb_2;
    rt::PictureButton* p_5;

private:
    void fillGifts();
    void fillGuides();
    const Gift* chosenGift() const;
    // The counter window's hooks.
    void setInputsEnabled(bool on) override;
    void showExtras(const MemberCard& c) override;
    void clearExtras() override;
    bool showsExpired(bool atOpen) const override { return !atOpen; }
    void refuseExpired() override { setInputsEnabled(false); }
    void refreshLists(bool) override { fillGuides(); }
    void focusEntry() override { ddlb_1->setFocus(); }
    // Shows the card's points at this unit and what may be spent here; false when the read failed (told).
    bool showUnitPoints(const QString& cardno);
    bool rereadFigures() override;
    int post(const QDateTime& when) override;
    QString entryText() const override;

    QList<Gift> m_gifts;
    int m_giftShown = -1;    // the gift of the list whose points are shown
    std::optional<rt::Decimal> m_usable;  // the points usable at this unit, as shown; none when unread
};

}  // namespace kestova
