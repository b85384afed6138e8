// Disabling (w_retireczy) and re-enabling (w_reuseczy) an operator by code: the two windows are twins
// that differ only in texts, a few positions and the status they write.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class operator_status_window : public rt::Window {
    Q_OBJECT
public:
    struct Variant {
        const char* className;
        const char* title;
        const char* label;
        int labelWidth;
        int editX, editY, editWidth;
        int frameHeight;
        const char* status;  // the status written: "2" disabled, "0" normal
        const char* verb;    // start of the result texts
    };
    explicit operator_status_window(const Variant& v);
    void onOpen() override;

    void sle_1_modified();  // the code check
    void p_2_clicked();     // applies the change

    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_1;
    QLabel* st_1;
    QGroupBox* gb_1;

private:
    Variant m_v;
};

class w_retireczy : public operator_status_window {
    Q_OBJECT
public:
    w_retireczy();
};

class w_reuseczy : public operator_status_window {
    Q_OBJECT
public:
    w_reuseczy();
};

}  // namespace kestova
