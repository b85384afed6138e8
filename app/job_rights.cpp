#include "app/job_rights.h"

#include <algorithm>

namespace kestova {

namespace {

// The tables the program makes where a database lacks them (the upgrade, the statistics).
const char* const kMadeTables[] = {"user_unit_trade", "posting_marks", "his_lsz", "db_identity", "tongji_tmp"};

}  // namespace

const std::vector<JobRights>& job_rights()
{
    // A statement that changes rows it picks by a condition, or returns what it wrote, reads the table too:
    // the journal row returns its serial. A posting without a journal row writes its mark into posting_marks.
    static const std::vector<JobRights> jobs = {
        // sell_card: the member row and its journal row.
        {"售卡", true, {{"sell_user", "INSERT"}, {"lsz", "SELECT"}, {"lsz", "INSERT"}}},
        // post_earning: the card, its account at the unit (made on the first posting there), the journal.
        {"添加积分", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"lsz", "SELECT"}, {"lsz", "INSERT"},
          {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}, {"user_unit_trade", "INSERT"}}},
        // post_redemption, post_points_debit: the card, its account at the unit where it has one, the journal;
        // with a gift, the gift's stock as well.
        {"使用积分", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"lsz", "SELECT"}, {"lsz", "INSERT"},
          {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}}},
        {"使用积分", true,
         {{"jfdhsp", "SELECT"}, {"jfdhsp", "UPDATE"}, {"sell_user", "SELECT"}, {"sell_user", "UPDATE"},
          {"lsz", "SELECT"}, {"lsz", "INSERT"}, {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}}},
        // post_storedvalue: the card, its account at the unit (a top-up makes it), the journal.
        {"现金储值", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"lsz", "SELECT"}, {"lsz", "INSERT"},
          {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}, {"user_unit_trade", "INSERT"}}},
        // change_card_status: the card's status and the posting's mark.
        {"冻结、挂失及解除", true, {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"posting_marks", "INSERT"}}},
        // close_card: the card, its journal row, its accounts at the units removed.
        {"销户", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"lsz", "SELECT"}, {"lsz", "INSERT"},
          {"user_unit_trade", "SELECT"}, {"user_unit_trade", "DELETE"}}},
        // replace_card: the new member row, the old one closed, two journal rows, the accounts moved.
        {"挂失换卡", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"sell_user", "INSERT"}, {"lsz", "SELECT"},
          {"lsz", "INSERT"}, {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}}},
        // clear_card: one window clears either figure of the cards chosen; the balance's clearing writes a
        // journal row, the cumulative points' its mark, and both the accounts at the units.
        {"积分清理", true,
         {{"sell_user", "SELECT"}, {"sell_user", "UPDATE"}, {"lsz", "SELECT"}, {"lsz", "INSERT"},
          {"user_unit_trade", "SELECT"}, {"user_unit_trade", "UPDATE"}, {"posting_marks", "INSERT"}}},
        // commit_fate, mark_found: whether a posting whose COMMIT went unanswered was carried out, by its mark
        // in the journal, the archive or the postings' marks; for every role that reads the journal.
        {"核对结果不明的记账", true, {{"lsz", "SELECT"}, {"his_lsz", "SELECT"}, {"posting_marks", "SELECT"}}},
        // tongji_report: the counters' report over the journal they post to, run by the roles that post; its
        // work table is emptied under a lock and written (a role that only reads gets read on it, as on
        // every table the program makes).
        {"统计", false,
         {{"lsz", "SELECT"}, {"lsz", "INSERT"}, {"tongji_tmp", "SELECT"}, {"tongji_tmp", "INSERT"},
          {"tongji_tmp", "DELETE"}}},
    };
    return jobs;
}

std::optional<size_t> job_number(const QString& job, bool gift)
{
    const std::vector<JobRights>& jobs = job_rights();
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::vector<TableRight>& rights = jobs[i].rights;
        const bool gifts = std::any_of(rights.begin(), rights.end(),
                                       [](const TableRight& r) { return qstrcmp(r.table, "jfdhsp") == 0; });
        if (job == QString::fromUtf8(jobs[i].job) && gifts == gift)
            return i;
    }
    return std::nullopt;
}

bool made_by_program(const QString& table)
{
    for (const char* made : kMadeTables)
        if (table.compare(QLatin1String(made), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString job_rights_values()
{
    QStringList rows;
    const std::vector<JobRights>& jobs = job_rights();
    for (size_t i = 0; i < jobs.size(); ++i)
        for (const TableRight& r : jobs[i].rights)
            rows << QString("(%1, '%2', '%3', %4, %5)")
                        .arg(i)
                        .arg(QLatin1String(r.table), QLatin1String(r.privilege),
                             made_by_program(QLatin1String(r.table)) ? "true" : "false",
                             jobs[i].posting ? "true" : "false");
    return "VALUES " + rows.join(", ");
}

}  // namespace kestova
