// One run of the upgrade at log-in (app/schema.cpp), and the steps it gives to the code that makes them,
// the database's identity (app/identity.cpp) among them.
#pragma once
#include "runtime/transaction.h"

#include <QStringList>

namespace kestova {

// What a step of the upgrade is to the postings: one without which they are not stored as they should be,
// or one whose absence loses nothing (the database's identity, whose absence the store of postings in
// doubt tells; the indexes and the year of the last birthday rebuild, speed alone).
enum class StepNeed { Postings, Spareable };

// The run counts the statements its steps were refused for want of privilege (SQLSTATE 42501, or a table
// refused before it was made because its owner may not make tables in the schema), to be told
// once at its end in place of the server's text of each; whether a refused step was one postings need
// decides whether the log-in goes on. Any other failure of a reported statement is shown as it is.
class UpgradeRun {
public:
    class Step {
    public:
        // Whether the last statement was refused for want of privilege; such a refusal is counted.
        bool refused(const rt::Transaction& t) const;
        // Shows the last statement's failure, except a refusal, which is counted.
        void report(const rt::Transaction& t) const;
        // Runs each statement, reporting each one that fails.
        void runReported(rt::Transaction& t, const QStringList& statements) const;

    private:
        friend class UpgradeRun;
        Step(UpgradeRun& run, StepNeed need) : m_run(run), m_need(need) {}
        UpgradeRun& m_run;
        StepNeed m_need;
    };

    // A step of this run, of what it is to the postings.
    Step step(StepNeed need) { return Step(*this, need); }

    // A step was refused to the role logged in.
    bool anyRefused() const { return m_any; }
    // A step that postings need was refused.
    bool neededRefused() const { return m_needed; }
    // Why a table could not be made for the owner of the system's tables, in the clerk's words with the GRANT
    // that lets it (kOwnerMayNotCreate, app/dbhelpers.h); empty when no step met that.
    const QString& ownerMayNotCreate() const { return m_ownerMayNotCreate; }

private:
    bool m_any = false;
    bool m_needed = false;
    QString m_ownerMayNotCreate;
};

}  // namespace kestova
