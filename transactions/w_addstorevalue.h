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
#include "ledger/storedvalue.h"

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

    QLabel *st_27, *st_28;             // the labels of the stored value and its count
    QLabel *p_7, *p_8, *p_9, *p_10;    // the search pictures
    QLabel* st_10;                     // a hidden sliver
    // A label before its control.
    QLabel* st_20;                     // the preset amounts and their unit
    QComboBox* ddlb_storevalue;
    QLabel* st_9;
    QCheckBox* cbx_storevalue;         // the amount typed instead, into sle_10
    QLineEdit* sle_10;
    QLabel* st_19;                     // the guide (hidden) and its clearing
    QComboBox* ddlb_2;
    rt::PictureButton* p_5;
    QLabel* st_25;                     // the remark
    QLineEdit* sle_beizhu;

private:
    void fillGuides();
    void applyAmountMode();
    void focusAmount();
    // The counter window's hooks.
    void setInputsEnabled(bool on) override;
    void refuseExpired() override;
    void refreshLists(bool) override { fillGuides(); }
    void focusEntry() override { focusAmount(); }
    int post(const QDateTime& when) override;
    QString entryText() const override;

    QString m_guideText;  // the guide shown after the last fill or choice
    bool m_awaitingSwipe = false;
};

}  // namespace kestova
