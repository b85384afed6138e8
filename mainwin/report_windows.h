// The two popup windows of the dashboard: the birthday list and the statistics sheet.
#pragma once
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kestova {

// The members whose birthday falls within the reminder days, nearest first (work table shengri_tmp).
class w_birthdaybook : public rt::Window {
    Q_OBJECT
public:
    w_birthdaybook();
    void onOpen() override;

    QLabel* st_1;
    QPushButton* cb_1;
    rt::DataView* dw_1;                  // the data view the window works on
    rt::DataViewControl* dw_1_control;   // the control that shows and prints it
    QGroupBox* gb_1;
};

// The one-row statistics report that the statistics link has written into tongji_tmp.
class w_jytongji : public rt::Window {
    Q_OBJECT
public:
    w_jytongji();
    void onOpen() override;

    QPushButton* cb_1;
    rt::DataView* dw_1;                  // the data view the window works on
    rt::DataViewControl* dw_1_control;   // the control that shows and prints it
    QGroupBox* gb_1;
};

}  // namespace kestova
