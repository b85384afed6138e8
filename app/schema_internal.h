// What the schema's upgrade (app/schema.cpp) takes from the database's identity (app/identity.cpp). Those
// two files alone include it (the layering check holds it); what both use of the upgrade's run is in
// app/upgrade_run.h, so that the identity does not call back into the schema.
#pragma once
#include "app/identity.h"
#include "app/upgrade_run.h"
#include "runtime/transaction.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestova {

// The database's identity on the server as rows of the layout statement's shape (see identity.cpp).
QString identity_sql(bool facts, bool row, bool system);
// Takes one row of identity_sql() into `d`; false for a row of another kind.
bool take_identity(const QVariantList& r, DatabaseIdentity& d);
// Whether the upgrade has nothing left to do to the identity: its table is there, its row made and
// recorded for this server, and every role that may post may read it.
bool identity_settled(const DatabaseIdentity& d);

// The statement that makes the database's identity where it has none, with its parameters.
struct IdentityRow {
    const char* sql;
    QVariantList params;
};
IdentityRow new_identity_row(const QString& system, const QString& number);

// The upgrade's step on the identity's row (made, made anew for a copy, its server recorded) and its
// grants, its failures reported through `step`.
void upgrade_identity(rt::Transaction& t, const UpgradeRun::Step& step);

}  // namespace kestova
