#include "transactions/w_addstorevalue.h"

#include "app/codes.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "app/money_input.h"
#include "runtime/clock.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/textlimit.h"
#include "transactions/counter_form.h"
#include "ledger/storedvalue.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regAddstorevalue("w_addstorevalue", [] { return new w_addstorevalue; });

namespace {

const CounterLayout kLayout = {
    // card number, name, sex, age, unit
    {{123, 128, 230, 100}, {361, 116, 704, 100}},
    {{123, 260, 230, 100}, {361, 248, 704, 100}},
    {{123, 388, 165, 100}, {361, 376, 174, 100}},
    {{677, 388, 165, 100}, {891, 376, 174, 100}},
    {{123, 516, 230, 100}, {361, 504, 709, 100}},
    // cumulative points, points, last date, count
    {{1193, 128, 302, 100}, {1499, 116, 500, 100}},
    {{1193, 260, 302, 100}, {1499, 248, 500, 100}},
    {{1193, 388, 302, 100}, {1499, 376, 500, 100}},
    {{1193, 516, 302, 100}, {1499, 504, 500, 100}},
    // stored value and its count
    {{123, 644, 306, 100}, {521, 632, 549, 100}},
    {{1193, 644, 302, 100}, {1499, 632, 500, 100}},
    // address, document type and number, phone, mobile
    {{123, 900, 306, 100}, {521, 888, 1457, 100}},
    {{123, 772, 306, 100}, {521, 760, 343, 100}},
    {{891, 772, 306, 100}, {1198, 760, 780, 100}},
    {{123, 1028, 306, 100}, {521, 1016, 571, 100}},
    {{1143, 1028, 180, 100}, {1326, 1016, 652, 100}},
    // birthday month and day, validity, opening date
    {{710, 1184, 100, 100}, {521, 1172, 174, 100}},
    {{1040, 1184, 100, 100}, {855, 1172, 174, 100}},
    {{1275, 1184, 366, 76}, {1640, 1172, 360, 92}},
    {{123, 1312, 306, 100}, {521, 1300, 571, 100}},
    // birthday label, lunar note, cake, banner
    {123, 1184, 306, 100}, {1640, 1116, 400, 56}, {1160, 1290, 155, 136}, {1330, 1290, 686, 136},
    {{{1074, 116, 82, 72}, {1074, 248, 82, 72}, {1990, 760, 82, 72}, {1990, 1016, 82, 72}}},
    9, 10, " 手机",
    // OK, exit, print, notice, reprint, receipt, the two group boxes
    {740, 1820, 297, 92}, {1160, 1820, 297, 92}, {96, 1790, 535, 84}, {96, 1880, 535, 84}, {1660, 1820, 343, 88},
    {1934, 1960, 82, 68}, {41, 20, 2062, 1412}, {41, 1436, 2062, 320},
    "Use_MSG", "w_reprintsv", "d_printsv", "现金储值"};

}  // namespace

w_addstorevalue::w_addstorevalue() : CounterWindow("w_addstorevalue", "VIP会员添加储值金额", 2162, 2136, kLayout)
{
    const counter_form::Builder form{this};
    nameControls(st_27, st_28, {&p_7, &p_8, &p_9, &p_10});
    st_9 = form.label("元", 880, 1500, 100, 100);
    ddlb_storevalue = new QComboBox(this);
    ddlb_storevalue->setFont(rt::font("Arial", 12));
    ddlb_storevalue->addItems({"50", "100", "150", "200", "300", "400", "500", "1000", "2000"});
    ddlb_storevalue->setCurrentIndex(-1);
    ddlb_storevalue->setMaxVisibleItems(9);
    place(ddlb_storevalue, 480, 1488, 380, 100);
    cbx_storevalue = new QCheckBox("输入储值额", this);
    cbx_storevalue->setFont(rt::font("Arial", 12));
    useTextColour(cbx_storevalue, kLabelYellow);
    place(cbx_storevalue, 1020, 1496, 480, 100);
    sle_beizhu = form.entry(480, 1624, 1520, 100);
    rt::limitChars(sle_beizhu, 40);  // the width of the journal's remark
    st_25 = form.label("备           注", 114, 1636, 350, 100);
    p_5 = form.tool("image\\clear.gif", 2000, 1940);
    p_5->setVisible(false);
    st_20 = form.label("选择储值额", 114, 1500, 360, 100);
    st_10 = form.label("none", 1184, 1124, 155, 12);
    st_10->setVisible(false);  // a sliver without a role: nothing to show
    sle_10 = form.entry(1510, 1488, 490, 100);
    ddlb_2 = form.list(true, 1660, 1940, 330);
    ddlb_2->setVisible(false);
    st_19 = form.label("导购员", 1400, 1950, 250, 80);
    st_19->setVisible(false);

    // The Tab sequence: preset list, typed amount, OK, exit, remark; the stored-value figures are only
    // shown and take no focus. The search fields are reached by click or by the window putting the focus
    // there.
    cbx_storevalue->setFocusPolicy(Qt::ClickFocus);
    counter_form::tabOrder({ddlb_storevalue, sle_10, p_2, p_1, sle_beizhu});

    connect(ddlb_storevalue, &QComboBox::activated, this, [this] { ddlb_storevalue_selectionchanged(); });
    connect(cbx_storevalue, &QCheckBox::clicked, this, [this] { cbx_storevalue_clicked(); });
    // The guide choice: the guide picked or typed becomes the default guide.
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_modified(); });
    connect(ddlb_2->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (ddlb_2->currentText() != m_guideText)
            ddlb_2_modified();
    });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });

    // The control list, in the order the controls lie from back to front.
    finishBuilding({st_9,   ddlb_storevalue, cbx_storevalue, sle_storedvalue_nums, st_28, sle_storedvalue, st_27, p_10,
                    p_9,    p_8,    p_7,    cbx_sms, sle_beizhu, st_25, sle_17, st_24, st_srlx, sle_zjhm, st_23,
                    sle_zjlx, st_22, dw_1, cb_1,  cbx_1,  sle_16, st_21, p_6,   p_4,   p_5,   st_20, st_18, sle_14,
                    st_17,  st_14,  sle_15, st_16,  sle_13, sle_12, st_11, sle_5, st_13, sle_4, st_12, sle_3, st_4,
                    p_2,    p_1,    st_10,  sle_10, sle_7,  sle_11, sle_9, sle_8, sle_6, sle_2, sle_1, st_8,  st_7,
                    st_6,   st_5,   st_3,   st_2,   st_1,   gb_1,   gb_2,  ddlb_2, st_19},
                   {Qt::Key_Right, Qt::Key_Up}, {Qt::Key_Left, Qt::Key_Down});
}

// ---- opening ----------------------------------------------------------------------------------------

void w_addstorevalue::onOpen()
{
    const QString parm = rt::message().stringParm;
    showOptions();
    const int preset = ddlb_storevalue->findText(rt::ProfileString(ini_file, "SHOW", "StoreValues", ""));
    if (preset >= 0)
        ddlb_storevalue->setCurrentIndex(preset);
    cbx_storevalue->setChecked(rt::ProfileString(ini_file, "SHOW", "StoreValue_FLAG", "") == "1");
    applyAmountMode();
    if (!permitted(2, "该用户没有使用会员卡的权限！"))
        return;
    p_4->setVisible(false);
    p_6->setVisible(false);
    p_2->setEnabled(false);
    timer(0.5);

    // A card number comes only as the open parameter; a number left by an earlier window is never used.
    if (openedWithTextParm() && parm.size() == g_cardlen) {
        loadMember(parm, true);
        return;
    }
    prepareForTyping();
    if (g_hkbz == "0") {
        // The card comes from the swipe prompt; the timer takes it over once the prompt has closed.
        vg_cardno.clear();
        vg_open_flag = "w_addstorevalue";
        m_awaitingSwipe = true;
        open_card_window("w_readcard");
    }
}

void w_addstorevalue::onTimer()
{
    QString& box = rt::message().stringParm;
    if (box == "SET_OK")
        box.clear();
    if (m_awaitingSwipe && !rt::findOpenWindow("w_readcard")) {
        m_awaitingSwipe = false;
        const QString swiped = vg_cardno;
        vg_cardno.clear();
        if (swiped == kBadRead) {
            // A bad read leaves the card number to be typed or the window to be left.
            rt::messagebox("错误!", "划卡、划卡器错误或卡号有误!", rt::Icon::StopSign);
            sle_1->setFocus();
        } else if (!swiped.isEmpty()) {
            sle_1->setText(swiped);
            sle_1_modified();
        }
    }
}

// ---- member lookup ----------------------------------------------------------------------------------

void w_addstorevalue::fillGuides()
{
    // The shopping guides in descending id order, the one flagged first chosen.
    rt::Transaction& t = sqlca();
    ddlb_2->clear();
    for (const QVariantList& g : counter_form::listRows("select dgy from dgy order by id desc"))
        ddlb_2->addItem(g.value(0).toString());
    QVariantList r;
    const bool found = t.selectInto("select dgy from dgy where frist = 1", {}, r) == 0;
    t.commit();
    ddlb_2->setCurrentIndex(found ? ddlb_2->findText(r.value(0).toString()) : -1);
    m_guideText = ddlb_2->currentText();
}

void w_addstorevalue::setInputsEnabled(bool on)
{
    p_2->setEnabled(on);
    if (on)
        applyAmountMode();
}

void w_addstorevalue::refuseExpired()
{
    clearMember();
    sle_10->setEnabled(false);
}

// ---- options ----------------------------------------------------------------------------------------

void w_addstorevalue::applyAmountMode()
{
    const bool typed = cbx_storevalue->isChecked();
    sle_10->setEnabled(typed);
    ddlb_storevalue->setEnabled(!typed);
}

void w_addstorevalue::focusAmount()
{
    if (cbx_storevalue->isChecked())
        focusAndSelectAll(sle_10);
    else
        ddlb_storevalue->setFocus();
}

void w_addstorevalue::ddlb_storevalue_selectionchanged()
{
    const QString text = ddlb_storevalue->currentText();
    if (!text.trimmed().isEmpty())
        store_setting("SHOW", "StoreValues", text);
}

void w_addstorevalue::cbx_storevalue_clicked()
{
    store_setting("SHOW", "StoreValue_FLAG", cbx_storevalue->isChecked() ? "1" : "0");
    applyAmountMode();
    focusAmount();
}

void w_addstorevalue::p_5_clicked()
{
    clear_dgy();
    ddlb_2->clear();
    ddlb_2->addItem("无");
    ddlb_2->setCurrentIndex(0);
}

// ---- posting ----------------------------------------------------------------------------------------

int w_addstorevalue::post(const QDateTime& when)
{
    QPointer<w_addstorevalue> self(this);
    std::optional<rt::Decimal> amount;
    if (cbx_storevalue->isChecked()) {
        if (sle_10->text().trimmed().isEmpty()) {
            rt::messagebox("错误", "请输入储值金额!", rt::Icon::StopSign);
            return -1;
        }
        amount = rt::Decimal::parse(sle_10->text());
        if (!amount) {
            rt::messagebox("错误", "输入必须是数字!", rt::Icon::StopSign);
            if (self)
                focusAndSelectAll(sle_10);
            return -1;
        }
    } else {
        if (ddlb_storevalue->currentText().trimmed().isEmpty()) {
            rt::messagebox("错误", "请选择储值金额!", rt::Icon::StopSign);
            return -1;
        }
        amount = rt::Decimal::parse(ddlb_storevalue->currentText());
        if (!amount)
            return -1;
    }
    if (!amount->inMoneyRange()) {
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        if (self && cbx_storevalue->isChecked())
            focusAndSelectAll(sle_10);
        return -1;
    }
    // The confirmation shows the amount in yuan and fen: an amount with more places would be posted other
    // than shown, so it is refused.
    if (cbx_storevalue->isChecked() && refuse_more_than_two_places(sle_10, "储值金额"))
        return -1;
    if (rt::messagebox("提示", "请再次确认储值金额:[" + amount->toString(2) + "]元?", rt::Icon::Question,
                       rt::Buttons::OKCancel, 1) != 1 ||
        !self)
        return -1;

    StoredValueEntry e = entry<StoredValueEntry>(sle_beizhu->text(), when);
    e.xb = sle_3->text();
    e.amount = *amount;
    e.perUnit = per_unit_display();
    const StoredValueOutcome out = post_storedvalue(sqlca(), e);
    const Holder h = holder();
    if (const std::optional<int> done = commonOutcome(out, storedvalue_sms_text(h.name, h.sex, e.cardno, e.amount, out.storedBalance)))
        return *done;
    switch (out.result) {
    case StoredValueResult::BalanceShort:
        rt::messagebox("错误", e.perUnit ? "冲正金额大于本机构储值余额，不能冲正！" : "冲正金额大于储值余额，不能冲正！",
                       rt::Icon::StopSign);
        return -1;
    case StoredValueResult::NoUnitAccount:
        rt::messagebox("错误", "写入本机构储值情况表失败！");
        return -1;
    case StoredValueResult::UnitAccountFailed:
        sql_error("现金储值");
        rt::messagebox("错误", "写入本机构储值情况表失败！");
        return -1;
    case StoredValueResult::JournalFailed:
        sql_error("现金储值");
        rt::messagebox("错误", "插入流水账错误，现金储值失败!", rt::Icon::StopSign);
        return -1;
    default:  // another statement or the commit failed
        sql_error("现金储值");
        rt::messagebox("错误", "现金储值失败!", rt::Icon::StopSign);
        return -1;
    }
}

QString w_addstorevalue::entryText() const
{
    return cbx_storevalue->isChecked() ? sle_10->text().trimmed() : ddlb_storevalue->currentText().trimmed();
}

void w_addstorevalue::ddlb_2_modified()
{
    m_guideText = ddlb_2->currentText();
    choose_default_guide(sqlca(), m_guideText);
}

}  // namespace kestova
