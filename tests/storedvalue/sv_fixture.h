// Shared set-up of the stored-value tests: the earning fixture's cards (000123 normal with 50 stored,
// 000124 frozen, 000125 closed, 000126 expired today) and helpers for the stored-value figures.
#pragma once
#include "tests/transactions/earn_fixture.h"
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
