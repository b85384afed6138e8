#include "mainwin/dashboard.h"

#include "app/dbhelpers.h"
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
    p.end = today.addDays(1);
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
            p.end = e.addDays(1);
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
    s.params << day_bound(period.end);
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
        return operatorItem + "【" + first + " 至 " + customDays->end.addDays(-1).toString("yyyy-MM-dd") +
               "】交易情况明细";
    }
    return operatorItem + "【" + leftBytes(periodItem, 4) + "】交易情况明细";
}

bool per_unit_case()
{
    return g_jfbz == 1 && g_unit != 0;
}

namespace {
QDate dateOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().trimmed().left(10), "yyyy-MM-dd");
}

// The same month and day in `year`; 29 February falls on 28 February in a common year.
QDate inYear(const QDate& d, int year)
{
    if (!d.isValid())
        return {};
    QDate r(year, d.month(), d.day());
    if (!r.isValid() && d.month() == 2 && d.day() == 29)
        r = QDate(year, 2, 28);
    return r;
}

QVariant nullable(const QVariant& v)
{
    return v.isNull() ? QVariant() : v;
}

// Whether a birthday falling on `solar` of this year is listed: within the next `bt_day` days, or early
// in the year when the coming days reach into the next one (it keeps its negative count of days).
bool listedDay(qint64 syts, int bt_day)
{
    return (syts >= 0 && syts < bt_day) || syts < bt_day - 365;
}

// The condition that picks in SQL the members whose birthday of this year may be listed, by the month
// and day of `changshengri` ("mm-dd"): the days of this year that are listed, as ranges, and 29 February,
// which falls on 28 February in a common year. The rows it picks are checked one by one as before.
Statement birthdayCandidates(const rt::Transaction& t, const QDate& today, int bt_day)
{
    const QString monthDay = t.engine() == rt::Transaction::Engine::SQLite
                                 ? QString("substr(trim(sell_user.changshengri), 6, 5)")
                                 : QString("to_char(sell_user.changshengri, 'MM-DD')");
    Statement s;
    QStringList ranges{monthDay + " = ?"};
    s.params << QString("02-29");
    const QDate first(today.year(), 1, 1), last(today.year(), 12, 31);
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if (!listedDay(today.daysTo(d), bt_day))
            continue;
        QDate end = d;
        while (end < last && listedDay(today.daysTo(end.addDays(1)), bt_day))
            end = end.addDays(1);
        ranges << "(" + monthDay + " >= ? and " + monthDay + " <= ?)";
        s.params << d.toString("MM-dd") << end.toString("MM-dd");
        d = end;
    }
    s.sql = " and ( " + ranges.join(" or ") + " )";
    return s;
}
}  // namespace

int rebuild_birthdays(rt::Transaction& t, int bt_day, bool perUnit, int unit)
{
    // The work of the caller is not part of the list's unit of work.
    if (t.commit() != 0)
        return -1;
    auto failed = [&t] {
        const long code = t.sqlCode;
        const QString text = t.sqlErrText;
        t.rollback();
        t.sqlCode = code;
        t.sqlErrText = text;
        return -1;
    };
    // Rebuilds serialise: on the server through a lock on the table that only writers wait for, on SQLite
    // through the write lock that the first statement of the unit of work takes.
    if (t.engine() == rt::Transaction::Engine::PostgreSQL &&
        t.execute("LOCK TABLE shengri_tmp IN EXCLUSIVE MODE") != 0)
        return failed();
    if (t.execute("delete from shengri_tmp") != 0)
        return failed();

    const QDate today = rt::today();
    const Statement candidates = birthdayCandidates(t, today, bt_day);
    std::unique_ptr<rt::Transaction::Cursor> cur;
    if (perUnit) {
        cur = t.declare("SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.gddh, sell_user.shouji, "
                        "sell_user.shengri, user_unit_trade.unitljjf, user_unit_trade.unitpoints, sell_user.srlx, "
                        "sell_user.changshengri FROM sell_user INNER JOIN user_unit_trade "
                        "ON sell_user.id = user_unit_trade.user_id "
                        "WHERE sell_user.bz <> '3' and user_unit_trade.unit = ?" + candidates.sql,
                        QVariantList{unit} + candidates.params);
    } else {
        cur = t.declare("SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.gddh, sell_user.shouji, "
                        "sell_user.shengri, sell_user.scye, sell_user.ye, sell_user.srlx, sell_user.changshengri "
                        "FROM sell_user WHERE sell_user.bz <> '3'" + candidates.sql,
                        candidates.params);
    }
    if (cur->open() != 0)
        return failed();
    auto money = [](const QVariant& v) {
        return v.isNull() ? QVariant() : QVariant::fromValue(rt::Decimal::fromVariant(v));
    };
    std::vector<QVariantList> rows;
    QVariantList row;
    int rc;
    while ((rc = cur->fetch(row)) == 0) {
        const QDate birth = dateOf(row.value(5));
        // The year 1900 stands for "no birthday".
        if (!birth.isValid() || birth.year() == 1900)
            continue;
        const QDate shown = inYear(birth, today.year());
        const QDate solar = inYear(dateOf(row.value(9)), today.year());
        if (!shown.isValid() || !solar.isValid())
            continue;
        const qint64 syts = today.daysTo(solar);
        if (listedDay(syts, bt_day))
            rows.push_back({nullable(row.value(0)), nullable(row.value(1)), nullable(row.value(2)),
                            nullable(row.value(3)), nullable(row.value(4)), day_bound(shown), money(row.value(6)),
                            money(row.value(7)), nullable(row.value(8)), QVariant(qlonglong(syts))});
    }
    if (rc < 0)
        return failed();
    cur->close();
    // Several rows a statement: a round trip each would cost more than the rest of the rebuild.
    const size_t perStatement = 50;
    for (size_t first = 0; first < rows.size(); first += perStatement) {
        const size_t n = std::min(perStatement, rows.size() - first);
        QStringList values;
        QVariantList params;
        for (size_t i = first; i < first + n; ++i) {
            values << "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            params += rows[i];
        }
        if (t.execute("insert into shengri_tmp (id, name, xb, gddh, shouji, shengri, scye, ye, srlx, syts) values " +
                          values.join(", "),
                      params) != 0)
            return failed();
    }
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
        rt::messagebox("数据库错误", "生日提醒名单未能更新:\r\n" + t.sqlErrText);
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
    if (t.selectInto("select count(*) from shengri_tmp", {}, out) == 0)
        n = out.value(0).toLongLong();
    sql_error();
    t.commit();
    if (t.selectInto("select count(*) from shengri_tmp where syts = 0", {}, out) == 0)
        m = out.value(0).toLongLong();
    sql_error();
    t.commit();
    if (n < 1)
        return QString::number(bt_day) + "日内无人过生日";
    if (m > 0)
        return QString::number(n) + "人 今日 " + QString::number(m) + "人";
    return QString::number(n) + "人 今日无";
}

long get_jfkkhs()
{
    rt::Transaction& t = sqlca();
    long count = 0;
    QVariantList out;
    const int rc = per_unit_case()
                       ? t.selectInto("select count(*) from sell_user where bz <> '3' and khjg = ?", {g_unit}, out)
                       : t.selectInto("select count(*) from sell_user where bz <> '3'", {}, out);
    if (rc == 0)
        count = out.value(0).toLongLong();
    sql_error();
    t.commit();
    return count;
}

rt::Decimal get_jfkye()
{
    rt::Transaction& t = sqlca();
    rt::Decimal total;
    QVariantList out;
    const int rc = per_unit_case()
                       ? t.selectInto("select sum(unitpoints) from user_unit_trade where unit = ?", {g_unit}, out)
                       : t.selectInto("select sum(ye) from sell_user where bz <> '3'", {}, out);
    if (rc == 0 && !out.value(0).isNull())
        total = rt::Decimal::fromVariant(out.value(0));
    // A failed sum is reported, not shown as a balance of 0 without a word.
    sql_error();
    t.commit();
    return total;
}

}  // namespace kestova
