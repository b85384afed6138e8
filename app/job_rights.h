// The rights on the server that each job of a role other than the tables' owner uses, table by table: the
// one statement of what the postings (ledger/) and the statistics read and write where. The tables the
// program makes where a database lacks them (make_table, app/schema.h) give each role what its jobs need
// there, and the log-in tells a role the rights its postings lack, both from this statement.
//
// A job's rights on the tables the program never makes (the card table, the journal, the gifts) are the
// shop's choice: a role holding all of them does the job. Its rights on the tables the program makes (the
// accounts at the units, the postings' marks, the statistics' work table) follow: a role that does the job
// is to hold them too. The owner's jobs that drop and make tables (the journal clearing, the start of the
// business day, the initialisation) are the owner's alone and are not here.
#pragma once
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestova {

struct TableRight {
    const char* table;
    const char* privilege;  // SELECT, INSERT, UPDATE or DELETE
};

struct JobRights {
    const char* job;  // as the clerk knows it ("现金储值")
    bool posting;     // a posting of the posting layer (the log-in tells the rights it lacks)
    std::vector<TableRight> rights;
};

// Every such job, in the order the clerk is told them.
const std::vector<JobRights>& job_rights();
// The number in job_rights() of the job the clerk knows as `job`; of 使用积分, the one with a gift's stock
// where `gift`, else the one without; none for a name the statement does not give.
std::optional<size_t> job_number(const QString& job, bool gift = false);
// Whether the program makes `table` where the database lacks it (its rights follow the jobs).
bool made_by_program(const QString& table);
// The statement as rows of a VALUES list for the server: (job number, table, privilege, made by the
// program), from the fixed texts above alone.
QString job_rights_values();

}  // namespace kestova
