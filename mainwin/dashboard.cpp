#include "mainwin/dashboard.h"

#include "app/dbhelpers.h"
#include "app/dbvalues.h"
#include "app/globals.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"

#include <QCoreApplication>

namespace kestova {

QString now_week()
{
    static const char* const names[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期天"};
    const int d = rt::today().dayOfWeek();  // 1 Monday .. 7 Sunday
    return QString::fromUtf8(names[(d >= 1 && d <= 7) ? d - 1 : 0]);
}

void myyield(int in_tield)
{
    for (int i = 1; i <= in_tield; ++i)
        QCoreApplication::processEvents();
}

QDate week_start(const QDate& day)
{
    return day.addDays(1 - day.dayOfWeek());
}

JournalPeriod journal_period(const QString& item, const QDate& today, bool useCustom, const QString& startDate,
                             const QString& endDate)
{
    JournalPeriod p;
    p.last = today;
    if (item == "本年交易") {
        p.start = QDate(today.year(), 1, 1);
    } else if (item == "本周交易") {
        p.start = week_start(today);
    } else if (item == "本月交易") {
        p.start = QDate(today.year(), today.month(), 1);
    } else if (item == "本日交易") {
        p.start = today;
    } else if (item == "自定义周期" && useCustom && !startDate.isEmpty() && !endDate.isEmpty()) {
        // The custom-period window stores checked "yyyy-mm-dd" texts.
        const QDate s = QDate::fromString(startDate.trimmed().left(10), "yyyy-MM-dd");
        const QDate e = QDate::fromString(endDate.trimmed().left(10), "yyyy-MM-dd");
        if (s.isValid())
            p.start = s;
        if (e.isValid())
            p.last = e;
    }
    return p;
}

QVariant day_bound(const QDate& day)
{
    return day.toString("yyyy-MM-dd") + " 00:00:00";
}

QString datetime_column(const rt::Transaction&, const QString& column)
{
    // The column as it is stored, so that an index on it serves the comparison. SQLite keeps a date and
    // time as the text "yyyy-mm-dd hh:mm:ss", which orders as the times do; the bounds compared with it
    // are bound in the same form (day_bound, or a date and time, which the transaction binds so).
    return column;
}

void append_operator_condition(Statement& s, const QString& operatorItem, const QStringList& ownOperators,
                               const QString& column)
{
    if (operatorItem == kAllOperators)
        return;
    if (operatorItem == kOwnOperators) {
        if (ownOperators.isEmpty()) {
            s.sql += " and 1 = 0";
            return;
        }
        QStringList terms;
        for (const QString& name : ownOperators) {
            terms << column + " = ?";
            s.params << name;
        }
        s.sql += " and ( " + terms.join(" or ") + " )";
        return;
    }
    s.sql += " and " + column + " = ?";
    s.params << operatorItem;
}

Statement journal_statement(const rt::Transaction& t, const JournalPeriod& period, const QString& operatorItem,
                            const QStringList& ownOperators)
{
    Statement s;
    s.sql = "SELECT lsz.lsh, lsz.user_id, lsz.user_name, lsz.tsncode, lsz.rq, lsz.fse, lsz.ye, lsz.bz, "
            "lsz.jfsp, lsz.dgy, lsz.beiyong1, lsz.beiyong2, lsz.unit, lsz.StoredValue_fse, lsz.StoredValue "
            "FROM lsz WHERE ";
    const QString rq = datetime_column(t, "lsz.rq");
    if (period.start.isValid()) {
        s.sql += rq + " >= " + datetime_column(t, "?") + " and ";
        s.params << day_bound(period.start);
    }
    s.sql += rq + " <= " + datetime_column(t, "?");
    s.params << period_end(period.last);
    append_operator_condition(s, operatorItem, ownOperators, "lsz.beiyong1");
    return s;
}

namespace {
// The leading characters of `text` that fit in `bytes` bytes of the Chinese double-byte code page.
QString leftBytes(const QString& text, int bytes)
{
    QString out;
    int used = 0;
    for (const QChar c : text) {
        const int w = c.unicode() < 0x80 ? 1 : 2;
        if (used + w > bytes)
            break;
        used += w;
        out += c;
    }
    return out;
}
}  // namespace

QString journal_title(const QString& operatorItem, const QString& periodItem, const JournalPeriod* customDays)
{
    if (customDays) {
        const QString first = customDays->start.isValid() ? customDays->start.toString("yyyy-MM-dd") : QString();
        return operatorItem + "【" + first + " 至 " + customDays->last.toString("yyyy-MM-dd") +
               "】交易情况明细";
    }
    return operatorItem + "【" + leftBytes(periodItem, 4) + "】交易情况明细";
}

bool per_unit_case()
{
    return g_jfbz == 1 && g_unit != 0;
}

namespace {
// Whether a birthday falling `syts` days after today (negative: before it) in this year is listed: within
// the next `bt_day` days, or early in the year when the coming days reach into the next one (it keeps its
// negative count of days).
bool listedDay(qint64 syts, int bt_day)
{
    return (syts >= 0 && syts < bt_day) || syts < bt_day - 365;
}

// The pieces of the rebuild's statement on the engine: a date-and-time column's month and day ("mm-dd"; on
// SQLite the key of the members' birthday index), whether it holds a valid date, its year, and a text
// "yyyy-mm-dd" as a date.
struct BirthdaySql {
    bool sqlite;
    QString monthDay(const QString& c) const
    {
        return sqlite ? rt::Dialect(rt::Transaction::Engine::SQLite).monthDayOf(c) : "to_char(" + c + ", 'MM-DD')";
    }
    QString validDate(const QString& c) const
    {
        return sqlite ? "date(substr(trim(" + c + "), 1, 10)) = substr(trim(" + c + "), 1, 10)" : c + " IS NOT NULL";
    }
    QString year(const QString& c) const
    {
        return sqlite ? "substr(trim(" + c + "), 1, 4)" : "to_char(" + c + ", 'YYYY')";
    }
    // Days from the date text `from` to the date text `to`.
    QString daysBetween(const QString& from, const QString& to) const
    {
        return sqlite ? "CAST(julianday(" + to + ") - julianday(" + from + ") AS INTEGER)"
                      : "(to_date(" + to + ", 'YYYY-MM-DD') - to_date(" + from + ", 'YYYY-MM-DD'))";
    }
    QString stamp(const QString& text) const { return sqlite ? text : "CAST(" + text + " AS TIMESTAMP)"; }
    // Ends a subquery so that the database works out its columns once per row rather than merging it into
    // the outer statement, where each use of a column would be worked out again.
    QString keepApart() const { return sqlite ? " LIMIT -1 OFFSET 0" : " OFFSET 0"; }
};
}  // namespace

Statement birthday_statement(const rt::Transaction& t, int bt_day, bool perUnit, int unit)
{
    // A member takes part with a valid birthday outside the year 1900 (which stands for "no birthday") and a
    // valid solar birthday of this year (changshengri). Both are taken as the same month and day in this
    // year, 29 February falling on 28 February in a common year: the birthday as the date shown, the solar
    // one as the day counted to.
    const rt::Dialect& d = t.dialect();
    const BirthdaySql q{t.engine() == rt::Transaction::Engine::SQLite};
    const QDate today = rt::today();
    const QString year = QString::number(today.year());
    const QString feb29 = QDate::isLeapYear(today.year()) ? "02-29" : "02-28";
    // The month and day of a column in this year; its one parameter is `feb29`.
    auto inYear = [&](const QString& column) {
        return "CASE WHEN " + q.monthDay(column) + " = '02-29' THEN ? ELSE " + q.monthDay(column) + " END";
    };
    // The listed days of this year, as ranges of the solar birthday's month and day, which the members'
    // index of that key serves. In a common year a stored 29 February counts as 28 February, which the range
    // ending on 28 February takes in by ending after it.
    QStringList ranges;
    QVariantList rangeParams;
    const QString key = d.monthDayOf("sell_user.changshengri");
    const QDate first(today.year(), 1, 1), last(today.year(), 12, 31);
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (!listedDay(today.daysTo(day), bt_day))
            continue;
        QDate end = day;
        while (end < last && listedDay(today.daysTo(end.addDays(1)), bt_day))
            end = end.addDays(1);
        const bool feb28 = !QDate::isLeapYear(today.year()) && end.month() == 2 && end.day() == 28;
        ranges << "(" + key + " >= ? and " + key + " <= ?)";
        rangeParams << d.monthDayKey(day.month(), day.day()) << d.monthDayKey(end.month(), feb28 ? 29 : end.day());
        day = end;
    }
    // The members of the listed days, each one's solar month and day worked out once; then compared with
    // and counted to.
    const QString listed = ranges.isEmpty() ? QString("1 = 0") : "( " + ranges.join(" or ") + " )";
    const QString members = "(SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.gddh, sell_user.shouji, "
                            "sell_user.shengri, sell_user.changshengri, sell_user.scye, sell_user.ye, sell_user.srlx, " +
                            q.monthDay("sell_user.changshengri") +
                            " AS solar_day FROM sell_user WHERE sell_user.bz <> '3' and " + listed + q.keepApart() + ") m";
    const QString solar = "CASE WHEN m.solar_day = '02-29' THEN ? ELSE m.solar_day END";
    // The statement's text and its parameters, in the order of their places.
    Statement s;
    s.sql = "SELECT m.id, m.name, m.xb, m.gddh, m.shouji, " +
            q.stamp("CAST(? AS VARCHAR(4)) || '-' || " + inYear("m.shengri") + " || ' 00:00:00'");
    s.params = {year, feb29};
    s.sql += perUnit ? ", user_unit_trade.unitljjf, user_unit_trade.unitpoints, " : ", m.scye, m.ye, ";
    s.sql += "m.srlx, " + q.daysBetween("?", "CAST(? AS VARCHAR(4)) || '-' || " + solar);
    s.params << year << feb29 << today.toString("yyyy-MM-dd");
    s.sql += " FROM " + members;
    s.params << rangeParams;
    if (perUnit) {
        s.sql += " INNER JOIN user_unit_trade ON m.id = user_unit_trade.user_id WHERE user_unit_trade.unit = ?";
        s.params << unit;
    } else {
        s.sql += " WHERE 1 = 1";
    }
    s.sql += " and " + q.validDate("m.changshengri") + " and " + q.validDate("m.shengri") + " and " +
             q.year("m.shengri") + " <> '1900'";
    return s;
}

int rebuild_birthdays(rt::Transaction& t, int bt_day, bool perUnit, int unit)
{
    // The work of the caller is not part of the list's unit of work.
    if (t.commit() != 0)
        return -1;
    auto failed = [&t] {
        const rt::KeptOutcome kept(t);
        t.rollback();
        return -1;
    };
    // Rebuilds serialise: on the server through a lock on the table that only writers wait for, on SQLite
    // through the write lock that the first statement of the unit of work takes.
    if (t.engine() == rt::Transaction::Engine::PostgreSQL &&
        t.execute("LOCK TABLE shengri_tmp IN EXCLUSIVE MODE") != 0)
        return failed();
    if (t.execute("delete from shengri_tmp") != 0)
        return failed();
    // The list is made by the database in one statement.
    const Statement s = birthday_statement(t, bt_day, perUnit, unit);
    if (t.execute("insert into shengri_tmp (id, name, xb, gddh, shouji, shengri, scye, ye, srlx, syts) " + s.sql,
                  s.params) != 0)
        return failed();
    if (t.commit() != 0)
        return -1;
    return 1;
}

int ins_shengritmp(int bt_day)
{
    // A list that cannot be rebuilt is reported and the former list stays, rather than a list that
    // says nobody has a birthday or names a member twice.
    rt::Transaction& t = sqlca();
    if (rebuild_birthdays(t, bt_day, per_unit_case(), g_unit) != 1) {
        tell_failure(t, "生日提醒名单未能更新:\r\n");
        return -1;
    }
    return 1;
}

QString birthdaycount(int bt_day)
{
    rt::Transaction& t = sqlca();
    long n = 0;
    long m = 0;
    QVariantList out;
    // A count that failed is reported once and tells no number: "nobody" would be false.
    if (t.selectInto("select count(*) from shengri_tmp", {}, out) != 0) {
        sql_error();
        t.commit();
        return {};
    }
    n = out.value(0).toLongLong();
    t.commit();
    if (t.selectInto("select count(*) from shengri_tmp where syts = 0", {}, out) != 0) {
        sql_error();
        t.commit();
        return {};
    }
    m = out.value(0).toLongLong();
    t.commit();
    if (n < 1)
        return QString::number(bt_day) + "日内无人过生日";
    if (m > 0)
        return QString::number(n) + "人 今日 " + QString::number(m) + "人";
    return QString::number(n) + "人 今日无";
}

MemberFigures member_figures()
{
    rt::Transaction& t = sqlca();
    MemberFigures figures;
    QVariantList out;
    const int rc =
        per_unit_case()
            ? t.selectInto("select (select count(*) from sell_user where bz <> '3' and khjg = ?), (select " +
                               t.dialect().sum("unitpoints") + " from user_unit_trade where unit = ?)",
                           {g_unit, g_unit}, out)
            : t.selectInto("select count(*), " + t.dialect().sum("ye") + " from sell_user where bz <> '3'", {}, out);
    if (rc == 0) {
        figures.read = true;
        figures.cards = out.value(0).toLongLong();
        if (!out.value(1).isNull())
            figures.points = rt::Decimal::fromVariant(out.value(1));
    }
    // A failed read is reported, not shown as counters of 0 without a word.
    sql_error();
    t.commit();
    return figures;
}

}  // namespace kestova
