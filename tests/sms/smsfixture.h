// A delivered database on the main transaction, a start folder with vash.ini, and the scripted gateway.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/profile.h"
#include "sms/sms.h"
#include "tests/schema/dbfixture.h"

#include <QDir>
#include <QFile>

// Prepares the ground for the SMS tests: a database from `MainDb`, the scripted gateway in place
// of the simulated one, and a file opener that only records paths. Tests write settings through
// `setKey` or `storeAccount`, run the code, then read `gw()`, `ops()` and `opened`. The script and
// the opener are shared by the whole process, so `SetUp` resets the one and `TearDown` restores
// the other.
class SmsDb : public MainDb {
protected:
    SmsDb()
    {
        content = Content::Delivered;
        adminPassword = "s3cret";
        startPrefix = "sms";
        iniNamesDatabase = false;
    }
    void SetUp() override
    {
        MainDb::SetUp();
        // A fatal failure in the base `SetUp` returns only from that function, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        rt::devices::smsScript().reset();
        rt::devices::useScriptedSmsGateway(true);
        opened.clear();
        savedOpener = kestova::sms_file_opener();
        // The function captures this fixture, so it must not stay installed after the test object
        // is gone.
        kestova::sms_file_opener() = [this](const QString& p) { opened << p; };
    }
    void TearDown() override
    {
        kestova::sms_file_opener() = savedOpener;
        rt::devices::useScriptedSmsGateway(false);
        MainDb::TearDown();
    }

    static rt::devices::SmsScript& gw() { return rt::devices::smsScript(); }
    void setKey(const char* key, const QString& value)
    {
        rt::SetProfileString(kestova::ini_file, "SMS Setup", key, value);
    }
    QString key(const char* k) { return rt::ProfileString(kestova::ini_file, "SMS Setup", k, "<none>"); }
    // Account, password (enciphered) and gateway address, as the SMS window stores them.
    void storeAccount(const QString& user = "acct", const QString& pwd = "pw")
    {
        setKey("SMS_USER", user);
        setKey("SMS_PWD", kestova::set_dbpwd(pwd).trimmed());
        setKey("SMS_SERVER", "gw.local");
        setKey("SMS_PORT", "9900");
    }
    static QString fileText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString("<missing>");
    }
    // Operation names of the gateway calls so far, "op" or "op#client".
    static QStringList ops(bool withClient = false)
    {
        QStringList l;
        for (const auto& c : gw().calls)
            l << (withClient ? c.op + "#" + QString::number(c.client) : c.op);
        return l;
    }

    QStringList opened;
    std::function<void(const QString&)> savedOpener;
};
