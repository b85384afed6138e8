// Statistics by shopping guide: scope (all postings or a period), date entry on month calendars, the run,
// the result list and its export.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kestova {

class w_tjdgy : public rt::Window {
    Q_OBJECT
public:
    w_tjdgy();
    void onOpen() override;
    void rb_2_clicked();
    void rb_4_clicked();
    void p_5_clicked();
    void p_6_clicked();
    void mc_3_dateselected();
    void mc_4_dateselected();
    void p_1_clicked();
    void cb_1_clicked();
    void cb_2_clicked();

    rt::PictureButton* p_1;
    QCalendarWidget* mc_4;
    QCalendarWidget* mc_3;
    QPushButton* cb_2;
    QRadioButton* rb_2;
    QLineEdit* sle_8;
    rt::PictureButton* p_6;
    rt::PictureButton* p_5;
    QLineEdit* sle_7;
    QRadioButton* rb_4;
    rt::DataViewControl* dw_1;
    QPushButton* cb_1;
    QGroupBox* gb_1;
};

}  // namespace kestova
