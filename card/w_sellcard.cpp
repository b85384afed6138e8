#include "card/w_sellcard.h"

#include "app/codes.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/digits.h"
#include "card/form.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "app/lunar.h"
#include "app/schema.h"
#include "sms/sms.h"
#include "ledger/cardops.h"
#include "transactions/counter_form.h"
#include "ledger/posting.h"
#include "transactions/unsettled.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

namespace kestova {

static rt::WindowRegistrar regSellcard("w_sellcard", [] { return new w_sellcard; });

using namespace cardform;

namespace {

const QDateTime kNoDate(QDate(1900, 1, 1), QTime(0, 0));
const QDate kPickerFirst(1800, 1, 1);
const QDate kPickerLast(2999, 12, 31);

bool enterDown()
{
    return rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter);
}

// A whole number of a configuration text; 0 for an empty or non-numeric text.
int wholeNumber(const QString& s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Adds a text to a pick-list table unless a row holds it already: one statement, so that two counters
// adding the same text at once do not both insert it, then COMMIT. A failure is reported.
void addToPickList(const QString& table, const QString& column, int width, const QString& text)
{
    rt::Transaction& t = sqlca();
    t.execute(QString("insert into %1 ( %2 ) select cast( ? as varchar(%3) ) where not exists "
                      "( select 1 from %1 where %2 = ? )")
                  .arg(table, column)
                  .arg(width),
              {text, text});
    sql_error();
    t.commit();
}

}  // namespace

// The sale form in layout units. Controls are made in the order of these tables: the labels last, so that
// their texts lie over the edges of the fields beside them.
namespace {
struct FieldRow {
    QLineEdit* w_sellcard::*field;
    int x, y, w, h;
};
struct ListRow {
    QComboBox* w_sellcard::*list;
    QStringList items;
    bool editable;
    int x, y, w;
};
struct SwitchRow {
    QCheckBox* w_sellcard::*box;
    const char* text;
    int x, y, w;
};
struct PictureRow {
    rt::PictureButton* w_sellcard::*button;
    const char* picture;
    const char* tip;
    int x, y;
};
}  // namespace

w_sellcard::w_sellcard() : rt::Window("w_sellcard", rt::WindowKind::Response)
{
    setUpWindow(this, " ::: 会员卡发售 :::", 2162, 1680);

    for (const SwitchRow& r : {SwitchRow{&w_sellcard::cbx_sms, "同步发送开户短信", 137, 1444, 544},
                               {&w_sellcard::cbx_2, " 选择有效期", 1669, 1140, 398},
                               {&w_sellcard::cbx_1, "农历", 1856, 308, 197}}) {
        auto* c = this->*r.box = new QCheckBox(r.text, this);
        c->setFont(rt::font("Arial", 9));
        useTextColour(c, Qt::white);
        c->setFocusPolicy(Qt::ClickFocus);
        place(c, r.x, r.y, r.w, 80);
    }
    // The lunar mark belongs to the birthday: a Tab stop after the day, Space ticks it.
    cbx_1->setFocusPolicy(Qt::StrongFocus);
    dp_1 = new QDateEdit(this);
    dp_1->setFont(rt::font("Arial", 10));
    dp_1->setDateRange(kPickerFirst, kPickerLast);
    dp_1->setDisplayFormat("yyyy-MM-dd");
    dp_1->setCalendarPopup(true);
    // Its calendar names the months and week days in Chinese, the week starting on Monday.
    dp_1->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    dp_1->setFocusPolicy(Qt::ClickFocus);
    place(dp_1, 1641, 1228, 421, 96);
    // The date shows whole beside its drop-down button: the picker takes the width of its longest date and
    // the button, growing to the left so that its right edge stays under the check box above it.
    if (const int needed = dp_1->sizeHint().width(); dp_1->width() < needed)
        dp_1->setGeometry(dp_1->geometry().right() + 1 - needed, dp_1->y(), needed, dp_1->height());
    for (const FieldRow& r : {FieldRow{&w_sellcard::sle_1, 539, 136, 663, 92}, {&w_sellcard::sle_2, 1477, 136, 462, 92},
                              {&w_sellcard::sle_4, 960, 300, 151, 92}, {&w_sellcard::sle_3, 1271, 440, 663, 100},
                              {&w_sellcard::sle_12, 539, 868, 571, 100}, {&w_sellcard::sle_13, 1330, 860, 613, 100}})
        this->*r.field = field(this, r.x, r.y, r.w, r.h, 10);
    sle_2->setText("无");
    // A drop-down list is placed with the height of its closed box; the design height holds its open list.
    for (const ListRow& r : {ListRow{&w_sellcard::ddlb_3, {"女", "男"}, false, 539, 296, 224},
                             {&w_sellcard::ddlb_4, numbers(12), false, 1271, 300, 197},
                             {&w_sellcard::ddlb_5, numbers(31), false, 1559, 300, 192},
                             {&w_sellcard::ddlb_7, {"身份证", "户口簿", "驾驶证", "学生证", "军官证", "警官证", "其他证"}, false, 539,
                              436, 338},
                             {&w_sellcard::ddlb_1, {}, true, 539, 584, 1394},
                             {&w_sellcard::ddlb_2, {}, true, 539, 728, 1394},
                             {&w_sellcard::ddlb_6, {}, false, 539, 996, 571}}) {
        this->*r.list = dropDown(this, r.items, r.editable, r.x, r.y, r.w, 92);
        (this->*r.list)->setMaxVisibleItems(12);
    }
    ddlb_2->setFrame(false);
    ddlb_6->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mle_1 = new QPlainTextEdit(this);
    mle_1->setFont(rt::font("Arial", 9));
    mle_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mle_1->setTabChangesFocus(true);
    place(mle_1, 539, 1124, 1056, 208);
    for (const PictureRow& r : {PictureRow{&w_sellcard::p_5, "image\\setup.gif", "设置营销员工", 1152, 1012},
                                {&w_sellcard::p_4, "image\\clear.gif", "清理住址列表", 1947, 736},
                                {&w_sellcard::p_3, "image\\clear.gif", "清理单位列表", 1947, 592}}) {
        this->*r.button = pictureButton(this, r.picture, r.x, r.y, 96, 80);
        (this->*r.button)->setToolTip(r.tip);
        // A tool beside a list is reached by click: Enter, which walks the fields, never lands on it.
        (this->*r.button)->setFocusPolicy(Qt::ClickFocus);
    }
    const counter_form::Builder form{this};
    p_2 = form.button("image\\lt_button.gif", 1298, 1448, 297, 92);
    p_1 = pictureButton(this, "image\\lt_exit.gif", 1664, 1448, 297, 92);
    labels(this, {{"请输入卡号", 137, 152, 402, 84, 10}, {"姓名", 1275, 148, 183, 84, 10},
                  {"请输入性别", 133, 304, 402, 84, 10}, {"年龄", 800, 316, 160, 84, 10}, {"生日", 1129, 312, 151, 108},
                  {"月", 1481, 312, 110, 108}, {"日", 1755, 312, 110, 108}, {"证件类型", 133, 456, 402, 84, 10},
                  {"证件号码", 933, 456, 343, 84, 10}, {"请输入单位", 133, 596, 402, 84, 10},
                  {"请输入住址", 137, 744, 402, 84, 10}, {"固定电话", 137, 872, 306, 108}, {"手机", 1152, 872, 160, 108},
                  {"营销员工", 137, 1008, 370, 92}, {"其他信息", 137, 1180, 306, 108}});
    groupBox(this, " 输入信息栏 ", 50, 32, 2057, 1352);

    m_tabOrder = {sle_1, sle_2, ddlb_3, sle_4, ddlb_4, ddlb_5, cbx_1, ddlb_7, sle_3, ddlb_1, ddlb_2, sle_12, sle_13, ddlb_6, mle_1, p_2, p_1};
    // The choice of a validity (Space ticks it and opens the validity setting) and the opening SMS are Tab
    // stops after the exit picture: the walk by Enter and the way from the other information to OK stay.
    cbx_2->setFocusPolicy(Qt::StrongFocus);
    cbx_sms->setFocusPolicy(Qt::StrongFocus);
    tabOrder(m_tabOrder + QList<QWidget*>{cbx_2, cbx_sms});

    // Card number: the check when the field is left; Enter or Right leads on to the name once it passed.
    // Card numbers are kept in one letter case: typed letters become capitals.
    connect(sle_1, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int at = sle_1->cursorPosition();
        sle_1->setText(upper);
        sle_1->setCursorPosition(at);
        sle_1->setModified(true);
    });
    onModified(sle_1, [this] { sle_1_modified(); });
    onKeyDown(sle_1, [this] { sle_1_keydown(); });
    sle_1->installEventFilter(this);
    onModified(sle_2, [this] { sle_2_modified(); });
    sle_2->installEventFilter(this);
    // Enter or Right arrow moves on from these fields as Tab does.
    for (QWidget* w : std::initializer_list<QWidget*>{sle_2, sle_4, sle_3, sle_12, sle_13, mle_1})
        onKeyDown(w, [] {
            if (enterDown() || rt::keyDown(Qt::Key_Right))
                rt::simulateTab();
        });
    for (QComboBox* c : {ddlb_7, ddlb_6, ddlb_5, ddlb_4, ddlb_3, ddlb_2, ddlb_1})
        m_enterMovesOn << c << c->lineEdit();
    m_enterMovesOn << dp_1 << dp_1->findChild<QLineEdit*>() << mle_1 << cbx_1;
    m_enterMovesOn.remove(nullptr);
    for (QObject* o : std::as_const(m_enterMovesOn))
        o->installEventFilter(this);

    connect(ddlb_6, &QComboBox::activated, this, [this] { ddlb_6_modified(); });
    connect(cbx_sms, &QCheckBox::clicked, this, [this] { cbx_sms_clicked(); });
    connect(cbx_2, &QCheckBox::clicked, this, [this] { cbx_2_clicked(); });
    connect(p_5, &rt::PictureButton::clicked, this, [this] { p_5_clicked(); });
    connect(p_4, &rt::PictureButton::clicked, this, [this] { clearList(true); });
    connect(p_3, &rt::PictureButton::clicked, this, [this] { clearList(false); });

    counter_form::okAndExit(
        p_2, p_1, [this] { sell(); }, [this] { closeWindow(); }, {Qt::Key_Left, Qt::Key_Right},
        {Qt::Key_Left, Qt::Key_Right}, [this] { sell(); }, [this] { closeWithReturn("insert_ok"); });
    centre();
}

// ---- opening ---------------------------------------------------------------------------------------

namespace {
// The rows of a list query, each as the text of its one column, or as a staff entry (trimmed number, one
// blank, trimmed name) for two columns.
QStringList rowTexts(const QString& sql, const QVariantList& params = {})
{
    QStringList texts;
    for (const QVariantList& row : counter_form::listRows(sql, params))
        texts << (row.size() > 1 ? row.value(0).toString().trimmed() + " " + row.value(1).toString().trimmed()
                                 : row.value(0).toString());
    return texts;
}
}  // namespace

void w_sellcard::fillPickList(QComboBox* list, const QString& table, const QString& column)
{
    list->setUpdatesEnabled(false);
    list->clear();
    QStringList items = rowTexts(QString("select %1 from %2").arg(column, table));
    items.sort();
    list->addItems(items);
    list->setUpdatesEnabled(true);
    list->setCurrentIndex(list->findText("无"));
    if (list->currentIndex() < 0)
        list->setEditText({});
}

void w_sellcard::fillStaff()
{
    ddlb_6->setUpdatesEnabled(false);
    ddlb_6->clear();
    ddlb_6->addItems(rowTexts("select id , name from yuangong where unitID = ? order by id desc", {g_unit}));
    ddlb_6->setCurrentIndex(-1);
    ddlb_6->setUpdatesEnabled(true);
}

QDateTime w_sellcard::defaultValidity()
{
    const int years = wholeNumber(rt::ProfileString(ini_file, "SHOW", "Valid_Year", ""));
    const int months = wholeNumber(rt::ProfileString(ini_file, "SHOW", "Valid_Month", ""));
    return QDateTime(rt::today().addDays(qint64(years) * 365 + qint64(months) * 30), QTime(0, 0));
}

namespace {
// The picker holds dates within its range; a default beyond it shows the nearest end.
void showDate(QDateEdit* dp, const QDateTime& d)
{
    dp->setDate(std::clamp(d.date(), kPickerFirst, kPickerLast));
}
}  // namespace

void w_sellcard::onOpen()
{
    // A card-write result left by another window is not this window's: it reports only its own writes.
    vg_w_flag = 0;
    ddlb_3->setCurrentIndex(ddlb_3->findText("女"));
    addToPickList("sell_dw", "dw", 40, "无");
    addToPickList("sell_zz", "jtzz", 50, "无");
    fillPickList(ddlb_1, "sell_dw", "dw");
    fillPickList(ddlb_2, "sell_zz", "jtzz");
    fillStaff();

    const bool chooses = rt::ProfileString(ini_file, "SHOW", "Valid", "") == "1";
    cbx_2->setChecked(chooses);
    dp_1->setEnabled(chooses);
    g_valid = 0;
    showDate(dp_1, defaultValidity());
    if (g_qzkyxqbz == 1 && g_lev != "9") {
        dp_1->setEnabled(false);
        cbx_2->setChecked(true);
        cbx_2->setEnabled(false);
    }
    cbx_sms->setChecked(rt::ProfileString(ini_file, "SMS Setup", "Sell_MSG", "") == "1");
    sle_1->setFocus();
    timer(0.5);
}

// ---- timer -------------------------------------------------------------------------------------------

void w_sellcard::onTimer()
{
    // A tick waits while its message box is open: the next ticks must not report the same write again.
    // Nor does it act while the posting runs (its card write and SMS boxes): the outcome of the write
    // comes after the posting's own messages, not stacked over them.
    if (m_inTimer || m_inSale)
        return;
    m_inTimer = true;
    QPointer<w_sellcard> self(this);
    // A failed write: the sale was committed before the card was written, only the stripe is missing.
    if (vg_w_flag != 0) {
        const bool written = takeWriteOutcome("磁卡发售成功!", "会员卡" + m_writing +
                                                                   "已发售成功，但磁条写入失败!\n请在“会员卡管理”中用“重写磁”为该卡重新写磁。");
        if (!self)
            return;
        if (written) {
            sle_1->clear();
            sle_2->clear();
            m_inTimer = false;
            closeWithReturn("reflash");
            return;
        }
    }
    if (g_valid == 1)
        showDate(dp_1, defaultValidity());
    if (rt::message().stringParm == "SET_OK") {
        fillStaff();
        rt::message().stringParm.clear();
    }
    m_inTimer = false;
}

// ---- keys ----------------------------------------------------------------------------------------------

void w_sellcard::keyPressEvent(QKeyEvent* e)
{
    // Esc, wherever the focus is, closes the window.
    if (e->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    rt::Window::keyPressEvent(e);
}

bool w_sellcard::eventFilter(QObject* o, QEvent* e)
{
    // Enter on a drop-down list, the lunar mark or the date picker moves on as Tab does; in the other
    // information it moves on and does not break the line.
    if (e->type() == QEvent::KeyPress && m_enterMovesOn.contains(o)) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            moveOn(o);
            return true;
        }
    }
    if (o == sle_2 && e->type() == QEvent::FocusIn)
        // After the mouse press that gave the focus, so that the click does not undo the selection.
        QTimer::singleShot(0, sle_2, [this] { sle_2->selectAll(); });
    return rt::Window::eventFilter(o, e);
}

void w_sellcard::moveOn(QObject* from)
{
    // The control (or the edit inside a list or the date picker) and the next tab stop after it.
    for (int i = 0; i < m_tabOrder.size(); ++i) {
        QWidget* w = m_tabOrder[i];
        if (from == w || (from && from->parent() == w)) {
            QWidget* next = m_tabOrder[(i + 1) % m_tabOrder.size()];
            QTimer::singleShot(0, next, [next] { next->setFocus(Qt::TabFocusReason); });
            return;
        }
    }
    rt::simulateTab();
}

void w_sellcard::sle_1_keydown()
{
    if (!enterDown() && !rt::keyDown(Qt::Key_Right)) {
        sle_1->setFocus();
        return;
    }
    // Enter checks a changed number first, so that one press both checks and leads on.
    if (enterDown() && sle_1->isModified()) {
        sle_1->setModified(false);
        sle_1_modified();
        if (flag_cardno != 1)
            return;  // refused: the check has put the focus where it belongs
    }
    if (flag_cardno == 1)
        sle_2->setFocus();
    else
        sle_1->setFocus();
}

// ---- field checks ------------------------------------------------------------------------------------

void w_sellcard::refuseCardNo(const QString& text)
{
    refuseNumber(sle_1, text, p_1);
}

void w_sellcard::sle_1_modified()
{
    flag_cardno = 0;
    const QString cardno = chg_cardno(sle_1);
    if (const QString why = cardNumberRefusal(cardno); !why.isEmpty()) {
        refuseCardNo(why);
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList found;
    const int rc = t.selectInto("select id from sell_user where id = ?", {cardno}, found);
    if (rc < 0) {
        // A lookup that failed says nothing about the number: it is not taken as free.
        sql_error();
        t.commit();
        refuseCardNo("无法检查该卡号是否已使用，请检查网络连接后重新输入!");
        return;
    }
    t.commit();
    if (rc == 0) {
        refuseCardNo("该卡号已使用!");
        return;
    }
    flag_cardno = 1;
}

void w_sellcard::sle_2_modified()
{
    if (sle_2->text().isEmpty()) {
        rt::messagebox("错误!", "必须输入姓名!", rt::Icon::StopSign);
        sle_2->setFocus();
    }
}

// ---- switches, pictures and the staff list ---------------------------------------------------------

void w_sellcard::cbx_sms_clicked()
{
    store_setting("SMS Setup", "Sell_MSG", cbx_sms->isChecked() ? "1" : "0");
}

void w_sellcard::cbx_2_clicked()
{
    if (cbx_2->isChecked()) {
        store_setting("SHOW", "Valid", "1");
        // Opening a window that is open already brings it to the front, as the run time always did.
        if (rt::Window* open = rt::findOpenWindow("w_setvalid")) {
            open->raise();
            open->activateWindow();
        } else {
            rt::open("w_setvalid", nullptr, this);
        }
        dp_1->setEnabled(true);
    } else {
        store_setting("SHOW", "Valid", "0");
        dp_1->setEnabled(false);
    }
}

void w_sellcard::p_5_clicked()
{
    open_card_window("w_setyuangong");
}

void w_sellcard::clearList(bool addresses)
{
    // Emptying a shared pick list is for the administrator only.
    if (g_lev != "9") {
        rt::messagebox("提示！", addresses ? "只有系统管理员才能清理住址列表！" : "只有系统管理员才能清理单位列表！");
        return;
    }
    QPointer<w_sellcard> self(this);
    if (addresses)
        clear_zz();
    else
        clear_dw();
    if (!self)
        return;
    QComboBox* list = addresses ? ddlb_2 : ddlb_1;
    list->clear();
    list->addItem("无");
    list->setCurrentIndex(0);
}

void w_sellcard::ddlb_6_modified()
{
    // The chosen staff entry becomes the only default entry of the shopping-guide list, committed at
    // once so that no lock on dgy stays open while the operator goes on typing.
    choose_default_guide(sqlca(), ddlb_6->currentText());
}

// ---- posting -----------------------------------------------------------------------------------------

namespace {
const QString kSaleOperation = QStringLiteral("磁卡发售");
}  // namespace

int w_sellcard::sell()
{
    // One posting at a time: Enter held down on the confirm picture must not start a second one.
    if (m_inSale)
        return 0;
    const PostingMark mark(this, m_inSale);
    QPointer<w_sellcard> self(this);
    // The wait pointer while the posting talks to the database; back to normal before any message box.
    rt::BusyCursor wait;

    if (check_dbs() != 1) {
        wait.release();
        if (!self)
            return -1;
        rt::Window* mainWindow = rt::findOpenWindow("main");
        closeWindow();
        if (mainWindow)
            mainWindow->closeWindow();
        return -1;
    }
    if (!self)
        return -1;
    if (sle_1->text().size() != g_cardlen)
        return 1;

    const QDateTime now = rt::now();
    if (sle_4->text().isEmpty())
        sle_4->setText("0");
    const std::optional<SaleBirthday> birthday =
        sale_birthday(ddlb_4->currentText(), ddlb_5->currentText(), cbx_1->isChecked(), now.date().year());
    if (!birthday) {
        wait.release();
        rt::messagebox("错误!", "出生日期输入有误!", rt::Icon::StopSign);
        if (self)
            ddlb_4->setFocus();
        return 0;
    }

    rt::Transaction& t = sqlca();
    auto refuse = [&](const QString& text) {
        t.rollback();
        wait.release();
        rt::messagebox("错误!", text, rt::Icon::StopSign);
        if (self)
            p_1->setFocus();
    };

    // The member row. Every typed text is a bound value, stored as typed. What the server would refuse
    // (an age that is no whole number, a text longer than its column) is refused alike on every engine.
    bool ageOk = false;
    const CardSale sale = typedSale(*birthday, now, ageOk);
    // A text longer than its column is named, as the member editor names it.
    const QString tooLong = overlong_text("sell_user", {{"id", "卡号", sale.cardno},
                                                        {"name", "姓名", sale.name},
                                                        {"xb", "性别", sale.xb},
                                                        {"zjlx", "证件类型", sale.idType},
                                                        {"zjhm", "证件号码", sale.idNumber},
                                                        {"dw", "单位", sale.employer},
                                                        {"zz", "住址", sale.address},
                                                        {"gddh", "固定电话", sale.phone},
                                                        {"shouji", "手机", sale.mobile}});
    if (!tooLong.isEmpty()) {
        refuse(tooLong);
        return 0;
    }
    if (!ageOk) {
        refuse("输入信息不全或格式有误!");
        return 0;
    }
    // A sale of this number whose outcome was not learned is settled first: found sold, it is not sold again.
    const unsettled::Settled kept = unsettled::settle(t, sale.cardno, kSaleOperation, {}, false);
    if (kept.outcome == unsettled::Outcome::Declined) {
        // Sold by the sale told posted earlier: the number is taken, no new sale of it can be.
        wait.release();
        refuseCardNo("该卡号已使用!");
        return 0;
    }
    if (unsettled::halted(kept) ||
        (kept.outcome != unsettled::Outcome::None && !unsettled::repeated(kept, kSaleOperation)))
        return 0;
    const kept::Intent intent(t, {sale.cardno, kSaleOperation, {}, {}, {}, {}, {}});
    const CardSaleOutcome sold = kept.outcome == unsettled::Outcome::Posted
                                     ? CardSaleOutcome{CardSaleResult::Sold, kept.posting.key.lsh, {}, {}}
                                     : sell_card(t, sale);
    switch (sold.result) {
    case CardSaleResult::Sold:
        break;
    case CardSaleResult::InDoubt:
        wait.release();
        unsettled::keep({sale.cardno, kSaleOperation, sold.key, {}, {}, {}, {}});
        return 0;
    case CardSaleResult::NumberLength:
        return 1;
    case CardSaleResult::NumberNotDigits:
        wait.release();
        refuseCardNo("卡号必须为数字!");
        return 0;
    case CardSaleResult::NumberInUse:
        // Sold at another counter since the number's check: told as the check tells it.
        wait.release();
        refuseCardNo("该卡号已使用!");
        return 0;
    case CardSaleResult::JournalFailed:
    case CardSaleResult::Failed:
        // A failure of the database, the member row's or the journal row's, told once as what it is on either
        // path (every value typed was checked above): nothing of the sale was kept.
        wait.release();
        sql_error("售卡");
        refuse("磁卡发售失败!");
        return 0;
    }
    // The sale stands from here on; the main window shows it in its journal list. Typed employer and
    // address join their pick lists only with a sale that stands.
    g_message = "sell_ok";
    addToPickList("sell_dw", "dw", 40, sale.employer);
    addToPickList("sell_zz", "jtzz", 50, sale.address);
    wait.release();
    // The welcome SMS goes out last, whatever the card write does to the window meanwhile.
    const bool smsWanted = cbx_sms->isChecked();
    if (!afterSale(sale.cardno))
        return 0;
    if (smsWanted)
        send_signsms(welcome_sms_text(sale.name, sale.xb, xt_name, sale.cardno), sale.mobile.trimmed(), sale.name,
                     sale.xb);
    return 0;
}

CardSale w_sellcard::typedSale(const SaleBirthday& birthday, const QDateTime& now, bool& ageOk) const
{
    CardSale sale;
    sale.cardno = sle_1->text();
    sale.name = sle_2->text();
    sale.xb = ddlb_3->currentText();
    sale.age = sle_4->text().trimmed().toInt(&ageOk);
    sale.address = ddlb_2->currentText();
    sale.employer = ddlb_1->currentText();
    sale.phone = sle_12->text();
    sale.mobile = sle_13->text();
    sale.other = mle_1->toPlainText();
    sale.idType = ddlb_7->currentText();
    sale.idNumber = sle_3->text();
    sale.calendar = cbx_1->isChecked() ? "农历" : "公历";
    sale.birthday = birthday.birthday;
    sale.birthdayThisYear = birthday.birthdayThisYear;
    // Validity: under compulsory validity always the date shown; otherwise the operator's choice decides.
    const bool compulsory = g_qzkyxqbz == 1 && g_lev != "9";
    sale.validity = compulsory || rt::ProfileString(ini_file, "SHOW", "Valid", "") == "1"
                        ? QDateTime(dp_1->date(), QTime(0, 0))
                        : kNoDate;
    sale.cardLength = g_cardlen;
    sale.unit = g_unit;
    sale.staff = staff_code(ddlb_6->currentText());
    sale.operatorName = g_name;
    sale.when = now;
    return sale;
}

bool w_sellcard::afterSale(const QString& cardno)
{
    QPointer<w_sellcard> self(this);
    if (g_hkbz == "0") {
        if (rt::messagebox("提示！", "是否写卡信息？", rt::Icon::Question, rt::Buttons::YesNo, 1) == 1) {
            if (!self)
                return false;
            m_writing = cardno;
            // A prompt that could not be opened wrote nothing: that is reported as a write that failed.
            if (open_card_window("w_writecard", cardno) != 1)
                vg_w_flag = kWriteNotDone;
        } else {
            rt::messagebox("提示!", "磁卡发售成功!");
            if (self)
                sle_1->setFocus();
        }
        return true;
    }
    rt::messagebox("提示!", "磁卡发售成功!");
    if (self) {
        // Typed card numbers: the form is ready for the next card.
        sle_1->clear();
        sle_2->setText("无");
        ddlb_4->setCurrentIndex(-1);
        ddlb_5->setCurrentIndex(-1);
        flag_cardno = 0;
        sle_1->setFocus();
    }
    return true;
}

}  // namespace kestova
