// The member editor `w_updusermsg`: the holder data of one card (name, sex, age, employer, address,
// telephones, identity document, birthday and its calendar, other information, validity) beside the
// card's figures and dates, read-only. Opened with a card number (loaded at once) or with "updcard"
// (the card number is typed first). The save writes the personal data and closes with "sell_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kestova {

class w_updusermsg : public rt::Window {
    Q_OBJECT
public:
    w_updusermsg();
    void onOpen() override;

    void sle_1_modified();
    void p_2_clicked();  // save

    // The card that the last load showed ("" when none: nothing can be saved then).
    const QString& loadedCard() const { return m_loaded; }

    QLineEdit *sle_1, *sle_8, *sle_2, *sle_9;
    QComboBox* sle_3;
    QLineEdit *sle_4, *sle_11;
    QComboBox* sle_6;
    QLineEdit *sle_7, *sle_storedvalue, *sle_storedvalue_nums;
    QComboBox* sle_zjlx;
    QLineEdit* sle_zjhm;
    QComboBox* sle_5;
    QLineEdit *sle_12, *sle_13;
    QComboBox *sle_15, *sle_14;
    QCheckBox* cbx_1;
    QLineEdit *sle_16, *sle_10;
    QPlainTextEdit* mle_1;
    rt::PictureButton *p_2, *p_1;
    QLabel* st_6;
    QGroupBox* gb_1;

private:
    void load(const QString& cardno);
    void clearForm();
    void setCardEditable();
    void fillPickList(QComboBox* list, const QString& table, const QString& column, const QString& current);
    QString m_loaded;
    bool m_validityLocked = false;
};

}  // namespace kestova
