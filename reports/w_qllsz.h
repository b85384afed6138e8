// Clearing of the current journal: every posting is copied into the archive and the journal is made
// anew, empty, with serials from 1; one unit of work that locks the journal.
#pragma once
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/transaction.h"
#include "runtime/window.h"
#include "ledger/clearing.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace kestova {

class w_qllsz : public rt::Window {
    Q_OBJECT
public:
    w_qllsz();
    void onOpen() override;
    void p_2_clicked();
    void p_1_clicked();

    QPlainTextEdit* mle_1;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLabel* st_1;
    QGroupBox* gb_1;
};

}  // namespace kestova
