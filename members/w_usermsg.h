// The member detail view `w_usermsg`: one card shown read-only (holder data, points figures, dates,
// validity, lunar mark, a greeting on the birthday), opened with the card number as its parameter. Its
// buttons close it and hand the card to the member editor, to adding points or to using points.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kestova {

class w_usermsg : public rt::Window {
    Q_OBJECT
public:
    w_usermsg();
    void onOpen() override;

    QLineEdit *sle_1, *sle_2, *sle_3, *sle_4, *sle_6, *sle_zjlx, *sle_zjhm, *sle_5, *sle_12, *sle_13, *sle_15, *sle_14;
    QLabel* st_srlx;
    QLabel *p_4, *p_6;
    QLineEdit* sle_16;
    QPlainTextEdit* mle_1;
    QLineEdit *sle_10, *sle_8, *sle_9, *sle_11, *sle_7;
    QLabel *st_6, *st_20;
    QPushButton *cb_3, *cb_1, *cb_2;
    rt::PictureButton* p_1;
    QGroupBox* gb_1;

private:
    // Closes the view, then opens `target` with the card number shown.
    void handOver(const QString& target);
};

}  // namespace kestova
