// Shared set-up of the card tests: a configuration file in a fresh folder, the scripted reader, the
// scripted message boxes, and (for the window tests) a fresh database of each engine with a few cards.
#pragma once
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "runtime/devices/card_reader.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "tests/support/appdb.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

namespace cardtest {

using testsupport::boxes;

// The counter lives as long as the process, so each call names another folder (card1, card2, ...)
// and no test finds the settings of an earlier one.
inline QString newFolder()
{
    static int n = 0;
    const QString f = testsupport::tempDir() + QString("/card%1").arg(++n);
    QDir().mkpath(f);
    return f;
}

// Configuration only: no database.
class CardConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        rt::setQuitOnLastWindow(false);
        rt::setOpenHook({});
        rt::msgbox_script::clear();
        rt::openLog().clear();
        folder = newFolder();
        // Both paths must be set before the setCard calls below, which write to kestova::ini_file.
        kestova::current_dir = folder;
        kestova::ini_file = folder + "/vash.ini";
        kestova::g_cardlen = 6;
        kestova::vg_w_flag = 0;
        // The fixture shares ownership of the installed reader, so a test can queue swipes and
        // results and then check the recorded calls.
        reader = std::make_shared<rt::devices::FakeCardReader>();
        rt::devices::setCardReader(reader);
        // These values give card 000123 the track ";123456700100000123=25121234567001" plus check
        // value and "?". TYPE is not set here: a test picks a driver family with portStringReader
        // or portNumberReader.
        setCard("SHOP_CODE", "1234567");
        setCard("BATCH_NO", "001");
        setCard("VAL_DATE", "2512");
    }
    void TearDown() override
    {
        for (rt::Window* w : rt::openWindows())
            w->closeWindow();
        // Hooks capture locals of the test body by reference, so none may outlive its test.
        rt::setOpenHook({});
        rt::devices::setCardReader(nullptr);
        // The environment is shared by the whole process: an addend of 42 left behind would turn
        // the check value of 000123 from 86 into 71 in later tests.
        qunsetenv("LOYALTY_CARD_CHECK_ADDEND");
    }
    void setCard(const char* key, const QString& value)
    {
        // A failed ASSERT leaves only this helper; the test itself runs on, marked as failed.
        ASSERT_EQ(rt::SetProfileString(kestova::ini_file, "CARD", key, value), 1);
    }
    QString card(const char* key) { return rt::ProfileString(kestova::ini_file, "CARD", key, "<missing>"); }
    // Reader settings of one family.
    void portStringReader(const QString& serial = "COM3", const QString& track = "2")
    {
        // Only the settings change here. A test that calls read_card directly must then set v_set
        // from get_port(), "3,9600,N,8,1" with these defaults.
        setCard("TYPE", kestova::kFamilyPortString);
        setCard("SERIAL", serial);
        setCard("BAUDRATE", "9600");
        setCard("TRACK", track);
    }
    void portNumberReader(const QString& serial = " COM12 ", const QString& track = "2")
    {
        // The default serial has blanks around it and a two-digit port; the driver must still
        // receive 12, whereas get_port answers "error" for COM10.
        setCard("TYPE", kestova::kFamilyPortNumber);
        setCard("SERIAL", serial);
        setCard("TRACK", track);
    }

    QString folder;
    std::shared_ptr<rt::devices::FakeCardReader> reader;
};

// Configuration and a fresh database with the schema, on each engine.
class CardDb : public testsupport::AppDb<CardConfig> {
protected:
    void exec(const QString& sql, const QVariantList& params = {})
    {
        // The class name is needed, as a plain exec would call this method again without end.
        AppDb::exec(sql, params);
        ASSERT_EQ(kestova::sqlca().commit(), 0);
    }
    QVariantList row(const QString& sql, const QVariantList& params = {})
    {
        QVariantList r;
        rt::Transaction& t = kestova::sqlca();
        // EXPECT, because ASSERT cannot be used in a function that returns a value; the message
        // carries the statement and the database's error text.
        EXPECT_EQ(t.selectInto(sql, params, r), 0) << sql.toStdString() << ": " << t.sqlErrText.toStdString();
        t.commit();
        return r;
    }
    // A card with a member; dates as "yyyy-mm-dd hh:mm:ss" text.
    void addCard(const QString& id, const QString& name, const QString& bz, const QString& shengri = "1985-03-07 00:00:00",
                 const QString& valid = "2013-12-31 00:00:00")
    {
        // The parameters follow the column order, so valid comes before bz, and shengri is bound
        // twice, the second time for changshengri. The card test window's test compares the
        // literals, such as 36 and 350.5.
        exec("insert into sell_user ( id , name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , scye , ye , "
             "scfsrq , valid , bz , zjlx , zjhm , srlx , changshengri , khjg ) values ( ? , ? , '男' , 36 , '人民路1号' , "
             "'青禾公司' , '010-1234' , '13800000000' , ? , '备注' , 12 , 350.5 , 120 , '2011-12-31 18:22:05' , ? , ? , "
             "'身份证' , '110101' , '公历' , ? , 1 )",
             {id, name, shengri, valid, bz, shengri});
    }
};

}  // namespace cardtest
