// A new empty database on the main transaction, for the tests of the schema and its helpers.
#pragma once
#include "tests/support/appdb.h"

using testsupport::engineName;

class MainDb : public testsupport::AppDb<> {
protected:
    MainDb() { content = Content::Empty; }

    // The schema with its delivered rows, committed.
    void newDatabase()
    {
        ASSERT_EQ(kestova::create_schema(db()), 0) << qPrintable(db().sqlErrText);
        ASSERT_EQ(kestova::load_delivered_data(db(), "s3cret"), 0) << qPrintable(db().sqlErrText);
        ASSERT_EQ(db().commit(), 0);
    }

    int count(const QString& table) { return value("SELECT count(*) FROM " + table).toInt(); }
    QStringList columns(const QString& table)
    {
        QStringList l = db().dialect().columns(db(), table);
        for (QString& s : l)
            s = s.toLower();
        return l;
    }
    bool tableExists(const QString& table) { return db().dialect().tableExists(db(), table) == 1; }
};
