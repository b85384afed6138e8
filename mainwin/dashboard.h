// The figures of the main window's dashboard: weekday and yield helpers, the journal period and the
// journal list statement, the birthday work list with its notice, and the two counters.
#pragma once
#include "runtime/decimal.h"
#include "runtime/transaction.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestova {

// Chinese name of today's weekday ("星期天" ... "星期六").
QString now_week();
// Lets the event loop dispatch what is pending, `in_tield` times; 0 or less does nothing.
void myyield(int in_tield);

// The entries of the period list, in their order.
inline const QStringList& period_items()
{
    static const QStringList items = {"本日交易", "本周交易", "本月交易", "本年交易", "自定义周期"};
    return items;
}
inline const QString kAllOperators = QStringLiteral("所有操作员");
inline const QString kOwnOperators = QStringLiteral("所辖操作员");

// Bounds of a journal period: rows with rq from `start` 00:00:00 (no lower bound when `start` is null)
// up to and including period_end(`last`), the end of its last day.
struct JournalPeriod {
    QDate start;
    QDate last;
};

// Monday of the week of `day` (weeks run from Monday to Sunday).
QDate week_start(const QDate& day);

// The period of an entry of the period list on `today`. For the custom period the chosen first and last
// day are used when `useCustom` is set and both texts hold something; otherwise there is no lower bound
// and the last day is today. No entry (empty text) has no lower bound either.
JournalPeriod journal_period(const QString& item, const QDate& today, bool useCustom,
                             const QString& startDate, const QString& endDate);

// A statement with its bound values.
struct Statement {
    QString sql;
    QVariantList params;
};

// The bound value of a day boundary (midnight at the start of `day`) and the column expression it is
// compared with, in the form both engines compare as date and time.
QVariant day_bound(const QDate& day);
QString datetime_column(const rt::Transaction& t, const QString& column);

// The operator condition of an entry of the operator list ("所有操作员": none; "所辖操作员": one of the
// operators in `ownOperators`; any other text: that operator), appended to `s` with " and ".
void append_operator_condition(Statement& s, const QString& operatorItem, const QStringList& ownOperators,
                               const QString& column = "beiyong1");

// The journal list: the fifteen columns of the journal rows of the period and the operator entry.
Statement journal_statement(const rt::Transaction& t, const JournalPeriod& period, const QString& operatorItem,
                            const QStringList& ownOperators);

// The title above the journal list: operator entry, "【", the first two characters of the period (or the
// custom days when `customDays` is set), "】交易情况明细".
QString journal_title(const QString& operatorItem, const QString& periodItem, const JournalPeriod* customDays);

// Rebuilds the birthday work table shengri_tmp with the members whose birthday falls within `bt_day`
// days from today. Returns 1, or -1 when the rebuild failed (reported; the table keeps its former rows).
int ins_shengritmp(int bt_day);
// The statement that selects the rows of the birthday work list, in the work table's column order.
Statement birthday_statement(const rt::Transaction& t, int bt_day, bool perUnit, int unit);
// The rebuild itself, on any connection: one unit of work that serialises with other rebuilds. Returns 1,
// or -1 with the cause in t.sqlErrText and the former list kept.
int rebuild_birthdays(rt::Transaction& t, int bt_day, bool perUnit, int unit);
// The birthday notice from shengri_tmp: "7日内无人过生日", "5人 今日无" or "5人 今日 2人"; empty where a count
// failed (reported), which is no notice at all.
QString birthdaycount(int bt_day);

// The main window's member counters, read in one statement: the number of member cards that are not
// closed and their points balance total (in merchant-alliance mode, the cards opened at the operator's
// unit and the balance of that unit's accounts); 0 for no rows. A failed read is reported and leaves `read`
// false: its figures are no count of anything.
struct MemberFigures {
    bool read = false;
    long cards = 0;
    rt::Decimal points;
};
MemberFigures member_figures();

// True in the per-unit case: merchant-alliance mode and an operator's unit other than 0.
bool per_unit_case();

}  // namespace kestova
