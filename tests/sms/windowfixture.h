// The SMS window opened on a delivered database with a few members, units and birthdays.
#pragma once
#include "runtime/clock.h"
#include "runtime/window.h"
#include "sms/w_sms.h"
#include "smsfixture.h"

#include <QTest>

// Adds an operator, a second unit and a fixed clock to the SMS fixture, and drives the window as a
// user would. Tests insert rows with `member` and `birthday`, call `open`, then act through `type`
// and `click` and read lists through `texts` and `items`. Rows must be in place before `open`, as
// the window fills its lists while opening.
class SmsWindow : public SmsDb {
protected:
    void SetUp() override
    {
        SmsDb::SetUp();
        // Tests close and reopen windows; the application must not quit when the last one goes.
        rt::setQuitOnLastWindow(false);
        rt::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(8, 9, 10)); });
        kestova::g_lev = "9";
        kestova::g_unit = 1;
        // The blanks around the name are deliberate input: the window lists this unit as "3. 分店".
        exec("INSERT INTO unit (id, name, prems, bz) VALUES (3, '  分店 ', 0, 0)");
    }
    void TearDown() override
    {
        // The window is closed while the database of the base fixture still stands.
        if (w)
            w->closeWindow();
        w = nullptr;
        rt::setClock({});
        SmsDb::TearDown();
    }

    // A card: number, mobile, name, sex, status, balance, unit.
    void member(const QString& id, const QVariant& mobile, const QVariant& name, const QVariant& sex,
                const char* bz = "0", int ye = 0, int unit = 1)
    {
        exec("INSERT INTO sell_user (id, shouji, name, xb, bz, ye, khjg) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {id, mobile, name, sex, QString(bz), ye, unit});
    }
    // `syts` picks the list: 0 goes to `lb_dangri`, 1 to `lb_ciri`, 2 or -1 to neither.
    void birthday(const QVariant& mobile, const QVariant& name, const QVariant& sex, const QVariant& when, int syts)
    {
        exec("INSERT INTO shengri_tmp (shouji, name, xb, shengri, syts) VALUES (?, ?, ?, ?, ?)",
             {mobile, name, sex, when, syts});
    }
    void open()
    {
        if (w)
            w->closeWindow();
        db().commit();
        rt::Window* out = nullptr;
        ASSERT_EQ(rt::open("w_sms", &out), 1);
        w = qobject_cast<kestova::w_sms*>(out);
        ASSERT_NE(w, nullptr);
    }
    static QStringList texts(const QListWidget* l)
    {
        QStringList r;
        for (int i = 0; i < l->count(); ++i)
            r << l->item(i)->text();
        return r;
    }
    static QStringList items(const QComboBox* c)
    {
        QStringList r;
        for (int i = 0; i < c->count(); ++i)
            r << c->itemText(i);
        return r;
    }
    // Types into an edit and leaves it with Enter, as an operator does.
    static void type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        // Return makes the edit signal that editing is finished, which `setText` alone would not
        // do.
        QTest::keyClick(e, Qt::Key_Return);
    }
    static void click(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5)); }

    kestova::w_sms* w = nullptr;
};
