#include "transactions/counter_window.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "sms/sms.h"
#include "transactions/counter_form.h"
#include "transactions/receipt.h"
#include "transactions/unsettled.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kestova {

CounterWindow::CounterWindow(const QString& name, const QString& title, int unitsWidth, int unitsHeight,
                             const CounterLayout& l)
    : rt::Window(name, rt::WindowKind::Response), m_layout(l)
{
    counter_form::setUpWindow(this, title, unitsWidth, unitsHeight);
    const counter_form::Builder form{this};

    // The member panel: a label and a display field for each of the card's data; the card number, name,
    // document number and mobile are typed into to look a member up.
    auto label = [&form](const CounterLayout::Pair& p, const QString& text) {
        return form.label(text, p.label.x, p.label.y, p.label.w, p.label.h);
    };
    auto display = [&form](const CounterLayout::Box& b, int points = 12) {
        return form.display(b.x, b.y, b.w, b.h, points);
    };
    auto lookup = [&form](const CounterLayout::Box& b) { return form.lookupField(b.x, b.y, b.w, b.h); };
    st_1 = label(l.cardno, "卡号");
    sle_1 = lookup(l.cardno.field);
    st_2 = label(l.name, "姓名");
    sle_2 = lookup(l.name.field);
    st_4 = label(l.sex, "性别");
    sle_3 = display(l.sex.field);
    st_12 = label(l.age, "年龄");
    sle_4 = display(l.age.field);
    st_3 = label(l.unit, "单位");
    sle_6 = display(l.unit.field);
    st_5 = label(l.cumulative, "累计积分");
    sle_8 = display(l.cumulative.field);
    st_6 = label(l.points, "总  积  分");
    sle_9 = display(l.points.field);
    st_7 = label(l.lastDate, "上次日期");
    sle_11 = display(l.lastDate.field);
    st_8 = label(l.count, "积分次数");
    sle_7 = display(l.count.field);
    m_storedValueLabel = label(l.storedValue, "储值余额");
    sle_storedvalue = display(l.storedValue.field);
    m_storedValueNumsLabel = label(l.storedValueNums, "储值次数");
    sle_storedvalue_nums = display(l.storedValueNums.field);
    st_13 = label(l.address, "家庭住址");
    sle_5 = display(l.address.field);
    st_22 = label(l.docType, "证件类型");
    sle_zjlx = display(l.docType.field);
    st_23 = label(l.docNumber, "证件号码");
    sle_zjhm = lookup(l.docNumber.field);
    st_11 = label(l.phone, "固定电话");
    sle_12 = display(l.phone.field);
    st_14 = label(l.mobile, l.mobileText);
    sle_13 = lookup(l.mobile.field);
    st_16 = form.label("出生日期", l.birthday.x, l.birthday.y, l.birthday.w, l.birthday.h);
    st_17 = label(l.birthMonth, "月");
    sle_15 = display(l.birthMonth.field);
    st_18 = label(l.birthDay, "日");
    sle_14 = display(l.birthDay.field);
    st_24 = form.label("(卡有效期)", l.validity.label.x, l.validity.label.y, l.validity.label.w, l.validity.label.h,
                       l.validityPoints, Qt::white);
    sle_17 = display(l.validity.field, 10);
    st_srlx = form.label("（农历生日）", l.lunar.x, l.lunar.y, l.lunar.w, l.lunar.h, l.lunarPoints, Qt::white);
    st_srlx->setVisible(false);
    st_21 = label(l.opened, "开卡日期");
    sle_16 = display(l.opened.field);
    p_4 = form.picture("image\\lcake.gif", l.cake.x, l.cake.y, l.cake.w, l.cake.h);
    p_6 = form.picture("image\\flashbr.gif", l.banner.x, l.banner.y, l.banner.w, l.banner.h);
    for (std::size_t i = 0; i < m_searchPictures.size(); ++i) {
        const CounterLayout::Box& b = l.searches[i];
        m_searchPictures[i] = form.picture("image\\writer.jpg", b.x, b.y, b.w, b.h);
    }

    // OK and exit, the options, the receipt and the two group boxes.
    p_2 = form.button("image\\lt_button.gif", l.ok.x, l.ok.y, l.ok.w, l.ok.h);
    p_1 = form.button("image\\lt_exit.gif", l.exit.x, l.exit.y, l.exit.w, l.exit.h);
    cbx_1 = form.checkBox("打印交易结果", l.print.x, l.print.y, l.print.w, l.print.h);
    cbx_sms = form.checkBox("同步发送短信", l.sms.x, l.sms.y, l.sms.w, l.sms.h);
    for (QCheckBox* c : {cbx_1, cbx_sms})
        c->setFocusPolicy(Qt::ClickFocus);
    cb_1 = new QPushButton("重打小票", this);
    cb_1->setFont(rt::font("Tahoma", 9));
    place(cb_1, l.reprint.x, l.reprint.y, l.reprint.w, l.reprint.h);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject(l.receiptView);
    dw_1->setFocusPolicy(Qt::NoFocus);
    place(dw_1, l.receipt.x, l.receipt.y, l.receipt.w, l.receipt.h);
    dw_1->setVisible(false);
    gb_1 = form.group(" 客户信息 ", l.customer.x, l.customer.y, l.customer.w, l.customer.h);
    gb_2 = form.group(" 数据录入 ", l.entry.x, l.entry.y, l.entry.w, l.entry.h);

    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { search_modified(SearchBy::Name); });
    onModified(sle_zjhm, [this] { search_modified(SearchBy::Document); });
    onModified(sle_13, [this] { search_modified(SearchBy::Mobile); });
    connect(cbx_1, &QCheckBox::clicked, this, [this] { cbx_1_clicked(); });
    connect(cbx_sms, &QCheckBox::clicked, this, [this] { cbx_sms_clicked(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { open_card_window(m_layout.reprintWindow); });
}

void CounterWindow::finishBuilding(const QList<QWidget*>& order, std::initializer_list<Qt::Key> okToExit,
                                   std::initializer_list<Qt::Key> exitToOk, bool enterOnCheckBoxes)
{
    control = order;
    for (QWidget* w : order)
        w->raise();
    // The reprint, shown while receipts are printed, is a Tab stop after the exit picture.
    QWidget::setTabOrder(p_1, cb_1);
    gb_1->lower();
    gb_2->lower();
    m_enterOnCheckBoxes = enterOnCheckBoxes;
    counter_form::okAndExit(
        p_2, p_1, [this] { p_2_clicked(); }, [this] { closeWindow(); }, okToExit, exitToOk);
    // Enter moves on as Tab in single-line fields and lists (and check boxes where asked); Escape closes
    // the window from any of its controls.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    centre();
}

void CounterWindow::nameControls(QLabel*& storedValue, QLabel*& storedValueNums,
                                 const std::array<QLabel**, 4>& searches)
{
    storedValue = m_storedValueLabel;
    storedValueNums = m_storedValueNumsLabel;
    for (std::size_t i = 0; i < searches.size(); ++i)
        *searches[i] = m_searchPictures[i];
}

bool CounterWindow::eventFilter(QObject* o, QEvent* e)
{
    // The open list of a drop-down is a window of its own: its keys (Enter choosing, Escape closing the
    // list) are the list's, not the counter window's.
    const auto* widget = qobject_cast<QWidget*>(o);
    if (e->type() == QEvent::KeyPress && !(widget && widget->window() != this)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (takeKey(o, key))
            return true;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && counter_form::movesOnWithEnter(o, m_enterOnCheckBoxes))
            on_enterdown();
        if (key == Qt::Key_Escape) {
            closeWindow();
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

// ---- opening ----------------------------------------------------------------------------------------

bool CounterWindow::permitted(int right, const QString& refusal)
{
    if (holds_right(right, refusal))
        return true;
    closeWindow();
    return false;
}

void CounterWindow::showOptions()
{
    const bool print = rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG", "") == "1";
    cbx_1->setChecked(print);
    cb_1->setVisible(print);
    cbx_sms->setChecked(rt::ProfileString(ini_file, "SMS Setup", m_layout.smsKey, "") == "1");
    for (QLabel* p : m_searchPictures)
        p->setVisible(false);
    if (per_unit_display())
        st_6->setText("本店积分");
}

void CounterWindow::prepareForTyping()
{
    for (QLabel* p : m_searchPictures)
        p->setVisible(true);
    for (QLineEdit* e : {sle_1, sle_13, sle_2, sle_zjhm})
        counter_form::setBase(e, counter_form::kWhite);
    sle_1->setFocus();
}

bool CounterWindow::openCard(const QString& parm)
{
    // A card number comes only as the open parameter; a word left in the mailbox is no card number.
    const bool handedOver = openedWithTextParm() && parm.size() == g_cardlen;
    if (handedOver)
        vg_cardno = parm;
    if (g_hkbz != "0" && !handedOver) {
        prepareForTyping();
        return true;
    }
    QString cardno;
    if (!take_swiped_cardno(cardno)) {
        closeWindow();
        return false;
    }
    return loadMember(cardno, true);
}

// ---- member lookup and searches ---------------------------------------------------------------------

bool CounterWindow::loadMember(const QString& cardno, bool atOpen)
{
    QPointer<CounterWindow> self(this);
    // A refused card leaves the form empty; at opening the window goes, otherwise `focus` takes the focus.
    auto refuse = [&](const QString& text, QWidget* focus) {
        clearMember();
        rt::messagebox("提示", text);
        if (self && atOpen)
            closeWindow();
        else if (self)
            focus->setFocus();
        return false;
    };
    MemberCard c;
    switch (read_member(sqlca(), cardno, c)) {
    case MemberRead::NotFound:
        return refuse("卡号不存在!", sle_1);
    case MemberRead::Failed:
        clearMember();
        rt::messagebox("错误", "数据库操作错!");
        if (self)
            closeWindow();
        return false;
    case MemberRead::Found:
        break;
    }
    const bool expired = c.expired(rt::today());
    if (expired && !showsExpired(atOpen)) {
        refuseExpired();
        rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
        return false;
    }
    if (expired)
        rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
    if (!self)
        return false;
    refreshLists(atOpen);
    if (c.bz != "0")
        return refuse("卡状态错!", p_1);
    showMember(c);
    if (expired) {
        // An expired card is shown in full, with nothing to post.
        setInputsEnabled(false);
        m_loaded.clear();
    }
    vg_cardno.clear();
    if (atOpen)
        focusEntry();
    return true;
}

void CounterWindow::sle_1_modified()
{
    p_4->setVisible(false);
    p_6->setVisible(false);
    const QString cardno = chg_cardno(sle_1);
    vg_cardno = cardno;
    loadMember(cardno, false);
}

void CounterWindow::search_modified(SearchBy by)
{
    QLineEdit* field = by == SearchBy::Name ? sle_2 : by == SearchBy::Document ? sle_zjhm : sle_13;
    const QString text = field->text();
    if (text.trimmed().isEmpty())
        return;
    QPointer<CounterWindow> self(this);
    const QString found = search_member(sqlca(), by, text);
    if (!self)
        return;
    if (found.isEmpty()) {
        // No one found, several, or a read that failed (told by its box): the member sought is not the one
        // shown before, so no member stays loaded, nor the card number, and OK posts nothing until a card
        // is looked up. The clerk types again where the search was typed.
        clearMember();
        sle_1->clear();
        field->setFocus();
        return;
    }
    sle_1->setText(found);
    sle_1_modified();
}

void CounterWindow::showMember(const MemberCard& c)
{
    sle_1->setText(c.id);
    sle_2->setText(c.name);
    sle_3->setText(c.xb);
    sle_4->setText(c.nl.isNull() ? QString() : QString::number(c.nl.toInt()));
    sle_5->setText(c.zz);
    sle_6->setText(c.dw);
    sle_7->setText(QString::number(c.jfcs));
    sle_8->setText(c.cumulative.toShortString());
    sle_9->setText(c.points.toShortString());
    sle_storedvalue->setText(c.storedValue.toShortString());
    sle_storedvalue_nums->setText(QString::number(c.storedValueNums));
    sle_11->setText(date_text(c.scfsrq));
    sle_12->setText(c.gddh);
    sle_13->setText(c.shouji);
    sle_16->setText(date_text(c.khrq));
    sle_zjhm->setText(c.zjhm);
    sle_zjlx->setText(c.zjlx);
    sle_17->setText(c.validityText());
    st_srlx->setVisible(c.lunarBirthday());
    sle_15->setText(c.hasBirthday() ? QString::number(c.shengri.date().month()) : QString());
    sle_14->setText(c.hasBirthday() ? QString::number(c.shengri.date().day()) : QString());
    const bool birthday = c.birthdayOn(rt::today());
    p_4->setVisible(birthday);
    p_6->setVisible(birthday);
    showExtras(c);
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    m_loaded = c.id;
    setInputsEnabled(true);
}

void CounterWindow::clearMember()
{
    // A refused card leaves nothing to post: the member fields are emptied and OK is unavailable.
    for (QLineEdit* e : {sle_2, sle_3, sle_4, sle_5, sle_6, sle_7, sle_8, sle_9, sle_storedvalue, sle_storedvalue_nums,
                         sle_11, sle_12, sle_13, sle_16, sle_zjlx, sle_zjhm, sle_17, sle_15, sle_14})
        e->clear();
    st_srlx->setVisible(false);
    p_4->setVisible(false);
    p_6->setVisible(false);
    clearExtras();
    m_loaded.clear();
    p_2->setEnabled(false);
}

// ---- options ----------------------------------------------------------------------------------------

void CounterWindow::cbx_1_clicked()
{
    const bool on = cbx_1->isChecked();
    store_setting("PRINT", "PRINT_FLAG", on ? "1" : "0");
    cb_1->setVisible(on);
}

void CounterWindow::cbx_sms_clicked()
{
    store_setting("SMS Setup", m_layout.smsKey, cbx_sms->isChecked() ? "1" : "0");
}

// ---- posting ----------------------------------------------------------------------------------------

int CounterWindow::p_2_clicked()
{
    // Only the card that the last lookup accepted, and one posting at a time (Enter held on OK).
    if (m_posting || m_loaded.isEmpty() || sle_1->text() != m_loaded || !p_2->isEnabled())
        return -1;
    const PostingMark mark(this, m_posting);
    QPointer<CounterWindow> self(this);
    const QDateTime when = rt::now();
    rt::BusyCursor busy;
    if (check_dbs() != 1 || !self || !rereadFigures() || !self)
        return -1;
    if (const std::optional<int> settled = settle())
        return *settled;
    if (!self)
        return -1;
    // Written to the counter's disk before the posting's COMMIT goes.
    const kept::Intent intent(sqlca(), {m_loaded, m_layout.operation, {}, entryText(), {}, {},
                                        when.toString("yyyy-MM-dd hh:mm:ss")});
    return post(when);
}

std::optional<int> CounterWindow::settle()
{
    // A posting whose outcome was not learned is settled first: it is never posted twice. The one this
    // window left on another card is told and settled too (no operation: it is never the entry shown).
    QPointer<CounterWindow> self(this);
    QStringList cards;
    if (!m_keptCard.isEmpty() && m_keptCard != m_loaded)
        cards << m_keptCard;
    cards << m_loaded;
    const QString entry = entryText();
    for (const QString& card : cards) {
        const bool shown = card == m_loaded;
        const QString operation = shown ? m_layout.operation : QString();
        const unsettled::Settled s = unsettled::settle(sqlca(), card, operation, entry);
        if (unsettled::halted(s) || !self)
            return -1;
        if (card == m_keptCard)
            m_keptCard.clear();
        if (s.outcome == unsettled::Outcome::None)
            continue;
        if (!unsettled::repeated(s, operation, entry))
            return -1;  // told; the entry on the screen waits for the next OK
        if (s.outcome == unsettled::Outcome::Posted)
            return finishPosted(s.posting.key.lsh, s.posting.notice, holder(), s.posting.key.mark);
    }
    return std::nullopt;
}

void CounterWindow::keepUnsettled(const PostingKey& key, const QString& notice)
{
    m_keptCard = m_loaded;
    unsettled::keep({m_loaded, m_layout.operation, key, entryText(), {}, notice, {}});
}

CounterWindow::Holder CounterWindow::holder() const
{
    return {sle_2->text().trimmed(), sle_3->text().trimmed(), sle_13->text().trimmed()};
}

int CounterWindow::finishPosted(qint64 lsh, const QString& notice, const Holder& h, qint64 mark)
{
    QPointer<CounterWindow> self(this);
    m_posted = lsh;
    if (self && cbx_1->isChecked()) {
        if (mark != 0)
            print_receipt_of_mark(dw_1->view(), sqlca(), mark, nullptr, m_layout.receiptView);
        else
            print_receipt(dw_1->view(), sqlca(), lsh, nullptr, m_layout.receiptView);
    }
    if (self && cbx_sms->isChecked())
        send_signsms(notice, h.mobile, h.name, h.sex);
    if (self)
        closeWithReturn("insert_ok");
    return 1;
}

}  // namespace kestova
