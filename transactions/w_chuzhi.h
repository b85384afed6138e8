// The stored-value menu `w_chuzhi`: three buttons (cash top-up, payment by stored-value card, stored-value
// statistics) without actions. No window of the system opens it.
#pragma once
#include "runtime/window.h"

#include <QPushButton>

namespace kestova {

class w_chuzhi : public rt::Window {
    Q_OBJECT
public:
    w_chuzhi();

    QPushButton* cb_3;
    QPushButton* cb_2;
    QPushButton* cb_1;
};

}  // namespace kestova
