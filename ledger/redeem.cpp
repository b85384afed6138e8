/*
 * Reads the gifts on offer and their stock, and posts uses of points in two forms: a redemption
 * checked against the balance the window loaded, and a debit checked against a balance it reads
 * itself. The gift reads commit on their own and promise nothing about later, so the redemption
 * tests the stock again in its own update. Each posting runs its statements through one
 * PostingWork, where the first failure rolls back every earlier step. The public posting functions
 * wrap a static worker in with_journal_mark, which may run it a second time.
 */
#include "ledger/redeem.h"

#include "app/dbhelpers.h"
#include "app/schema.h"
#include "app/dbvalues.h"
#include "ledger/posting.h"

namespace kestova {

namespace {

// The condition that names one gift row.
const char* const kGiftRow = " where id = ? and jfdhsp = ? and unitid = ?";

// The values follow the order of the placeholders in kGiftRow; a statement that appends kGiftRow
// after placeholders of its own must put its own values first.
QVariantList giftKey(const Gift& g)
{
    return {g.id, g.name, g.unit};
}

}  // namespace

QList<Gift> offered_gifts(rt::Transaction& t, int unit)
{
    QList<Gift> gifts;
    // A null used counts as 0, but a null limter makes the comparison unknown, so such a gift is
    // not listed.
    auto cur = t.declare("select id , jfdhsp , unitid , points from jfdhsp where ( unitid = ? or unitid = ? ) and "
                         "limter > coalesce(used, 0) order by id",
                         {unit, kAllUnitsId});
    if (cur->open() == 0) {
        QVariantList r;
        while (cur->fetch(r) == 0)
            gifts << Gift{r.value(0).toInt(), r.value(1).toString(), r.value(2).toInt(),
                          rt::Decimal::fromVariant(r.value(3))};
    }
    // Reported before the close and the commit, so that the codes told are still those of the
    // read.
    if (t.sqlCode < 0)
        sql_error();
    cur->close();
    t.commit();
    return gifts;
}

GiftRead gift_points(rt::Transaction& t, const Gift& g, rt::Decimal& points)
{
    QVariantList r;
    const int rc = t.selectInto(QString("select points from jfdhsp") + kGiftRow, giftKey(g), r);
    // The commit below ends whatever unit of work is open on t; rc keeps the read's outcome past
    // it. points is written only when a row was found.
    if (rc < 0)
        sql_error();
    t.commit();
    if (rc != 0)
        return rc < 0 ? GiftRead::Failed : GiftRead::None;
    points = rt::Decimal::fromVariant(r.value(0));
    return GiftRead::Found;
}

GiftRead gift_in_stock(rt::Transaction& t, const Gift& g)
{
    QVariantList r;
    const int rc = t.selectInto(QString("select limter , used from jfdhsp") + kGiftRow, giftKey(g), r);
    if (rc < 0)
        sql_error();
    t.commit();
    if (rc != 0)
        return rc < 0 ? GiftRead::Failed : GiftRead::None;
    // A gift without a recorded limit or count is not held back.
    if (r.value(0).isNull() || r.value(1).isNull())
        return GiftRead::Found;
    // With a limit of 10, 9 used gives Found and 10 used gives None.
    return r.value(1).toLongLong() < r.value(0).toLongLong() ? GiftRead::Found : GiftRead::None;
}

static RedeemOutcome postRedemption(rt::Transaction& t, const RedeemEntry& e)
{
    RedeemOutcome out;
    // Tested before the PostingWork exists, so a refusal here touches nothing on the transaction.
    if (!e.amount.inMoneyRange() || !(e.loadedBalance - e.amount).inMoneyRange()) {
        out.result = RedeemResult::OutOfRange;
        return out;
    }
    PostingWork w(t);
    const QString when = datetime_text(e.when);
    const bool reversal = e.amount < rt::Decimal(0);
    const QVariant amount = QVariant::fromValue(e.amount);
    // Clears lsh because a serial may already have been handed out when the commit fails, and that
    // row is rolled back.
    auto failed = [&](RedeemResult r) {
        out.result = r;
        out.errorText = w.errorText();
        out.lsh = -1;
        return out;
    };

    // The gift first: a posting takes a piece only while one is left, a voucher (negative points, code 3)
    // as well as a gift; its limit holds for both.
    if (!e.gift.name.isEmpty()) {
        // No row count is demanded, so that zero rows can be told as GiftExhausted instead of a
        // failed statement. At limit 5 and 4 used it takes the last piece; the next posting
        // matches no row.
        w.execute(QString("update jfdhsp set used = coalesce(used, 0) + 1") + kGiftRow +
                      " and ( limter is null or coalesce(used, 0) < limter )",
                  giftKey(e.gift));
        if (!w.ok())
            return failed(RedeemResult::Failed);
        if (t.sqlNRows == 0) {
            w.refuse();
            return failed(RedeemResult::GiftExhausted);
        }
    }

    // The card, in normal status only; its new balances come back from the update itself.
    QString card = "update sell_user set ye = " + t.dialect().exact("coalesce(ye, 0) - ?") + " ";
    // The values must be added in the order of the placeholders: amount, the time when scfsrq is
    // set, then the card number.
    QVariantList params{amount};
    if (!reversal) {
        card += ", scfsrq = ? ";
        params << when;
    }
    card += "where id = ? and bz = '0' returning ye , StoredValue";
    params << e.cardno;
    QVariantList figures;
    const int cardRc = w.selectInto(card, params, figures);
    if (!w.ok())
        return failed(RedeemResult::Failed);
    if (cardRc == 100) {
        w.refuse();
        return failed(RedeemResult::CardRefused);
    }

    // The card's account at the operator's unit, where it has one; none is made.
    w.execute("update user_unit_trade set unitpoints = " + t.dialect().exact("coalesce(unitpoints, 0) - ?") +
              " , lastdate = ? where user_id = ? and unit = ?",
              {amount, when, e.cardno, e.unit});
    if (!w.ok())
        return failed(RedeemResult::Failed);

    // The new balance must be the loaded one less the amount: otherwise the card changed meanwhile.
    const rt::Decimal balance = rt::Decimal::fromVariant(figures.value(0));
    // Loaded 500 less 120 must give 380. If another counter took 50 meanwhile, the update returns
    // 330, and the refusal undoes both the card's change and the gift's piece.
    if (figures.value(0).isNull() || balance != e.loadedBalance - e.amount) {
        w.refuse();
        return failed(RedeemResult::BalanceChanged);
    }
    out.balance = balance;

    JournalRow j;
    j.rq = when;
    j.tsncode = reversal ? journal::RedeemReversal : journal::Redeem;
    j.user_id = e.cardno;
    j.user_name = e.name.isNull() ? QStringLiteral("") : e.name;  // the journal requires a name, if empty
    j.user_dw = e.dw;
    j.fse = e.amount;
    j.ye = balance;
    // Read only after the update above has locked the card's row. If the read fails, the work has
    // ended, insertJournal writes nothing and the result is JournalFailed.
    j.storedValue =
        e.perUnit ? journal_stored_value(w, e.cardno, true, e.unit) : rt::Decimal::fromVariant(figures.value(1));
    j.jfsp = e.gift.name;
    j.dgy = staff_code(e.guide);
    j.beiyong1 = e.operatorName;
    j.beiyong2 = e.remark;
    j.unit = e.unit;
    out.lsh = w.insertJournal(j);
    if (!w.ok())
        return failed(RedeemResult::JournalFailed);
    // In doubt, lsh and balance stay filled, since they hold if the commit landed.
    if (!w.commit())
        return report_in_doubt(w, out, RedeemResult::InDoubt) ? out : failed(RedeemResult::Failed);
    out.result = RedeemResult::Posted;
    return out;
}

RedeemOutcome post_redemption(rt::Transaction& t, const RedeemEntry& e)
{
    return with_journal_mark([&] { return postRedemption(t, e); });
}

QString redemption_sms_text(const QString& name, const QString& sex, const QString& cardno,
                            const rt::Decimal& amount, const rt::Decimal& balance)
{
    return "尊敬的" + name + (sex == "男" ? "先生：您的卡号为" : "女士：您的卡号为") + cardno + "的会员卡，今日使用积分" +
           amount.toShortString() + "分，积分余额" + balance.toShortString() + "分，谢谢！";
}

// A negative amount raises the balance. A statement that fails after the first read is not tested
// on the spot: the later calls run nothing and commit() returns false.
static DebitOutcome postPointsDebit(rt::Transaction& t, const PointsDebitEntry& e)
{
    DebitOutcome out;
    PostingWork w(t);
    QVariantList r;
    const int rc = w.selectInto("select ye from sell_user where id = ? and bz = '0'", {e.cardno}, r);
    // A failed read leaves the result at its default, Failed; only code 100 speaks about the card.
    if (rc != 0) {
        if (rc == 100) {
            w.refuse();
            out.result = DebitResult::CardRefused;
        }
        out.errorText = w.errorText();
        return out;
    }
    out.before = rt::Decimal::fromVariant(r.value(0));
    out.balance = out.before - e.amount;
    // A balance of 50 less 80 gives -30 and is Short, with before still 50; using exactly 50
    // leaves 0 and passes.
    if (out.balance < rt::Decimal()) {
        w.refuse();
        out.result = DebitResult::Short;
        return out;
    }
    // Matching ye against the balance read, with exactly one row expected, ends the work when
    // another posting changed the card in between; that comes out as Failed.
    w.execute("update sell_user set scye = ye , ye = " + t.dialect().exact("ye - ?") +
                  " where id = ? and bz = '0' and ye = ?",
              {QVariant::fromValue(e.amount), e.cardno, QVariant::fromValue(out.before)}, 1);
    JournalRow j;
    j.rq = datetime_text(e.when);
    j.tsncode = e.amount < rt::Decimal() ? journal::RedeemReversal : journal::Redeem;
    j.user_id = e.cardno;
    j.user_name = e.name;
    j.user_dw = e.dw;
    j.fse = e.amount;
    j.ye = out.balance;
    j.storedValue = journal_stored_value(w, e.cardno, e.perUnit, e.unit);
    j.unit = e.unit;
    out.lsh = w.insertJournal(j);
    if (!w.commit()) {
        if (!report_in_doubt(w, out, DebitResult::InDoubt)) {
            out.lsh = -1;
            out.errorText = w.errorText();
        }
        return out;
    }
    out.result = DebitResult::Posted;
    return out;
}

DebitOutcome post_points_debit(rt::Transaction& t, const PointsDebitEntry& e)
{
    return with_journal_mark([&] { return postPointsDebit(t, e); });
}

}  // namespace kestova
