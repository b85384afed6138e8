// The statistics by shopping guide: the work table `dgtj` emptied and filled again from the current
// journal, over all postings or over a period of whole days.
#pragma once
#include "app/journal_common.h"
#include "runtime/transaction.h"

#include <QDate>
#include <optional>

namespace kestova::journal {

// The period: postings from `start` 00:00:00 up to and including period_end(`last`), the end of its last
// day. No period: every posting of the journal.
struct GuidePeriod {
    QDate start;
    QDate last;
};

// Rebuilds `dgtj` in one unit of work that locks it, so that two counters' runs never mix: one row per
// guide named in the journal (not empty, not "无"), by the staff code that the postings record (older rows
// naming a current staff member by the staff list's whole entry count under its code); a figure is written only when the guide has a
// posting of its leading code in the scope (6 cards sold, 2 points added, 1 points used), net of the
// reversals (4, 3), which are stored with the opposite sign. Returns 0, or the failing statement's outcome after a
// rollback that leaves `dgtj` as it was.
int fill_guide_statistics(rt::Transaction& t, const std::optional<GuidePeriod>& period, DbFailure* failure);

}  // namespace kestova::journal
