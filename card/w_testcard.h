// The card test window `w_testcard` ("磁卡读测试"): the card number read from the stripe and its member's
// record with the card status in words. Reached only through the swipe prompt; writes nothing.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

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
    QLineEdit* sle_14;
    QLineEdit* sle_15;
    QPlainTextEdit* mle_1;
    QLineEdit* sle_13;
    QLineEdit* sle_12;
    QLineEdit* sle_5;
    QLineEdit* sle_7;
    QLineEdit* sle_6;
    QLineEdit* sle_11;
    QLineEdit* sle_4;
    QLineEdit* sle_3;
    QLineEdit* sle_9;
    QLineEdit* sle_2;
    QLineEdit* sle_8;
    QLineEdit* sle_1;
    rt::PictureButton* p_1;
};

}  // namespace kestova
