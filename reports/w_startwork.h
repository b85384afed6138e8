// Start of a business day: the business date, then the journal archived and made anew.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_startwork : public rt::Window {
    Q_OBJECT
public:
    w_startwork();
    void onOpen() override;
    void sle_1_modified();
    void p_2_clicked();
    void p_1_clicked();

    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_1;
    QLabel* st_1;
    QGroupBox* gb_1;
};

}  // namespace kestova
