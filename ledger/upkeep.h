// Whole-table upkeep of the money tables, each on the caller's transaction:
//
//   InitStep s = initialise_system(sqlca());   // journal made anew, cards and unit accounts emptied,
//                                              // committed; on failure the step that failed, not rolled back
//   recycle_closed_cards(sqlca());             // the closed cards deleted, not committed; sqlCode
#pragma once
#include "runtime/transaction.h"

namespace kestova {

enum class InitStep { None, DropJournal, CreateJournal, DeleteCards, DeleteAccounts, Commit };

// The system initialisation in one unit of work: a failing step leaves the journal and the cards as they
// were once the caller rolls back (t.sqlErrText holds the reason). Returns None after the commit.
InitStep initialise_system(rt::Transaction& t);

// Deletes every closed card (status 3), so that its number can be sold again. Not committed.
int recycle_closed_cards(rt::Transaction& t);

}  // namespace kestova
