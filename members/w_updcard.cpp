#include "members/w_updcard.h"

#include "app/digits.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "members/member_common.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "ledger/cardops.h"
#include "transactions/unsettled.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regUpdcard("w_updcard", [] { return new w_updcard; });

using namespace cardform;

namespace {

struct Mode {
    const char* word;
    const char* title;
    const char* status;
    const char* question;
};
const Mode kModes[] = {
    {"card_dj", "冻结处理", "1", "对该卡进行挂失/冻结处理,是否确定?"},
    {"card_gs", "挂失处理", "2", "对该卡进行挂失/冻结处理,是否确定?"},
    {"card_xh", "销户处理", "3", "对该卡进行销户处理,是否确定?"},
    {"card_jdg", "解除冻/挂处理", "0", "对该卡进行解除冻/挂处理,是否确定?"},
};

const Mode* modeOf(const QString& word)
{
    for (const Mode& m : kModes)
        if (word == QLatin1String(m.word))
            return &m;
    return nullptr;
}

}  // namespace

w_updcard::w_updcard() : rt::Window("w_updcard", rt::WindowKind::Response)
{
    setUpWindow(this, "磁卡读测试", 1700, 1340);

    auto row = [](int i) { return 110 + i * 125; };
    const int lx = 90, lw = 330, fx = 440, fw = 1100, fh = 92;
    // Each row: its label, then its field.
    const char* const texts[] = {"卡号", "姓名", "单位", "住址", "累积积分", "余        额", "上次日期", "标       志"};
    QLineEdit** const fields[] = {&sle_1, &sle_2, &sle_3, &sle_4, &sle_5, &sle_7, &sle_8, &sle_9};
    for (int i = 0; i < 8; ++i) {
        QLabel* l = label(this, texts[i], lx, row(i), lw, fh);
        if (i == 5)
            st_6 = l;
        *fields[i] = field(this, fx, row(i), fw, fh);
    }
    // The holder fields only show what the lookup found.
    for (QLineEdit* e : {sle_2, sle_3, sle_4, sle_5, sle_7, sle_8, sle_9}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    groupBox(this, " 客户信息 ", 30, 20, 1610, 1080);
    p_2 = pictureButton(this, "image\\lt_button.gif", 420, 1125, 297, 92);
    p_1 = pictureButton(this, "image\\lt_exit.gif", 960, 1125, 297, 92);

    onModified(sle_1, [this] { sle_1_modified(); });
    // OK takes a click as soon as a number is typed: it looks the number up first when that has not been
    // done (a click that only ended the typing would otherwise be lost). Enter on OK or exit presses it.
    connect(sle_1, &QLineEdit::textChanged, this, [this] { p_2->setEnabled(!sle_1->text().isEmpty()); });
    counter_form::okAndExit(p_2, p_1, [this] { ok(); }, [this] { closeWindow(); }, {Qt::Key_Left, Qt::Key_Right},
                            {Qt::Key_Left, Qt::Key_Right});
    setLoaded({});
    centre();
}

void w_updcard::onOpen()
{
    const QString parm = rt::message().stringParm;
    if (const Mode* m = modeOf(parm)) {
        m_mode = parm;
        setWindowTitle(m->title);
    }
    if (g_jfbz == 1) {
        sle_7->hide();
        st_6->hide();
    }
    // The hub disables loss report and lifting in merchant-alliance mode for an operator of a unit, and
    // closing for all but administrators: the same rules hold however the window was reached.
    const bool unitOperator = g_jfbz == 1 && g_unit != 0;
    QString refusal;
    if ((m_mode == "card_gs" || m_mode == "card_jdg" || m_mode == "card_dj") && unitOperator)
        refusal = "商盟模式下本店操作员不能办理此项业务!";
    else if (m_mode == "card_xh" && g_lev != "9")
        refusal = "只有系统管理员才能办理销户!";
    if (!refusal.isEmpty()) {
        rt::messagebox("错误!", refusal, rt::Icon::StopSign);
        closeWindow();
        return;
    }
    sle_1->setFocus();
}

void w_updcard::setLoaded(const QString& cardno)
{
    m_loaded = cardno;
    p_2->setEnabled(!sle_1->text().isEmpty());
}

void w_updcard::clearCard()
{
    setLoaded({});
    for (QLineEdit* e : {sle_2, sle_3, sle_4, sle_5, sle_7, sle_8, sle_9})
        e->clear();
}

void w_updcard::refuse(const QString& text)
{
    // A refused number cannot be acted on: the fields of an earlier card are cleared.
    clearCard();
    refuseNumber(sle_1, text, sle_1);
}

void w_updcard::sle_1_modified()
{
    const QString cardno = chg_cardno(sle_1);
    if (const QString why = cardNumberRefusal(cardno); !why.isEmpty()) {
        refuse(why);
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("SELECT name, dw, zz, scye, ye, scfsrq, bz FROM sell_user WHERE id = ?", {cardno}, r);
    // A look-up that failed tells its failure (before the commit, which sets the outcome anew).
    sql_error();
    t.commit();
    if (rc == 100) {
        refuse("该卡号不存在!");
        return;
    }
    if (rc != 0) {
        // Nothing is known of the number: no earlier card stays shown, and OK looks the number up again.
        clearCard();
        p_2->setFocus();
        return;
    }
    sle_2->setText(r.value(0).toString());
    sle_3->setText(r.value(1).toString());
    sle_4->setText(r.value(2).toString());
    sle_5->setText(members::numberText(r.value(3)));
    d_d_ye = rt::Decimal::fromVariant(r.value(4));
    if (g_jfbz != 1)
        sle_7->setText(members::numberText(r.value(4)));
    sle_8->setText(members::dateText(r.value(5)));
    sle_9->setText(get_cardbz(r.value(6).toString().trimmed()));
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    setLoaded(cardno);
    // The card is shown: Enter goes on to OK.
    p_2->setFocus();
}

void w_updcard::ok()
{
    const Mode* m = modeOf(m_mode);
    // A number typed and not yet looked up is looked up now; OK acts only on the card that the lookup
    // showed.
    if (sle_1->isModified() || (!sle_1->text().isEmpty() && sle_1->text() != m_loaded)) {
        sle_1->setModified(false);
        sle_1_modified();
    }
    const QString cardno = sle_1->text();
    if (!m || cardno.isEmpty() || cardno != m_loaded)
        return;
    if (sle_9->text() == "销户") {
        rt::messagebox("错误!", "销户卡不能办理此项业务!", rt::Icon::StopSign);
        closeWindow();
        return;
    }
    if (rt::messagebox("注意", m->question, rt::Icon::Question, rt::Buttons::OKCancel, 1) != 1)
        return;
    const bool closing = m_mode == "card_xh";
    const QString failed = closing ? "销户处理错误!" : "修改卡状态错误!";
    // A change of this card whose outcome was not learned is settled first: found done, it is not done again.
    const QString operation = m->title;
    const unsettled::Settled kept = unsettled::settle(sqlca(), cardno, operation);
    if (unsettled::halted(kept) ||
        (kept.outcome != unsettled::Outcome::None && !unsettled::repeated(kept, operation)))
        return;
    // A status change writes no journal row: the card's status tells.
    const QString check = closing ? QString() : QString("请先查看该卡的状态");
    const kept::Intent intent(sqlca(), {cardno, operation, {}, {}, check, {}, {}});
    CardStatusOutcome out;
    if (kept.outcome == unsettled::Outcome::Posted) {
        out.result = CardStatusResult::Changed;
    } else if (closing) {
        CardClosing c;
        c.cardno = cardno;
        c.name = sle_2->text();
        c.dw = sle_3->text();
        c.loadedBalance = d_d_ye;
        c.unit = g_unit;
        c.perUnit = members::perUnitFigures();
        c.operatorName = g_name;
        c.when = rt::now();
        out = close_card(sqlca(), c);
    } else {
        out = change_card_status(sqlca(), cardno, QString(m->status));
    }
    switch (out.result) {
    case CardStatusResult::Changed:
        break;
    case CardStatusResult::InDoubt:
        unsettled::keep({cardno, operation, out.key, {}, check, {}, {}});
        return;
    case CardStatusResult::NoSuchCard:
    case CardStatusResult::CardClosed:
        rt::messagebox("错误!", out.result == CardStatusResult::NoSuchCard ? "该卡号不存在!" : "销户卡不能办理此项业务!",
                       rt::Icon::StopSign);
        closeWindow();
        return;
    case CardStatusResult::BalanceChanged:
    case CardStatusResult::JournalFailed:
    case CardStatusResult::Failed:
        sql_error(closing ? "销户" : "冻结、挂失及解除");
        // The closing reports its own failure before the window's.
        if (closing)
            rt::messagebox("错误", "销户失败!", rt::Icon::StopSign);
        rt::messagebox("错误!", failed, rt::Icon::StopSign);
        closeWindow();
        return;
    }
    rt::messagebox("提示", closing ? "销户处理成功!" : "修改卡状态成功!");
    closeWithReturn("reflash");
}

}  // namespace kestova
