// The points-earning window `w_addvalue`: one purchase of one member earns points by the chosen
// conversion scheme, optionally paid in part with stored value, posted to the card, the card's account
// at the operator's unit and the journal in one unit of work, with a receipt and a notice SMS.
//
// Opened by the main window's add-points launcher (directly when card numbers are typed, else through
// the swipe prompt, the card number then in vg_cardno), and by other windows with the card number as the
// open parameter. A successful posting closes it with "insert_ok".
#pragma once
#include "runtime/decimal.h"
#include "transactions/counter_window.h"
#include "ledger/posting.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace kestova {

class w_addvalue : public CounterWindow {
    Q_OBJECT
public:
    w_addvalue();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void sle_10_modified();                // the points of the purchase
    void cbx_3_clicked();
    void ddlb_3_selectionchanged();
    void ddlb_2_modified();
    void ddlb_1_modified();

    // The card's points balance as the window last loaded it.
    rt::Decimal d_user_ye;

    QLabel *st_15, *st_26;             // the labels of the stored value and its count
    QLabel *p_9, *p_10, *p_11, *p_12;  // the search pictures
    QLineEdit* sle_10;                 // the cash of the purchase, its label and unit
    QLabel *st_9, *st_unit;
    QCheckBox* cbx_3;                  // paid in part with stored value: the amount, its unit
    QLineEdit* sle_insv;
    QLabel* st_27;
    QComboBox* ddlb_3;                 // the conversion scheme, its label and set-up pictures
    QLabel* st_28;
    rt::PictureButton *p_8, *p_7;
    QComboBox* ddlb_2;                 // the goods, their label and set-up
    QLabel* st_20;
    rt::PictureButton* p_3;
    QComboBox* ddlb_1;                 // the marketing staff, their label and set-up
    QLabel* st_19;
    rt::PictureButton* p_5;
    QLabel *st_points, *st_29;         // the points the purchase earns
    QPlainTextEdit* sle_beizhu;        // the remark
    QLabel* st_25;

private:
    void fillSchemes();
    void fillStaff();
    void fillGoods();
    // The points of the amounts shown; true when they are shown for OK to post. `tell`: a refusal is told
    // in a box (and a missing scheme leads the clerk to the scheme list), a failed read of the scheme
    // through sql_error; otherwise a refusal is only kept for OK to tell. A failed read leaves no figure
    // and no refusal.
    bool computePoints(bool tell);
    // The payment of a member loaded anew, or of none: stored value not ticked, its field off.
    void beginPayment();
    // The counter window's hooks.
    void setInputsEnabled(bool on) override;
    void showExtras(const MemberCard& c) override;
    void clearExtras() override;
    void refreshLists(bool atOpen) override;
    void focusEntry() override { sle_10->setFocus(); }
    bool takeKey(QObject* o, int key) override;
    bool rereadFigures() override;
    int post(const QDateTime& when) override;
    QString entryText() const override;

    QString m_goodsText;
    QString m_staffText;
    QString m_pointsRefusal;  // why the last calculation of the points was refused; empty when it was not
};

}  // namespace kestova
