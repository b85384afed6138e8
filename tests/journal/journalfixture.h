// A fresh database of each engine with the schema and its delivered rows, a configuration file naming
// it, and helpers to post journal rows and to drive the response windows of journal maintenance.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/journal_common.h"
#include "runtime/clock.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/transaction.h"
#include "runtime/window.h"
#include "tests/support/appdb.h"

#include <QDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

class JournalDb : public testsupport::AppDb<> {
protected:
    JournalDb() { startPrefix = "journal "; }

    void SetUp() override
    {
        rt::msgbox_script::enable(true);
        rt::filedialog_script::enable(true);
        rt::filedialog_script::clear();
        rt::fault::reset();
        rt::setClock([] { return QDateTime(QDate(2012, 3, 11), QTime(10, 20, 30)); });
        AppDb::SetUp();
        kestova::g_lev = "9";
        kestova::g_oprid = kestova::kAdminOperId;
        kestova::g_srtx = "0";
    }
    void TearDown() override
    {
        rt::fault::reset();
        AppDb::TearDown();
        rt::setClock({});
        rt::msgbox_script::clear();
        rt::filedialog_script::clear();
    }

    int count(const QString& table) { return value("SELECT count(*) FROM " + table).toInt(); }

    // A posting of the journal; returns its serial.
    qint64 post(const QString& rq, int code, const QString& card, double fse, const QString& guide = QString(),
                int bz = 0, const QString& gift = QString())
    {
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, unit) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {rq, code, card, QString("会员") + card.right(2), fse, 100, bz, gift,
              guide.isNull() ? QVariant() : QVariant(guide), QString("管理员"), 1});
        const qint64 lsh = value("SELECT max(lsh) FROM lsz").toLongLong();
        return lsh;
    }

    // Opens a window by name; `act` runs once it is open (a response window is still waiting then).
    template <class W>
    void drive(const char* name, const std::function<void(W*)>& act)
    {
        bool ran = false;
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() != QLatin1String(name))
                return;
            ran = true;
            act(static_cast<W*>(w));
            if (!w->isClosed() && w->kind() == rt::WindowKind::Response)
                w->closeWindow();
        });
        rt::open(name);
        rt::setOpenHook({});
        EXPECT_TRUE(ran) << name;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

};

using testsupport::engineName;
