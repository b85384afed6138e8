// The settings hub: one button per settings or master-data window, enabled by the operator's level,
// two permission positions and the configuration key FLAG; closes with "setup_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QPushButton>

namespace kestova {

class w_setup : public rt::Window {
    Q_OBJECT
public:
    // The value of key FLAG of section SETUP that unlocks the system parameters.
    static constexpr const char* kUnlockValue = "U";
    w_setup();
    void onOpen() override;
    void p_2_clicked();

    QGroupBox* gb_1;
    QPushButton *cb_4, *cb_9, *cb_3, *cb_1, *cb_7, *cb_2, *cb_10, *cb_6, *cb_11, *cb_12, *cb_13, *cb_5, *cb_14, *cb_8;
    rt::PictureButton* p_2;

private:
    // Opens a window by name; one that this installation does not have is announced by its label.
    void openSetting(const QString& name, const QPushButton* button);
};

}  // namespace kestova
