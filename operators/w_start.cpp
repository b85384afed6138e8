#include "operators/w_start.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/dbvalues.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "app/lunar.h"
#include "ledger/member.h"

#include <vector>

namespace kestova {

static rt::WindowRegistrar reg("w_start", [] { return new w_start; });

w_start::w_start() : rt::Window("w_start", rt::WindowKind::Response)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setUnitsSize(1737, 368);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, rt::color(rt::kColorButtonFace));
    setPalette(bg);
    setAutoFillBackground(true);

    st_1 = rt::label(this, "正在生成年度生日提醒表，请稍后几分钟......", 338, 212, 1106, 76,
                     {.face = "Tahoma", .points = 9, .text = rt::color(rt::kColorHighlight)});
    hpb_1 = new QProgressBar(this);
    p_1 = new QLabel(this);

    st_1->setAttribute(Qt::WA_TranslucentBackground);
    hpb_1->setRange(0, 100);
    hpb_1->setValue(50);
    hpb_1->setTextVisible(false);
    place(hpb_1, 325, 120, 1115, 64);
    p_1->setPixmap(rt::picture("image\\loadingbg.jpg"));
    p_1->setFocusPolicy(Qt::NoFocus);
    place(p_1, 0, 0, 1966, 440);
    // The picture is the background: the label and the bar are drawn over it.
    p_1->lower();
    centre();
}

void w_start::onOpen()
{
    timer(0.5);
}

std::optional<QDate> w_start::birthdayInYear(const QDate& birthday, const QString& kind, int year)
{
    if (!birthday.isValid())
        return std::nullopt;
    if (kind.trimmed() == "农历")
        return lunar_to_solar(year, birthday.month(), std::min(birthday.day(), 30));
    QDate d(year, birthday.month(), birthday.day());
    if (!d.isValid())  // 29 February in a common year
        d = QDate(year, birthday.month(), 28);
    return d;
}

namespace {

// The members read at a time, in the order of their card numbers, and then given their dates: no cursor
// stays open while the dates are written and no work table is needed, so that any role that may read and
// change the members runs the rebuild, and two counters rebuilding at once get in each other's way in
// nothing.
constexpr int kPortion = 500;

// The members with a birthday: one of the year 1900 stands for none, as a NULL does.
const char* const kHasBirthday = "shengri IS NOT NULL AND ( shengri < ? OR shengri >= ? )";
QVariantList hasBirthdayParams()
{
    return {QString("1900-01-01"), QString("1901-01-01")};
}

struct Member {
    QString id;
    QDateTime birthday;
    QString kind;
    QDateTime stored;  // the birthday's date of the year stored
};

// The next members after card number `after` (none: from the first). 0, or the failing sqlCode.
int readMembers(rt::Transaction& t, const std::optional<QString>& after, std::vector<Member>& out)
{
    out.clear();
    QString sql = QString("SELECT id , shengri , srlx , changshengri FROM sell_user WHERE ") + kHasBirthday;
    QVariantList params = hasBirthdayParams();
    if (after) {
        sql += " AND id > ?";
        params << *after;
    }
    sql += " ORDER BY id LIMIT " + QString::number(kPortion);
    auto c = t.declare(sql, params);
    if (c->open() != 0)
        return t.sqlCode;
    QVariantList r;
    int rc;
    while ((rc = c->fetch(r)) == 0)
        out.push_back({r.value(0).toString(), datetime_of(r.value(1)), r.value(2).toString().trimmed(),
                       datetime_of(r.value(3))});
    if (rc != 100) {
        const int code = t.sqlCode;
        const rt::KeptOutcome kept(t);
        c->close();
        return code;
    }
    c->close();
    return 0;
}

// Why a statement of the rebuild failed, in the clerk's words where the server refused it to the role
// (`doing`: what the role may not do to the members).
QString failure(const rt::Transaction& t, const QString& doing)
{
    if (!refused_for_privilege(t))
        return t.sqlErrText;
    return "登录角色“" + t.logId + "”无权" + doing + "会员资料（数据表 sell_user）。" + grant_advice(t.logId) +
           "或用有权限的角色登录。";
}

// Keeps `year` as that of the last finished rebuild. A failure keeps the year before: the next log-in asks
// the members again, and nothing else depends on it.
void recordRebuilt(rt::Transaction& t, int year)
{
    if (t.execute("UPDATE xtcs SET srnf = ? WHERE srnf <> ?", {year, year}) != 0 || t.commit() != 0)
        t.rollback();
}

}  // namespace

bool w_start::rebuildDue(rt::Transaction& t, const QDateTime& lastUsed)
{
    const int year = rt::today().year();
    // A rebuild of this year finished (on another counter too): the members need not be asked. A database
    // without the column (a role that may not add it logged in since the update) is asked as below.
    QVariantList row;
    const int recorded = t.selectInto("SELECT srnf FROM xtcs", {}, row);
    t.commit();
    if (recorded == 0 && row.value(0).toInt() == year)
        return false;
    if (lastUsed.isValid() && lastUsed.date().year() < year)
        return true;
    // A member with a birthday whose date of the year is of an earlier one: a rebuild of this year did not
    // reach it. A lunar birthday gets no date in a year past the calendar's table.
    QString sql = QString("SELECT id FROM sell_user WHERE ") + kHasBirthday + " AND changshengri < ?";
    QVariantList params = hasBirthdayParams();
    params << datetime_text(QDateTime(QDate(year, 1, 1), QTime(0, 0)));
    if (year > kLunarLastYear) {
        sql += " AND ( srlx IS NULL OR TRIM(srlx) <> ? )";
        params << QString("农历");
    }
    const int rc = t.selectInto(sql + " LIMIT 1", params, row);
    t.commit();
    // Every member has its date of this year (a database updated in the year, or a record that failed):
    // kept, so that the next log-ins need not ask again.
    if (rc == 100)
        recordRebuilt(t, year);
    return rc == 0;
}

void w_start::onTimer()
{
    timer(0);
    rt::Transaction& t = sqlca();
    const int y = rt::today().year();
    // The members whose date could not be written, the first of them and why; why the members could not
    // be read.
    int failed = 0;
    QString firstFailedId, firstFailure, readFailure;
    std::vector<Member> members;
    std::optional<QString> after;
    for (;;) {
        if (readMembers(t, after, members) != 0) {
            readFailure = failure(t, "读取");
            t.rollback();
            break;
        }
        if (members.empty())
            break;
        // The dates of these members, written in one unit of work.
        int written = 0;
        QString firstWritten;
        for (const Member& m : members) {
            std::optional<QDate> newDate;
            if (m.kind == "农历" && m.stored.isValid() && m.stored.date().year() == y)
                newDate = m.stored.date();  // already computed for this year
            else
                newDate = birthdayInYear(m.birthday.date(), m.kind, y);
            hpb_1->setValue(std::min(hpb_1->maximum(), hpb_1->value() + 10));
            const QDateTime value = newDate ? QDateTime(*newDate, QTime(0, 0)) : QDateTime();
            if (!newDate || value == m.stored)
                continue;
            if (set_birthday_this_year(t, m.id, value) == 0) {
                if (written++ == 0)
                    firstWritten = m.id;
            } else if (failed++ == 0) {
                firstFailedId = m.id.trimmed();
                firstFailure = failure(t, "修改");
            }
        }
        if (t.commit() != 0 && written > 0) {
            if (failed == 0) {
                firstFailedId = firstWritten.trimmed();
                firstFailure = t.sqlErrText;
            }
            failed += written;
        }
        after = members.back().id;
    }

    // Every member reached: the year is kept, and the log-ins of the year go straight to the main window.
    // Otherwise told once; the dates stay due, and the next log-in rebuilds them (rebuildDue).
    if (readFailure.isEmpty() && failed == 0)
        recordRebuilt(t, y);
    const QString again = "的生日提醒日期可能不对。下次登录时会再次生成。\r\n\r\n原因：";
    if (!readFailure.isEmpty())
        rt::messagebox("数据库错误", "今年的会员生日日期未能全部生成，部分会员" + again + readFailure,
                       rt::Icon::Exclamation);
    else if (failed > 0)
        rt::messagebox("数据库错误",
                       QString("%1 位会员今年的生日日期未能生成（卡号 %2 等），这些会员").arg(failed).arg(firstFailedId) +
                           again + firstFailure,
                       rt::Icon::Exclamation);

    rt::open("main");
    closeWindow();
}

}  // namespace kestova
