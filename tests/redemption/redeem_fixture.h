// Shared set-up of the redemption tests: the earning tests' database of each engine and cards (000123
// normal with 120 points, 000124 frozen, 000125 closed, 000126 expired today), and a few gifts.
#pragma once
#include "tests/transactions/earn_fixture.h"
#include "ledger/redeem.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace redeemtest {

class RedeemDb : public earntest::EarnDb {
protected:
    void SetUp() override
    {
        EarnDb::SetUp();
        // Offered at unit 1: 电饭煲 (own unit), 雨伞 (every unit, one piece), 退货券 (negative points).
        // Not offered: 水杯 (none left), 台灯 (another unit).
        gift(1, "电饭煲", 100, 5, 0, 1);
        gift(2, "雨伞", 50, 1, 0, 999);
        gift(3, "退货券", -20, 10, 3, 1);
        gift(4, "水杯", 30, 2, 2, 1);
        gift(5, "台灯", 40, 5, 0, 2);
        exec("insert into dgy ( dgy , frist ) values ( '小王' , 0 )");
    }
    // Types `text` into the grid cell whose editor has the focus and presses Enter.
    static void typeInCell(const QString& text)
    {
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor)) << "no cell editor open";
        static_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void gift(int id, const QString& name, int points, int limter, int used, int unit)
    {
        exec("insert into jfdhsp ( id , jfdhsp , points , limter , used , unitid ) values ( ? , ? , ? , ? , ? , ? )",
             {id, name, points, limter, used, unit});
    }
    int used(int id) { return row("select used from jfdhsp where id = ?", {id}).value(0).toInt(); }
    kestova::Gift giftOf(int id)
    {
        const QVariantList r = row("select id , jfdhsp , unitid , points from jfdhsp where id = ?", {id});
        return {r.value(0).toInt(), r.value(1).toString(), r.value(2).toInt(), rt::Decimal::fromVariant(r.value(3))};
    }
    // A redemption of gift `id` by card 000123 as the window would make it after loading the card.
    kestova::RedeemEntry redemption(int id, const QString& card = "000123")
    {
        kestova::RedeemEntry e = counterEntry<kestova::RedeemEntry>(card);
        e.dw = "青禾公司";
        e.gift = giftOf(id);
        e.amount = e.gift.points;
        e.loadedBalance = balance(card);
        e.guide = "无";
        e.remark = "柜台";
        return e;
    }
};

}  // namespace redeemtest
