/*
 * Reads, finds and edits member cards in sell_user over a transaction that the caller passes in.
 * search_member yields only an id, the key that read_member takes to fill a MemberCard, whose date
 * tests then work on that copy without the database. The globals g_jfbz and g_unit decide at read
 * time which figures the copy shows. Reads end their own unit of work, while the two writes leave
 * the commit to the caller, so a search run between an edit and its commit would commit that edit
 * too.
 */
#include "ledger/member.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/dbvalues.h"
#include "ledger/door.h"
#include "ledger/posting.h"
#include "runtime/msgbox.h"

namespace kestova {

namespace {

// Compared by date alone in hasValidity(), so a time of day stored with it makes no difference.
const QDate kNoDate(1900, 1, 1);

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

bool MemberCard::hasValidity() const
{
    return valid.isValid() && valid.date() != kNoDate;
}

bool MemberCard::expired(const QDate& today) const
{
    // The validity date itself counts as expired: with valid on 10 May, daysTo gives 1 on 9 May
    // (still good) and 0 on 10 May (expired).
    return hasValidity() && today.daysTo(valid.date()) <= 0;
}

QString MemberCard::validityText() const
{
    return hasValidity() ? date_text(valid) : QString();
}

bool MemberCard::hasBirthday() const
{
    // The whole year 1900 means no birthday here, where the validity test rejects only its first
    // day.
    return shengri.isValid() && shengri.date().year() != 1900;
}

bool MemberCard::birthdayOn(const QDate& today) const
{
    return hasBirthday() && shengri.date().month() == today.month() && shengri.date().day() == today.day();
}

bool per_unit_display()
{
    return g_jfbz == 1 && g_unit != 0;
}

QString date_text(const QDateTime& d)
{
    // Capital MM is the month in Qt's formats; mm would print minutes.
    return d.isValid() ? d.toString("yyyy-MM-dd") : QString();
}

MemberRead read_member(rt::Transaction& t, const QString& cardno, MemberCard& out)
{
    QVariantList r;
    const int rc = t.selectInto(
        "select sell_user.name , sell_user.xb , sell_user.nl , sell_user.zz , sell_user.dw , sell_user.gddh , "
        "sell_user.shouji , sell_user.shengri , sell_user.qtxx , sell_user.jfcs , sell_user.scye , sell_user.ye , "
        "sell_user.scfsrq , sell_user.valid , sell_user.bz , sell_user.zjlx , sell_user.zjhm , sell_user.srlx , "
        "sell_user.StoredValue , sell_user.StoredValue_nums , sell_user.khrq from sell_user where sell_user.id = ?",
        {cardno}, r);
    // 100 is the code for no row, an ordinary answer here, so only other nonzero codes are
    // reported as errors.
    if (rc != 0 && rc != 100)
        sql_error();
    commit_read(t);
    if (rc == 100)
        return MemberRead::NotFound;
    if (rc != 0)
        return MemberRead::Failed;
    // Filled apart from `out`, which is assigned only at the end: after NotFound or Failed the
    // caller's card is as it was.
    MemberCard c;
    c.id = cardno;
    c.name = text(r[0]);
    c.xb = text(r[1]);
    // Age stays a null QVariant when not recorded, so that it differs from 0; the counts read with
    // toInt() below turn null into 0.
    c.nl = r[2].isNull() ? QVariant() : QVariant(r[2].toInt());
    c.zz = text(r[3]);
    c.dw = text(r[4]);
    c.gddh = text(r[5]);
    c.shouji = text(r[6]);
    c.shengri = datetime_of(r[7]);
    c.qtxx = text(r[8]);
    c.jfcs = r[9].toInt();
    c.scye = rt::Decimal::fromVariant(r[10]);
    c.ye = rt::Decimal::fromVariant(r[11]);
    c.scfsrq = datetime_of(r[12]);
    c.valid = datetime_of(r[13]);
    c.bz = text(r[14]);
    c.zjlx = text(r[15]);
    c.zjhm = text(r[16]);
    c.srlx = text(r[17]);
    c.cardStoredValue = rt::Decimal::fromVariant(r[18]);
    c.cardStoredValueNums = r[19].toInt();
    c.khrq = datetime_of(r[20]);
    // Kept in the card, so that its reader knows which figures were chosen even if the globals
    // change later.
    c.perUnit = per_unit_display();
    if (c.perUnit) {
        // The card's account at the operator's unit; none shows zeros. A read that fails tells nothing of
        // the account: the card is not read then.
        QVariantList u;
        const int urc = t.selectInto("select unitpoints , unitljjf , UnitStoredValue , UnitStoredValue_nums "
                                     "from user_unit_trade where user_id = ? and unit = ?",
                                     {cardno, g_unit}, u);
        if (urc != 0 && urc != 100)
            sql_error();
        commit_read(t);
        if (urc != 0 && urc != 100)
            return MemberRead::Failed;
        if (urc == 0) {
            c.points = rt::Decimal::fromVariant(u[0]);
            c.cumulative = rt::Decimal::fromVariant(u[1]);
            c.storedValue = rt::Decimal::fromVariant(u[2]);
            c.storedValueNums = u[3].toInt();
        }
    } else {
        c.points = c.ye;
        c.cumulative = c.scye;
        c.storedValue = c.cardStoredValue;
        c.storedValueNums = c.cardStoredValueNums;
    }
    out = c;
    return MemberRead::Found;
}

QString search_member(rt::Transaction& t, SearchBy by, const QString& value)
{
    if (value.trimmed().isEmpty())
        return {};
    struct Kind {
        const char* column;
        const char* none;
        const char* several;
    };
    // Indexed by the SearchBy value, so the rows must keep the enum's order: Mobile is 2 and picks
    // the shouji row.
    static const Kind kinds[] = {
        {"name", "系统中未找到该姓名的客户！", "输入的姓名在系统中存在重复，请用其他信息查询！"},
        {"zjhm", "系统中无该证件号码的客户！", "该证件号码在系统中存在重复值，请用其他信息查询！"},
        {"shouji", "系统中未找到该手机号码的客户！", "系统中存在相同该手机号码的客户，请用其他信息查询！"},
    };
    const Kind& k = kinds[int(by)];
    // At most two rows tell "none", "one" and "several" apart.
    auto cur = t.declare(QString("select id from sell_user where %1 = ? and bz <> '3' order by id").arg(k.column), {value});
    QStringList ids;
    if (cur->open() == 0) {
        QVariantList row;
        // With three matching cards the loop stops at two ids, which is enough to choose the
        // "several" message.
        while (ids.size() < 2 && cur->fetch(row) == 0)
            ids << text(row.value(0));
    }
    // Taken before close() and commit(), which may set sqlCode anew. Running out of rows is not
    // negative, so it does not count as failure.
    const bool failed = t.sqlCode < 0;
    if (failed)
        sql_error();
    cur->close();
    t.commit();
    // A read that failed tells its failure alone: it says nothing of whether the card is there.
    if (failed)
        return {};
    if (ids.size() == 1)
        return ids.first();
    rt::messagebox("提示！", QString::fromUtf8(ids.isEmpty() ? k.none : k.several));
    return {};
}

bool save_holder_data(rt::Transaction& t, const HolderData& h)
{
    QString sql = "UPDATE sell_user SET name = ?, xb = ?, nl = ?, zz = ?, dw = ?, shengri = ?, gddh = ?, shouji = ?, "
                  "qtxx = ?, zjlx = ?, zjhm = ?, srlx = ?, changshengri = ?";
    // Bound by position: these 13 values follow the 13 columns above in order. A validity becomes
    // the 14th, and the card number must come last, for the WHERE clause.
    QVariantList params{h.name, h.xb, h.age, h.address, h.employer, datetime_text(h.birthday), h.phone, h.mobile,
                        h.other, h.idType, h.idNumber, h.calendar, datetime_text(h.birthdayThisYear)};
    if (h.validity) {
        sql += ", valid = ?";
        params << datetime_text(*h.validity);
    }
    sql += " WHERE id = ? AND bz <> '3'";
    params << h.cardno;
    // A named object, so that it lives until the function returns and spans the execute.
    const LedgerDoor door(t);
    // A statement that succeeds but matches no row, for an unknown or closed card, gives false
    // through the row count, which is valid only after execute.
    return t.execute(sql, params) == 0 && t.sqlNRows == 1;
}

int set_birthday_this_year(rt::Transaction& t, const QString& cardno, const QDateTime& date)
{
    const LedgerDoor door(t);
    // Matches by id alone, whatever the card's bz, and a card number that matches nothing is not
    // told apart by a row count here.
    return t.execute("update sell_user set changshengri = ? where id = ?", {datetime_text(date), cardno});
}

}  // namespace kestova
