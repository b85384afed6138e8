// Reprint of a receipt by its journal serial: `w_reprint` for points added (codes 2 and 4, receipt
// d_printlsz), `w_reprint1` for redemptions (codes 1 and 3, receipt d_print1). One template, two names.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <optional>

namespace kestova {

class w_reprint : public rt::Window {
    Q_OBJECT
public:
    struct Kind {
        const char* name;
        const char* title;
        int code;          // the posting
        int reversal;      // its reversal
        const char* notFound;
        const char* dataObject;
        const char* head;  // the receipt query up to the serial
    };
    explicit w_reprint(const Kind& kind);
    void onOpen() override;
    void p_2_clicked();
    void p_1_clicked();

    // The serial of a posting of this window's codes in the current journal, for the text typed; none
    // when there is no such posting, `failed` set when the read failed (after the database's error is told).
    std::optional<qint64> find_serial(const QString& text, bool& failed) const;

    rt::DataViewControl* dw_1;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_1;
    QLabel* st_1;
    QGroupBox* gb_1;

private:
    const Kind& m_kind;
};

}  // namespace kestova
