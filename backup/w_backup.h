// Backup and restore of the configured database, and the scheduled backup switched on or off.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kestova {

class w_backup : public rt::Window {
    Q_OBJECT
public:
    w_backup();
    void onOpen() override;
    bool onCloseQuery() override;
    void cb_1_clicked();   // backup
    void cb_2_clicked();   // restore
    void cbx_1_clicked();  // scheduled backup on or off
    void p_1_clicked();    // exit

    QCheckBox* cbx_1;
    QLabel* st_1;
    rt::PictureButton* p_1;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QGroupBox* gb_1;

private:
    int m_jobs = 0;  // backups and restores under way
};

}  // namespace kestova
