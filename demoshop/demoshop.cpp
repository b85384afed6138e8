#include "demoshop/demoshop.h"

#include "app/globals.h"
#include "app/schema.h"
#include "card/w_sellcard.h"
#include "app/password.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "app/lunar.h"
#include "ledger/posting.h"
#include "ledger/redeem.h"
#include "ledger/storedvalue.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace kestova {

namespace {

// Messages of the windows the demo drives answer with their default, and the last one is kept for the
// error text.
QString g_lastMessage;
int answerMessage(const std::string& title, const std::string& text, rt::Icon, rt::Buttons, int defaultButton,
                  const std::string&)
{
    g_lastMessage = QString::fromStdString(title + " " + text);
    return defaultButton > 0 ? defaultButton : 1;
}

struct Member {
    const char* cardno;
    const char* name;
    const char* sex;
    const char* mobile;
    const char* employer;
    int birthdayIn;  // birthday this many days after the demo day; -1 for one in an ordinary month
    bool lunar;
    int soldDaysBefore;
    int unit;
    int validFor = 0;  // the card is sold valid for this many days after the demo day; 0 for no limit
};

// The shop's members: some with a birthday on the demo day and in the days after it, solar and lunar.
const Member kMembers[] = {
    {"000001", "张丽华", "女", "13800000001", "青禾商贸", 0, false, 30, 1},
    {"000002", "王建国", "男", "13800000002", "东门小学", 2, true, 29, 1},
    {"000003", "李秀英", "女", "13800000003", "无", 4, false, 27, 1, 20},
    {"000004", "陈志强", "男", "13800000004", "青禾商贸", 6, true, 25, 2},
    {"000005", "刘芳", "女", "13800000005", "无", -1, false, 20, 2},
    {"000006", "赵明", "男", "13800000006", "东门小学", -1, true, 12, 1},
    {"000007", "孙小梅", "女", "13800000007", "无", -1, false, 6, 2, 365},
    {"000008", "周海涛", "男", "13800000008", "无", 1, false, 2, 1},
};

// Earnings: card, days before the demo day, points, goods, staff entry as the earning window lists it
// (number and name), unit.
struct Earning {
    const char* cardno;
    int daysBefore;
    int points;
    const char* goods;
    const char* staff;
    int unit;
};
const Earning kEarnings[] = {
    {"000001", 28, 1200, "日用百货", "10001 何静", 1}, {"000002", 26, 860, "生鲜食品", "10001 何静", 1}, {"000003", 21, 450, "日用百货", "10001 何静", 1},
    {"000004", 18, 2300, "服装鞋帽", "20001 郑雪", 2}, {"000005", 14, 680, "服装鞋帽", "20001 郑雪", 2}, {"000001", 9, 520, "生鲜食品", "10001 何静", 1},
    {"000006", 7, 300, "日用百货", "10001 何静", 1}, {"000007", 3, 960, "家用电器", "20001 郑雪", 2}, {"000008", 1, 150, "生鲜食品", "10001 何静", 1},
    {"000002", 0, 240, "日用百货", "10001 何静", 1}, {"000004", 0, 400, "服装鞋帽", "20001 郑雪", 2},
};

bool run(rt::Transaction& t, const QString& sql, const QVariantList& params, QString* error)
{
    if (t.execute(sql, params) == 0)
        return true;
    *error = t.sqlErrText;
    t.rollback();
    return false;
}

// Reference data the setting windows keep: the second unit, staff, guides, conversion schemes, points
// goods and gifts with stock, and operators.
bool fillReference(rt::Transaction& t, QString* error)
{
    struct Row {
        const char* sql;
        QVariantList params;
    };
    const std::vector<Row> rows = {
        {"INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)", {2, QStringLiteral("东门分店"), 1, 0}},  // a branch
        {"INSERT INTO yuangong (id, name, unitID) VALUES (?, ?, ?)", {"10001", QStringLiteral("何静"), 1}},
        {"INSERT INTO yuangong (id, name, unitID) VALUES (?, ?, ?)", {"10002", QStringLiteral("吴磊"), 1}},
        {"INSERT INTO yuangong (id, name, unitID) VALUES (?, ?, ?)", {"20001", QStringLiteral("郑雪"), 2}},
        {"INSERT INTO yuangong (id, name, unitID) VALUES (?, ?, ?)", {"20002", QStringLiteral("冯涛"), 2}},
        {"INSERT INTO dgy (dgy, frist) VALUES (?, ?)", {QStringLiteral("何静"), 0}},
        {"INSERT INTO dgy (dgy, frist) VALUES (?, ?)", {QStringLiteral("郑雪"), 0}},
        // Conversion schemes: amount per point, rounding.
        {"INSERT INTO autopoints (id, class, org, chang, weishu) VALUES (?, ?, ?, ?, ?)", {1, "1", 1.00, 1.00, "0"}},
        {"INSERT INTO autopoints (id, class, org, chang, weishu) VALUES (?, ?, ?, ?, ?)", {2, "2", 10.00, 1.00, "1"}},
        {"INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {1, QStringLiteral("日用百货"), 1, 0}},
        {"INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {2, QStringLiteral("生鲜食品"), 1, 0}},
        {"INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {3, QStringLiteral("服装鞋帽"), 2, 0}},
        {"INSERT INTO jfsp (id, jfsp, unit, frist) VALUES (?, ?, ?, ?)", {4, QStringLiteral("家用电器"), kAllUnitsId, 0}},
        {"INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid, frist) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {1, QStringLiteral("保温杯"), 500, 20, 0, kAllUnitsId, 0}},
        {"INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid, frist) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {2, QStringLiteral("环保购物袋"), 100, 50, 0, 1, 0}},
        {"INSERT INTO jfdhsp (id, jfdhsp, points, limter, used, unitid, frist) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {3, QStringLiteral("电饭煲"), 3000, 5, 0, 2, 0}},
    };
    for (const Row& r : rows)
        if (!run(t, r.sql, r.params, error))
            return false;
    // Two counter operators besides the administrator, password "1234": a cashier of the head shop (an
    // operator who adds and uses points, sells cards, tops up stored value, changes card data, serves
    // the card services and queries, and exports nor sets up nothing) and the manager of the second unit.
    const QString password = hash_password("1234");
    const QString opened = QDateTime(rt::today(), QTime(0, 0)).toString("yyyy-MM-dd hh:mm:ss");
    if (password.isEmpty() ||
        !run(t, "INSERT INTO oper (id, unit, name, passwd, kkdate, lev, flag, prems) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {"0002", 1, QStringLiteral("王收银"), password, opened, "8", "0", "1111001111001"}, error) ||
        !run(t, "INSERT INTO oper (id, unit, name, passwd, kkdate, lev, flag, prems) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {"0101", 2, QStringLiteral("东门店长"), password, opened, "8", "0", "1111111111111"}, error))
        return false;
    if (t.commit() != 0) {
        *error = t.sqlErrText;
        return false;
    }
    return true;
}

// Month and day of a birthday that falls on `date`: the date itself, or its lunar month and day.
std::pair<int, int> birthdayOf(const QDate& date, bool lunar)
{
    if (lunar) {
        if (const std::optional<LunarDate> l = solar_to_lunar(date); l && !l->leap)
            return {l->month, l->day};
    }
    return {date.month(), date.day()};
}

// One card sale through the sale window, as the operator of the member's unit makes it: typed card
// number, holder's data, birthday, marketing staff; confirmed.
bool sellCard(const Member& m, const QDate& day, QString* error)
{
    g_unit = m.unit;
    // The sale window waits as a response window: the sale is made from inside its wait, as the
    // operator makes it, and the window is closed afterwards.
    bool ran = false;
    rt::setOpenHook([&](rt::Window* opened) {
        if (opened->className() != "w_sellcard" || ran)
            return;
        ran = true;
        QPointer<w_sellcard> w(static_cast<w_sellcard*>(opened));
        QTimer::singleShot(0, [&m, &day, w] {
            if (!w)
                return;
            w->sle_1->setText(m.cardno);
            w->sle_2->setText(QString::fromUtf8(m.name));
            w->ddlb_3->setCurrentIndex(w->ddlb_3->findText(QString::fromUtf8(m.sex)));
            w->sle_4->setText(QString::number(20 + QString(m.cardno).toInt() * 4));
            w->sle_13->setText(m.mobile);
            w->ddlb_1->setCurrentText(QString::fromUtf8(m.employer));
            const QDate birthday =
                m.birthdayIn >= 0 ? day.addDays(m.birthdayIn) : day.addDays(90 + 17 * QString(m.cardno).toInt());
            const auto [month, dayOfMonth] = birthdayOf(birthday, m.lunar);
            w->cbx_1->setChecked(m.lunar);
            w->ddlb_4->setCurrentIndex(w->ddlb_4->findText(QString::number(month)));
            w->ddlb_5->setCurrentIndex(w->ddlb_5->findText(QString::number(dayOfMonth)));
            for (int i = 0; i < w->ddlb_6->count(); ++i)
                if (w->ddlb_6->itemText(i).startsWith(m.unit == 1 ? "10001" : "20001"))
                    w->ddlb_6->setCurrentIndex(i);
            w->cbx_sms->setChecked(false);
            if (m.validFor > 0)
                w->dp_1->setDate(day.addDays(m.validFor));
            w->sell();
            if (w && !w->isClosed())
                w->closeWindow();
        });
    });
    // A card with a validity is sold as the clerk sells it: with "选择有效期" ticked, which the window keeps
    // as a setting, and the date chosen.
    const QString chose = rt::ProfileString(ini_file, "SHOW", "Valid", "");
    if (m.validFor > 0 && rt::SetProfileString(ini_file, "SHOW", "Valid", "1") != 1) {
        rt::setOpenHook({});
        *error = "cannot write the validity setting";
        return false;
    }
    const int opened = rt::open("w_sellcard");
    rt::setOpenHook({});
    if (m.validFor > 0 && rt::SetProfileString(ini_file, "SHOW", "Valid", chose) != 1) {
        *error = "cannot write the validity setting";
        return false;
    }
    if (opened != 1 || !ran) {
        *error = "the card sale window does not open";
        return false;
    }
    QVariantList row;
    if (sqlca().selectInto("select name from sell_user where id = ?", {QString(m.cardno)}, row) != 0) {
        sqlca().rollback();
        *error = QString("card %1 was not sold: %2").arg(m.cardno, g_lastMessage);
        return false;
    }
    sqlca().commit();
    return true;
}

bool earn(const QString& cardno, int points, const QString& goods, const QString& staff, int unit,
          const QDateTime& when, QString* error)
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    if (t.selectInto("select name , dw , ye from sell_user where id = ?", {cardno}, row) != 0) {
        *error = "no card " + cardno;
        t.rollback();
        return false;
    }
    t.commit();
    EarnEntry e;
    e.cardno = cardno;
    e.name = row.value(0).toString();
    e.dw = row.value(1).toString();
    e.loadedBalance = rt::Decimal::fromVariant(row.value(2));
    e.points = rt::Decimal(points);
    e.unit = unit;
    e.goods = goods;
    e.staff = staff_code(staff);  // as the earning window records its staff choice
    e.operatorName = g_name;
    e.when = when;
    e.remark = points < 0 ? QStringLiteral("冲正：录入有误") : QString();
    const EarnOutcome out = post_earning(t, e);
    if (out.result != EarnResult::Posted) {
        *error = QString("earning on %1 refused (%2) %3").arg(cardno).arg(int(out.result)).arg(out.errorText);
        return false;
    }
    return true;
}

// The card's holder and balances as a counter window loads them.
bool readCard(const QString& cardno, QVariantList* row, QString* error)
{
    rt::Transaction& t = sqlca();
    if (t.selectInto("select name , xb , ye , dw from sell_user where id = ?", {cardno}, *row) != 0) {
        *error = "no card " + cardno;
        t.rollback();
        return false;
    }
    t.commit();
    return true;
}

// One gift redeemed at the counter of `unit`, through the redemption posting.
bool redeem(const QString& cardno, int giftId, int unit, const QDateTime& when, QString* error)
{
    QVariantList card;
    if (!readCard(cardno, &card, error))
        return false;
    rt::Transaction& t = sqlca();
    Gift gift;
    for (const Gift& g : offered_gifts(t, unit))
        if (g.id == giftId)
            gift = g;
    if (gift.id == 0) {
        *error = QString("gift %1 not offered at unit %2").arg(giftId).arg(unit);
        return false;
    }
    RedeemEntry e;
    e.cardno = cardno;
    e.name = card.value(0).toString();
    e.dw = card.value(3).toString();
    e.loadedBalance = rt::Decimal::fromVariant(card.value(2));
    e.amount = gift.points;
    e.gift = gift;
    e.unit = unit;
    e.operatorName = g_name;
    e.when = when;
    const RedeemOutcome out = post_redemption(t, e);
    if (out.result != RedeemResult::Posted) {
        *error = QString("redemption on %1 refused (%2) %3").arg(cardno).arg(int(out.result)).arg(out.errorText);
        return false;
    }
    return true;
}

// A cash top-up of stored value at the counter of `unit`, through the stored-value posting.
bool topUp(const QString& cardno, int amount, int unit, const QDateTime& when, QString* error)
{
    QVariantList card;
    if (!readCard(cardno, &card, error))
        return false;
    StoredValueEntry e;
    e.cardno = cardno;
    e.name = card.value(0).toString();
    e.xb = card.value(1).toString();
    e.amount = rt::Decimal(amount);
    e.unit = unit;
    e.operatorName = g_name;
    e.when = when;
    const StoredValueOutcome out = post_storedvalue(sqlca(), e);
    if (out.result != StoredValueResult::Posted) {
        *error = QString("top-up on %1 refused (%2) %3").arg(cardno).arg(int(out.result)).arg(out.errorText);
        return false;
    }
    return true;
}

}  // namespace

bool fill_demo_shop(const QDate& day, QString* error)
{
    // The demo day's own postings lie before any time at which a clerk can post on it: from 07:00 a
    // minute apart, or, when the demo is made for today before 07:30, from midnight a second apart.
    const QDateTime realNow = rt::now();
    const bool early = realNow.date() == day && realNow.time() < QTime(7, 30);
    const QTime dayStart = early ? QTime(0, 0) : QTime(7, 0);
    const int daySpacing = early ? 1 : 60;
    QDateTime clock(day, QTime(9, 0));
    rt::setClock([&clock] { return clock; });
    const auto handler = rt::messagebox_handler();
    rt::set_messagebox_handler(&answerMessage);
    struct Restore {
        rt::MessageBoxHandler h;
        ~Restore()
        {
            rt::set_messagebox_handler(h);
            rt::setClock({});
        }
    } restore{handler};

    g_oprid = "admin";
    g_name = QStringLiteral("管理员");
    g_lev = "9";
    g_hkbz = "1";  // card numbers typed at the counter: the sale does not ask to write a stripe
    g_cardlen = 6;
    g_qzkyxqbz = 0;
    xt_name = QStringLiteral("示例商户");
    rt::Transaction& t = sqlca();
    if (!fillReference(t, error))
        return false;

    // The shop's history: card sales, points earned at the counters with one reversal of a posting typed
    // wrongly, gifts redeemed and stored value topped up. Each step has its time; the steps are posted in
    // time order, so that the journal's serials and running balances follow the dates.
    struct Step {
        QDateTime when;
        std::function<bool(const QDateTime& when)> post;
    };
    std::vector<Step> history;
    int step = 0;
    for (const Member& m : kMembers)
        history.push_back({QDateTime(day.addDays(-m.soldDaysBefore), QTime(9, 0).addSecs(60 * step++)),
                           [&m, &day, error](const QDateTime&) { return sellCard(m, day, error); }});
    for (const Earning& e : kEarnings) {
        const QDateTime when(day.addDays(-e.daysBefore), QTime(10, 0).addSecs(60 * step++));
        history.push_back({when, [&e, error](const QDateTime& when) {
                               return earn(e.cardno, e.points, e.goods, e.staff, e.unit, when, error);
                           }});
    }
    const QDateTime reversal(day, QTime(11, 30));
    history.push_back({reversal, [error](const QDateTime& when) {
                           return earn("000004", -400, "服装鞋帽", "20001 郑雪", 2, when, error);
                       }});
    static const struct {
        const char* cardno;
        int gift;  // 0: a top-up
        int amount;
        int daysBefore;
    } counter[] = {{"000001", 1, 0, 5}, {"000003", 0, 500, 4}, {"000002", 2, 0, 3}, {"000006", 0, 200, 1}};
    for (const auto& c : counter) {
        const QDateTime when(day.addDays(-c.daysBefore), QTime(15, 0).addSecs(60 * step++));
        history.push_back({when, [&c, error](const QDateTime& when) {
                               return c.gift ? redeem(c.cardno, c.gift, 1, when, error)
                                             : topUp(c.cardno, c.amount, 1, when, error);
                           }});
    }
    std::stable_sort(history.begin(), history.end(), [](const Step& a, const Step& b) { return a.when < b.when; });
    int dayStep = 0;
    for (Step& s : history)
        if (s.when.date() == day)
            s.when = QDateTime(day, dayStart.addSecs(daySpacing * dayStep++));
    for (const Step& s : history) {
        clock = s.when;
        if (!s.post(s.when))
            return false;
    }

    g_unit = kDemoUnitId;
    return true;
}

}  // namespace kestova
