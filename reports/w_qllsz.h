// Clearing of the current journal: every posting is copied into the archive and the journal is made
// anew, empty, with serials from 1; one unit of work that locks the journal.
#pragma once
#include "reports/journal_common.h"
#include "runtime/controls.h"
#include "runtime/transaction.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace kestova {

namespace journal {
// The steps of a clearing; `failed` names the one that failed (None after a commit).
enum class ClearStep { None, Lock, Copy, Drop, Create, Commit };
// Copies the journal into the archive, drops it and creates it again, in one unit of work that is
// committed, or rolled back at the first failing step. `failure` receives that step's outcome.
ClearStep clear_journal(rt::Transaction& t, DbFailure* failure);
}  // namespace journal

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
