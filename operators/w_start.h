// The birthday rebuild at the first log-in of a year: recomputes every member's birthday date of the
// current year (`changshengri`), lunar birthdays through the lunar calendar, then opens the main window. A
// rebuild that could not reach every member is told once and runs again at the next log-in; one that
// reached every member keeps the year in the database.
#pragma once
#include "runtime/transaction.h"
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
    // Whether the rebuild is due at a log-in: not once a rebuild of this year has finished (it keeps its
    // year in the database, xtcs.srnf); otherwise at the first log-in of a new year (the program last used
    // on `lastUsed`, a day of an earlier year), and after that while a member with a birthday lacks its
    // date of this year (one the lunar calendar can give): when none does, the year is kept. Reads on `t`,
    // then commits.
    static bool rebuildDue(rt::Transaction& t, const QDateTime& lastUsed);
};

}  // namespace kestova
