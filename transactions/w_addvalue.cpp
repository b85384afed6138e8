#include "transactions/w_addvalue.h"
#include "transactions/counter_form.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "app/money_input.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/textlimit.h"
#include "ledger/points.h"
#include "transactions/receipt.h"
#include "ledger/storedvalue.h"

#include <QPointer>
#include <QTimer>

namespace kestova {

static rt::WindowRegistrar regAddvalue("w_addvalue", [] { return new w_addvalue; });

namespace {

const CounterLayout kLayout = {
    // card number, name, sex, age, unit
    {{123, 120, 256, 108}, {361, 116, 704, 100}},
    {{123, 256, 256, 108}, {361, 252, 704, 100}},
    {{123, 384, 165, 108}, {361, 380, 174, 100}},
    {{677, 388, 165, 108}, {891, 376, 174, 100}},
    {{123, 524, 256, 108}, {361, 512, 709, 100}},
    // cumulative points, points, last date, count
    {{1193, 136, 302, 108}, {1499, 116, 562, 100}},
    {{1193, 260, 302, 108}, {1499, 248, 562, 100}},
    {{1193, 388, 302, 108}, {1499, 372, 562, 100}},
    {{1193, 520, 302, 108}, {1499, 512, 562, 100}},
    // stored value and its count
    {{123, 656, 306, 108}, {521, 648, 549, 100}},
    {{1193, 656, 306, 108}, {1499, 644, 562, 100}},
    // address, document type and number, phone, mobile
    {{123, 784, 306, 108}, {521, 776, 1541, 100}},
    {{128, 916, 306, 108}, {521, 904, 343, 100}},
    {{891, 920, 306, 100}, {1198, 908, 864, 100}},
    {{123, 1044, 306, 108}, {521, 1032, 571, 100}},
    {{1143, 1048, 160, 108}, {1326, 1032, 736, 100}},
    // birthday month and day, validity, opening date
    {{727, 1180, 119, 108}, {521, 1164, 174, 100}},
    {{1070, 1176, 119, 108}, {855, 1164, 174, 100}},
    {{1275, 1168, 366, 76}, {1659, 1156, 402, 92}},
    {{123, 1300, 306, 108}, {521, 1292, 571, 100}},
    // birthday label; the lunar note under the validity date, clear of the mobile label and of the
    // birthday banner; cake, banner
    {123, 1172, 306, 108}, {1630, 1250, 432, 48}, {1179, 1296, 155, 136}, {1330, 1300, 686, 136},
    {{{1074, 132, 82, 72}, {1074, 264, 82, 72}, {2075, 924, 82, 72}, {2075, 1044, 82, 72}}},
    11, 9, "手机",
    // OK, exit, print, notice, reprint, receipt, the two group boxes
    {809, 2192, 297, 92}, {1239, 2188, 297, 92}, {96, 2144, 535, 96}, {96, 2236, 535, 96}, {1787, 2196, 343, 88},
    {1934, 1300, 210, 88}, {50, 20, 2135, 1416}, {50, 1440, 2135, 672},
    "Add_MSG", "w_reprint", kReceiptDataView, "积分充值"};

}  // namespace

w_addvalue::w_addvalue() : CounterWindow("w_addvalue", "为VIP会员添加积分", 2235, 2456, kLayout)
{
    const counter_form::Builder form{this};
    nameControls(st_15, st_26, {&p_9, &p_10, &p_11, &p_12});
    st_srlx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    sle_beizhu = new QPlainTextEdit(this);
    sle_beizhu->setFont(rt::font("Arial", 12, 700));
    sle_beizhu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sle_beizhu->setTabChangesFocus(true);
    place(sle_beizhu, 1449, 1920, 681, 156);
    st_points = new QLabel("0.00", this);
    st_points->setFont(rt::font("新宋体", 18, 700));
    useTextColour(st_points, kLabelYellow);
    st_points->setFrameStyle(QFrame::Panel | QFrame::Raised);
    st_points->setLineWidth(2);
    st_points->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(st_points, 402, 1872, 535, 132);
    st_29 = new QLabel("积分", this);
    st_29->setFont(rt::font("新宋体", 16, 700));
    useTextColour(st_29, kLabelYellow);
    place(st_29, 155, 1892, 233, 120);
    st_28 = form.label("换算规则", 1147, 1540, 306, 80, 10);
    st_27 = form.label("元", 937, 1680, 119, 108);
    sle_insv = form.entry(530, 1672, 384, 100);
    sle_insv->setText("0.00");
    sle_insv->setEnabled(false);
    // Room for the whole text of the box short of the amount's field.
    cbx_3 = form.checkBox("储值卡支付", 95, 1676, 420, 84);
    st_25 = form.label("备      注", 1147, 1948, 270, 100);
    ddlb_3 = form.list(false, 1454, 1528, 567, 9, Qt::StrongFocus);
    p_8 = form.tool("image\\setup.gif", 2039, 1532, "设置");
    p_7 = form.tool("image\\setup.gif", 1879, 1648, "设置");
    p_7->setVisible(false);
    st_unit = form.label("元", 937, 1548, 119, 108);
    p_3 = form.tool("image\\setup.gif", 2039, 1668, "设置");
    p_5 = form.tool("image\\setup.gif", 2039, 1796, "设置");
    ddlb_2 = form.list(true, 1454, 1660, 567, 9, Qt::StrongFocus);
    ddlb_1 = form.list(true, 1454, 1792, 567, 9, Qt::StrongFocus);
    st_20 = form.label("积分商品", 1147, 1668, 306, 100, 10);
    st_19 = form.label("营销员工", 1147, 1804, 297, 80, 10);
    sle_10 = form.entry(530, 1536, 384, 100);
    st_9 = form.label("现金消费", 114, 1548, 306, 100);
    // Texts no longer than the journal columns that keep them.
    rt::limitChars(ddlb_2->lineEdit(), 40);
    rt::limitChars(ddlb_1->lineEdit(), 20);
    connect(sle_beizhu, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = sle_beizhu->toPlainText();
        if (rt::charCount(text) > 40) {
            sle_beizhu->setPlainText(rt::leftChars(text, 40));
            sle_beizhu->moveCursor(QTextCursor::End);
        }
    });

    // Tab order of the entry; the lookup fields lead into it without being Tab stops themselves.
    cbx_3->setFocusPolicy(Qt::StrongFocus);
    counter_form::tabOrder({sle_1, sle_2, sle_zjhm, sle_13, sle_10, cbx_3, sle_insv, ddlb_3, ddlb_2, ddlb_1,
                            sle_beizhu, p_2, p_1});

    onModified(sle_10, [this] { sle_10_modified(); });
    onModified(sle_insv, [this] { sle_10_modified(); });
    // The "0.00" an empty amount shows is replaced by what is typed into it.
    select_placeholder_on_focus(sle_10, "0.00");
    select_placeholder_on_focus(sle_insv, "0.00");
    connect(cbx_3, &QCheckBox::clicked, this, [this] { cbx_3_clicked(); });
    connect(ddlb_3, &QComboBox::activated, this, [this] { ddlb_3_selectionchanged(); });
    // The editable lists: a choice from the list, or typed text when the list is left.
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_modified(); });
    connect(ddlb_2->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (ddlb_2->currentText() != m_goodsText)
            ddlb_2_modified();
    });
    connect(ddlb_1, &QComboBox::activated, this, [this] { ddlb_1_modified(); });
    connect(ddlb_1->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (ddlb_1->currentText() != m_staffText)
            ddlb_1_modified();
    });
    connect(p_8, &rt::PictureButton::clicked, this, [] { open_card_window("w_setautopoints"); });
    connect(p_7, &rt::PictureButton::clicked, this, [] { open_card_window("w_setautopoints"); });
    connect(p_3, &rt::PictureButton::clicked, this, [] {
        if (!holds_right(11, "该操作员没有设置积分商品的权限！")) {
            return;
        }
        open_card_window("w_setjfsp");
    });
    connect(p_5, &rt::PictureButton::clicked, this, [] { open_card_window("w_setyuangong"); });

    // The control list, in the order the controls lie from back to front. Enter moves on from check
    // boxes too.
    finishBuilding({sle_beizhu, st_points, st_29, st_28, st_27, sle_insv, cbx_3, sle_storedvalue, sle_storedvalue_nums,
                    st_26, st_15, p_12, p_11, p_10, p_9, cbx_sms, st_25, ddlb_3, p_8, sle_17, st_24, sle_zjhm, sle_zjlx,
                    st_23, st_22, st_srlx, p_7, st_unit, dw_1, cb_1, cbx_1, sle_16, st_21, p_6, p_4, p_3, p_5, ddlb_2,
                    ddlb_1, st_20, st_19, st_17, st_18, sle_14, sle_15, st_16, sle_13, st_14, sle_12, st_11, sle_5,
                    st_13, sle_4, st_12, sle_3, st_4, p_2, p_1, sle_10, sle_7, sle_11, sle_9, sle_8, sle_6, sle_2, sle_1,
                    st_9, st_8, st_7, st_6, st_5, st_3, st_2, st_1, gb_1, gb_2},
                   {Qt::Key_Right, Qt::Key_Up}, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left}, true);
}

bool w_addvalue::takeKey(QObject* o, int key)
{
    // The remark: Enter or Right arrow moves on (no new line).
    if ((o == sle_beizhu || o == sle_beizhu->viewport()) &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Right)) {
        rt::simulateTab();
        return true;
    }
    return false;
}

// ---- lists ------------------------------------------------------------------------------------------

void w_addvalue::fillSchemes()
{
    // The scheme remembered by its whole number; the list is sorted by text.
    const int remembered = rt::ProfileString(ini_file, "SHOW", "AutoPointsID", "").trimmed().toInt();
    ddlb_3->clear();
    QStringList items;
    QString selected;
    for (const QVariantList& r : counter_form::listRows("select id , class , org , chang from autopoints order by id")) {
        const int id = r.value(0).toInt();
        const QString item =
            scheme_item_text(id, r.value(1).toString().trimmed().toInt(), scheme_figure(r.value(2)), scheme_figure(r.value(3)));
        if (id == remembered && remembered > 0)
            selected = item;
        items << item;
    }
    items.sort();
    ddlb_3->addItems(items);
    ddlb_3->setCurrentIndex(ddlb_3->findText(selected));
}

void w_addvalue::fillStaff()
{
    ddlb_1->clear();
    QStringList items;
    for (const QVariantList& r : counter_form::listRows("select id , name from yuangong where unitID = ? order by id desc", {g_unit}))
        items << r.value(0).toString().trimmed() + " " + r.value(1).toString().trimmed();
    items.sort();
    ddlb_1->addItems(items);
    ddlb_1->setCurrentIndex(-1);
    ddlb_1->setEditText({});
    m_staffText.clear();
}

void w_addvalue::fillGoods()
{
    // The goods of the operator's unit and of every unit, with the unit's default chosen.
    ddlb_2->clear();
    QStringList items;
    for (const QVariantList& r : counter_form::listRows("select jfsp from jfsp where unit = ? or unit = 999 order by id desc", {g_unit}))
        items << r.value(0).toString();
    rt::Transaction& t = sqlca();
    items.sort();
    ddlb_2->addItems(items);
    QVariantList r;
    QString def;
    if (t.selectInto("select jfsp from jfsp where frist = 1 and unit = ?", {g_unit}, r) == 0)
        def = r.value(0).toString();
    t.commit();
    ddlb_2->setCurrentIndex(def.isEmpty() ? -1 : ddlb_2->findText(def));
    if (ddlb_2->currentIndex() < 0)
        ddlb_2->setEditText({});
    m_goodsText = ddlb_2->currentText();
}

// ---- opening ----------------------------------------------------------------------------------------

void w_addvalue::onOpen()
{
    const QString parm = rt::message().stringParm;
    if (!permitted(1, "该用户没有添加会员卡的权限！"))
        return;
    showOptions();
    fillSchemes();
    if (per_unit_display()) {
        ddlb_3->setEnabled(false);
        p_8->setEnabled(false);
    }
    fillStaff();
    fillGoods();
    p_4->setVisible(false);
    p_6->setVisible(false);
    setInputsEnabled(false);
    if (openCard(parm))
        timer(0.5);
}

void w_addvalue::setInputsEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_10, cbx_3, ddlb_1, ddlb_2, p_2})
        w->setEnabled(on);
    // The stored value to spend is typed only while its box is ticked.
    sle_insv->setEnabled(on && cbx_3->isChecked());
}

void w_addvalue::showExtras(const MemberCard& c)
{
    d_user_ye = c.ye;
    sle_insv->setText(c.storedValue.toShortString());
    beginPayment();
}

void w_addvalue::clearExtras()
{
    sle_insv->setText("0.00");
    d_user_ye = rt::Decimal();
    beginPayment();
    setInputsEnabled(false);
}

void w_addvalue::beginPayment()
{
    // Each member's payment begins as at opening: the stored value is that member's to spend, so no
    // spending of it passes from one member to the next. The points follow the amounts now shown.
    cbx_3->setChecked(false);
    sle_insv->setEnabled(false);
    computePoints(false);
}

void w_addvalue::refreshLists(bool atOpen)
{
    // The goods are read at opening already.
    if (!atOpen)
        fillGoods();
}

// ---- points -----------------------------------------------------------------------------------------

void w_addvalue::sle_10_modified()
{
    if (sle_10->text().trimmed().isEmpty())
        sle_10->setText("0.00");
    computePoints(true);
}

bool w_addvalue::computePoints(bool tell)
{
    // A refused calculation leaves no figure behind for OK to post; OK tells the refusal where it was
    // not told here.
    auto refuse = [this, tell](const QString& text, rt::Icon icon) {
        st_points->setText("0.00");
        m_pointsRefusal = text;
        if (tell)
            rt::messagebox("错误！", text, icon);
        return false;
    };
    // A refusal for want of a scheme leaves the clerk on the scheme list, once the key or click that
    // asked is done, so that the next key chooses one.
    auto toScheme = [this, tell] {
        if (tell)
            QTimer::singleShot(0, ddlb_3, [list = ddlb_3] {
                if (list->isEnabled() && list->isVisible())
                    list->setFocus(Qt::OtherFocusReason);
            });
        return false;
    };
    if (ddlb_3->currentText().isEmpty()) {
        refuse("请先设置或选择换算方案", rt::Icon::Information);
        return toScheme();
    }
    const QString remembered = rt::ProfileString(ini_file, "SHOW", "AutoPointsID", "");
    if (remembered.isEmpty()) {
        refuse("请选择换算方案", rt::Icon::Information);
        return toScheme();
    }
    rt::Decimal amount = rt::Decimal::parse(sle_10->text()).value_or(rt::Decimal());
    if (cbx_3->isChecked())
        amount += rt::Decimal::parse(sle_insv->text()).value_or(rt::Decimal());
    bool numeric = false;
    const int id = remembered.trimmed().toInt(&numeric);
    if (!numeric || id <= 0)
        return true;
    // A scheme that is gone converts nothing; one that cannot be read gives no figure at all.
    Scheme s;
    if (read_scheme(sqlca(), id, s) == SchemeRead::Failed) {
        st_points->clear();
        m_pointsRefusal.clear();
        if (tell)
            sql_error();
        return false;
    }
    // A scheme by which a purchase would earn negative points, booked as a reversal, converts nothing.
    const std::optional<rt::Decimal> p = compute_points(amount, s);
    if (!p)
        return refuse(scheme_fault(s) == SchemeFault::Negative
                          ? "换算方案的交易金额或换算积分为负数，不能换算积分，请修改换算方案！"
                          : "换算方案的交易金额小于1元，不能换算积分，请修改换算方案！",
                      rt::Icon::StopSign);
    m_pointsRefusal.clear();
    st_points->setText(p->toString(0));
    return true;
}

void w_addvalue::cbx_3_clicked()
{
    if (cbx_3->isChecked()) {
        sle_insv->setEnabled(true);
        focusAndSelectAll(sle_insv);
    } else {
        sle_insv->setEnabled(false);
    }
    sle_10_modified();
}

void w_addvalue::ddlb_3_selectionchanged()
{
    // The whole scheme number is remembered, also one of two or more digits.
    const int id = scheme_id_of_item(ddlb_3->currentText());
    if (id > 0 && rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", QString::number(id)) != 1)
        rt::messagebox("错误！", "换算方案无法保存到配置文件！", rt::Icon::StopSign);
    sle_10_modified();
}

// ---- pick lists and options -------------------------------------------------------------------------

void w_addvalue::ddlb_2_modified()
{
    m_goodsText = ddlb_2->currentText();
    choose_default_goods(sqlca(), m_goodsText, g_unit);
}

void w_addvalue::ddlb_1_modified()
{
    m_staffText = ddlb_1->currentText();
    choose_default_guide(sqlca(), m_staffText);
}

bool w_addvalue::rereadFigures()
{
    // The points are computed anew from the scheme as it stands now: a read that failed before (the link
    // lost, and back since) left no figure to post. A refusal is kept for the posting to tell.
    if (computePoints(false) || !m_pointsRefusal.isEmpty())
        return true;
    sql_error();
    return false;
}

// ---- timer ------------------------------------------------------------------------------------------

void w_addvalue::onTimer()
{
    QString& box = rt::message().stringParm;
    if (box == "CHG_AUTOPOINTS") {
        // A scheme changed or removed converts the amounts shown anew: OK posts the points of the scheme
        // the list now shows.
        fillSchemes();
        computePoints(false);
        box.clear();
    }
    if (box == "SET_OK") {
        fillStaff();
        fillGoods();
        box.clear();
    }
}

// ---- posting ----------------------------------------------------------------------------------------

namespace {

QString storedValueShortText(bool perUnit)
{
    return perUnit ? "本机构储值金额不足，请重新输入储值金额！" : "储值金额不足，请重新输入储值金额！";
}

}  // namespace

int w_addvalue::post(const QDateTime& when)
{
    QPointer<w_addvalue> self(this);
    const std::optional<rt::Decimal> cash = rt::Decimal::parse(sle_10->text());
    const std::optional<rt::Decimal> insv = rt::Decimal::parse(sle_insv->text());
    if (!cash || !insv) {
        rt::messagebox("错误", "现金消费额和储值金额输入必须是数字!", rt::Icon::StopSign);
        return -1;
    }
    // Amounts are yuan and fen: one with more places is refused in its field's words.
    if (refuse_more_than_two_places(sle_10, "现金消费") ||
        (cbx_3->isChecked() && refuse_more_than_two_places(sle_insv, "储值金额")))
        return -1;
    if (!m_pointsRefusal.isEmpty()) {
        // The points of the amount could not be calculated: there is no figure to post.
        rt::messagebox("错误！", m_pointsRefusal, rt::Icon::StopSign);
        return -1;
    }
    const std::optional<rt::Decimal> shownPoints = rt::Decimal::parse(st_points->text());
    if (!cash->inMoneyRange() || !insv->inMoneyRange() || !(*cash + *insv).inMoneyRange() ||
        (shownPoints && !shownPoints->inMoneyRange())) {
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        if (self)
            focusAndSelectAll(sle_10);
        return -1;
    }
    if (rt::messagebox("提示", "请再次确认积分充值额:[" + st_points->text() + "]分?", rt::Icon::Exclamation,
                       rt::Buttons::OKCancel, 1) != 1 ||
        !self)
        return -1;
    EarnEntry e = entry<EarnEntry>(sle_beizhu->toPlainText(), when);
    e.dw = sle_6->text();
    e.points = rt::Decimal::parse(st_points->text()).value_or(rt::Decimal());
    e.loadedBalance = d_user_ye;
    e.perUnit = per_unit_display();
    if (cbx_3->isChecked()) {
        e.storedValue = *insv;
        if (e.storedValue < rt::Decimal(0)) {
            rt::messagebox("错误！", "储值金额不能为负数，请重新输入储值金额！", rt::Icon::StopSign);
            if (self)
                focusAndSelectAll(sle_insv);
            return -1;
        }
        const std::optional<rt::Decimal> balance = stored_value_balance(sqlca(), m_loaded, e.perUnit, g_unit);
        if (!balance)
            return -1;  // told: nothing is known of the stored value
        if (e.storedValue > *balance) {
            rt::messagebox("错误！", storedValueShortText(e.perUnit), rt::Icon::StopSign);
            if (self)
                focusAndSelectAll(sle_insv);
            return -1;
        }
    }
    e.staff = staff_code(ddlb_1->currentText());
    e.goods = ddlb_2->currentText();

    const EarnOutcome out = post_earning(sqlca(), e);
    const Holder h = holder();
    if (const std::optional<int> done = commonOutcome(out, earning_sms_text(h.name, h.sex, e.cardno, e.points, out.balance)))
        return *done;
    switch (out.result) {
    case EarnResult::NegativeStoredValue:
        rt::messagebox("错误！", "储值金额不能为负数，请重新输入储值金额！", rt::Icon::StopSign);
        return -1;
    case EarnResult::StoredValueShort:
        rt::messagebox("错误！", storedValueShortText(e.perUnit), rt::Icon::StopSign);
        if (self)
            focusAndSelectAll(sle_insv);
        return -1;
    case EarnResult::BalanceChanged:
        rt::messagebox("错误", "积分充值失败!", rt::Icon::StopSign);
        return -1;
    case EarnResult::UnitAccountFailed:
        sql_error("添加积分");
        rt::messagebox("错误", "写入本机构积分情况表失败！", rt::Icon::StopSign);
        return -1;
    case EarnResult::JournalFailed:
        sql_error("添加积分");
        rt::messagebox("错误", "插入流水账错误，积分充值失败!", rt::Icon::StopSign);
        return -1;
    default:  // another statement or the commit failed
        sql_error("添加积分");
        rt::messagebox("错误", "积分充值失败!", rt::Icon::StopSign);
        return -1;
    }
}

QString w_addvalue::entryText() const
{
    // The points and the stored value spent.
    return st_points->text().trimmed() + (cbx_3->isChecked() ? " " + sle_insv->text().trimmed() : QString());
}

}  // namespace kestova
