// The older add-operator form: code, name, level code and password, without unit or permissions.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_addczy : public rt::Window {
    Q_OBJECT
public:
    w_addczy();
    void onOpen() override;

    void sle_1_modified();  // code check
    void sle_3_getfocus();  // the list of levels
    void sle_3_modified();  // level check
    int p_2_clicked();      // add; -1 when a check refuses the input

    QLineEdit* sle_5;
    QLabel* st_5;
    QLineEdit* sle_4;
    QLabel* st_4;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_3;
    QLabel* st_3;
    QLineEdit* sle_2;
    QLabel* st_2;
    QLabel* st_1;
    QLineEdit* sle_1;
    QGroupBox* gb_1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace kestova
