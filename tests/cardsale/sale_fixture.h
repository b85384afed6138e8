// The card sale tests: a fresh database of each engine with the card fixture's configuration and reader,
// the scripted SMS gateway with an account, a logged-in administrator of unit 1, and a fixed clock.
#pragma once
#include "app/dbhelpers.h"
#include "card/w_sellcard.h"
#include "app/dbvalues.h"
#include "runtime/clock.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/keystate.h"
#include "sms/sms.h"
#include "tests/card/card_fixture.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace saletest {

class SaleDb : public cardtest::CardDb {
protected:
    void SetUp() override
    {
        CardDb::SetUp();
        portStringReader("COM3", "2");
        rt::setClock([this] { return clock; });
        kestova::g_lev = "9";
        kestova::g_name = "管理员";
        kestova::g_unit = 1;
        kestova::g_hkbz = "1";
        kestova::g_qzkyxqbz = 0;
        kestova::g_valid = 0;
        kestova::xt_name = "青禾百货";
        kestova::g_message.clear();
        rt::message().stringParm.clear();
        rt::devices::smsScript().reset();
        rt::devices::useScriptedSmsGateway(true);
        sms("SMS_USER", "acct");
        sms("SMS_PWD", kestova::set_dbpwd("pw").trimmed());
        sms("SMS_SERVER", "gw.local");
        sms("SMS_PORT", "9900");
    }
    void TearDown() override
    {
        rt::devices::useScriptedSmsGateway(false);
        rt::setClock({});
        CardDb::TearDown();
    }
    void sms(const char* key, const QString& value) { rt::SetProfileString(kestova::ini_file, "SMS Setup", key, value); }
    void show(const char* key, const QString& value) { rt::SetProfileString(kestova::ini_file, "SHOW", key, value); }
    QString showKey(const char* key) { return rt::ProfileString(kestova::ini_file, "SHOW", key, "<none>"); }

    // Opens a window by name and runs `act` on it from inside its own wait, as an operator would, so that
    // the window may close itself (the sale window's timer does after a card write) while the test still
    // waits; closes it afterwards if needed. Returns whether `act` ran (not when the window refused to open).
    template <class W>
    bool withWindow(const QString& name, const std::function<void(W*)>& act)
    {
        bool ran = false;
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() != name || ran)
                return;
            ran = true;
            QPointer<W> guard(static_cast<W*>(w));
            QTimer::singleShot(0, [&act, guard] {
                if (!guard)
                    return;
                QApplication::setActiveWindow(guard);
                act(guard);
                if (guard && !guard->isClosed())
                    guard->closeWindow();
            });
        });
        EXPECT_EQ(rt::open(name), 1);
        rt::setOpenHook({});
        return ran;
    }
    void withSale(const std::function<void(kestova::w_sellcard*)>& act)
    {
        ASSERT_TRUE(withWindow<kestova::w_sellcard>("w_sellcard", act));
    }
    // Types into an edit and leaves it with Enter.
    static void type(QWidget* field, const QString& text, int key = Qt::Key_Return)
    {
        field->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(field))
            e->selectAll();
        QTest::keyClicks(field, text);
        if (key)
            QTest::keyClick(field, Qt::Key(key));
    }
    static void pick(QComboBox* list, const QString& text)
    {
        list->setCurrentIndex(list->findText(text));
    }
    // A card number typed and checked, and the name.
    static void fillCard(kestova::w_sellcard* w, const QString& cardno, const QString& name)
    {
        type(w->sle_1, cardno);
        w->sle_2->setFocus();
        w->sle_2->setText(name);  // typed text beyond ASCII cannot be keyed in by the test library
        w->sle_2->setModified(true);
    }
    QVariantList member(const QString& id)
    {
        return row("select name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , scye , ye , khrq , scfsrq , "
                   "valid , bz , zjlx , zjhm , srlx , changshengri , khjg , yxyg , StoredValue from sell_user where id = ?",
                   {id});
    }
    int count(const QString& sql, const QVariantList& params = {}) { return row(sql, params).value(0).toInt(); }
    static QString day(const QVariant& v) { return kestova::datetime_of(v).toString("yyyy-MM-dd"); }
    static QStringList sent()
    {
        QStringList l;
        for (const auto& c : rt::devices::smsScript().of("SkMultiSend"))
            l << c.args.value(3) + "|" + c.args.value(4);
        return l;
    }

    QDateTime clock{QDate(2026, 6, 1), QTime(10, 0, 5)};
};

}  // namespace saletest
