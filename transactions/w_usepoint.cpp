#include "transactions/w_usepoint.h"

#include "app/codes.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "runtime/clock.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/textlimit.h"
#include "transactions/counter_form.h"
#include "transactions/receipt.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regUsepoint("w_usepoint", [] { return new w_usepoint; });

namespace {

const CounterLayout kLayout = {
    // card number, name, sex, age, unit
    {{123, 128, 290, 100}, {440, 116, 580, 100}},
    {{123, 260, 290, 100}, {440, 248, 580, 100}},
    {{123, 392, 290, 100}, {440, 380, 154, 100}},
    {{680, 392, 180, 100}, {866, 380, 154, 100}},
    // The unit name reaches to the search pictures' right edge: an eight-character name fits.
    {{123, 524, 290, 100}, {440, 512, 670, 100}},
    // cumulative points, points, last date, count
    {{1160, 128, 300, 100}, {1480, 116, 540, 100}},
    {{1160, 260, 300, 100}, {1480, 248, 540, 100}},
    {{1160, 392, 300, 100}, {1480, 380, 540, 100}},
    {{1160, 524, 300, 100}, {1480, 512, 540, 100}},
    // stored value and its count
    {{123, 656, 290, 100}, {440, 644, 580, 100}},
    {{1160, 656, 300, 100}, {1480, 644, 540, 100}},
    // address, document type and number, phone, mobile
    {{123, 788, 290, 100}, {440, 776, 1580, 100}},
    {{123, 916, 290, 100}, {440, 904, 320, 100}},
    {{780, 916, 320, 100}, {1110, 904, 910, 100}},
    {{123, 1048, 290, 100}, {440, 1036, 580, 100}},
    {{1160, 1048, 300, 100}, {1480, 1036, 540, 100}},
    // birthday month and day, validity, opening date
    {{630, 1180, 90, 100}, {440, 1168, 174, 100}},
    {{900, 1180, 90, 100}, {736, 1168, 154, 100}},
    {{1380, 1180, 250, 76}, {1640, 1168, 380, 92}},
    {{123, 1308, 290, 100}, {440, 1296, 580, 100}},
    // birthday label, lunar note, cake, banner
    {123, 1180, 290, 100}, {1000, 1186, 380, 64}, {1080, 1270, 155, 136}, {1240, 1282, 686, 136},
    {{{1028, 132, 82, 72}, {1028, 264, 82, 72}, {2028, 912, 82, 72}, {2028, 1044, 82, 72}}},
    9, 10, " 手机",
    // OK, exit, print, notice, reprint, receipt, the two group boxes
    {760, 2000, 297, 92}, {1160, 2000, 297, 92}, {96, 1920, 535, 90}, {96, 2010, 535, 90}, {1700, 2000, 343, 92},
    {1934, 1300, 150, 60}, {50, 20, 2080, 1420}, {50, 1444, 2080, 464},
    "Use_MSG", "w_reprint1", kReceiptDataView, "使用积分"};

}  // namespace

w_usepoint::w_usepoint() : CounterWindow("w_usepoint", "VIP会员使用、兑换积分", 2162, 2212, kLayout)
{
    const counter_form::Builder form{this};
    nameControls(st_27, st_28, {&p_7, &p_8, &p_9, &p_10});
    st_unitpointsye = form.label("0.00", 640, 1640, 420, 90, 11, Qt::white, 700);
    st_26 = form.label("本机构积分余额：", 123, 1640, 520, 90, 11, Qt::white);
    st_unitpoints = form.label("0.00", 1680, 1640, 400, 90, 11, Qt::white, 700);
    st_15 = form.label("本机构可用积分：", 1160, 1640, 520, 90, 11, Qt::white);
    sle_beizhu = new QLineEdit(this);
    sle_beizhu->setFont(rt::font("Arial", 12, 700));
    rt::limitChars(sle_beizhu, 40);  // the width of the journal's remark
    place(sle_beizhu, 440, 1772, 1580, 100);
    st_25 = form.label("备       注", 123, 1780, 290, 100);
    p_3 = form.tool("image\\setup.gif", 1028, 1508, "设置兑换商品");
    p_5 = form.tool("image\\clear.gif", 1028, 1912);
    p_5->setVisible(false);
    st_20 = form.label("兑换商品", 123, 1516, 290, 100);
    ddlb_1 = form.list(false, 440, 1504, 580, 10, Qt::StrongFocus);
    st_10 = form.label(QString(), 1000, 1150, 155, 12);
    sle_10 = form.display(1540, 1504, 480, 100);
    sle_10->setFont(rt::font("Arial", 12, 700));
    st_9 = form.label("使用积分额", 1160, 1516, 380, 100);
    ddlb_2 = form.list(true, 1480, 1912, 540);
    ddlb_2->setVisible(false);
    st_19 = form.label("导购员", 1160, 1924, 300, 100);
    st_19->setVisible(false);

    // Tab order of the entry; the card and search fields are reached by click or by the handlers. The
    // points to use follow the gift and are only shown, so the gift list is where the clerk acts.
    counter_form::tabOrder({ddlb_1, p_2, p_1, sle_beizhu});

    connect(ddlb_1, &QComboBox::activated, this, [this] { ddlb_1_modified(); });
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_modified(); });
    connect(p_3, &rt::PictureButton::clicked, this, [this] { p_3_clicked(); });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });

    // The control list, in the order the controls lie from back to front.
    finishBuilding({sle_storedvalue_nums, st_28, sle_storedvalue, st_27, st_unitpointsye, st_26, st_unitpoints, st_15,
                    p_10, p_9, p_8, p_7, cbx_sms, sle_beizhu, st_25, sle_17, st_24, st_srlx, sle_zjhm, st_23, sle_zjlx,
                    st_22, dw_1, cb_1, cbx_1, sle_16, st_21, p_6, p_4, p_3, p_5, st_20, ddlb_1, st_18, sle_14, st_17,
                    st_14, sle_15, st_16, sle_13, sle_12, st_11, sle_5, st_13, sle_4, st_12, sle_3, st_4, p_2, p_1,
                    st_10, sle_10, sle_7, sle_11, sle_9, sle_8, sle_6, sle_2, sle_1, st_9, st_8, st_7, st_6, st_5, st_3,
                    st_2, st_1, gb_1, gb_2, ddlb_2, st_19},
                   {Qt::Key_Right, Qt::Key_Up}, {Qt::Key_Left, Qt::Key_Down});
}

// ---- lists ------------------------------------------------------------------------------------------

void w_usepoint::fillGifts()
{
    // In the order of their numbers, the first one chosen with its points to use.
    m_gifts = offered_gifts(sqlca(), g_unit);
    ddlb_1->clear();
    for (const Gift& g : m_gifts)
        ddlb_1->addItem(g.name.trimmed());
    m_giftShown = m_gifts.isEmpty() ? -1 : 0;
    ddlb_1->setCurrentIndex(m_giftShown);
    sle_10->setText(m_gifts.isEmpty() ? QString("0") : m_gifts.first().points.toShortString());
}

void w_usepoint::fillGuides()
{
    ddlb_2->clear();
    QStringList items;
    for (const QVariantList& r : counter_form::listRows("select dgy from dgy order by id desc"))
        items << r.value(0).toString();
    items.sort();
    ddlb_2->addItems(items);
    rt::Transaction& t = sqlca();
    QVariantList r;
    QString def;
    if (t.selectInto("select dgy from dgy where frist = 1", {}, r) == 0)
        def = r.value(0).toString();
    t.commit();
    const int i = ddlb_2->findText(def);
    ddlb_2->setCurrentIndex(i);
    if (i < 0)
        ddlb_2->setEditText({});
}

const Gift* w_usepoint::chosenGift() const
{
    const int i = ddlb_1->currentIndex();
    return i >= 0 && i < m_gifts.size() ? &m_gifts[i] : nullptr;
}

// ---- opening ----------------------------------------------------------------------------------------

void w_usepoint::onOpen()
{
    const QString parm = rt::message().stringParm;
    showOptions();
    if (!permitted(2, "该用户没有使用会员卡的权限！"))
        return;
    fillGifts();
    p_4->setVisible(false);
    p_6->setVisible(false);
    // Nothing to post before a member is shown.
    p_2->setEnabled(false);
    if (openCard(parm))
        timer(0.5);
}

void w_usepoint::setInputsEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_10, ddlb_1, p_2})
        w->setEnabled(on);
}

void w_usepoint::showExtras(const MemberCard& c)
{
    di_user_ye = c.ye;
    showUnitPoints(c.id);
}

bool w_usepoint::showUnitPoints(const QString& cardno)
{
    // The card's points at this unit (in both modes), and what may be spent here. A read that fails is
    // told and shows neither: nothing is known of them.
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("select unitpoints from user_unit_trade where user_id = ? and unit = ?",
                                {cardno, g_unit}, r);
    if (rc < 0)
        sql_error();
    t.commit();
    if (rc < 0) {
        st_unitpointsye->clear();
        st_unitpoints->clear();
        m_usable.reset();
        return false;
    }
    const rt::Decimal unitPoints = rc == 0 ? rt::Decimal::fromVariant(r.value(0)) : rt::Decimal();
    st_unitpointsye->setText(unitPoints.toString(2));
    const rt::Decimal zero;
    if (g_jfbz != 1)
        m_usable = di_user_ye;
    else if (unitPoints <= rt::Decimal::fromUnits(1))
        m_usable = zero;
    else if (di_user_ye - unitPoints > rt::Decimal::fromUnits(1))
        m_usable = unitPoints;
    else if (di_user_ye > rt::Decimal::fromUnits(10))
        m_usable = di_user_ye;
    else
        m_usable = zero;
    st_unitpoints->setText(m_usable->toString(2));
    return true;
}

bool w_usepoint::rereadFigures()
{
    // What may be spent here, checked before the question, is read again where its read failed.
    return m_usable || showUnitPoints(m_loaded);
}

void w_usepoint::clearExtras()
{
    st_unitpointsye->setText("0.00");
    st_unitpoints->setText("0.00");
    di_user_ye = rt::Decimal();
    m_usable = rt::Decimal();
}

// ---- gift, guide and options ------------------------------------------------------------------------

void w_usepoint::ddlb_1_modified()
{
    const Gift* g = chosenGift();
    rt::Decimal points;
    const GiftRead read = g ? gift_points(sqlca(), *g, points) : GiftRead::None;
    if (read != GiftRead::Found) {
        // The points shown are the gift's shown before: the list goes back to it, so that what is posted is
        // the gift with its own points. A failed read has been told as such; a gone gift is told here.
        ddlb_1->setCurrentIndex(m_giftShown);
        if (read == GiftRead::None)
            rt::messagebox("错误", "积分商品设置错误！", rt::Icon::StopSign);
        return;
    }
    m_giftShown = ddlb_1->currentIndex();
    m_gifts[m_giftShown].points = points;
    sle_10->setText(points.toShortString());
}

void w_usepoint::ddlb_2_modified()
{
    choose_default_guide(sqlca(), ddlb_2->currentText());
}

void w_usepoint::p_3_clicked()
{
    if (!holds_right(12, "该操作员没有设置积分兑换商品的权限！")) {
        return;
    }
    open_card_window("w_setjfdhsp");
}

void w_usepoint::p_5_clicked()
{
    clear_dgy();
    ddlb_2->clear();
    ddlb_2->addItem("无");
    ddlb_2->setCurrentIndex(0);
}

// ---- timer ------------------------------------------------------------------------------------------

void w_usepoint::onTimer()
{
    QString& box = rt::message().stringParm;
    if (box == "SET_OK") {
        fillGifts();
        box.clear();
    }
}

// ---- posting ----------------------------------------------------------------------------------------

int w_usepoint::post(const QDateTime& when)
{
    QPointer<w_usepoint> self(this);
    auto refuse = [&](const QString& title, const QString& text, rt::Icon icon = rt::Icon::Information) {
        rt::messagebox(title, text, icon);
        if (self)
            ddlb_1->setFocus();
        return -1;
    };
    const std::optional<rt::Decimal> amount = rt::Decimal::parse(sle_10->text());
    if (!amount)
        return refuse("错误", "输入必须是数字!", rt::Icon::StopSign);
    if (*amount == rt::Decimal())
        return refuse("错误！", "要使用的积分不能为零！");
    if (!amount->inMoneyRange())
        return refuse("错误", money_range_text(), rt::Icon::StopSign);
    if (g_jfbz == 1) {
        const rt::Decimal d = m_usable.value_or(rt::Decimal()) - *amount;
        if (d < -rt::Decimal::fromUnits(1))
            return refuse("错误！", "要使用的积分不能大于在本机构累计的积分！" + d.toShortString());
    } else {
        const rt::Decimal excess = *amount - rt::Decimal::parse(sle_9->text()).value_or(rt::Decimal());
        if (excess > rt::Decimal::fromUnits(100))
            return refuse("错误！", "要使用的积分不能大于原有的积分！" + excess.toShortString());
    }
    const Gift* gift = chosenGift();
    const GiftRead stock = gift ? gift_in_stock(sqlca(), *gift) : GiftRead::None;
    if (stock == GiftRead::Failed)
        return -1;  // told
    if (stock == GiftRead::None) {
        rt::messagebox(" 错误", "积分商品已经兑换完 ", rt::Icon::StopSign);
        return -1;
    }
    if (rt::messagebox("提示", "请再次确认使用积分额:[" + sle_10->text() + "]分?", rt::Icon::Question,
                       rt::Buttons::OKCancel, 1) != 1 ||
        !self)
        return -1;

    RedeemEntry e = entry<RedeemEntry>(sle_beizhu->text(), when);
    e.dw = sle_6->text();
    e.amount = *amount;
    e.loadedBalance = di_user_ye;
    e.gift = *gift;
    e.guide = ddlb_2->currentText();
    e.perUnit = per_unit_display();
    const RedeemOutcome out = post_redemption(sqlca(), e);
    const Holder h = holder();
    if (const std::optional<int> done = commonOutcome(out, redemption_sms_text(h.name, h.sex, e.cardno, e.amount, out.balance)))
        return *done;
    switch (out.result) {
    case RedeemResult::GiftExhausted:
        rt::messagebox(" 错误", "积分商品已经兑换完 ", rt::Icon::StopSign);
        return -1;
    case RedeemResult::BalanceChanged:
        rt::messagebox("错误", "使用积分失败!", rt::Icon::StopSign);
        return -1;
    default:  // the journal row or another statement or the commit failed
        sql_error("使用积分", !e.gift.name.isEmpty());
        rt::messagebox("错误", "使用积分失败!", rt::Icon::StopSign);
        return -1;
    }
}

QString w_usepoint::entryText() const
{
    return sle_10->text().trimmed() + " " + ddlb_1->currentText();
}

}  // namespace kestova
