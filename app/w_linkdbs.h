// The connecting window shown at start-up while the main transaction connects.
#pragma once
#include "runtime/window.h"

#include <QLabel>

namespace kestova {

class w_linkdbs : public rt::Window {
    Q_OBJECT
public:
    w_linkdbs();
    void onOpen() override;
    void onTimer() override;

    QLabel* st_1;
    QLabel* p_1;
    int flg_connecting = 0;
};

}  // namespace kestova
