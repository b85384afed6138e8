/*
 * Posts a signed amount to a card's stored value: first the card row, then its account at the
 * unit, then the journal row, then the commit, stopping at the first step that fails. The sign
 * alone makes it a top-up or a reversal, while perUnit decides which balance limits a reversal and
 * which one the journal row shows. Two smaller functions read the spendable balance and word the
 * customer's notice.
 */
#include "ledger/storedvalue.h"

#include "app/dbhelpers.h"
#include "app/dbvalues.h"
#include "ledger/posting.h"

namespace kestova {

static StoredValueOutcome postStoredValue(rt::Transaction& t, const StoredValueEntry& e)
{
    StoredValueOutcome out;
    // Tested before the unit of work is opened, so an amount out of range runs no statement.
    if (!e.amount.inMoneyRange()) {
        out.result = StoredValueResult::OutOfRange;
        return out;
    }
    PostingWork w(t);
    const QString when = datetime_text(e.when);
    // A reversal of 50 arrives as -50: amount is added as it is, taken becomes 50 for the balance
    // conditions and count is -1. Zero counts as a top-up.
    const bool reversal = e.amount < rt::Decimal(0);
    const QVariant amount = QVariant::fromValue(e.amount);
    const QVariant taken = QVariant::fromValue(-e.amount);
    const int count = reversal ? -1 : 1;
    auto failed = [&](StoredValueResult r) {
        out.result = r;
        out.errorText = w.errorText();
        return out;
    };

    // The card: only one in normal status; a reversal only while the balance covers it. The condition in
    // the statement serialises two counters on one card.
    const rt::Dialect& d = t.dialect();
    QString card = "update sell_user set StoredValue = " + d.exact("StoredValue + ?") + " , StoredValueAll = " +
                   d.exact("StoredValueAll + ?") +
                   " , StoredValue_nums = StoredValue_nums + ? , scfsrq = ? where id = ? and bz = '0'";
    QVariantList params{amount, amount, count, when, e.cardno};
    // With perUnit set, the unit account's update below carries the balance condition instead.
    // With 80 stored, a reversal of 50 passes and leaves 30; with 40 stored no row matches.
    if (reversal && !e.perUnit) {
        card += " and StoredValue >= ?";
        params << taken;
    }
    QVariantList figures;
    const int cardRc = w.selectInto(card + " returning ye , StoredValue", params, figures);
    if (!w.ok())
        return failed(StoredValueResult::Failed);
    if (cardRc == 100) {
        // Tell a refused card from a short balance.
        return refused_card(w, e.cardno, out, [](const std::optional<QString>& bz) {
            return bz == "0" ? StoredValueResult::BalanceShort : StoredValueResult::CardRefused;
        });
    }
    out.pointsBalance = rt::Decimal::fromVariant(figures.value(0));
    out.storedBalance = rt::Decimal::fromVariant(figures.value(1));
    // The new balance is known only after the update, so this test comes late and the work must be
    // refused to drop the change.
    if (!out.storedBalance.inMoneyRange()) {
        w.refuse();
        out.result = StoredValueResult::OutOfRange;
        return out;
    }

    // The card's account at the operator's unit, in both business modes; a top-up makes it when missing.
    QString unit = "update user_unit_trade set UnitStoredValue = " + d.exact("UnitStoredValue + ?") +
                   " , UnitStoredValueAll = " + d.exact("UnitStoredValueAll + ?") +
                   " , UnitStoredValue_nums = UnitStoredValue_nums + ? , lastdate = ? where user_id = ? and unit = ?";
    QVariantList unitParams{amount, amount, count, when, e.cardno, e.unit};
    if (reversal && e.perUnit) {
        unit += " and UnitStoredValue >= ?";
        unitParams << taken;
    }
    w.execute(unit, unitParams);
    if (!w.ok())
        return failed(StoredValueResult::UnitAccountFailed);
    if (t.sqlNRows == 0) {
        if (reversal) {
            // No account here, or (per unit) not enough in it.
            QVariantList r;
            // The update cannot tell its two causes apart, so the account is looked up without the
            // balance condition: 100 means no account, a found row means too little in it.
            const int rc = w.selectInto("select user_id from user_unit_trade where user_id = ? and unit = ?",
                                        {e.cardno, e.unit}, r);
            if (!w.ok())
                return failed(StoredValueResult::UnitAccountFailed);
            w.refuse();
            out.result = rc == 100 ? StoredValueResult::NoUnitAccount : StoredValueResult::BalanceShort;
            return out;
        }
        // Only a top-up gets here, so the count starts at 1, and balance and running total both
        // start at the amount.
        w.execute("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , "
                  "UnitStoredValue , UnitStoredValue_nums , UnitStoredValueAll , lastdate ) "
                  "values ( ? , ? , ? , 0 , 0 , 0 , ? , 1 , ? , ? )",
                  {e.cardno, e.name, e.unit, amount, amount, when}, 1);
        if (!w.ok())
            return failed(StoredValueResult::UnitAccountFailed);
    }

    JournalRow j;
    j.rq = when;
    j.tsncode = reversal ? journal::TopUpReversal : journal::TopUp;
    j.user_id = e.cardno;
    j.user_name = e.name;
    j.user_dw = e.xb;
    // The posting moves no points, so fse is 0 and ye repeats the card's points balance.
    j.fse = rt::Decimal(0);
    j.ye = out.pointsBalance;
    j.storedValueFse = e.amount;
    j.storedValue = e.perUnit ? journal_stored_value(w, e.cardno, true, e.unit) : out.storedBalance;
    j.dgy = "无";
    j.beiyong1 = e.operatorName;
    j.beiyong2 = e.remark;
    j.unit = e.unit;
    out.lsh = w.insertJournal(j);
    if (!w.ok()) {
        out.lsh = -1;
        return failed(StoredValueResult::JournalFailed);
    }
    if (!w.commit()) {
        // When the commit's fate stays unknown, lsh and the balances are kept because the rows may
        // have landed; after a plain failure lsh returns to -1.
        if (report_in_doubt(w, out, StoredValueResult::InDoubt))
            return out;
        out.lsh = -1;
        return failed(StoredValueResult::Failed);
    }
    out.result = StoredValueResult::Posted;
    return out;
}

StoredValueOutcome post_storedvalue(rt::Transaction& t, const StoredValueEntry& e)
{
    return with_journal_mark([&] { return postStoredValue(t, e); });
}

std::optional<rt::Decimal> stored_value_balance(rt::Transaction& t, const QString& cardno, bool perUnit, int unit)
{
    QVariantList r;
    const int rc = perUnit ? t.selectInto("select UnitStoredValue from user_unit_trade where user_id = ? and unit = ?",
                                          {cardno, unit}, r)
                           : t.selectInto("select StoredValue from sell_user where id = ?", {cardno}, r);
    if (rc < 0)
        sql_error();
    t.commit();
    if (rc < 0)
        return std::nullopt;
    // A missing row gives zero, which callers can tell from a failed read, since that gives
    // nullopt.
    return rc == 0 ? rt::Decimal::fromVariant(r.value(0)) : rt::Decimal();
}

QString storedvalue_sms_text(const QString& name, const QString& sex, const QString& cardno,
                             const rt::Decimal& amount, const rt::Decimal& storedBalance)
{
    // Any sex text other than "男", an empty one included, gets the female form of address.
    return "尊敬的" + name + (sex == "男" ? "先生：您的卡号为" : "女士：您的卡号为") + cardno + "的会员卡，今日现金储值" +
           amount.toShortString() + "元，储值余额" + storedBalance.toShortString() + "元，谢谢！";
}

}  // namespace kestova
