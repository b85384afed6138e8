// System parameters: the one row of xtcs through the form w_xtcs and the card input mode (INPUT_FLG),
// and the system initialisation behind a hidden button.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kestova {

class w_updxtcs : public rt::Window {
    Q_OBJECT
public:
    w_updxtcs();
    void onOpen() override;
    void p_1_clicked();  // save
    void p_2_clicked();  // exit
    void cb_1_clicked();  // system initialisation

    QGroupBox* gb_1;
    rt::DataViewControl* dw_1;
    QLabel* st_1;
    QComboBox* ddlb_1;
    rt::PictureButton* p_1;
    rt::PictureButton* p_2;
    QPushButton* cb_1;

protected:
    // Enter in a field of the form or in the input mode list moves on as Tab does.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Rolls back, then tells that the save failed, with the database's own text (`detail`) under the box's
    // details; taken as copies, since the rollback clears the transaction's texts they may come from.
    void failSave(QString reason, QString detail = QString());
    void failInit(const char* text, rt::BusyCursor& busy);
};

}  // namespace kestova
