#include "transactions/w_addvalue.h"
#include "transactions/counter_form.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "sms/sms.h"
#include "transactions/points.h"
#include "transactions/posting.h"
#include "transactions/receipt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regAddvalue("w_addvalue", [] { return new w_addvalue; });

namespace {

// The decimal text of a figure as the fields show it: the shortest form.
QString figure(const rt::Decimal& d)
{
    return d.toShortString();
}

}  // namespace

w_addvalue::w_addvalue() : rt::Window("w_addvalue", rt::WindowKind::Response)
{
    setWindowTitle("为VIP会员添加积分");
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    setUnitsSize(2235, 2456);
    setFixedSize(size());
    useBackground(this);
    const counter_form::Builder form{this};

    // A display field: can take the focus by click and be selected, not typed into.
    auto setupButton = [this](int x, int y) {
        auto* p = new rt::PictureButton("image\\setup.gif", this);
        p->setFocusPolicy(Qt::NoFocus);
        p->setCursor(Qt::PointingHandCursor);
        p->setToolTip("设置");
        place(p, x, y, 96, 80);
        return p;
    };
    auto dropDown = [this](bool editable, int x, int y, int w, int h) {
        auto* c = new QComboBox(this);
        c->setFont(rt::font("Arial", 9));
        c->setEditable(editable);
        if (editable)
            c->setInsertPolicy(QComboBox::NoInsert);
        c->setFocusPolicy(Qt::StrongFocus);
        // The closed list is one line high; the design height is that of the open list.
        place(c, x, y, w, 100);
        Q_UNUSED(h);
        return c;
    };

    // Created in the order of the control list.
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
    sle_insv = form.entry(475, 1672, 439, 100);
    sle_insv->setText("0.00");
    sle_insv->setEnabled(false);
    cbx_3 = form.checkBox("储值卡支付", 110, 1676, 361, 84);
    sle_storedvalue = form.display(521, 648, 549, 100);
    sle_storedvalue_nums = form.display(1499, 644, 562, 100);
    st_26 = form.label("储值次数", 1193, 656, 306, 108);
    st_15 = form.label("储值余额", 123, 656, 306, 108);
    p_12 = form.picture("image\\writer.jpg", 2075, 1044, 82, 72);
    p_11 = form.picture("image\\writer.jpg", 2075, 924, 82, 72);
    p_10 = form.picture("image\\writer.jpg", 1074, 264, 82, 72);
    p_9 = form.picture("image\\writer.jpg", 1074, 132, 82, 72);
    cbx_sms = form.checkBox("同步发送短信", 96, 2236, 535, 96);
    st_25 = form.label("备      注", 1147, 1948, 270, 100);
    ddlb_3 = dropDown(false, 1454, 1528, 567, 376);
    p_8 = setupButton(2039, 1532);
    sle_17 = form.display(1659, 1156, 402, 92, 10);
    st_24 = form.label("(卡有效期)", 1275, 1168, 366, 76, 11, Qt::white);
    sle_zjhm = form.lookupField(1198, 908, 864, 100);
    sle_zjlx = form.display(521, 904, 343, 100);
    st_23 = form.label("证件号码", 891, 920, 306, 100);
    st_22 = form.label("证件类型", 128, 916, 306, 108);
    // Under the validity date, clear of the mobile label and of the birthday banner.
    st_srlx = form.label("（农历生日）", 1630, 1250, 432, 48, 9, Qt::white);
    st_srlx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    st_srlx->setVisible(false);
    p_7 = setupButton(1879, 1648);
    p_7->setVisible(false);
    st_unit = form.label("元", 937, 1548, 119, 108);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject(kReceiptDataView);
    dw_1->setFocusPolicy(Qt::NoFocus);
    place(dw_1, 1934, 1300, 210, 88);
    dw_1->setVisible(false);
    cb_1 = new QPushButton("重打小票", this);
    cb_1->setFont(rt::font("Tahoma", 9));
    cb_1->setFocusPolicy(Qt::ClickFocus);
    place(cb_1, 1787, 2196, 343, 88);
    cbx_1 = form.checkBox("打印交易结果", 96, 2144, 535, 96);
    sle_16 = form.display(521, 1292, 571, 100);
    st_21 = form.label("开卡日期", 123, 1300, 306, 108);
    p_6 = form.picture("image\\flashbr.gif", 1330, 1300, 686, 136);
    p_4 = form.picture("image\\lcake.gif", 1179, 1296, 155, 136);
    p_3 = setupButton(2039, 1668);
    p_5 = setupButton(2039, 1796);
    ddlb_2 = dropDown(true, 1454, 1660, 567, 380);
    ddlb_1 = dropDown(true, 1454, 1792, 567, 452);
    st_20 = form.label("积分商品", 1147, 1668, 306, 100, 10);
    st_19 = form.label("营销员工", 1147, 1804, 297, 80, 10);
    st_17 = form.label("月", 727, 1180, 119, 108);
    st_18 = form.label("日", 1070, 1176, 119, 108);
    sle_14 = form.display(855, 1164, 174, 100);
    sle_15 = form.display(521, 1164, 174, 100);
    st_16 = form.label("出生日期", 123, 1172, 306, 108);
    sle_13 = form.lookupField(1326, 1032, 736, 100);
    st_14 = form.label("手机", 1143, 1048, 160, 108);
    sle_12 = form.display(521, 1032, 571, 100);
    st_11 = form.label("固定电话", 123, 1044, 306, 108);
    sle_5 = form.display(521, 776, 1541, 100);
    st_13 = form.label("家庭住址", 123, 784, 306, 108);
    sle_4 = form.display(891, 376, 174, 100);
    st_12 = form.label("年龄", 677, 388, 165, 108);
    sle_3 = form.display(361, 380, 174, 100);
    st_4 = form.label("性别", 123, 384, 165, 108);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPolicy(Qt::StrongFocus);
    place(p_2, 809, 2192, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPolicy(Qt::StrongFocus);
    place(p_1, 1239, 2188, 297, 92);
    sle_10 = form.entry(475, 1536, 439, 100);
    sle_7 = form.display(1499, 512, 562, 100);
    sle_11 = form.display(1499, 372, 562, 100);
    sle_9 = form.display(1499, 248, 562, 100);
    sle_8 = form.display(1499, 116, 562, 100);
    sle_6 = form.display(361, 512, 709, 100);
    sle_2 = form.lookupField(361, 252, 704, 100);
    sle_1 = form.lookupField(361, 116, 704, 100);
    st_9 = form.label("现金消费", 114, 1548, 306, 100);
    st_8 = form.label("积分次数", 1193, 520, 302, 108);
    st_7 = form.label("上次日期", 1193, 388, 302, 108);
    st_6 = form.label("总  积  分", 1193, 260, 302, 108);
    st_5 = form.label("累计积分", 1193, 136, 302, 108);
    st_3 = form.label("单位", 123, 524, 256, 108);
    st_2 = form.label("姓名", 123, 256, 256, 108);
    st_1 = form.label("卡号", 123, 120, 256, 108);
    gb_1 = new QGroupBox(" 客户信息 ", this);
    gb_1->setFont(rt::font("Arial", 9));
    useTextColour(gb_1, Qt::white);
    place(gb_1, 50, 20, 2135, 1416);
    gb_2 = new QGroupBox(" 数据录入 ", this);
    gb_2->setFont(rt::font("Arial", 9));
    useTextColour(gb_2, Qt::white);
    place(gb_2, 50, 1440, 2135, 672);
    gb_1->lower();
    gb_2->lower();
    // Texts no longer than the journal columns that keep them.
    ddlb_2->lineEdit()->setMaxLength(40);
    ddlb_1->lineEdit()->setMaxLength(20);
    connect(sle_beizhu, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = sle_beizhu->toPlainText();
        if (text.size() > 40) {
            sle_beizhu->setPlainText(text.left(40));
            sle_beizhu->moveCursor(QTextCursor::End);
        }
    });

    control = {sle_beizhu, st_points, st_29, st_28, st_27, sle_insv, cbx_3, sle_storedvalue, sle_storedvalue_nums,
               st_26, st_15, p_12, p_11, p_10, p_9, cbx_sms, st_25, ddlb_3, p_8, sle_17, st_24, sle_zjhm, sle_zjlx,
               st_23, st_22, st_srlx, p_7, st_unit, dw_1, cb_1, cbx_1, sle_16, st_21, p_6, p_4, p_3, p_5, ddlb_2,
               ddlb_1, st_20, st_19, st_17, st_18, sle_14, sle_15, st_16, sle_13, st_14, sle_12, st_11, sle_5, st_13,
               sle_4, st_12, sle_3, st_4, p_2, p_1, sle_10, sle_7, sle_11, sle_9, sle_8, sle_6, sle_2, sle_1, st_9,
               st_8, st_7, st_6, st_5, st_3, st_2, st_1, gb_1, gb_2};

    // Tab order of the entry; the lookup fields lead into it without being Tab stops themselves.
    for (QCheckBox* c : {cbx_1, cbx_sms})
        c->setFocusPolicy(Qt::ClickFocus);
    cbx_3->setFocusPolicy(Qt::StrongFocus);
    QWidget* prev = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{sle_1, sle_2, sle_zjhm, sle_13, sle_10, cbx_3, sle_insv, ddlb_3,
                                                     ddlb_2, ddlb_1, sle_beizhu, p_2, p_1}) {
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }

    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { search_modified(SearchBy::Name); });
    onModified(sle_zjhm, [this] { search_modified(SearchBy::Document); });
    onModified(sle_13, [this] { search_modified(SearchBy::Mobile); });
    onModified(sle_10, [this] { sle_10_modified(); });
    onModified(sle_insv, [this] { sle_10_modified(); });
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
    connect(cbx_1, &QCheckBox::clicked, this, [this] { cbx_1_clicked(); });
    connect(cbx_sms, &QCheckBox::clicked, this, [this] { cbx_sms_clicked(); });
    connect(p_8, &rt::PictureButton::clicked, this, [] { open_card_window("w_setautopoints"); });
    connect(p_7, &rt::PictureButton::clicked, this, [] { open_card_window("w_setautopoints"); });
    connect(p_3, &rt::PictureButton::clicked, this, [] {
        if (check_prems(11) != 1) {
            rt::messagebox("提示！", "该操作员没有设置积分商品的权限！");
            return;
        }
        open_card_window("w_setjfsp");
    });
    connect(p_5, &rt::PictureButton::clicked, this, [] { open_card_window("w_setyuangong"); });
    connect(cb_1, &QPushButton::clicked, this, [] { open_card_window("w_reprint"); });

    counter_form::okAndExit(
        p_2, p_1, [this] { p_2_clicked(); }, [this] { closeWindow(); }, {Qt::Key_Right, Qt::Key_Up},
        {Qt::Key_Up, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left});

    // The window's key handling: Enter moves on as Tab in single-line fields, lists and check boxes;
    // Escape closes the window from any control.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    centre();
}

bool w_addvalue::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (o == sle_beizhu || o == sle_beizhu->viewport()) {
            // The remark: Enter or Right arrow moves on (no new line).
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Right) {
                rt::simulateTab();
                return true;
            }
        } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && counter_form::movesOnWithEnter(o, true)) {
            on_enterdown();
        }
        if (key == Qt::Key_Escape) {
            closeWindow();
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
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
    if (check_prems(1) != 1) {
        rt::messagebox("提示！", "该用户没有添加会员卡的权限！");
        closeWindow();
        return;
    }
    const bool print = rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG", "") == "1";
    cbx_1->setChecked(print);
    cb_1->setVisible(print);
    cbx_sms->setChecked(rt::ProfileString(ini_file, "SMS Setup", "Add_MSG", "") == "1");
    for (QLabel* p : {p_9, p_10, p_11, p_12})
        p->setVisible(false);
    if (per_unit_display())
        st_6->setText("本店积分");
    fillSchemes();
    if (per_unit_display()) {
        ddlb_3->setEnabled(false);
        p_8->setEnabled(false);
    }
    fillStaff();
    fillGoods();

    // A card number comes only as the open parameter; a word left in the mailbox is no card number.
    const bool handedOver = openedWithTextParm() && parm.size() == g_cardlen;
    if (handedOver)
        vg_cardno = parm;
    p_4->setVisible(false);
    p_6->setVisible(false);
    setInputsEnabled(false);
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
            return;
        }
        if (c.bz != "0") {
            rt::messagebox("提示", "卡状态错!");
            closeWindow();
            return;
        }
        showMember(c);
        vg_cardno.clear();
        sle_10->setFocus();
    } else {
        for (QLabel* p : {p_9, p_10, p_11, p_12})
            p->setVisible(true);
        for (QLineEdit* e : {sle_1, sle_13, sle_2, sle_zjhm})
            counter_form::setBase(e, counter_form::kWhite);
        sle_1->setFocus();
    }
    timer(0.5);
}

void w_addvalue::setInputsEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_10, ddlb_1, ddlb_2, p_2})
        w->setEnabled(on);
}

QList<QLineEdit*> w_addvalue::memberFields() const
{
    return {sle_2, sle_3, sle_4, sle_5, sle_6, sle_7, sle_8, sle_9, sle_storedvalue, sle_storedvalue_nums, sle_11,
            sle_12, sle_13, sle_16, sle_zjlx, sle_zjhm, sle_17, sle_15, sle_14};
}

void w_addvalue::showMember(const MemberCard& c)
{
    sle_1->setText(c.id);
    sle_2->setText(c.name);
    sle_3->setText(c.xb);
    sle_4->setText(c.nl.isNull() ? QString() : QString::number(c.nl.toInt()));
    sle_5->setText(c.zz);
    sle_6->setText(c.dw);
    sle_7->setText(QString::number(c.jfcs));
    sle_8->setText(figure(c.cumulative));
    sle_9->setText(figure(c.points));
    sle_storedvalue->setText(figure(c.storedValue));
    sle_storedvalue_nums->setText(QString::number(c.storedValueNums));
    sle_insv->setText(figure(c.storedValue));
    d_user_ye = c.ye;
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
    setInputsEnabled(true);
}

void w_addvalue::clearMember()
{
    // A refused card leaves nothing to post: the form is emptied and OK is unavailable.
    for (QLineEdit* e : memberFields())
        e->clear();
    sle_insv->setText("0.00");
    st_srlx->setVisible(false);
    p_4->setVisible(false);
    p_6->setVisible(false);
    d_user_ye = rt::Decimal();
    m_loaded.clear();
    setInputsEnabled(false);
}

// ---- member lookup and searches ---------------------------------------------------------------------

void w_addvalue::sle_1_modified()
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
    if (c.expired(rt::today())) {
        clearMember();
        rt::messagebox("错误!", "该VIP卡已过期!", rt::Icon::StopSign);
        return;
    }
    fillGoods();
    if (c.bz != "0") {
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        p_1->setFocus();
        return;
    }
    showMember(c);
    vg_cardno.clear();
}

void w_addvalue::search_modified(SearchBy by)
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

// ---- points -----------------------------------------------------------------------------------------

void w_addvalue::sle_10_modified()
{
    if (sle_10->text().trimmed().isEmpty())
        sle_10->setText("0.00");
    // A refused calculation leaves no figure behind for OK to post.
    auto refuse = [this](const QString& text, rt::Icon icon) {
        st_points->setText("0.00");
        m_pointsRefusal = text;
        rt::messagebox("错误！", text, icon);
    };
    if (ddlb_3->currentText().isEmpty())
        return refuse("请先设置或选择换算方案", rt::Icon::Information);
    const QString remembered = rt::ProfileString(ini_file, "SHOW", "AutoPointsID", "");
    if (remembered.isEmpty())
        return refuse("请选择换算方案", rt::Icon::Information);
    rt::Decimal amount = rt::Decimal::parse(sle_10->text()).value_or(rt::Decimal());
    if (cbx_3->isChecked())
        amount += rt::Decimal::parse(sle_insv->text()).value_or(rt::Decimal());
    bool numeric = false;
    const int id = remembered.trimmed().toInt(&numeric);
    if (!numeric || id <= 0)
        return;
    // A scheme that is gone (or cannot be read) converts nothing.
    const Scheme s = read_scheme(sqlca(), id).value_or(Scheme{});
    const std::optional<rt::Decimal> p = compute_points(amount, s);
    if (!p)
        return refuse("换算方案的交易金额为0，不能换算积分，请修改换算方案！", rt::Icon::StopSign);
    m_pointsRefusal.clear();
    st_points->setText(p->toString(0));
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
    rt::Transaction& t = sqlca();
    // Both flags move in one unit of work: a failure leaves the unit's default as it was.
    if (t.execute("update jfsp set frist = 0 where unit = ?", {g_unit}) == 0 &&
        t.execute("update jfsp set frist = 1 where jfsp = ? and unit = ?", {m_goodsText, g_unit}) == 0 &&
        t.commit() == 0)
        return;
    sql_error();
    t.rollback();
}

void w_addvalue::ddlb_1_modified()
{
    m_staffText = ddlb_1->currentText();
    choose_default_guide(sqlca(), m_staffText);
}

void w_addvalue::cbx_1_clicked()
{
    const bool on = cbx_1->isChecked();
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", on ? "1" : "0");
    cb_1->setVisible(on);
}

void w_addvalue::cbx_sms_clicked()
{
    rt::SetProfileString(ini_file, "SMS Setup", "Add_MSG", cbx_sms->isChecked() ? "1" : "0");
}

// ---- timer ------------------------------------------------------------------------------------------

void w_addvalue::onTimer()
{
    QString& box = rt::message().stringParm;
    if (box == "CHG_AUTOPOINTS") {
        fillSchemes();
        box.clear();
    }
    if (box == "SET_OK") {
        fillStaff();
        fillGoods();
        box.clear();
    }
}

// ---- posting ----------------------------------------------------------------------------------------

bool w_addvalue::storedValueCovers(const rt::Decimal& amount)
{
    rt::Transaction& t = sqlca();
    QVariantList r;
    rt::Decimal balance;
    const bool perUnit = per_unit_display();
    if (perUnit) {
        if (t.selectInto("select UnitStoredValue from user_unit_trade where user_id = ? and unit = ?",
                         {m_loaded, g_unit}, r) == 0)
            balance = rt::Decimal::fromVariant(r.value(0));
    } else if (t.selectInto("select StoredValue from sell_user where id = ?", {m_loaded}, r) == 0) {
        balance = rt::Decimal::fromVariant(r.value(0));
    }
    t.commit();
    if (amount <= balance)
        return true;
    rt::messagebox("错误！", perUnit ? "本机构储值金额不足，请重新输入储值金额！" : "储值金额不足，请重新输入储值金额！",
                   rt::Icon::StopSign);
    return false;
}

int w_addvalue::p_2_clicked()
{
    // One posting at a time: Enter held on OK must not post twice.
    if (m_posting || m_loaded.isEmpty() || sle_1->text() != m_loaded)
        return -1;
    m_posting = true;
    QPointer<w_addvalue> self(this);
    struct Done {
        QPointer<w_addvalue> w;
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
    // An earning whose outcome was not learned is settled first: it is never posted twice.
    if (m_unsettled.out.key.valid()) {
        switch (commit_fate(sqlca(), m_unsettled.out.key)) {
        case CommitFate::Unknown:
            rt::messagebox("错误", in_doubt_text("积分充值"), rt::Icon::StopSign);
            return -1;
        case CommitFate::Committed: {
            const Posting posted = m_unsettled;
            m_unsettled = {};
            rt::messagebox("提示", settled_posted_text("积分充值"));
            return self ? finishPosted(posted) : -1;
        }
        case CommitFate::RolledBack:
            m_unsettled = {};
            break;
        }
    }
    const std::optional<rt::Decimal> cash = rt::Decimal::parse(sle_10->text());
    const std::optional<rt::Decimal> insv = rt::Decimal::parse(sle_insv->text());
    if (!cash || !insv) {
        rt::messagebox("错误", "现金消费额和储值金额输入必须是数字!", rt::Icon::StopSign);
        return -1;
    }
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
    EarnEntry e;
    e.cardno = m_loaded;
    e.name = sle_2->text();
    e.dw = sle_6->text();
    e.points = rt::Decimal::parse(st_points->text()).value_or(rt::Decimal());
    e.loadedBalance = d_user_ye;
    e.perUnit = per_unit_display();
    e.unit = g_unit;
    if (cbx_3->isChecked()) {
        e.storedValue = *insv;
        if (e.storedValue < rt::Decimal(0)) {
            rt::messagebox("错误！", "储值金额不能为负数，请重新输入储值金额！", rt::Icon::StopSign);
            if (self)
                focusAndSelectAll(sle_insv);
            return -1;
        }
        if (!storedValueCovers(e.storedValue)) {
            if (self)
                focusAndSelectAll(sle_insv);
            return -1;
        }
    }
    e.staff = staff_code(ddlb_1->currentText());
    e.goods = ddlb_2->currentText();
    e.remark = sle_beizhu->toPlainText();
    e.operatorName = g_name;
    e.when = when;

    const EarnOutcome out = post_earning(sqlca(), e);
    const Posting posting{e, out, sle_2->text().trimmed(), sle_3->text().trimmed(), sle_13->text().trimmed()};
    switch (out.result) {
    case EarnResult::Posted:
        break;
    case EarnResult::NegativeStoredValue:
        rt::messagebox("错误！", "储值金额不能为负数，请重新输入储值金额！", rt::Icon::StopSign);
        return -1;
    case EarnResult::OutOfRange:
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        return -1;
    case EarnResult::CardRefused:
        clearMember();
        rt::messagebox("提示", "卡状态错!");
        return -1;
    case EarnResult::StoredValueShort:
        rt::messagebox("错误！", e.perUnit ? "本机构储值金额不足，请重新输入储值金额！" : "储值金额不足，请重新输入储值金额！",
                       rt::Icon::StopSign);
        if (self)
            focusAndSelectAll(sle_insv);
        return -1;
    case EarnResult::BalanceChanged:
        rt::messagebox("错误", "积分充值失败!", rt::Icon::StopSign);
        return -1;
    case EarnResult::UnitAccountFailed:
        sql_error();
        rt::messagebox("错误", "写入本机构积分情况表失败！", rt::Icon::StopSign);
        return -1;
    case EarnResult::JournalFailed:
        sql_error();
        rt::messagebox("错误", "插入流水账错误，积分充值失败!", rt::Icon::StopSign);
        return -1;
    case EarnResult::Failed:
        sql_error();
        rt::messagebox("错误", "积分充值失败!", rt::Icon::StopSign);
        return -1;
    case EarnResult::InDoubt:
        m_unsettled = posting;
        rt::messagebox("错误", in_doubt_text("积分充值"), rt::Icon::StopSign);
        return -1;
    }
    return finishPosted(posting);
}

int w_addvalue::finishPosted(const Posting& p)
{
    QPointer<w_addvalue> self(this);
    const EarnEntry& e = p.entry;
    const EarnOutcome& out = p.out;
    m_posted = out.lsh;
    if (cbx_1->isChecked() && self)
        print_receipt(dw_1->view(), sqlca(), out.lsh);
    if (cbx_sms->isChecked() && self) {
        const QString text = "尊敬的" + p.name + (p.sex == "男" ? "先生：您的卡号为" : "女士：您的卡号为") + e.cardno +
                             "的会员卡，今日添加积分" + e.points.toShortString() + "分，积分余额" +
                             out.balance.toShortString() + "分，谢谢！";
        send_signsms(text, p.mobile, p.name, p.sex);
    }
    if (self)
        closeWithReturn("insert_ok");
    return 1;
}

}  // namespace kestova
