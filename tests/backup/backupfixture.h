// A fresh database of each engine with the schema, some bulk rows and a configuration file naming it, as
// the backup windows and the backup program find them at a counter.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "backup/backup.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "tests/support/appdb.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Puts a test between a committed set of rows and a backup or restore of them. SetUp scripts the
// file dialogs before the base class builds the database, then adds the filler; tests pass
// target() to the backup code, change the name in xtcs and read it back to see which state the
// database holds.
class BackupDb : public testsupport::AppDb<> {
protected:
    static constexpr int kFillerRows = 1500;

    BackupDb() { startPrefix = "start "; }

    void SetUp() override
    {
        rt::filedialog_script::enable(true);
        rt::filedialog_script::clear();
        AppDb::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the filler would run against a half-made database.
        if (HasFatalFailure())
            return;
        exec("CREATE TABLE filler (a INTEGER, b VARCHAR(200))");
        // The hex tail differs in each row: i = 1 gives 1eef, i = 2 gives 15838 % 10007 = 5831, or
        // 16c7.
        for (int i = 1; i <= kFillerRows; ++i)
            exec("INSERT INTO filler (a, b) VALUES (?, ?)",
                 {i, QString("行 %1 ").arg(i).repeated(6) + QString::number(i * 7919 % 10007, 16)});
        // Other connections, such as a backup's, see the rows only once they are committed.
        commit();
        kestova::g_lev = "9";
    }
    void TearDown() override
    {
        AppDb::TearDown();
        rt::filedialog_script::clear();
        // The global connection outlives the fixture, so it is closed here if a test left it open.
        if (kestova::sqlca_master && kestova::sqlca_master->isConnected())
            kestova::sqlca_master->disconnect();
    }

    kestova::backup::Database target() const
    {
        kestova::backup::Database d;
        d.serverName = where.serverName;
        d.database = where.database;
        d.logId = where.logId;
        d.logPass = where.logPass;
        return d;
    }

    // A new folder under the start folder.
    QString folder(const QString& name) const
    {
        const QString f = start + "/" + name;
        QDir().mkpath(f);
        return f;
    }

    void setName(const QString& n)
    {
        // With no WHERE, each row of xtcs takes the name.
        exec("UPDATE xtcs SET name = ?", {n});
        ASSERT_EQ(db().commit(), 0);
    }
    QString name() { return value("SELECT name FROM xtcs").toString().trimmed(); }

    static QByteArray readAll(const QString& f)
    {
        // A file that can't be opened reads as empty, just like an empty one.
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeAll(const QString& f, const QByteArray& b)
    {
        QFile file(f);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(b), b.size());
    }

};

using testsupport::engineName;
