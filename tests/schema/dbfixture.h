// A new empty database on the main transaction, for the tests of the schema and its helpers.
#pragma once
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

class MainDb : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        rt::msgbox_script::clear();
        kestova::create_system_objects();
        ASSERT_TRUE(testsupport::freshDatabase(GetParam(), db(), false, &where)) << qPrintable(db().sqlErrText);
    }
    void TearDown() override
    {
        if (db().isConnected())
            db().disconnect();
        kestova::destroy_system_objects();
        rt::msgbox_script::clear();
    }

    static rt::Transaction& db() { return kestova::sqlca(); }

    // The schema with its delivered rows, committed.
    void newDatabase()
    {
        ASSERT_EQ(kestova::create_schema(db()), 0) << qPrintable(db().sqlErrText);
        ASSERT_EQ(kestova::load_delivered_data(db(), "s3cret"), 0) << qPrintable(db().sqlErrText);
        ASSERT_EQ(db().commit(), 0);
    }

    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_EQ(db().execute(sql, params), 0) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
    }
    QVariant value(const QString& sql, const QVariantList& params = {})
    {
        QVariantList row;
        EXPECT_EQ(db().selectInto(sql, params, row), 0) << qPrintable(sql) << ": " << qPrintable(db().sqlErrText);
        return row.value(0);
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

    // Titles of the message boxes shown so far.
    static QStringList boxes()
    {
        QStringList l;
        for (const auto& r : rt::msgbox_script::log())
            l << QString::fromStdString(r.title) + "|" + QString::fromStdString(r.text);
        return l;
    }

    testsupport::DbSettings where;
};

inline std::string engineName(const ::testing::TestParamInfo<std::string>& i)
{
    return i.param;
}
