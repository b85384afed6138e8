// The demo shop: a small shop filled into a new database through the system's own postings, so that a
// new user finds rows in every list, counter, statistics sheet, birthday list, query and export.
//
// Everything is dated relative to `day`, the day the demo is made, on a fixed clock (a minute per step),
// so the same day always gives the same shop: sales and postings over the 30 days before it, the day's
// own postings early in the morning (before any time a clerk posts on it), birthdays of members on that
// day and the days after it (solar and lunar).
#pragma once
#include <QDate>
#include <QString>

namespace kestova {

// Fills the database that sqlca() is connected to (a database just made by create_database, with the
// working folder's settings in ini_file). Needs a QApplication (the card sale runs in its window, not
// shown). Returns true, or false with the reason in *error. The clock is restored afterwards.
bool fill_demo_shop(const QDate& day, QString* error);

}  // namespace kestova
