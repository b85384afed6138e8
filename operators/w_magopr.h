// The operator menu: list, add, modify, disable and re-enable operators.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kestova {

class w_magopr : public rt::Window {
    Q_OBJECT
public:
    w_magopr();

    QPushButton* cb_5;
    QPushButton* cb_4;
    rt::PictureButton* p_2;
    QPushButton* cb_3;
    QLabel* p_1;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QGroupBox* gb_1;

private:
    // Opens `name` when the logged-in operator is an administrator.
    void openAsAdmin(const QString& name, const QString& parm = {});
};

}  // namespace kestova
