// The backup reminder on leaving the program: back up and leave, leave without a backup, or pause the
// reminder for a week.
#pragma once
#include "runtime/window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kestova {

class w_exit : public rt::Window {
    Q_OBJECT
public:
    w_exit();
    void cbx_1_clicked();  // one-week pause
    void cb_1_clicked();   // back up and leave
    void cb_2_clicked();   // leave without a backup

    QCheckBox* cbx_1;
    QLabel* st_3;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QLabel* st_1;
    QLabel* st_2;
    QGroupBox* gb_1;

private:
    void leave();
};

}  // namespace kestova
