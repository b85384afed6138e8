// The progress window of an export: starts the run once it is open, shows how much is done, and
// cancels the run by its button, by Esc or by its close box.
#pragma once
#include "runtime/window.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

class n_dwr_service;

class w_dwr_service_progress : public rt::Window {
    Q_OBJECT
public:
    w_dwr_service_progress();

    void onOpen() override;
    void onClose() override;
    int ue_show_progress(int ai_progress);
    void cb_cancel_clicked();

    QProgressBar* uo_bar;
    QLabel* st_remain;
    QPushButton* cb_cancel;
    QPointer<n_dwr_service> parm;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

namespace points {
// Makes the window known to the run time by its name (idempotent).
void registerProgressWindow();
}  // namespace points
