// The card test window `w_testcard` ("磁卡读测试"): the card number read from the stripe and its member's
// record with the card status in words. Reached only through the swipe prompt; writes nothing.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kestova {

class w_testcard : public rt::Window {
    Q_OBJECT
public:
    w_testcard();
    void onOpen() override;

    QLineEdit* sle_10;
    QLabel* st_17;
    QLabel* st_9;
    QLabel* st_18;
    QLineEdit* sle_14;
    QLineEdit* sle_15;
    QLabel* st_16;
    QPlainTextEdit* mle_1;
    QLabel* st_15;
    QLineEdit* sle_13;
    QLabel* st_14;
    QLineEdit* sle_12;
    QLabel* st_11;
    QLineEdit* sle_5;
    QLabel* st_13;
    QLineEdit* sle_7;
    QLabel* st_8;
    QLineEdit* sle_6;
    QLabel* st_3;
    QLineEdit* sle_11;
    QLabel* st_7;
    QLineEdit* sle_4;
    QLabel* st_12;
    QLineEdit* sle_3;
    QLabel* st_4;
    QLineEdit* sle_9;
    QLabel* st_6;
    QLabel* st_2;
    QLineEdit* sle_2;
    QLineEdit* sle_8;
    QLabel* st_5;
    QLineEdit* sle_1;
    QLabel* st_1;
    rt::PictureButton* p_1;
    QGroupBox* gb_1;
};

}  // namespace kestova
