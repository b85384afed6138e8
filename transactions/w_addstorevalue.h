// The cash stored-value window `w_addstorevalue`: a member's card gets a cash top-up (journal code 10)
// or a top-up is reversed (code 12, a negative amount), posted to the card, the card's account at the
// operator's unit and the journal in one unit of work, with a receipt and a notice SMS.
//
// The main window opens it directly. With typed card numbers the operator types the card number, name,
// document number or mobile; with a swipe reader the window opens the swipe prompt itself and takes the
// card number it reads (the number may still be typed). A card number given as the open parameter is
// loaded at once. A successful posting closes it with "insert_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"
#include "transactions/member.h"
#include "transactions/storedvalue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_addstorevalue : public rt::Window {
    Q_OBJECT
public:
    w_addstorevalue();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void sle_1_modified();
    void search_modified(SearchBy by);
    void ddlb_storevalue_selectionchanged();
    void cbx_storevalue_clicked();
    void cbx_sms_clicked();
    void cbx_1_clicked();
    void p_5_clicked();
    void ddlb_2_modified();  // the guide choice
    int p_2_clicked();  // the posting

    // The card number of the member shown ("" while none).
    const QString& loadedCard() const { return m_loaded; }
    // The journal serial of the last posting (-1 before one).
    qint64 postedSerial() const { return m_posted; }
    // Whether the swipe prompt opened by this window has not handed its card over yet.
    bool awaitingSwipe() const { return m_awaitingSwipe; }

    QLabel* st_9;
    QComboBox* ddlb_storevalue;
    QCheckBox* cbx_storevalue;
    QLineEdit* sle_storedvalue_nums;
    QLabel* st_28;
    QLineEdit* sle_storedvalue;
    QLabel* st_27;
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
    rt::PictureButton* p_5;
    QLabel* st_20;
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
    // Reads and shows the card; `atOpen`: a refusal closes the window instead of waiting for another card.
    void load(const QString& cardno, bool atOpen);
    void fillGuides();
    void showMember(const MemberCard& c);
    void clearMember();
    void prepareForTyping();
    void applyAmountMode();
    void focusAmount();
    // A posting as the window made it, with the member's texts its notice SMS uses.
    struct Posting {
        StoredValueEntry entry;
        StoredValueOutcome out;
        QString name, sex, mobile;
    };
    // After the commit: receipt, notice and closing.
    int finishPosted(const Posting& p);

    QString m_loaded;
    // A posting whose COMMIT went unanswered and whose fate is not known yet: settled before the next one.
    Posting m_unsettled;
    QString m_guideText;  // the guide shown after the last fill or choice
    qint64 m_posted = -1;
    bool m_posting = false;
    bool m_awaitingSwipe = false;
};

}  // namespace kestova
