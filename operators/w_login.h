// The log-in window: unit, operator entry and password; hands over to the start-of-year rebuild or to
// the main window.
#pragma once
#include "runtime/window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace kestova {

class w_login : public rt::Window {
    Q_OBJECT
public:
    w_login();
    void onOpen() override;

    // One log-in attempt with the current selections and the typed password; always 0.
    int function_login();
    // Fills the operator list for the selected unit entry.
    void unit_selected();

    QComboBox* ddlb_2;
    QComboBox* ddlb_1;
    QPushButton* cb_2;
    QPushButton* cb_1;
    QLineEdit* sle_2;
    QLabel* p_bg;

    int v_try = 0;  // failed attempts since the window opened

    // The screen width that the opening test reads (tests replace it; empty = the primary screen).
    static std::function<int()>& screenWidthSource();

private:
    void cb_1_clicked();
    void cb_1_on_keydown();
    void cb_2_on_keydown();
    void sle_2_on_keyenter();
};

// The number of a list entry "number name": the characters before the first blank, trimmed.
QString entry_number(const QString& entry);

}  // namespace kestova
