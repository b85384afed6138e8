// The operator editor: adds an operator or changes one, with unit, password, level and the 13
// permissions of the permission string. Opened with the mode word "oper_add" or "oper_upd".
#pragma once
#include "runtime/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

namespace kestova {

class w_prems : public rt::Window {
    Q_OBJECT
public:
    w_prems();
    void onOpen() override;

    // Handlers.
    void cb_1_clicked();                  // OK: validates and saves
    void ddlb_1_selectionchanged();       // level presets of the permission boxes
    void sle_1_modified();                // code check (add) or loading the operator (modify)

    // The permission string of the boxes: "1" checked, "0" not, box 1 first.
    QString permissionString() const;

    QGroupBox* gb_2;
    QLabel* st_1;
    QLineEdit* sle_1;
    QLabel* st_5;
    QLineEdit* sle_2;
    QLabel* st_2;
    QComboBox* ddlb_1;
    QLabel* st_6;
    QComboBox* ddlb_2;
    QGroupBox* gb_1;
    std::array<QCheckBox*, 13> cbx{};  // cbx[0] is cbx_1
    QGroupBox* gb_3;
    QLabel* st_3;
    QLineEdit* sle_3;
    QLabel* st_4;
    QLineEdit* sle_4;
    QPushButton* cb_1;
    QPushButton* cb_2;

private:
    // Loads the operator into the form (never the password): 0 loaded, 100 when there is none, negative
    // when the read failed (its failure told).
    int loadOperator(const QString& code);
    // The row as loaded, which a save expects to find unchanged.
    struct Loaded {
        QString name, lev, prems;
        int unit = -1;  // -1 for none
    } m_loaded;
};

}  // namespace kestova
