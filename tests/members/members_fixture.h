// Shared set-up of the member and card service tests: a fresh database of each engine with a logged-in
// operator and a few cards, and a helper that acts on a window while it is open.
#pragma once
#include "app/globals.h"
#include "app/dbvalues.h"
#include "runtime/clock.h"
#include "runtime/transaction.h"
#include "tests/card/card_fixture.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <functional>
#include <map>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace memberstest {

using cardtest::boxes;

class MembersDb : public cardtest::CardDb {
protected:
    void SetUp() override
    {
        CardDb::SetUp();
        rt::fault::reset();
        rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 0)); });
        kestova::g_jfbz = 0;
        kestova::g_qzkyxqbz = 0;
        kestova::g_hkbz = "1";
        kestova::g_message.clear();
        rt::message().stringParm.clear();
        login("9", QString(13, '1'));
    }
    void TearDown() override
    {
        rt::fault::reset();
        rt::setClock({});
        CardDb::TearDown();
    }
    // The operator "t01" of unit `unit` with a level and a permission string (a null string: none set).
    void login(const QString& lev, const QString& prems, int unit = 0)
    {
        rt::Transaction& t = kestova::sqlca();
        t.execute("DELETE FROM oper WHERE id = 't01'");
        t.execute("INSERT INTO oper (id, unit, name, lev, flag, prems) VALUES ('t01', ?, '测试员', ?, '0', ?)",
                  {unit, lev, prems.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(prems)});
        ASSERT_EQ(t.commit(), 0) << t.sqlErrText.toStdString();
        kestova::g_oprid = "t01";
        kestova::g_name = "测试员";
        kestova::g_lev = lev;
        kestova::g_unit = unit;
    }
    // A permission string granting every position but those listed (1-based).
    static QString premsWithout(std::initializer_list<int> refused)
    {
        QString p(13, '1');
        for (int i : refused)
            p[i - 1] = '0';
        return p;
    }
    QVariant value(const QString& sql, const QVariantList& params = {}) { return row(sql, params).value(0); }
    int count(const QString& sql, const QVariantList& params = {}) { return value(sql, params).toInt(); }

    // Acts on windows while they are open: `acts` maps a window name to what to do with it (once per
    // opening). A response window still open afterwards is closed.
    using Act = std::function<void(rt::Window*)>;
    void whileOpen(std::map<QString, Act> acts)
    {
        rt::setOpenHook([acts](rt::Window* w) {
            auto it = acts.find(w->className());
            if (it == acts.end())
                return;
            w->show();
            QApplication::setActiveWindow(w);
            QPointer<rt::Window> guard(w);
            it->second(w);
            if (guard && !guard->isClosed() && guard->kind() == rt::WindowKind::Response)
                guard->closeWindow();
        });
    }
    // Opens `name` (with a parameter unless it is null) and runs `act` on it while it is open.
    template <typename W>
    void withWindow(const QString& name, const QString& parm, const std::function<void(W*)>& act,
                    std::map<QString, Act> more = {})
    {
        bool ran = false;
        more[name] = [&](rt::Window* w) {
            ran = true;
            act(static_cast<W*>(w));
        };
        whileOpen(more);
        if (parm.isNull())
            ASSERT_EQ(rt::open(name), 1);
        else
            ASSERT_EQ(rt::openWithParm(name, parm), 1);
        rt::setOpenHook({});
        ASSERT_TRUE(ran) << name.toStdString() << " did not stay open";
    }
    static void type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
};

}  // namespace memberstest
