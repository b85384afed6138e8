// Whole-table upkeep of the money tables, each on the caller's transaction:
//
//   InitStep s = initialise_system(sqlca());   // journal made anew, cards and unit accounts emptied,
//                                              // committed; on failure the step that failed, not rolled back
//   recycle_closed_cards(sqlca());             // the closed cards deleted, not committed; sqlCode
//   upgrade_schema(sqlca());                   // the log-in's schema upgrade (check_table) behind the door
//   renew_journal(sqlca());                    // the business day's journal archived and made anew
#pragma once
#include "runtime/transaction.h"

namespace kestova {

enum class InitStep { None, DropJournal, CreateJournal, DeleteCards, DeleteAccounts, Commit };

// The system initialisation in one unit of work: a failing step leaves the journal and the cards as they
// were once the caller rolls back (t.sqlErrText holds the reason). Objects that hold the journal
// (refuse_held_journal) fail DropJournal before anything runs. Returns None after the commit.
InitStep initialise_system(rt::Transaction& t);

// Deletes every closed card (status 3), so that its number can be sold again. Not committed.
int recycle_closed_cards(rt::Transaction& t);

// The schema upgrade of the log-in (check_table), the one job outside the postings that changes the money
// tables: it adds their missing columns, widens the unit accounts' points to money and rounds stored
// money values to four places on SQLite, none of which changes what a card or account holds. It runs under
// the schema upgrade's own database lock (taken by check_table first), one workstation at a time.
// Returns check_table's code.
int upgrade_schema(rt::Transaction& t);

// The start of the business day's journal part, in the caller's unit of work (the caller holds the
// journal's lock and commits): the journal's rows copied into the archive, the journal dropped and made
// anew, empty; not begun while objects hold the journal (refuse_held_journal). Returns 0 or the failing
// sqlCode.
int renew_journal(rt::Transaction& t);

}  // namespace kestova
