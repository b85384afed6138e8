// A log-in role of the test server made for one test, with what the server's superuser does on the test's
// database beside it; at the end of its scope it is dropped with everything it was granted there.
#pragma once
#include "tests/support/fixturedoor.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

namespace testsupport {

class ServerRole {
public:
    // Named after the test's database (`where`), so that tests on one server never share a role; the suffix
    // may hold what a name must be quoted for (capitals, a space, a quote).
    ServerRole(const DbSettings& where, const QString& suffix)
        : name(where.database + "_" + suffix), quoted('"' + QString(name).replace('"', "\"\"") + '"'), m_where(where)
    {
        applySettings(where, m_admin);
        m_admin.autoCommit = true;
        EXPECT_EQ(m_admin.connect(), 0) << qPrintable(m_admin.sqlErrText);
        admin("CREATE ROLE " + quoted + " LOGIN PASSWORD '" + password + "'");
    }
    ~ServerRole()
    {
        ensureConnected();
        // The tables it owns stay in the database, the superuser's.
        if (m_ownsTables)
            admin("REASSIGN OWNED BY " + quoted + " TO CURRENT_USER");
        admin("DROP OWNED BY " + quoted);
        admin("DROP ROLE " + quoted);
        m_admin.disconnect();
    }
    ServerRole(const ServerRole&) = delete;
    ServerRole& operator=(const ServerRole&) = delete;

    // A statement of the superuser on the test's database; returns its sqlCode.
    int admin(const QString& sql)
    {
        ensureConnected();
        const int rc = FixtureDoor(m_admin).execute(sql);
        EXPECT_EQ(rc, 0) << qPrintable(sql) << ": " << qPrintable(m_admin.sqlErrText);
        return rc;
    }
    // The superuser connected anew to the test's database, which was dropped and restored meanwhile.
    void reconnect()
    {
        m_admin.disconnect();
        EXPECT_EQ(m_admin.connect(), 0) << qPrintable(m_admin.sqlErrText);
    }
    // The superuser's session closed until its next statement: a restore runs with no other session on the
    // database.
    void leave() { m_admin.disconnect(); }
    // The role made the owner of every table of the test's database (with the sequences of their columns)
    // and given the right to make tables there: the shop's administrator role that made the database (the
    // log-in role of mkdemo --server). The tables must not be in use.
    void ownsTables()
    {
        ensureConnected();
        const QString tables = m_admin.selectValue("SELECT string_agg(quote_ident(tablename), ' ') FROM "
                                                   "pg_catalog.pg_tables WHERE schemaname = current_schema()")
                                   .toString();
        EXPECT_FALSE(tables.isEmpty()) << qPrintable(m_admin.sqlErrText);
        m_ownsTables = true;
        for (const QString& table : tables.split(' ', Qt::SkipEmptyParts))
            admin("ALTER TABLE " + table + " OWNER TO " + quoted);
        admin("GRANT CREATE ON SCHEMA " +
              m_admin.selectValue("SELECT quote_ident(current_schema())").toString() + " TO " + quoted);
    }
    // `t` set to log in to the test's database as this role (not connected).
    void settings(rt::Transaction& t) const
    {
        DbSettings s = m_where;
        s.logId = name;
        s.logPass = password;
        applySettings(s, t);
    }

    const QString name;
    const QString quoted;  // the name as a statement gives it
    static constexpr const char* password = "role";

private:
    void ensureConnected()
    {
        if (!m_admin.isConnected()) {
            EXPECT_EQ(m_admin.connect(), 0) << qPrintable(m_admin.sqlErrText);
        }
    }

    DbSettings m_where;
    rt::Transaction m_admin;
    bool m_ownsTables = false;
};

}  // namespace testsupport
