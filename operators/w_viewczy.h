// The operator list: every operator with its unit, creation date, level and status, read only.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QGroupBox>

namespace kestova {

class w_viewczy : public rt::Window {
    Q_OBJECT
public:
    w_viewczy();
    void onOpen() override;

    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    rt::DataViewControl* dw_1;
    QGroupBox* gb_1;
};

}  // namespace kestova
