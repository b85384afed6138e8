// The password change of the logged-in operator.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_chgpwd : public rt::Window {
    Q_OBJECT
public:
    w_chgpwd();

    void sle_3_modified();
    void sle_1_modified();
    void sle_2_modified();
    void p_2_clicked();

    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_3;  // old password
    QLabel* st_3;
    QLabel* st_2;
    QLineEdit* sle_2;  // new password again
    QLineEdit* sle_1;  // new password
    QLabel* st_1;
    QGroupBox* gb_1;

private:
    // Whether `typed` is the logged-in operator's stored password. Ends its read with COMMIT.
    bool oldPasswordMatches(const QString& typed);
};

}  // namespace kestova
