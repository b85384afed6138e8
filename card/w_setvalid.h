// The default validity window `w_setvalid`: years and months of the validity that the card sale window
// proposes for a new card. Each pick is stored at once (keys Valid_Year and Valid_Month of section
// SHOW); the confirm picture sets g_valid to 1, on which an open card sale window takes the new period.
// It stays open beside the card sale window and takes input there.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace kestova {

class w_setvalid : public rt::Window {
    Q_OBJECT
public:
    w_setvalid();
    void onOpen() override;

    void ddlb_1_selectionchanged();
    void ddlb_2_selectionchanged();
    void p_2_clicked();

    QLabel* st_2;
    QComboBox* ddlb_2;
    QLabel* st_3;
    QComboBox* ddlb_1;
    QLabel* st_1;
    rt::PictureButton* p_2;
    QGroupBox* gb_1;
};

}  // namespace kestova
