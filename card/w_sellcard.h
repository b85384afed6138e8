// The card sale window `w_sellcard`: a new member card and its holder.
//
// The operator types the card number (checked when the field is left: length, digits, not yet sold), the
// holder's data, picks employer, address and marketing staff from pick lists, and confirms. The sale
// stores the member row of sell_user and its first journal row (code 6) as one unit of work; then, with
// the serial reader/writer, it offers to write the stripe (w_writecard, whose outcome the timer reports),
// or, with typed card numbers, clears the form for the next card; and it sends the welcome SMS when asked.
// A committed sale is never undone: a failed stripe write only tells where to write the card again.
//
// Settings of section SHOW: Valid ("1" = the operator chooses the validity date), Valid_Year and
// Valid_Month (the default validity, 365 days a year and 30 a month); section "SMS Setup": Sell_MSG.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"
#include "ledger/cardops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>

namespace kestova {

class w_sellcard : public rt::Window {
    Q_OBJECT
public:
    w_sellcard();
    void onOpen() override;
    void onTimer() override;

    // The posting (click on p_2, or Enter on it), through sell_card. Returns -1 after a lost connection, 1 for
    // a card number of the wrong length, 0 otherwise.
    int sell();
    // Field handlers.
    void sle_1_modified();
    void sle_2_modified();
    void ddlb_6_modified();
    void cbx_sms_clicked();
    void cbx_2_clicked();
    void p_5_clicked();
    void clearList(bool addresses);

    // The default validity date: today + 365 x Valid_Year + 30 x Valid_Month days, at 00:00:00.
    static QDateTime defaultValidity();

    int flag_cardno = 0;

    QCheckBox* cbx_sms;
    QCheckBox* cbx_2;
    QDateEdit* dp_1;
    QLineEdit* sle_3;
    QComboBox* ddlb_7;
    QCheckBox* cbx_1;
    rt::PictureButton* p_5;
    rt::PictureButton* p_4;
    rt::PictureButton* p_3;
    QComboBox* ddlb_6;
    QComboBox* ddlb_5;
    QComboBox* ddlb_4;
    QPlainTextEdit* mle_1;
    QLineEdit* sle_13;
    QLineEdit* sle_12;
    QComboBox* ddlb_3;
    QLineEdit* sle_4;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QComboBox* ddlb_2;
    QComboBox* ddlb_1;
    QLineEdit* sle_2;
    QLineEdit* sle_1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The sale as the form holds it; `ageOk` tells whether the age is a whole number.
    CardSale typedSale(const SaleBirthday& birthday, const QDateTime& now, bool& ageOk) const;
    // After a sale: the offer to write the stripe (serial reader/writer), or the form made ready for the
    // next card. False when the window went while the operator was asked.
    bool afterSale(const QString& cardno);
    void refuseCardNo(const QString& text);
    void fillStaff();
    void fillPickList(QComboBox* list, const QString& table, const QString& column);
    void sle_1_keydown();
    void moveOn(QObject* from);
    QList<QWidget*> m_tabOrder;
    QSet<QObject*> m_enterMovesOn;
    bool m_inTimer = false;
    bool m_inSale = false;
    QString m_writing;  // the sold card handed to the write prompt, named when its write is reported
};

}  // namespace kestova
