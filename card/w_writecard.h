// The card write prompt `w_writecard`: opened as a response window with the card number as parameter,
// it asks for the card, writes its track through the configured reader and leaves the outcome in
// vg_w_flag (see app/card.h), then closes with "sell_ok". Closed before its write (Escape, the close
// box), it leaves kWriteNotDone.
#pragma once
#include "runtime/window.h"

#include <QLabel>

namespace kestova {

class w_writecard : public rt::Window {
    Q_OBJECT
public:
    w_writecard();
    void onOpen() override;
    void onTimer() override;
    void onClose() override;

    QLabel* st_1;

private:
    QString m_cardno;
    bool m_written = false;  // the write was made (whatever its outcome)
};

}  // namespace kestova
