// The two card settings windows: the reader settings `w_sethkq` (port, speed, track, reader family) and
// the card-making parameters `w_setzkcs` (merchant code, batch number; the validity carried through).
// Both edit section CARD of the configuration file.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_sethkq : public rt::Window {
    Q_OBJECT
public:
    w_sethkq();
    void onOpen() override;
    void p_2_clicked();

    QGroupBox* gb_1;
    QLabel* st_1;
    QLabel* st_2;
    QLabel* st_3;
    QLabel* st_4;
    QComboBox* ddlb_1;
    QComboBox* ddlb_2;
    QComboBox* ddlb_3;
    QComboBox* ddlb_4;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
};

class w_setzkcs : public rt::Window {
    Q_OBJECT
public:
    w_setzkcs();
    void onOpen() override;
    void p_2_clicked();

    QLabel* st_9;
    rt::PictureButton* p_1;
    rt::PictureButton* p_2;
    QLabel* st_7;
    QLabel* st_6;
    QLineEdit* sle_2;
    QLabel* st_2;
    QLineEdit* sle_1;
    QLabel* st_1;
    QGroupBox* gb_1;
    QLabel* st_4;
    QComboBox* ddlb_1;
    QLabel* st_3;
    QComboBox* ddlb_2;
    QLabel* st_5;
    QLabel* st_8;
};

}  // namespace kestova
