#include "transactions/w_addstorevalue.h"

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
#include "sms/sms.h"
#include "transactions/counter_form.h"
#include "transactions/receipt.h"
#include "transactions/storedvalue.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>

namespace kestova {

static rt::WindowRegistrar regAddstorevalue("w_addstorevalue", [] { return new w_addstorevalue; });

namespace {

const char* const kSvReceipt = "d_printsv";

}  // namespace

w_addstorevalue::w_addstorevalue() : rt::Window("w_addstorevalue", rt::WindowKind::Response)
{
    setWindowTitle("VIP会员添加储值金额");
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    setUnitsSize(2162, 2136);
    setFixedSize(size());
    useBackground(this);
    const counter_form::Builder form{this};

    // A member field: shows the card's data, can be selected but not typed into.

    // Created in the order of the control list.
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
    sle_storedvalue_nums = form.display(1499, 632, 500, 100);
    st_28 = form.label("储值次数", 1193, 644, 302, 100);
    sle_storedvalue = form.display(521, 632, 549, 100);
    st_27 = form.label("储值余额", 123, 644, 306, 100);
    p_10 = form.picture("image\\writer.jpg", 1990, 1016, 82, 72);
    p_9 = form.picture("image\\writer.jpg", 1990, 760, 82, 72);
    p_8 = form.picture("image\\writer.jpg", 1074, 248, 82, 72);
    p_7 = form.picture("image\\writer.jpg", 1074, 116, 82, 72);
    cbx_sms = form.checkBox("同步发送短信", 96, 1880, 535, 84);
    sle_beizhu = form.entry(480, 1624, 1520, 100);
    sle_beizhu->setMaxLength(40);  // the width of the journal's remark
    st_25 = form.label("备           注", 114, 1636, 350, 100);
    sle_17 = form.display(1640, 1172, 360, 92, 10);
    st_24 = form.label("(卡有效期)", 1275, 1184, 366, 76, 9, Qt::white);
    st_srlx = form.label("（农历生日）", 1640, 1116, 400, 56, 10, Qt::white);
    st_srlx->setVisible(false);
    sle_zjhm = form.lookupField(1198, 760, 780, 100);
    st_23 = form.label("证件号码", 891, 772, 306, 100);
    sle_zjlx = form.display(521, 760, 343, 100);
    st_22 = form.label("证件类型", 123, 772, 306, 100);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject(kSvReceipt);
    dw_1->setFocusPolicy(Qt::NoFocus);
    place(dw_1, 1934, 1960, 82, 68);
    dw_1->setVisible(false);
    cb_1 = new QPushButton("重打小票", this);
    cb_1->setFont(rt::font("Tahoma", 9));
    cb_1->setFocusPolicy(Qt::ClickFocus);
    place(cb_1, 1660, 1820, 343, 88);
    cbx_1 = form.checkBox("打印交易结果", 96, 1790, 535, 84);
    sle_16 = form.display(521, 1300, 571, 100);
    st_21 = form.label("开卡日期", 123, 1312, 306, 100);
    p_6 = form.picture("image\\flashbr.gif", 1330, 1290, 686, 136);
    p_4 = form.picture("image\\lcake.gif", 1160, 1290, 155, 136);
    p_5 = new rt::PictureButton("image\\clear.gif", this);
    p_5->setFocusPolicy(Qt::NoFocus);
    place(p_5, 2000, 1940, 96, 80);
    p_5->setVisible(false);
    st_20 = form.label("选择储值额", 114, 1500, 360, 100);
    st_18 = form.label("日", 1040, 1184, 100, 100);
    sle_14 = form.display(855, 1172, 174, 100);
    st_17 = form.label("月", 710, 1184, 100, 100);
    st_14 = form.label(" 手机", 1143, 1028, 180, 100);
    sle_15 = form.display(521, 1172, 174, 100);
    st_16 = form.label("出生日期", 123, 1184, 306, 100);
    sle_13 = form.lookupField(1326, 1016, 652, 100);
    sle_12 = form.display(521, 1016, 571, 100);
    st_11 = form.label("固定电话", 123, 1028, 306, 100);
    sle_5 = form.display(521, 888, 1457, 100);
    st_13 = form.label("家庭住址", 123, 900, 306, 100);
    sle_4 = form.display(891, 376, 174, 100);
    st_12 = form.label("年龄", 677, 388, 165, 100);
    sle_3 = form.display(361, 376, 174, 100);
    st_4 = form.label("性别", 123, 388, 165, 100);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPolicy(Qt::StrongFocus);
    place(p_2, 740, 1820, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPolicy(Qt::StrongFocus);
    place(p_1, 1160, 1820, 297, 92);
    st_10 = form.label("none", 1184, 1124, 155, 12);
    st_10->setVisible(false);  // a sliver without a role: nothing to show
    sle_10 = form.entry(1510, 1488, 490, 100);
    sle_7 = form.display(1499, 504, 500, 100);
    sle_11 = form.display(1499, 376, 500, 100);
    sle_9 = form.display(1499, 248, 500, 100);
    sle_8 = form.display(1499, 116, 500, 100);
    sle_6 = form.display(361, 504, 709, 100);
    sle_2 = form.lookupField(361, 248, 704, 100);
    sle_1 = form.lookupField(361, 116, 704, 100);
    st_8 = form.label("积分次数", 1193, 516, 302, 100);
    st_7 = form.label("上次日期", 1193, 388, 302, 100);
    st_6 = form.label("总  积  分", 1193, 260, 302, 100);
    st_5 = form.label("累计积分", 1193, 128, 302, 100);
    st_3 = form.label("单位", 123, 516, 230, 100);
    st_2 = form.label("姓名", 123, 260, 230, 100);
    st_1 = form.label("卡号", 123, 128, 230, 100);
    gb_1 = new QGroupBox(" 客户信息 ", this);
    gb_1->setFont(rt::font("Arial", 9));
    useTextColour(gb_1, Qt::white);
    place(gb_1, 41, 20, 2062, 1412);
    gb_2 = new QGroupBox(" 数据录入 ", this);
    gb_2->setFont(rt::font("Arial", 9));
    useTextColour(gb_2, Qt::white);
    place(gb_2, 41, 1436, 2062, 320);
    gb_1->lower();
    gb_2->lower();
    ddlb_2 = new QComboBox(this);
    ddlb_2->setFont(rt::font("Arial", 9));
    ddlb_2->setEditable(true);
    ddlb_2->setInsertPolicy(QComboBox::NoInsert);
    place(ddlb_2, 1660, 1940, 330, 100);
    ddlb_2->setVisible(false);
    st_19 = form.label("导购员", 1400, 1950, 250, 80);
    st_19->setVisible(false);

    control = {st_9,  ddlb_storevalue, cbx_storevalue, sle_storedvalue_nums, st_28, sle_storedvalue, st_27, p_10, p_9,
               p_8,   p_7,    cbx_sms,  sle_beizhu, st_25, sle_17, st_24, st_srlx, sle_zjhm, st_23, sle_zjlx, st_22,
               dw_1,  cb_1,   cbx_1,    sle_16, st_21, p_6,   p_4,   p_5,   st_20, st_18, sle_14, st_17, st_14,
               sle_15, st_16, sle_13,   sle_12, st_11, sle_5, st_13, sle_4, st_12, sle_3, st_4,  p_2,   p_1,   st_10,
               sle_10, sle_7, sle_11,   sle_9,  sle_8, sle_6, sle_2, sle_1, st_8,  st_7,  st_6,  st_5,  st_3,  st_2,
               st_1,  gb_1,   gb_2,     ddlb_2, st_19};

    // The Tab sequence: preset list, typed amount, OK, exit, remark, then the two stored-value figures.
    // The search fields are reached by click or by the window putting the focus there.
    for (QCheckBox* c : {cbx_1, cbx_sms, cbx_storevalue})
        c->setFocusPolicy(Qt::ClickFocus);
    for (QLineEdit* e : {sle_1, sle_2, sle_zjhm, sle_13})
        e->setFocusPolicy(Qt::ClickFocus);
    for (QLineEdit* e : {sle_storedvalue_nums, sle_storedvalue})
        e->setFocusPolicy(Qt::StrongFocus);
    QWidget* prev = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{ddlb_storevalue, sle_10, p_2, p_1, sle_beizhu,
                                                     sle_storedvalue_nums, sle_storedvalue}) {
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }

    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { search_modified(SearchBy::Name); });
    onModified(sle_zjhm, [this] { search_modified(SearchBy::Document); });
    onModified(sle_13, [this] { search_modified(SearchBy::Mobile); });
    connect(ddlb_storevalue, &QComboBox::activated, this, [this] { ddlb_storevalue_selectionchanged(); });
    connect(cbx_storevalue, &QCheckBox::clicked, this, [this] { cbx_storevalue_clicked(); });
    connect(cbx_sms, &QCheckBox::clicked, this, [this] { cbx_sms_clicked(); });
    connect(cbx_1, &QCheckBox::clicked, this, [this] { cbx_1_clicked(); });
    connect(cb_1, &QPushButton::clicked, this, [] { open_card_window("w_reprintsv"); });
    // The guide choice: the guide picked or typed becomes the default guide.
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_modified(); });
    connect(ddlb_2->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (ddlb_2->currentText() != m_guideText)
            ddlb_2_modified();
    });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });

    counter_form::okAndExit(
        p_2, p_1, [this] { p_2_clicked(); }, [this] { closeWindow(); }, {Qt::Key_Right, Qt::Key_Up},
        {Qt::Key_Left, Qt::Key_Down});

    // Enter moves on as Tab in edits and lists; Escape closes the window from any control.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    centre();
}

bool w_addstorevalue::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && counter_form::movesOnWithEnter(o))
            on_enterdown();
        if (key == Qt::Key_Escape) {
            closeWindow();
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

// ---- opening ----------------------------------------------------------------------------------------

void w_addstorevalue::onOpen()
{
    const QString parm = rt::message().stringParm;
    const bool print = rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG", "") == "1";
    cbx_1->setChecked(print);
    cb_1->setVisible(print);
    for (QLabel* p : {p_7, p_8, p_9, p_10})
        p->setVisible(false);
    const int preset = ddlb_storevalue->findText(rt::ProfileString(ini_file, "SHOW", "StoreValues", ""));
    if (preset >= 0)
        ddlb_storevalue->setCurrentIndex(preset);
    cbx_storevalue->setChecked(rt::ProfileString(ini_file, "SHOW", "StoreValue_FLAG", "") == "1");
    applyAmountMode();
    cbx_sms->setChecked(rt::ProfileString(ini_file, "SMS Setup", "Use_MSG", "") == "1");
    if (per_unit_display())
        st_6->setText("本店积分");
    if (check_prems(2) != 1) {
        rt::messagebox("提示！", "该用户没有使用会员卡的权限！");
        closeWindow();
        return;
    }
    p_4->setVisible(false);
    p_6->setVisible(false);
    p_2->setEnabled(false);
    timer(0.5);

    // A card number comes only as the open parameter; a number left by an earlier window is never used.
    if (openedWithTextParm() && parm.size() == g_cardlen) {
        load(parm, true);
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

void w_addstorevalue::prepareForTyping()
{
    for (QLabel* p : {p_7, p_8, p_9, p_10})
        p->setVisible(true);
    for (QLineEdit* e : {sle_1, sle_13, sle_2, sle_zjhm})
        counter_form::setBase(e, counter_form::kWhite);
    sle_1->setFocus();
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

void w_addstorevalue::load(const QString& cardno, bool atOpen)
{
    QPointer<w_addstorevalue> self(this);
    MemberCard c;
    switch (read_member(sqlca(), cardno, c)) {
    case MemberRead::NotFound:
        clearMember();
        rt::messagebox("提示", "卡号不存在!");
        if (!self)
            return;
        if (atOpen)
            closeWindow();
        else
            sle_1->setFocus();
        return;
    case MemberRead::Failed:
        clearMember();
        rt::messagebox("错误", "数据库操作错!");
        if (self)
            closeWindow();
        return;
    case MemberRead::Found:
        break;
    }
    if (c.expired(rt::today())) {
        clearMember();
        sle_10->setEnabled(false);
        rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
        return;
    }
    fillGuides();
    if (c.bz != "0") {
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        if (!self)
            return;
        if (atOpen)
            closeWindow();
        else
            p_1->setFocus();
        return;
    }
    showMember(c);
    vg_cardno.clear();
    if (atOpen)
        focusAmount();
}

void w_addstorevalue::sle_1_modified()
{
    p_4->setVisible(false);
    p_6->setVisible(false);
    const QString cardno = chg_cardno(sle_1);
    vg_cardno = cardno;
    load(cardno, false);
}

void w_addstorevalue::search_modified(SearchBy by)
{
    QLineEdit* field = by == SearchBy::Name ? sle_2 : by == SearchBy::Document ? sle_zjhm : sle_13;
    const QString text = field->text();
    if (text.trimmed().isEmpty())
        return;
    const QString found = search_member(sqlca(), by, text);
    if (found.isEmpty()) {
        field->clear();
        return;
    }
    sle_1->setText(found);
    sle_1_modified();
}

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

void w_addstorevalue::showMember(const MemberCard& c)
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
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    m_loaded = c.id;
    p_2->setEnabled(true);
    applyAmountMode();
}

void w_addstorevalue::clearMember()
{
    // A refused card leaves nothing to post: the member fields are emptied and OK is unavailable.
    for (QLineEdit* e : {sle_2, sle_3, sle_4, sle_5, sle_6, sle_7, sle_8, sle_9, sle_storedvalue, sle_storedvalue_nums,
                         sle_11, sle_12, sle_13, sle_16, sle_zjlx, sle_zjhm, sle_17, sle_15, sle_14})
        e->clear();
    st_srlx->setVisible(false);
    p_4->setVisible(false);
    p_6->setVisible(false);
    m_loaded.clear();
    p_2->setEnabled(false);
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
        rt::SetProfileString(ini_file, "SHOW", "StoreValues", text);
}

void w_addstorevalue::cbx_storevalue_clicked()
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValue_FLAG", cbx_storevalue->isChecked() ? "1" : "0");
    applyAmountMode();
    focusAmount();
}

void w_addstorevalue::cbx_sms_clicked()
{
    rt::SetProfileString(ini_file, "SMS Setup", "Use_MSG", cbx_sms->isChecked() ? "1" : "0");
}

void w_addstorevalue::cbx_1_clicked()
{
    const bool on = cbx_1->isChecked();
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", on ? "1" : "0");
    cb_1->setVisible(on);
}

void w_addstorevalue::p_5_clicked()
{
    clear_dgy();
    ddlb_2->clear();
    ddlb_2->addItem("无");
    ddlb_2->setCurrentIndex(0);
}

// ---- posting ----------------------------------------------------------------------------------------

int w_addstorevalue::p_2_clicked()
{
    // Only the card that the last lookup accepted, and one posting at a time (Enter held on OK).
    if (m_posting || m_loaded.isEmpty() || sle_1->text() != m_loaded || !p_2->isEnabled())
        return -1;
    m_posting = true;
    QPointer<w_addstorevalue> self(this);
    struct Done {
        QPointer<w_addstorevalue> w;
        ~Done()
        {
            QGuiApplication::restoreOverrideCursor();
            if (w)
                w->m_posting = false;
        }
    } done{self};
    const QDateTime when = rt::now();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (check_dbs() != 1)
        return -1;
    // A top-up whose outcome was not learned is settled first: it is never posted twice.
    if (m_unsettled.out.key.valid()) {
        switch (commit_fate(sqlca(), m_unsettled.out.key)) {
        case CommitFate::Unknown:
            rt::messagebox("错误", in_doubt_text("现金储值"), rt::Icon::StopSign);
            return -1;
        case CommitFate::Committed: {
            const Posting posted = m_unsettled;
            m_unsettled = {};
            rt::messagebox("提示", settled_posted_text("现金储值"));
            return self ? finishPosted(posted) : -1;
        }
        case CommitFate::RolledBack:
            m_unsettled = {};
            break;
        }
    }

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
    if (rt::messagebox("提示", "请再次确认储值金额:[" + amount->toString(2) + "]元?", rt::Icon::Question,
                       rt::Buttons::OKCancel, 1) != 1 ||
        !self)
        return -1;

    StoredValueEntry e;
    e.cardno = m_loaded;
    e.name = sle_2->text();
    e.xb = sle_3->text();
    e.amount = *amount;
    e.perUnit = per_unit_display();
    e.unit = g_unit;
    e.remark = sle_beizhu->text();
    e.operatorName = g_name;
    e.when = when;
    const StoredValueOutcome out = post_storedvalue(sqlca(), e);
    const Posting posting{e, out, sle_2->text().trimmed(), sle_3->text().trimmed(), sle_13->text().trimmed()};
    switch (out.result) {
    case StoredValueResult::Posted:
        break;
    case StoredValueResult::OutOfRange:
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        return -1;
    case StoredValueResult::CardRefused:
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        return -1;
    case StoredValueResult::BalanceShort:
        rt::messagebox("错误", e.perUnit ? "冲正金额大于本机构储值余额，不能冲正！" : "冲正金额大于储值余额，不能冲正！",
                       rt::Icon::StopSign);
        return -1;
    case StoredValueResult::NoUnitAccount:
        rt::messagebox("错误", "写入本机构储值情况表失败！");
        return -1;
    case StoredValueResult::UnitAccountFailed:
        sql_error();
        rt::messagebox("错误", "写入本机构储值情况表失败！");
        return -1;
    case StoredValueResult::JournalFailed:
        sql_error();
        rt::messagebox("错误", "使用积分失败!", rt::Icon::StopSign);
        return -1;
    case StoredValueResult::Failed:
        sql_error();
        rt::messagebox("错误", "现金储值失败!", rt::Icon::StopSign);
        return -1;
    case StoredValueResult::InDoubt:
        m_unsettled = posting;
        rt::messagebox("错误", in_doubt_text("现金储值"), rt::Icon::StopSign);
        return -1;
    }
    return finishPosted(posting);
}

int w_addstorevalue::finishPosted(const Posting& p)
{
    QPointer<w_addstorevalue> self(this);
    const StoredValueEntry& e = p.entry;
    const StoredValueOutcome& out = p.out;
    m_posted = out.lsh;
    if (self && cbx_1->isChecked())
        print_receipt(dw_1->view(), sqlca(), out.lsh, nullptr, kSvReceipt);
    if (self && cbx_sms->isChecked()) {
        const QString text = "尊敬的" + p.name + (p.sex == "男" ? "先生：您的卡号为" : "女士：您的卡号为") + e.cardno +
                             "的会员卡，今日现金储值" + e.amount.toShortString() + "元，储值余额" +
                             out.storedBalance.toShortString() + "元，谢谢！";
        send_signsms(text, p.mobile, p.name, p.sex);
    }
    if (self)
        closeWithReturn("insert_ok");
    return 1;
}

void w_addstorevalue::ddlb_2_modified()
{
    m_guideText = ddlb_2->currentText();
    choose_default_guide(sqlca(), m_guideText);
}

}  // namespace kestova
