// Set-up of the scheduled backup: interval in days, time of day and backup folder.
#pragma once
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_autobackup : public rt::Window {
    Q_OBJECT
public:
    w_autobackup();
    void onOpen() override;
    void cb_3_clicked();  // folder choice
    void cb_1_clicked();  // set up
    void cb_2_clicked();  // close

    QLabel* st_5;
    QPushButton* cb_3;
    QLabel* st_4;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QLabel* st_3;
    QLabel* st_2;
    QLabel* st_1;
    QLineEdit* sle_path;
    QLineEdit* em_time;
    QLineEdit* em_day;
    QGroupBox* gb_1;

private:
    void showFolder(const QString& folder);
};

}  // namespace kestova
