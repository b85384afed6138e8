// The card replacement window `w_transfer`: a lost or demagnetised card is replaced by a card with a new
// number through replace_card: the member's row is copied to the new number with the old card's points
// and stored value, the old card is closed with neither left, its per-unit records move to the new number
// and the journal gets one row for each card (codes 8 and 9), all in one unit of work.
#pragma once
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_transfer : public rt::Window {
    Q_OBJECT
public:
    w_transfer();
    void onOpen() override;

    void sle_1_modified();  // old card lookup
    void sle_2_modified();  // new number check
    void cb_1_clicked();    // the replacement

    QLabel *st_cphm, *st_name, *st_4, *st_3;
    QPushButton *cb_2, *cb_1;
    QLineEdit* sle_2;
    QLineEdit* sle_1;
    QGroupBox* gb_1;

private:
    // Empties both numbers and what the old card's lookup showed, for the next replacement.
    void clearNumbers();
    // Shows no old card: its points, holder and mobile.
    void clearOldCard();
    // The replacement; false when it was refused or rolled back (message shown).
    bool replace(const QString& oldNo, const QString& newNo);
    QString m_oldChecked;
    QString m_newChecked;
};

}  // namespace kestova
