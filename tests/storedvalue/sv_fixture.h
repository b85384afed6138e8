// Shared set-up of the stored-value tests: the earning fixture's cards (000123 normal with 50 stored,
// 000124 frozen, 000125 closed, 000126 expired today) and helpers for the stored-value figures.
#pragma once
#include "tests/transactions/earn_fixture.h"
#include "ledger/cardops.h"
#include "ledger/redeem.h"
#include "ledger/storedvalue.h"

namespace svtest {

class SvDb : public earntest::EarnDb {
protected:
    kestova::StoredValueEntry entry(const char* amount, const QString& cardno = "000123")
    {
        kestova::StoredValueEntry e = counterEntry<kestova::StoredValueEntry>(cardno);
        e.xb = "男";
        e.amount = *rt::Decimal::parse(amount);
        e.perUnit = kestova::per_unit_display();
        e.remark = "现金";
        return e;
    }
    // One entry of every posting on card 000123 (the sale of card 000199, the replacement by 000198), made
    // before any of them runs: making them reads the card's figures.
    struct Postings {
        kestova::EarnEntry earning;
        kestova::StoredValueEntry topUp;
        kestova::RedeemEntry redemption;
        kestova::PointsDebitEntry debit;
        kestova::CardSale sale;
        kestova::CardClosing closing;
        kestova::CardReplacement replacement;
    };
    Postings postings()
    {
        Postings p;
        p.earning = EarnDb::entry(10);
        p.topUp = entry("100");
        p.redemption = counterEntry<kestova::RedeemEntry>();
        p.redemption.amount = rt::Decimal(20);
        p.redemption.loadedBalance = balance();
        p.debit.cardno = "000123";
        p.debit.name = "张三";
        p.debit.amount = rt::Decimal(20);
        p.debit.unit = kestova::g_unit;
        p.debit.when = rt::now();
        p.sale.cardno = "000199";
        p.sale.name = "赵六";
        p.sale.cardLength = 6;
        p.sale.unit = kestova::g_unit;
        p.sale.staff = "无";
        p.sale.when = p.sale.birthday = p.sale.birthdayThisYear = p.sale.validity = rt::now();
        p.closing = counterEntry<kestova::CardClosing>();
        p.closing.loadedBalance = balance();
        p.replacement.oldNo = "000123";
        p.replacement.newNo = "000198";
        p.replacement.cardLength = 6;
        p.replacement.unit = kestova::g_unit;
        p.replacement.when = rt::now();
        return p;
    }
    // What the postings may change: the cards (status, points, stored value), the accounts at the units and
    // the journal, to see that nothing was booked.
    QString booked()
    {
        return row("select ( select string_agg( id || ':' || bz || ':' || coalesce( ye , 0 ) || ':' || "
                   "coalesce( StoredValue , 0 ) , ' ' order by id ) from sell_user ) || ' | ' || ( select count(*) "
                   "from user_unit_trade ) || ' | ' || ( select count(*) from lsz )")
            .value(0)
            .toString();
    }
    // StoredValue, StoredValue_nums, StoredValueAll, scfsrq of a card.
    // Empty for a card that does not exist.
    QVariantList sv(const QString& id = "000123")
    {
        QVariantList r;
        rt::Transaction& t = kestova::sqlca();
        t.selectInto("select StoredValue , StoredValue_nums , StoredValueAll , scfsrq from sell_user where id = ?", {id}, r);
        t.commit();
        return r;
    }
    // UnitStoredValue, UnitStoredValue_nums, UnitStoredValueAll of the card at a unit; empty when none.
    QVariantList unitSv(int unit, const QString& id = "000123")
    {
        QVariantList r;
        rt::Transaction& t = kestova::sqlca();
        t.selectInto("select UnitStoredValue , UnitStoredValue_nums , UnitStoredValueAll , unitpoints from "
                     "user_unit_trade where user_id = ? and unit = ?",
                     {id, unit}, r);
        t.commit();
        return r;
    }
};

}  // namespace svtest
