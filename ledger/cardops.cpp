#include "ledger/cardops.h"

#include "app/dbvalues.h"
#include "app/digits.h"
#include "app/lunar.h"
#include "ledger/posting.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kestova {

// ---- card sale ------------------------------------------------------------------------------------

// Whether the member row was refused by the card table's key: another counter's sale of the number
// committed after this counter's check of it.
static bool numberTaken(const rt::Transaction& t)
{
    if (t.engine() == rt::Transaction::Engine::SQLite)
        return t.sqlDbCode == 1555 || t.sqlDbCode == 2067;  // SQLITE_CONSTRAINT_PRIMARYKEY, _UNIQUE
    return t.sqlDbCode == 23505;                            // unique_violation
}

static CardSaleOutcome sellCard(rt::Transaction& t, const CardSale& s)
{
    CardSaleOutcome out;
    // The number's own rules hold at the sale whatever the field's check said before.
    if (s.cardno.size() != s.cardLength) {
        out.result = CardSaleResult::NumberLength;
        return out;
    }
    if (!all_digits(s.cardno)) {
        out.result = CardSaleResult::NumberNotDigits;
        return out;
    }
    PostingWork w(t);
    const QString when = datetime_text(s.when);
    // A number in use is refused by the table's key: two counters selling one number cannot both do it.
    w.execute("insert into sell_user ( id , name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , scye , "
              "ye , khrq , scfsrq , valid , bz , zjlx , zjhm , srlx , changshengri , khjg , yxyg ) values ( ? , ? , ? , "
              "? , ? , ? , ? , ? , ? , ? , 0 , 0 , 0 , ? , ? , ? , '0' , ? , ? , ? , ? , ? , ? )",
              {s.cardno, s.name, s.xb, s.age, s.address, s.employer, s.phone, s.mobile, datetime_text(s.birthday),
               s.other, when, when, datetime_text(s.validity), s.idType, s.idNumber, s.calendar,
               datetime_text(s.birthdayThisYear), s.unit, s.staff},
              1);
    if (!w.ok()) {
        out.result = numberTaken(t) ? CardSaleResult::NumberInUse : CardSaleResult::Failed;
        out.errorText = w.errorText();
        return out;
    }
    JournalRow j;
    j.rq = when;
    j.tsncode = journal::CardSold;
    j.user_id = s.cardno;
    j.user_name = s.name;
    j.user_dw = s.employer;
    j.dgy = s.staff;
    // A card just sold holds no stored value, on the card or at any unit: the row's balance is 0.
    j.beiyong1 = s.operatorName;
    j.unit = s.unit;
    out.lsh = w.insertJournal(j);
    if (!w.ok()) {
        out.result = CardSaleResult::JournalFailed;
        out.errorText = w.errorText();
        return out;
    }
    if (!w.commit()) {
        if (report_in_doubt(w, out, CardSaleResult::InDoubt))
            return out;
        out.lsh = -1;
        out.errorText = w.errorText();
        return out;
    }
    out.result = CardSaleResult::Sold;
    return out;
}

CardSaleOutcome sell_card(rt::Transaction& t, const CardSale& s)
{
    return with_journal_mark([&] { return sellCard(t, s); });
}

std::optional<SaleBirthday> sale_birthday(const QString& month, const QString& day, bool lunar, int year)
{
    const QDateTime none(QDate(1900, 1, 1), QTime(0, 0));
    if (month.isEmpty() && day.isEmpty())
        return SaleBirthday{none, none};
    const QDate stored = all_digits(month) && all_digits(day) ? QDate(1980, month.toInt(), day.toInt()) : QDate();
    if (!stored.isValid())
        return std::nullopt;
    SaleBirthday b{stored.startOfDay(), none};
    if (lunar) {
        if (const std::optional<QDate> solar = lunar_to_solar(year, stored.month(), stored.day()))
            b.birthdayThisYear = solar->startOfDay();
    } else {
        QDate thisYear(year, stored.month(), stored.day());
        if (!thisYear.isValid())
            thisYear = QDate(year, stored.month(), stored.day() - 1);
        b.birthdayThisYear = thisYear.startOfDay();
    }
    return b;
}

QString welcome_sms_text(const QString& name, const QString& sex, const QString& shopName, const QString& cardno)
{
    return "尊敬的" + name + (sex == "男" ? "先生：欢迎您使用" : "女士：欢迎您使用") + shopName + "会员卡，您的卡号是" +
           cardno + "我们将竭诚为您服务！谢谢！";
}

// ---- status change and closing ------------------------------------------------------------------

// The refusal of a status change or a closing by the card's status: the only card they refuse is a closed one.
static CardStatusResult closedOrNone(const std::optional<QString>& status)
{
    return status ? CardStatusResult::CardClosed : CardStatusResult::NoSuchCard;
}

CardStatusOutcome change_card_status(rt::Transaction& t, const QString& cardno, const QString& status)
{
    CardStatusOutcome out;
    if (status != "0" && status != "1" && status != "2")
        return out;
    PostingWork w(t);
    // One statement: a card closed meanwhile (by another counter) is not reopened.
    w.execute("update sell_user set bz = ? where id = ? and bz <> '3'", {status, cardno});
    if (!w.ok()) {
        out.errorText = w.errorText();
        return out;
    }
    if (t.sqlNRows != 1)
        return refused_card(w, cardno, out, closedOrNone);
    if (!w.commit()) {
        report_in_doubt(w, out, CardStatusResult::InDoubt);
        out.errorText = w.errorText();
        return out;
    }
    out.result = CardStatusResult::Changed;
    return out;
}

static CardStatusOutcome closeCard(rt::Transaction& t, const CardClosing& c)
{
    CardStatusOutcome out;
    PostingWork w(t);
    const QString when = datetime_text(c.when);
    // The card locked and its balance read under the lock: nothing can post to it until the end.
    QVariantList figures;
    const int rc = w.selectInto(
        "update sell_user set bz = bz where id = ? and bz <> '3' returning coalesce( ye , 0 ) , StoredValue",
        {c.cardno}, figures);
    if (!w.ok()) {
        out.errorText = w.errorText();
        return out;
    }
    if (rc == 100)
        return refused_card(w, c.cardno, out, closedOrNone);
    const rt::Decimal balance = rt::Decimal::fromVariant(figures.value(0));
    if (balance != c.loadedBalance) {
        // Another counter posted since the clerk looked the card up.
        w.refuse();
        out.result = CardStatusResult::BalanceChanged;
        return out;
    }
    w.execute("update sell_user set scye = ye , ye = 0 , bz = '3' where id = ?", {c.cardno}, 1);
    JournalRow j;
    j.rq = when;
    j.tsncode = journal::CardClosed;
    j.user_id = c.cardno;
    j.user_name = c.name;
    j.user_dw = c.dw;
    j.fse = balance;
    j.ye = rt::Decimal(0);
    // The stored value stays on the card; the card's accounts at the units go with the closing.
    j.storedValue = c.perUnit ? rt::Decimal(0) : rt::Decimal::fromVariant(figures.value(1));
    j.beiyong1 = c.operatorName;
    j.unit = c.unit;
    if (w.ok()) {
        out.lsh = w.insertJournal(j);
        if (!w.ok()) {
            out.result = CardStatusResult::JournalFailed;
            out.errorText = w.errorText();
            return out;
        }
    }
    // The card's accounts at the units go with it.
    w.execute("delete from user_unit_trade where user_id = ?", {c.cardno});
    if (!w.commit()) {
        if (report_in_doubt(w, out, CardStatusResult::InDoubt))
            return out;
        out.lsh = -1;
        out.errorText = w.errorText();
        return out;
    }
    out.result = CardStatusResult::Changed;
    return out;
}

CardStatusOutcome close_card(rt::Transaction& t, const CardClosing& c)
{
    return with_journal_mark([&] { return closeCard(t, c); });
}

// ---- replacement --------------------------------------------------------------------------------

static ReplaceOutcome replaceCard(rt::Transaction& t, const CardReplacement& r)
{
    ReplaceOutcome out;
    // The new number obeys the rules of a sold one, so that every window can service the new card.
    if (r.newNo.size() != r.cardLength) {
        out.result = ReplaceResult::NewNumberLength;
        return out;
    }
    if (!all_digits(r.newNo)) {
        out.result = ReplaceResult::NewNumberNotDigits;
        return out;
    }
    PostingWork w(t);
    const QString when = datetime_text(r.when);
    auto failed = [&](ReplaceResult result) {
        out.result = result;
        out.errorText = w.errorText();
        return out;
    };
    // The old card locked and read under the lock: a posting of another counter on it is either wholly
    // in these figures or refused afterwards (the card is closed then).
    QVariantList old;
    int rc = w.selectInto("update sell_user set bz = bz where id = ? and bz <> '3' "
                          "returning name , dw , coalesce( ye , 0 ) , StoredValue",
                          {r.oldNo}, old);
    if (!w.ok())
        return failed(ReplaceResult::Failed);
    if (rc == 100) {
        w.refuse();
        out.result = ReplaceResult::OldCardGone;
        return out;
    }
    const QString name = old.value(0).toString(), dw = old.value(1).toString();
    out.points = rt::Decimal::fromVariant(old.value(2));
    out.storedValue = rt::Decimal::fromVariant(old.value(3));

    // The new number must still be free (another counter may have taken it meanwhile).
    QVariantList taken;
    rc = w.selectInto("select id from sell_user where id = ?", {r.newNo}, taken);
    if (!w.ok())
        return failed(ReplaceResult::Failed);
    if (rc == 0) {
        w.refuse();
        out.result = ReplaceResult::NewNumberTaken;
        return out;
    }
    // The new row: every column of the locked old one, values carried over as they are (NULL stays NULL).
    w.execute("insert into sell_user ( id , name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , scye , "
              "ye , khrq , scfsrq , valid , bz , zjlx , zjhm , srlx , changshengri , khjg , yxyg , StoredValue , "
              "StoredValue_nums , StoredValueAll ) "
              "select cast( ? as varchar(25) ) , name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , "
              "scye , ye , khrq , scfsrq , valid , '0' , zjlx , zjhm , srlx , changshengri , khjg , yxyg , StoredValue , "
              "StoredValue_nums , StoredValueAll from sell_user where id = ?",
              {r.newNo, r.oldNo}, 1);
    // The old card closed: its points and its stored value moved, stamped now; its other figures stay as
    // a record.
    w.execute("update sell_user set ye = 0 , StoredValue = 0 , scfsrq = ? , bz = '3' where id = ? and bz <> '3'",
              {when, r.oldNo}, 1);
    // What the new card holds at the operator's unit: the old card's account there, which moves to it.
    const rt::Decimal newStored = r.perUnit ? journal_stored_value(w, r.oldNo, true, r.unit) : out.storedValue;
    if (!w.ok())
        return failed(ReplaceResult::Failed);

    JournalRow j;
    j.rq = when;
    j.tsncode = journal::ReplacedOld;
    j.user_id = r.oldNo;
    j.user_name = name;
    j.user_dw = dw;
    j.fse = -out.points;
    j.ye = rt::Decimal(0);
    j.storedValueFse = -out.storedValue;
    j.storedValue = rt::Decimal(0);
    j.dgy = "无";
    j.beiyong1 = r.operatorName;
    j.unit = r.unit;
    w.insertJournal(j);
    if (!w.ok())
        return failed(ReplaceResult::OldJournalFailed);
    j.tsncode = journal::ReplacedNew;
    j.user_id = r.newNo;
    j.fse = out.points;
    j.ye = out.points;
    j.storedValueFse = out.storedValue;
    j.storedValue = newStored;
    w.insertJournal(j);
    // The card's accounts at the units follow it; a card without any moves nothing.
    w.execute("update user_unit_trade set user_id = ? where user_id = ?", {r.newNo, r.oldNo});
    if (!w.commit()) {
        if (report_in_doubt(w, out, ReplaceResult::InDoubt))
            return out;
        return failed(ReplaceResult::Failed);
    }
    out.result = ReplaceResult::Replaced;
    return out;
}

ReplaceOutcome replace_card(rt::Transaction& t, const CardReplacement& r)
{
    return with_journal_mark([&] { return replaceCard(t, r); });
}

}  // namespace kestova
