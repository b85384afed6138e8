// The batch points-clearing window `w_jfql`: three ways of choosing cards (opening date, card-number
// range, last transaction date) and two clearings (`cb_1` the points balance, `cb_2` the cumulative
// points). `cb_3` closes it with "insert_ok"; a clearing run closes it without a word.
#pragma once
#include "ledger/clearing.h"
#include "runtime/window.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kestova {

class w_jfql : public rt::Window {
    Q_OBJECT
public:
    w_jfql();
    void onOpen() override;

    void rb_1_clicked();
    void rb_2_clicked();
    void rb_3_clicked();
    // A clearing run of either kind (cb_1 balance, cb_2 cumulative).
    void clearPoints(ClearKind kind);

    QPushButton *cb_3, *cb_2, *cb_1;
    QLabel *st_2, *st_1;
    QLineEdit* sle_5;
    QRadioButton* rb_3;
    QLineEdit *sle_4, *sle_3, *sle_2;
    QRadioButton *rb_2, *rb_1;
    QLineEdit* sle_1;
    QGroupBox* gb_1;
    QFrame* ln_1;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void choose(QLineEdit* first, const QString& prompt, std::initializer_list<QLineEdit*> on);
    void inputError(const QString& text, QLineEdit* field);
};

}  // namespace kestova
