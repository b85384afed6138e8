// The start-of-year birthday rebuild: recomputes every member's birthday date of the current year
// (`changshengri`), lunar birthdays through the lunar calendar, then opens the main window.
#pragma once
#include "runtime/window.h"

#include <QDate>
#include <QLabel>
#include <QProgressBar>
#include <optional>

namespace kestova {

class w_start : public rt::Window {
    Q_OBJECT
public:
    w_start();
    void onOpen() override;
    void onTimer() override;

    QLabel* st_1;
    QProgressBar* hpb_1;
    QLabel* p_1;
    bool ib_painting = false;

    // The birthday's date in `year`: a lunar birthday ("农历") through the lunar calendar, any other
    // kind by its month and day. A 29 February falls on 28 February in a common year; a lunar day 31
    // (no lunar month has one) counts as day 30. No date (nullopt) only for a lunar year outside the
    // calendar's table.
    static std::optional<QDate> birthdayInYear(const QDate& birthday, const QString& kind, int year);
};

}  // namespace kestova
