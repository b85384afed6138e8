// The list of member cards whose validity ends within the next 30 days (`w_validalarm`, a main window),
// the soonest first, read once when it opens.
#pragma once
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QLabel>
#include <QPushButton>

namespace kestova {

class w_validalarm : public rt::Window {
    Q_OBJECT
public:
    w_validalarm();
    void onOpen() override;

    rt::DataViewControl* dw_1;
    QLabel* st_1;
    QPushButton* cb_1;
};

}  // namespace kestova
