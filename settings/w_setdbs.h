// Database server settings: the four connection values, stored enciphered in the configuration file.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_setdbs : public rt::Window {
    Q_OBJECT
public:
    static constexpr const char* kPlaceholder = "<......>";
    w_setdbs();
    void onOpen() override;
    void p_2_clicked();  // save
    void p_1_clicked();  // exit

    QGroupBox* gb_1;
    QLabel* st_1;
    QLabel* st_4;
    QLabel* st_2;
    QLabel* st_3;
    QLineEdit* sle_1;
    QLineEdit* sle_dbname;
    QLineEdit* sle_2;
    QLineEdit* sle_3;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
};

}  // namespace kestova
