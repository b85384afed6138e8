// Choice of the custom period of the main window's journal list: a start and an end date, each picked
// on a month calendar that its picture opens.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_qlsz_by_rq : public rt::Window {
    Q_OBJECT
public:
    w_qlsz_by_rq();
    void p_5_clicked();
    void p_6_clicked();
    void mc_3_dateselected();
    void mc_4_dateselected();
    void cb_1_clicked();
    void cb_2_clicked();

    QCalendarWidget* mc_4;
    QCalendarWidget* mc_3;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QLineEdit* sle_8;
    rt::PictureButton* p_6;
    QLineEdit* sle_7;
    rt::PictureButton* p_5;
    QLabel* st_1;
    QGroupBox* gb_1;
    QLabel* st_2;
};

}  // namespace kestova
