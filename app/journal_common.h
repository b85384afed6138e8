// What the journal maintenance windows share: the month-calendar date entry, the date test, the
// journal lock of a unit of work, the archive copy and the failure report of a unit of work.
#pragma once
#include "runtime/transaction.h"

#include <QDate>
#include <QString>

class QCalendarWidget;
class QLineEdit;
class QWidget;

namespace kestova::journal {

// The date text the calendars write and the main window reads: "yyyy-mm-dd".
QString date_text(const QDate& d);
// The date test of the date fields: "yyyy-mm-dd", also with one-digit month or day and "/" or "."
// between the parts. An invalid date when the text is none.
QDate parse_date(const QString& text);

// Shows and enables a hidden calendar, or hides and disables a shown one.
void toggle_calendar(QCalendarWidget* c);
// A month calendar as the windows use it: today circled, hidden and disabled.
QCalendarWidget* new_calendar(QWidget* parent);
// Gives a placed calendar the size it needs and keeps it inside its window (call once the window has
// its size).
void fit_calendar(QCalendarWidget* c);
// A date chosen in a calendar: the calendar is hidden and disabled, the field gets the date's text.
void take_date(QCalendarWidget* c, QLineEdit* field);
// Focus into a field with its whole text selected.
void focus_all(QLineEdit* e);

// Locks the journal for the unit of work that is open (or begins one), so that no other counter's
// posting falls between a copy and the drop of the journal. On SQLite the unit of work already holds the
// database's write lock. Returns sqlCode.
int lock_journal(rt::Transaction& t);
// The same for another table, leaving readers alone.
int lock_table(rt::Transaction& t, const QString& table);
// Stops a job that drops the journal, before it changes anything, while objects of the database hold the
// journal (journal_holders, app/dbhelpers.h): the outcome of `t` is then the refusal the drop would meet
// (SQLSTATE 2BP01), the catalogue's lines in the server's words as its text. Returns 0 when none holds it,
// else sqlCode (that of a failed look at the catalogue too).
int refuse_held_journal(rt::Transaction& t);
// Copies every row of the journal into the archive, naming the twenty-one columns. Every row is copied, one
// already in the archive too (the archive keeps distinct postings that share a serial and time): the
// caller empties the journal in the same unit of work. Returns sqlCode.
int archive_journal(rt::Transaction& t);

// The outcome of a failed statement, taken before a rollback resets it.
struct DbFailure {
    int code = 0;
    QString text;
    QString detail;  // the engine's own text behind words of the clerk's (sqlErrDetail)
    int dbCode = 0;  // the engine's code (sqlDbCode)
    static DbFailure of(const rt::Transaction& t) { return {t.sqlCode, t.sqlErrText, t.sqlErrDetail, t.sqlDbCode}; }
    // For a job that drops tables and makes them anew, rolled back: a refusal that only the journal's owner
    // would not meet takes the words of owners_job_refused, one for objects that hold the journal those of
    // held_journal_refused (app/dbhelpers.h), the server's text going under the details; one made before
    // anything was sent, because the owner may not make tables in the schema (kOwnerMayNotCreate), holds its
    // words already. True when it was such a refusal: nothing changed, and the clerk's words say what to do.
    bool toldAsJobRefusal(rt::Transaction& t, const QString& job);
    // The server's text under "数据库错误" with the stop sign, the engine's own text under the box's details,
    // when the code is negative (a refusal of this program's own, without a server text, shows nothing here).
    void show() const;
};

// Opens a window by its name; a window this program does not have is reported without its name.
int open_window(const QString& name, const QString& function);

}  // namespace kestova::journal
