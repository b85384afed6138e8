// The test fixtures' door to the money tables: a test's own rows in the journal, the card table and the
// unit accounts (and another counter's write that a test stages) pass the transaction layer's guard
// while it is alive. Kept to the statements that make the rows, so that the program's own writes still
// meet the guard: one statement as `FixtureDoor(t).execute(sql)`, or a block that opens one.
#pragma once
#include "runtime/transaction.h"

namespace testsupport {

class FixtureDoor {
public:
    explicit FixtureDoor(rt::Transaction& t) : m_t(t) { ++m_t.m_doorsOpen; }
    ~FixtureDoor() { --m_t.m_doorsOpen; }
    FixtureDoor(const FixtureDoor&) = delete;
    FixtureDoor& operator=(const FixtureDoor&) = delete;

    int execute(const QString& sql, const QVariantList& params = {}) { return m_t.execute(sql, params); }

private:
    rt::Transaction& m_t;
};

}  // namespace testsupport
