/*
 * Sorts the failures of an upgrade step: a refusal for want of privilege is only recorded in the
 * run, any other error is shown at once.
 */
#include "app/upgrade_run.h"

#include "app/dbhelpers.h"
#include "runtime/msgbox.h"

namespace kestova {

bool UpgradeRun::Step::refused(const rt::Transaction& t) const
{
    const bool ownerMayNotCreate = t.sqlCode < 0 && t.sqlDbCode == kOwnerMayNotCreate;
    if (!refused_for_privilege(t) && !ownerMayNotCreate)
        return false;
    if (ownerMayNotCreate)
        m_run.m_ownerMayNotCreate = t.sqlErrText;
    m_run.m_any = true;
    // Once set it stays set, whatever later spareable steps meet.
    m_run.m_needed = m_run.m_needed || m_need == StepNeed::Postings;
    return true;
}

void UpgradeRun::Step::report(const rt::Transaction& t) const
{
    if (t.sqlCode < 0 && !refused(t))
        rt::messagebox_with_details("数据库错误", t.sqlErrText, t.sqlErrDetail, rt::Icon::Information);
}

void UpgradeRun::Step::runReported(rt::Transaction& t, const QStringList& statements) const
{
    // A failed statement does not stop those after it.
    for (const QString& s : statements) {
        t.execute(s);
        report(t);
    }
}

}  // namespace kestova
