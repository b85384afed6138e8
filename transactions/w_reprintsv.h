// The stored-value receipt reprint `w_reprintsv`: the operator types the journal serial of a cash
// top-up or of its reversal, and its receipt (d_printsv) is printed again. Changes no data.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_reprintsv : public rt::Window {
    Q_OBJECT
public:
    w_reprintsv();
    void onOpen() override;
    int p_2_clicked();  // the reprint: 1 printed, -1 otherwise

    rt::DataViewControl* dw_1;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_1;
    QLabel* st_1;
    QGroupBox* gb_1;
};

// The journal serial of a stored-value posting (code 10 or 12) typed as `text`: the whole number it
// reads as (outer blanks allowed), -1 when the text is no such number or no such row exists, or -2 when
// the read failed (after the database's error is told). The read is committed.
qint64 storedvalue_serial(const QString& text);

}  // namespace kestova
