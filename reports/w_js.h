// Settlement of a business day: period settlement, period posting, local and network backup.
#pragma once
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

namespace kestova {

class w_js : public rt::Window {
    Q_OBJECT
public:
    w_js();
    void onOpen() override;
    void cb_1_clicked();  // period settlement
    void cb_2_clicked();  // period posting
    void cb_3_clicked();  // local backup
    void cb_5_clicked();  // network backup
    void p_1_clicked();

    QPushButton* cb_1;
    QPushButton* cb_2;
    QPushButton* cb_3;
    QPushButton* cb_5;
    QLabel* st_2;
    QLabel* st_3;
    QGroupBox* gb_1;
    rt::DataViewControl* dw_1;
    QGroupBox* gb_2;
    QLabel* st_1;
    QProgressBar* hpb_1;
    rt::PictureButton* p_1;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void progress(int p);
    // Runs a day-cycle step with its progress shown, then reads the state back; 0 or -1.
    using Step = std::function<int(journal::DbFailure*, const std::function<void(int)>&)>;
    int runStep(const Step& step, journal::DbFailure* failure);
};

}  // namespace kestova
