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
#include "sms/sms.h"
#include "transactions/counter_form.h"
#include "transactions/posting.h"
#include "transactions/receipt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regUsepoint("w_usepoint", [] { return new w_usepoint; });

w_usepoint::w_usepoint() : rt::Window("w_usepoint", rt::WindowKind::Response)
{
    setWindowTitle("VIP会员使用、兑换积分");
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    setUnitsSize(2162, 2212);
    setFixedSize(size());
    useBackground(this);
    const counter_form::Builder form{this};

    // Created in the order of the control list; earlier controls lie in front.
    sle_storedvalue_nums = form.display(1480, 644, 540, 100);
    st_28 = form.label("储值次数", 1160, 656, 300, 100);
    sle_storedvalue = form.display(440, 644, 580, 100);
    st_27 = form.label("储值余额", 123, 656, 290, 100);
    st_unitpointsye = form.label("0.00", 640, 1640, 420, 90, 11, Qt::white, 700);
    st_26 = form.label("本机构积分余额：", 123, 1640, 520, 90, 11, Qt::white);
    st_unitpoints = form.label("0.00", 1680, 1640, 400, 90, 11, Qt::white, 700);
    st_15 = form.label("本机构可用积分：", 1160, 1640, 520, 90, 11, Qt::white);
    p_10 = form.picture("image\\writer.jpg", 2028, 1044, 82, 72);
    p_9 = form.picture("image\\writer.jpg", 2028, 912, 82, 72);
    p_8 = form.picture("image\\writer.jpg", 1028, 264, 82, 72);
    p_7 = form.picture("image\\writer.jpg", 1028, 132, 82, 72);
    cbx_sms = form.checkBox("同步发送短信", 96, 2010, 535, 90);
    cbx_sms->setFocusPolicy(Qt::ClickFocus);
    sle_beizhu = new QLineEdit(this);
    sle_beizhu->setFont(rt::font("Arial", 12, 700));
    sle_beizhu->setMaxLength(40);  // the width of the journal's remark
    place(sle_beizhu, 440, 1772, 1580, 100);
    st_25 = form.label("备       注", 123, 1780, 290, 100);
    sle_17 = form.display(1640, 1168, 380, 92, 10);
    st_24 = form.label("(卡有效期)", 1380, 1180, 250, 76, 9, Qt::white);
    st_srlx = form.label("（农历生日）", 1000, 1186, 380, 64, 10, Qt::white);
    st_srlx->setVisible(false);
    sle_zjhm = form.lookupField(1110, 904, 910, 100);
    st_23 = form.label("证件号码", 780, 916, 320, 100);
    sle_zjlx = form.display(440, 904, 320, 100);
    st_22 = form.label("证件类型", 123, 916, 290, 100);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject(kReceiptDataView);
    dw_1->setFocusPolicy(Qt::NoFocus);
    place(dw_1, 1934, 1300, 150, 60);
    dw_1->setVisible(false);
    cb_1 = new QPushButton("重打小票", this);
    cb_1->setFont(rt::font("Tahoma", 9));
    cb_1->setFocusPolicy(Qt::ClickFocus);
    place(cb_1, 1700, 2000, 343, 92);
    cbx_1 = form.checkBox("打印交易结果", 96, 1920, 535, 90);
    cbx_1->setFocusPolicy(Qt::ClickFocus);
    sle_16 = form.display(440, 1296, 580, 100);
    st_21 = form.label("开卡日期", 123, 1308, 290, 100);
    p_6 = form.picture("image\\flashbr.gif", 1240, 1282, 686, 136);
    p_4 = form.picture("image\\lcake.gif", 1080, 1270, 155, 136);
    p_3 = new rt::PictureButton("image\\setup.gif", this);
    p_3->setFocusPolicy(Qt::NoFocus);
    p_3->setCursor(Qt::PointingHandCursor);
    p_3->setToolTip("设置兑换商品");
    place(p_3, 1028, 1508, 96, 80);
    p_5 = new rt::PictureButton("image\\clear.gif", this);
    p_5->setFocusPolicy(Qt::NoFocus);
    place(p_5, 1028, 1912, 96, 80);
    p_5->setVisible(false);
    st_20 = form.label("兑换商品", 123, 1516, 290, 100);
    ddlb_1 = new QComboBox(this);
    ddlb_1->setFont(rt::font("Arial", 10));
    ddlb_1->setEditable(false);
    ddlb_1->setFocusPolicy(Qt::StrongFocus);
    place(ddlb_1, 440, 1504, 580, 100);
    st_18 = form.label("日", 900, 1180, 90, 100);
    sle_14 = form.display(736, 1168, 154, 100);
    st_17 = form.label("月", 630, 1180, 90, 100);
    st_14 = form.label(" 手机", 1160, 1048, 300, 100);
    sle_15 = form.display(440, 1168, 174, 100);
    st_16 = form.label("出生日期", 123, 1180, 290, 100);
    sle_13 = form.lookupField(1480, 1036, 540, 100);
    sle_12 = form.display(440, 1036, 580, 100);
    st_11 = form.label("固定电话", 123, 1048, 290, 100);
    sle_5 = form.display(440, 776, 1580, 100);
    st_13 = form.label("家庭住址", 123, 788, 290, 100);
    sle_4 = form.display(866, 380, 154, 100);
    st_12 = form.label("年龄", 680, 392, 180, 100);
    sle_3 = form.display(440, 380, 154, 100);
    st_4 = form.label("性别", 123, 392, 290, 100);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPolicy(Qt::StrongFocus);
    place(p_2, 760, 2000, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPolicy(Qt::StrongFocus);
    place(p_1, 1160, 2000, 297, 92);
    st_10 = form.label(QString(), 1000, 1150, 155, 12);
    sle_10 = form.display(1540, 1504, 480, 100);
    sle_10->setFont(rt::font("Arial", 12, 700));
    sle_10->setFocusPolicy(Qt::StrongFocus);
    sle_7 = form.display(1480, 512, 540, 100);
    sle_11 = form.display(1480, 380, 540, 100);
    sle_9 = form.display(1480, 248, 540, 100);
    sle_8 = form.display(1480, 116, 540, 100);
    // The unit name reaches to the search pictures' right edge: an eight-character name fits.
    sle_6 = form.display(440, 512, 670, 100);
    sle_2 = form.lookupField(440, 248, 580, 100);
    sle_1 = form.lookupField(440, 116, 580, 100);
    st_9 = form.label("使用积分额", 1160, 1516, 380, 100);
    st_8 = form.label("积分次数", 1160, 524, 300, 100);
    st_7 = form.label("上次日期", 1160, 392, 300, 100);
    st_6 = form.label("总  积  分", 1160, 260, 300, 100);
    st_5 = form.label("累计积分", 1160, 128, 300, 100);
    st_3 = form.label("单位", 123, 524, 290, 100);
    st_2 = form.label("姓名", 123, 260, 290, 100);
    st_1 = form.label("卡号", 123, 128, 290, 100);
    gb_1 = new QGroupBox(" 客户信息 ", this);
    gb_1->setFont(rt::font("Arial", 9));
    useTextColour(gb_1, Qt::white);
    place(gb_1, 50, 20, 2080, 1420);
    gb_2 = new QGroupBox(" 数据录入 ", this);
    gb_2->setFont(rt::font("Arial", 9));
    useTextColour(gb_2, Qt::white);
    place(gb_2, 50, 1444, 2080, 464);
    ddlb_2 = new QComboBox(this);
    ddlb_2->setFont(rt::font("Arial", 9));
    ddlb_2->setEditable(true);
    ddlb_2->setInsertPolicy(QComboBox::NoInsert);
    place(ddlb_2, 1480, 1912, 540, 100);
    ddlb_2->setVisible(false);
    st_19 = form.label("导购员", 1160, 1924, 300, 100);
    st_19->setVisible(false);
    gb_1->lower();
    gb_2->lower();

    control = {sle_storedvalue_nums, st_28, sle_storedvalue, st_27, st_unitpointsye, st_26, st_unitpoints, st_15, p_10,
               p_9, p_8, p_7, cbx_sms, sle_beizhu, st_25, sle_17, st_24, st_srlx, sle_zjhm, st_23, sle_zjlx, st_22, dw_1,
               cb_1, cbx_1, sle_16, st_21, p_6, p_4, p_3, p_5, st_20, ddlb_1, st_18, sle_14, st_17, st_14, sle_15,
               st_16, sle_13, sle_12, st_11, sle_5, st_13, sle_4, st_12, sle_3, st_4, p_2, p_1, st_10, sle_10, sle_7,
               sle_11, sle_9, sle_8, sle_6, sle_2, sle_1, st_9, st_8, st_7, st_6, st_5, st_3, st_2, st_1, gb_1, gb_2,
               ddlb_2, st_19};

    // Tab order of the entry; the card and search fields are reached by click or by the handlers.
    for (QLineEdit* e : {sle_storedvalue, sle_storedvalue_nums})
        e->setFocusPolicy(Qt::StrongFocus);
    QWidget* prev = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{ddlb_1, sle_10, p_2, p_1, sle_beizhu, sle_storedvalue,
                                                     sle_storedvalue_nums}) {
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }

    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { search_modified(SearchBy::Name); });
    onModified(sle_zjhm, [this] { search_modified(SearchBy::Document); });
    onModified(sle_13, [this] { search_modified(SearchBy::Mobile); });
    connect(ddlb_1, &QComboBox::activated, this, [this] { ddlb_1_modified(); });
    connect(ddlb_2, &QComboBox::activated, this, [this] { ddlb_2_modified(); });
    connect(cbx_1, &QCheckBox::clicked, this, [this] { cbx_1_clicked(); });
    connect(cbx_sms, &QCheckBox::clicked, this, [this] { cbx_sms_clicked(); });
    connect(cb_1, &QPushButton::clicked, this, [] { open_card_window("w_reprint1"); });
    connect(p_3, &rt::PictureButton::clicked, this, [this] { p_3_clicked(); });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });

    counter_form::okAndExit(
        p_2, p_1, [this] { p_2_clicked(); }, [this] { closeWindow(); }, {Qt::Key_Right, Qt::Key_Up},
        {Qt::Key_Left, Qt::Key_Down});

    // The window's key handling: Enter moves on as Tab in single-line fields and lists; Escape closes
    // the window from any control.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    centre();
}

bool w_usepoint::eventFilter(QObject* o, QEvent* e)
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

// ---- lists ------------------------------------------------------------------------------------------

void w_usepoint::fillGifts()
{
    // In the order of their numbers, the first one chosen with its points to use.
    m_gifts = offered_gifts(sqlca(), g_unit);
    ddlb_1->clear();
    for (const Gift& g : m_gifts)
        ddlb_1->addItem(g.name.trimmed());
    ddlb_1->setCurrentIndex(m_gifts.isEmpty() ? -1 : 0);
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
    const bool print = rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG", "") == "1";
    cbx_1->setChecked(print);
    cb_1->setVisible(print);
    for (QLabel* p : {p_7, p_8, p_9, p_10})
        p->setVisible(false);
    cbx_sms->setChecked(rt::ProfileString(ini_file, "SMS Setup", "Use_MSG", "") == "1");
    if (per_unit_display())
        st_6->setText("本店积分");
    if (check_prems(2) != 1) {
        rt::messagebox("提示！", "该用户没有使用会员卡的权限！");
        closeWindow();
        return;
    }
    fillGifts();

    // A card number comes only as the open parameter; a word left in the mailbox is no card number.
    const bool handedOver = openedWithTextParm() && parm.size() == g_cardlen;
    if (handedOver)
        vg_cardno = parm;
    p_4->setVisible(false);
    p_6->setVisible(false);
    // Nothing to post before a member is shown.
    p_2->setEnabled(false);
    if (g_hkbz == "0" || handedOver) {
        QString cardno;
        if (!take_swiped_cardno(cardno)) {
            closeWindow();
            return;
        }
        MemberCard c;
        switch (read_member(sqlca(), cardno, c)) {
        case MemberRead::NotFound:
            rt::messagebox("提示", "卡号不存在!");
            closeWindow();
            return;
        case MemberRead::Failed:
            rt::messagebox("错误", "数据库操作错!");
            closeWindow();
            return;
        case MemberRead::Found:
            break;
        }
        if (c.expired(rt::today())) {
            rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
            setInputsEnabled(false);
            return;
        }
        fillGuides();
        if (c.bz != "0") {
            rt::messagebox("提示", "卡状态错!");
            closeWindow();
            return;
        }
        showMember(c);
        setInputsEnabled(true);
        vg_cardno.clear();
        sle_10->setFocus();
    } else {
        for (QLabel* p : {p_7, p_8, p_9, p_10})
            p->setVisible(true);
        for (QLineEdit* e : {sle_1, sle_13, sle_2, sle_zjhm})
            counter_form::setBase(e, counter_form::kWhite);
        sle_1->setFocus();
    }
    timer(0.5);
}

void w_usepoint::setInputsEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_10, ddlb_1, p_2})
        w->setEnabled(on);
}

void w_usepoint::showMember(const MemberCard& c)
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
    di_user_ye = c.ye;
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

    // The card's points at this unit (in both modes), and what may be spent here.
    rt::Transaction& t = sqlca();
    QVariantList r;
    rt::Decimal unitPoints;
    if (t.selectInto("select unitpoints from user_unit_trade where user_id = ? and unit = ?", {c.id, g_unit}, r) == 0)
        unitPoints = rt::Decimal::fromVariant(r.value(0));
    t.commit();
    st_unitpointsye->setText(unitPoints.toString(2));
    const rt::Decimal zero;
    if (g_jfbz != 1)
        m_usable = c.ye;
    else if (unitPoints <= rt::Decimal::fromUnits(1))
        m_usable = zero;
    else if (c.ye - unitPoints > rt::Decimal::fromUnits(1))
        m_usable = unitPoints;
    else if (c.ye > rt::Decimal::fromUnits(10))
        m_usable = c.ye;
    else
        m_usable = zero;
    st_unitpoints->setText(m_usable.toString(2));

    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    m_loaded = c.id;
}

void w_usepoint::clearMember()
{
    // A refused card leaves nothing to post: the form is emptied and OK is unavailable.
    for (QLineEdit* e : {sle_2, sle_3, sle_4, sle_5, sle_6, sle_7, sle_8, sle_9, sle_storedvalue, sle_storedvalue_nums,
                         sle_11, sle_12, sle_13, sle_16, sle_zjlx, sle_zjhm, sle_17, sle_15, sle_14})
        e->clear();
    st_srlx->setVisible(false);
    p_4->setVisible(false);
    p_6->setVisible(false);
    st_unitpointsye->setText("0.00");
    st_unitpoints->setText("0.00");
    di_user_ye = rt::Decimal();
    m_usable = rt::Decimal();
    m_loaded.clear();
    p_2->setEnabled(false);
}

// ---- member lookup and searches ---------------------------------------------------------------------

void w_usepoint::sle_1_modified()
{
    p_4->setVisible(false);
    p_6->setVisible(false);
    const QString cardno = chg_cardno(sle_1);
    vg_cardno = cardno;
    MemberCard c;
    switch (read_member(sqlca(), cardno, c)) {
    case MemberRead::NotFound:
        clearMember();
        rt::messagebox("提示", "卡号不存在!");
        sle_1->setFocus();
        return;
    case MemberRead::Failed:
        rt::messagebox("错误", "数据库操作错!");
        closeWindow();
        return;
    case MemberRead::Found:
        break;
    }
    const bool expired = c.expired(rt::today());
    if (expired)
        rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
    fillGuides();
    if (c.bz != "0") {
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        p_1->setFocus();
        return;
    }
    showMember(c);
    // An expired card is shown in full, with nothing to post.
    setInputsEnabled(!expired);
    if (expired)
        m_loaded.clear();
    vg_cardno.clear();
}

void w_usepoint::search_modified(SearchBy by)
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

// ---- gift, guide and options ------------------------------------------------------------------------

void w_usepoint::ddlb_1_modified()
{
    const Gift* g = chosenGift();
    const std::optional<rt::Decimal> points = g ? gift_points(sqlca(), *g) : std::nullopt;
    if (!points) {
        rt::messagebox("错误", "积分商品设置错误！", rt::Icon::StopSign);
        return;
    }
    m_gifts[ddlb_1->currentIndex()].points = *points;
    sle_10->setText(points->toShortString());
}

void w_usepoint::ddlb_2_modified()
{
    choose_default_guide(sqlca(), ddlb_2->currentText());
}

void w_usepoint::cbx_1_clicked()
{
    const bool on = cbx_1->isChecked();
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", on ? "1" : "0");
    cb_1->setVisible(on);
}

void w_usepoint::cbx_sms_clicked()
{
    rt::SetProfileString(ini_file, "SMS Setup", "Use_MSG", cbx_sms->isChecked() ? "1" : "0");
}

void w_usepoint::p_3_clicked()
{
    if (check_prems(12) != 1) {
        rt::messagebox("提示！", "该操作员没有设置积分兑换商品的权限！");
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

int w_usepoint::p_2_clicked()
{
    // One posting at a time, and only for the member shown.
    if (m_posting || m_loaded.isEmpty() || sle_1->text() != m_loaded || !p_2->isEnabled())
        return -1;
    m_posting = true;
    QPointer<w_usepoint> self(this);
    struct Done {
        QPointer<w_usepoint> w;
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
    // A use of points whose outcome was not learned is settled first: it is never posted twice.
    if (m_unsettled.out.key.valid()) {
        switch (commit_fate(sqlca(), m_unsettled.out.key)) {
        case CommitFate::Unknown:
            rt::messagebox("错误", in_doubt_text("使用积分"), rt::Icon::StopSign);
            return -1;
        case CommitFate::Committed: {
            const Posting posted = m_unsettled;
            m_unsettled = {};
            rt::messagebox("提示", settled_posted_text("使用积分"));
            return self ? finishPosted(posted) : -1;
        }
        case CommitFate::RolledBack:
            m_unsettled = {};
            break;
        }
    }
    auto refuse = [&](const QString& title, const QString& text, rt::Icon icon = rt::Icon::Information) {
        rt::messagebox(title, text, icon);
        if (self)
            sle_10->setFocus();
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
        const rt::Decimal d = m_usable - *amount;
        if (d < -rt::Decimal::fromUnits(1))
            return refuse("错误！", "要使用的积分不能大于在本机构累计的积分！" + d.toShortString());
    } else {
        const rt::Decimal excess = *amount - rt::Decimal::parse(sle_9->text()).value_or(rt::Decimal());
        if (excess > rt::Decimal::fromUnits(100))
            return refuse("错误！", "要使用的积分不能大于原有的积分！" + excess.toShortString());
    }
    const Gift* gift = chosenGift();
    if (!gift || !gift_in_stock(sqlca(), *gift)) {
        rt::messagebox(" 错误", "积分商品已经兑换完 ", rt::Icon::StopSign);
        return -1;
    }
    if (rt::messagebox("提示", "请再次确认使用积分额:[" + sle_10->text() + "]分?", rt::Icon::Question,
                       rt::Buttons::OKCancel, 1) != 1 ||
        !self)
        return -1;

    RedeemEntry e;
    e.cardno = m_loaded;
    e.name = sle_2->text();
    e.dw = sle_6->text();
    e.amount = *amount;
    e.loadedBalance = di_user_ye;
    e.gift = *gift;
    e.unit = g_unit;
    e.guide = ddlb_2->currentText();
    e.remark = sle_beizhu->text();
    e.operatorName = g_name;
    e.when = when;
    const RedeemOutcome out = post_redemption(sqlca(), e);
    const Posting posting{e, out, sle_2->text().trimmed(), sle_3->text().trimmed(), sle_13->text().trimmed()};
    switch (out.result) {
    case RedeemResult::Posted:
        break;
    case RedeemResult::OutOfRange:
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        return -1;
    case RedeemResult::CardRefused:
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        return -1;
    case RedeemResult::GiftExhausted:
        rt::messagebox(" 错误", "积分商品已经兑换完 ", rt::Icon::StopSign);
        return -1;
    case RedeemResult::BalanceChanged:
        rt::messagebox("错误", "使用积分失败!", rt::Icon::StopSign);
        return -1;
    case RedeemResult::JournalFailed:
    case RedeemResult::Failed:
        sql_error();
        rt::messagebox("错误", "使用积分失败!", rt::Icon::StopSign);
        return -1;
    case RedeemResult::InDoubt:
        m_unsettled = posting;
        rt::messagebox("错误", in_doubt_text("使用积分"), rt::Icon::StopSign);
        return -1;
    }
    return finishPosted(posting);
}

int w_usepoint::finishPosted(const Posting& p)
{
    QPointer<w_usepoint> self(this);
    const RedeemEntry& e = p.entry;
    const RedeemOutcome& out = p.out;
    m_posted = out.lsh;
    if (cbx_1->isChecked() && self)
        print_receipt(dw_1->view(), sqlca(), out.lsh);
    if (cbx_sms->isChecked() && self)
        send_signsms(redemption_sms_text(p.name, p.sex, e.cardno, e.amount, out.balance), p.mobile, p.name, p.sex);
    if (self)
        closeWithReturn("insert_ok");
    return 1;
}

}  // namespace kestova
