// A log-in role of the test server made for one test, with what the server's superuser does on the test's
// database beside it; at the end of its scope it is dropped with everything it was granted there.
#pragma once
#include "tests/support/fixturedoor.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

namespace testsupport {

class ServerRole {
public:
    // Named after the test's database (`where`), so that tests on one server never share a role.
    ServerRole(const DbSettings& where, const QString& suffix) : name(where.database + "_" + suffix), m_where(where)
    {
        applySettings(where, m_admin);
        m_admin.autoCommit = true;
        EXPECT_EQ(m_admin.connect(), 0) << qPrintable(m_admin.sqlErrText);
        admin("CREATE ROLE " + name + " LOGIN PASSWORD '" + password + "'");
    }
    ~ServerRole()
    {
        admin("DROP OWNED BY " + name);
        admin("DROP ROLE " + name);
        m_admin.disconnect();
    }
    ServerRole(const ServerRole&) = delete;
    ServerRole& operator=(const ServerRole&) = delete;

    // A statement of the superuser on the test's database; returns its sqlCode.
    int admin(const QString& sql)
    {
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
    // `t` set to log in to the test's database as this role (not connected).
    void settings(rt::Transaction& t) const
    {
        DbSettings s = m_where;
        s.logId = name;
        s.logPass = password;
        applySettings(s, t);
    }

    const QString name;
    static constexpr const char* password = "role";

private:
    DbSettings m_where;
    rt::Transaction m_admin;
};

}  // namespace testsupport
