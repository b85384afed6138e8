// The points-earning window `w_addvalue`: one purchase of one member earns points by the chosen
// conversion scheme, optionally paid in part with stored value, posted to the card, the card's account
// at the operator's unit and the journal in one unit of work, with a receipt and a notice SMS.
//
// Opened by the main window's add-points launcher (directly when card numbers are typed, else through
// the swipe prompt, the card number then in vg_cardno), and by other windows with the card number as the
// open parameter. A successful posting closes it with "insert_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/decimal.h"
#include "runtime/window.h"
#include "transactions/member.h"
#include "transactions/posting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kestova {

class w_addvalue : public rt::Window {
    Q_OBJECT
public:
    w_addvalue();
    void onOpen() override;
    void onTimer() override;

    // Handlers of the controls, callable from tests as the events run them.
    void sle_1_modified();                 // member lookup by card number
    void search_modified(SearchBy by);     // member search by name, document or mobile
    void sle_10_modified();                // the points of the purchase
    void cbx_3_clicked();
    void ddlb_3_selectionchanged();
    void ddlb_2_modified();
    void ddlb_1_modified();
    void cbx_1_clicked();
    void cbx_sms_clicked();
    int p_2_clicked();                     // the posting

    // The card's points balance as the window last loaded it.
    rt::Decimal d_user_ye;
    // The card number of the member shown ("" while none).
    const QString& loadedCard() const { return m_loaded; }
    // The journal serial of the last posting (-1 before one).
    qint64 postedSerial() const { return m_posted; }

    QPlainTextEdit* sle_beizhu;
    QLabel* st_points;
    QLabel* st_29;
    QLabel* st_28;
    QLabel* st_27;
    QLineEdit* sle_insv;
    QCheckBox* cbx_3;
    QLineEdit* sle_storedvalue;
    QLineEdit* sle_storedvalue_nums;
    QLabel* st_26;
    QLabel* st_15;
    QLabel* p_12;
    QLabel* p_11;
    QLabel* p_10;
    QLabel* p_9;
    QCheckBox* cbx_sms;
    QLabel* st_25;
    QComboBox* ddlb_3;
    rt::PictureButton* p_8;
    QLineEdit* sle_17;
    QLabel* st_24;
    QLineEdit* sle_zjhm;
    QLineEdit* sle_zjlx;
    QLabel* st_23;
    QLabel* st_22;
    QLabel* st_srlx;
    rt::PictureButton* p_7;
    QLabel* st_unit;
    rt::DataViewControl* dw_1;
    QPushButton* cb_1;
    QCheckBox* cbx_1;
    QLineEdit* sle_16;
    QLabel* st_21;
    QLabel* p_6;
    QLabel* p_4;
    rt::PictureButton* p_3;
    rt::PictureButton* p_5;
    QComboBox* ddlb_2;
    QComboBox* ddlb_1;
    QLabel* st_20;
    QLabel* st_19;
    QLabel* st_17;
    QLabel* st_18;
    QLineEdit* sle_14;
    QLineEdit* sle_15;
    QLabel* st_16;
    QLineEdit* sle_13;
    QLabel* st_14;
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

    // The control list, in the order of creation.
    QList<QWidget*> control;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void fillSchemes();
    void fillStaff();
    void fillGoods();
    void setInputsEnabled(bool on);
    void showMember(const MemberCard& c);
    void clearMember();
    bool storedValueCovers(const rt::Decimal& amount);
    QList<QLineEdit*> memberFields() const;
    // A posting as the window made it, with the member's texts its notice SMS uses.
    struct Posting {
        EarnEntry entry;
        EarnOutcome out;
        QString name, sex, mobile;
    };
    // After the commit: receipt, notice and closing.
    int finishPosted(const Posting& p);

    QString m_loaded;
    // A posting whose COMMIT went unanswered and whose fate is not known yet: settled before the next one.
    Posting m_unsettled;
    qint64 m_posted = -1;
    QString m_goodsText;
    QString m_staffText;
    bool m_posting = false;
    QString m_pointsRefusal;  // why the last calculation of the points was refused; empty when it was not
};

}  // namespace kestova
