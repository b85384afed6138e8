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

void w_start::onTimer()
{
    timer(0);
    rt::Transaction& t = sqlca();
    t.execute("delete from sell_user_temp");
    t.commit();
    // Members without a birthday (NULL, or a date in the year 1900) take no part.
    t.execute("insert into sell_user_temp select id , shengri , srlx , changshengri from sell_user "
              "where shengri is not null and ( shengri < ? or shengri >= ? )",
              {QString("1900-01-01"), QString("1901-01-01")});
    sql_error();
    t.commit();

    // The updates go through a second connection, so that they never run on the connection that holds
    // the open cursor. A failure there is reported; the rebuild still runs to its end.
    const bool second = connect_second() == 1;
    if (!second)
        rt::messagebox("数据库错误", "无法建立第二个数据库连接，会员生日日期未能重新生成！\r\n错误原因:" +
                                         (sqlca_second ? sqlca_second->sqlErrText : QString()));

    auto cur = t.declare("SELECT id , shengri , srlx , changshengri FROM sell_user_temp");
    cur->open();
    sql_error();
    QVariantList row;
    cur->fetch(row);
    sql_error();

    const int y = rt::today().year();
    int failed = 0;
    QString firstFailedId;
    QString firstFailure;
    while (t.sqlCode == 0) {
        const QString id = row.value(0).toString();
        const QDateTime birthday = datetime_of(row.value(1));
        const QString kind = row.value(2).toString().trimmed();
        const QDateTime stored = datetime_of(row.value(3));
        std::optional<QDate> newDate;
        if (kind == "农历" && stored.isValid() && stored.date().year() == y)
            newDate = stored.date();  // already computed for this year
        else
            newDate = birthdayInYear(birthday.date(), kind, y);

        if (second && newDate) {
            const QDateTime value(*newDate, QTime(0, 0));
            rt::Transaction& s = *sqlca_second;
            if (set_birthday_this_year(s, id, value) == 0)
                s.commit();
            if (s.sqlCode < 0) {
                if (failed++ == 0) {
                    firstFailedId = id.trimmed();
                    firstFailure = s.sqlErrText;
                }
            }
        }
        hpb_1->setValue(std::min(hpb_1->maximum(), hpb_1->value() + 10));
        cur->fetch(row);
    }
    cur->close();
    t.commit();
    if (second)
        sqlca_second->disconnect();
    if (failed > 0)
        rt::messagebox("数据库错误", QString("%1 位会员的生日日期未能更新（卡号 %2 等）。\r\n错误原因:%3")
                                         .arg(failed)
                                         .arg(firstFailedId, firstFailure));

    rt::open("main");
    closeWindow();
}

}  // namespace kestova
