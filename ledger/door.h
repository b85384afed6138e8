// The posting layer's door to the money tables (the journal, the card table, the unit accounts): while a
// LedgerDoor is alive, its transaction may write them (rt::Transaction refuses such writes otherwise).
// Only the posting layer opens it: its units of work (PostingWork) and its few whole-table jobs, each for
// the statements of its own work.
#pragma once
#include "runtime/transaction.h"

namespace kestova {

class LedgerDoor {
public:
    explicit LedgerDoor(rt::Transaction& t) : m_t(t) { ++m_t.m_doorsOpen; }
    ~LedgerDoor() { --m_t.m_doorsOpen; }
    LedgerDoor(const LedgerDoor&) = delete;
    LedgerDoor& operator=(const LedgerDoor&) = delete;

private:
    rt::Transaction& m_t;
};

}  // namespace kestova
