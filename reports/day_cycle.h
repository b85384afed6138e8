// The business-day cycle: the state letters of xtcs.jdbz and their texts, the start of a business day
// (w_startwork) and the settlement, posting and backups that end it (w_js). Each journal row reaches the
// archive once in the cycle: when the start of a day empties the journal.
#pragma once
#include "app/journal_common.h"
#include "runtime/transaction.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace kestova {

// The text of a day-cycle state letter; "状态错！" for anything else.
QString get_jdbz(const QString& xt_jdbz);

namespace journal {

// Each step changes the stored state only from the states it may come from; another counter that made
// the step first makes this one fail.
//
// Starts a business day at `when`: xtcs gets the business date and the state "p", the journal is copied
// into the archive and made anew, empty (serials from 1), all in one unit of work that locks the journal.
// Returns 0, or the failing statement's code after a rollback (`failure` holds its outcome).
int start_business_day(rt::Transaction& t, const QDateTime& when, DbFailure* failure);

// The period settlement: sell_js starts from sell_kmye and takes the period's movements of the items
// "101", "102" and "200" from the journal's successful postings; the state becomes "o". One unit of work,
// committed after the state is written. `progress` is told the steps (10, 40, 70, 80, 100).
int settle_period(rt::Transaction& t, const QDateTime& businessDate, DbFailure* failure,
                  const std::function<void(int)>& progress = {});
// The period posting: the settled ledger becomes the starting position and goes into the history; the
// state passes "j" to "f". One unit of work. The journal is left whole: its rows go into the archive once,
// at the start of the next day, which empties it.
int post_period(rt::Transaction& t, DbFailure* failure, const std::function<void(int)>& progress = {});
// The state letter stored in xtcs (empty when it cannot be read).
QString stored_state(rt::Transaction& t);

}  // namespace journal
}  // namespace kestova
