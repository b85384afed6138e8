// Shared set-up of the points-earning tests: the card fixture's configuration and fresh database of each
// engine, a logged-in administrator, a few cards, conversion schemes, goods and staff, and a fixed clock.
#pragma once
#include "app/globals.h"
#include "runtime/clock.h"
#include "runtime/decimal.h"
#include "tests/card/card_fixture.h"
#include "ledger/member.h"
#include "ledger/posting.h"

namespace earntest {

class EarnDb : public cardtest::CardDb {
protected:
    void SetUp() override
    {
        CardDb::SetUp();
        rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)); });
        kestova::g_oprid = kestova::kAdminOperId;
        kestova::g_name = "管理员";
        kestova::g_lev = "9";
        kestova::g_unit = 1;
        kestova::g_jfbz = 0;
        kestova::g_hkbz = "1";
        kestova::vg_cardno = "999999";
        rt::message().stringParm.clear();
        // 000123 normal, valid until 2013; 000124 frozen; 000125 closed; 000126 expired today.
        addCard("000123", "张三", "0");
        addCard("000124", "李四", "1");
        addCard("000125", "王五", "3");
        addCard("000126", "赵六", "0", "1985-03-07 00:00:00", "2012-06-01 00:00:00");
        exec("update sell_user set StoredValue = 50 where id = '000123'");
        exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 1 , '1' , 10 , 2 , '1' )");
        exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 2 , '2' , 0 , 3 , '0' )");
        exec("insert into autopoints ( id , class , org , chang , weishu ) values ( 12 , '1' , 0 , 1 , '1' )");
        exec("insert into jfsp ( id , jfsp , unit , frist ) values ( 5 , '洗发水' , 1 , 1 )");
        exec("insert into jfsp ( id , jfsp , unit , frist ) values ( 6 , '毛巾' , 2 , 1 )");
        exec("insert into yuangong ( id , name , unitID ) values ( '00007' , '小刘 ' , 1 )");
    }
    void TearDown() override
    {
        rt::setClock({});
        CardDb::TearDown();
    }

    // The fields every counter entry for `card` (held by 张三) has, as the window fills them: the
    // operator's unit and name, and the time now.
    template <typename Entry>
    static Entry counterEntry(const QString& card = "000123")
    {
        Entry e;
        e.cardno = card;
        e.name = "张三";
        e.unit = kestova::g_unit;
        e.operatorName = kestova::g_name;
        e.when = rt::now();
        return e;
    }
    // The points balance of a card as the window loads it.
    rt::Decimal balance(const QString& card = "000123")
    {
        return dec(row("select ye from sell_user where id = ?", {card}).value(0));
    }
    // An entry of `points` for card 000123 as the window would make it after loading the card.
    kestova::EarnEntry entry(int points, int storedValue = 0)
    {
        kestova::EarnEntry e = counterEntry<kestova::EarnEntry>();
        e.dw = "青禾公司";
        e.points = rt::Decimal(points);
        e.loadedBalance = balance();
        e.storedValue = rt::Decimal(storedValue);
        e.perUnit = kestova::per_unit_display();
        e.goods = "洗发水";
        e.staff = "00007 ";
        return e;
    }
    // Figures of a card: ye, scye, jfcs, StoredValue, scfsrq.
    QVariantList card(const QString& id = "000123")
    {
        return row("select ye , scye , jfcs , StoredValue , scfsrq from sell_user where id = ?", {id});
    }
    int journalRows() { return row("select count(*) from lsz").value(0).toInt(); }
    int unitRows() { return row("select count(*) from user_unit_trade").value(0).toInt(); }
    static rt::Decimal dec(const QVariant& v) { return rt::Decimal::fromVariant(v); }
};

}  // namespace earntest
