// The cash stored-value window `w_addstorevalue`: a member's card gets a cash top-up (journal code 10)
// or a top-up is reversed (code 12, a negative amount), posted to the card, the card's account at the
// operator's unit and the journal in one unit of work, with a receipt and a notice SMS.
//
// The main window opens it directly. With typed card numbers the operator types the card number, name,
// document number or mobile; with a swipe reader the window opens the swipe prompt itself and takes the
// card number it reads (the number may still be typed). A card number given as the open parameter is
// loaded at once. A successful posting closes it with "insert_ok".
#pragma once
#include "transactions/counter_window.h"
#include "transactions/storedvalue.h"

#include <QComboBox>

namespace kestova {

class w_addstorevalue : public CounterWindow {
    Q_OBJECT
public:
    w_addstorevalue();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void ddlb_storevalue_selectionchanged();
    void cbx_storevalue_clicked();
    void p_5_clicked();
    void ddlb_2_modified();  // the guide choice

    // Whether the swipe prompt opened by this window has not handed its card over yet.
    bool awaitingSwipe() const { return m_awaitingSwipe; }

    QLabel* st_9;
    QComboBox* ddlb_storevalue;
    QCheckBox* cbx_storevalue;
    QLabel* st_28;
    QLabel* st_27;
    QLabel* p_10;
    QLabel* p_9;
    QLabel* p_8;
    QLabel* p_7;
    QLineEdit* sle_beizhu;
    QLabel* st_25;
    rt::PictureButton* p_5;
    QLabel* st_20;
    QLabel* st_10;
    QLineEdit* sle_10;
    QComboBox* ddlb_2;
    QLabel* st_19;

private:
    void setInputsEnabled(bool on) override;
    void refuseExpired() override;
    void refreshLists(bool) override { fillGuides(); }
    void focusEntry() override { focusAmount(); }
    int post(const QDateTime& when) override;
    void fillGuides();
    void applyAmountMode();
    void focusAmount();
    using TopUp = Posting<StoredValueEntry, StoredValueOutcome>;
    // After the commit: receipt, notice and closing.
    int finishPosted(const TopUp& p);

    QString m_guideText;  // the guide shown after the last fill or choice
    bool m_awaitingSwipe = false;
};

}  // namespace kestova
