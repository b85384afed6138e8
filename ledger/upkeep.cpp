/*
 * Runs whole-table jobs on the money tables, each holding a LedgerDoor until it returns. Steps run
 * in order and stop at the first failure, with the rollback left to the caller.
 */
#include "ledger/upkeep.h"

#include "app/journal_common.h"
#include "app/schema.h"
#include "ledger/door.h"

namespace kestova {

InitStep initialise_system(rt::Transaction& t)
{
    const LedgerDoor door(t);
    if (journal::refuse_held_journal(t) != 0)
        return InitStep::DropJournal;
    switch (remake_lsz(t)) {
    case Remade::Drop: return InitStep::DropJournal;
    case Remade::Create: return InitStep::CreateJournal;
    case Remade::Done: break;
    }
    if (t.execute("delete from sell_user") != 0)
        return InitStep::DeleteCards;
    // A card number issued again must not find the points of the card it once was.
    if (t.execute("delete from user_unit_trade") != 0)
        return InitStep::DeleteAccounts;
    // The journal and both deletes become permanent together here, so a failure at an earlier step
    // can still be rolled back whole.
    if (t.commit() != 0)
        return InitStep::Commit;
    return InitStep::None;
}

int recycle_closed_cards(rt::Transaction& t)
{
    const LedgerDoor door(t);
    return t.execute("DELETE FROM sell_user WHERE bz = '3'");
}

int upgrade_schema(rt::Transaction& t)
{
    const LedgerDoor door(t);
    return check_table(t);
}

int renew_journal(rt::Transaction& t)
{
    const LedgerDoor door(t);
    // The order protects the rows: evaluation stops at the first failure, so the journal is remade
    // only after archiving has returned 0.
    if (journal::refuse_held_journal(t) != 0 || journal::archive_journal(t) != 0 || remake_lsz(t) != Remade::Done)
        return int(t.sqlCode);
    return 0;
}

}  // namespace kestova
