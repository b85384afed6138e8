/*
 * Builds the SMS window with its log-in fields and four pages, fills the recipient lists from the
 * database and hands each page's choice to run_sms_send. Log-in, the timer's renewal and the sends
 * share one gateway client, m_gateway, and show the remaining credit in st_ye; the text of st_link
 * doubles as the connection state. Recipients travel as "mobile|name|sex" list items from the
 * queries through the list boxes to the send. Edited settings are written to the configuration
 * file field by field, and stored passwords appear only as a placeholder.
 */
#include "sms/w_sms.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/decimal.h"
#include "runtime/fieldwidth.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/textlimit.h"
#include "sms/send_engine.h"
#include "sms/sms.h"

#include <QDir>
#include <QIcon>
#include <QMouseEvent>

namespace kestova {

// A static object, so the factory is registered under the window's name during program start-up,
// before such a window can be asked for.
static rt::WindowRegistrar reg("w_sms", [] { return new w_sms; });

namespace {
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
// Stands in a password field for a stored secret, which is never read back into a form.
const QString kStoredSecret = QStringLiteral("********");
// Name of the dynamic property that is true while a password field shows the placeholder instead
// of typed text.
const char* const kStoredProperty = "storedSecret";

const char* const kSalutationNote =
    "发送客户称谓就是在短信首位自动添加\"客户名称+先生\\女士：\"\n可以使客户感到亲切感！\n例如：张三先生：祝您生日快乐！";

// Sets both text roles, so that the one helper serves labels as well as check boxes, whichever
// role the style draws them with.
void colour(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// A password field showing the placeholder of a stored secret, or empty when there is none.
void showStoredSecret(QLineEdit* e, const QString& secret)
{
    const bool stored = !secret.isEmpty();
    // setText does not emit textEdited, so filling the field here does not trigger the handler
    // that clears the mark.
    e->setText(stored ? kStoredSecret : QString());
    e->setProperty(kStoredProperty, stored);
}

bool holdsStoredSecret(const QLineEdit* e)
{
    // A field that was never marked has no such property; the invalid value reads as false and the
    // field counts as typed.
    return e->property(kStoredProperty).toBool();
}

// Appends items in one step; a sorted list is sorted once afterwards instead of at every insertion.
void appendItems(QListWidget* l, const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    const bool sorted = l->isSortingEnabled();
    l->setSortingEnabled(false);
    l->addItems(texts);
    // An unsorted list keeps the order of `texts` behind its existing items, which preserves the
    // order of the queries.
    if (sorted) {
        l->sortItems(Qt::AscendingOrder);
        l->setSortingEnabled(true);
    }
}

int firstSelected(const QListWidget* l)
{
    // selectedItems() promises no row order, so the smallest row is searched: with rows 7, 3 and 5
    // selected the result is 3. Without a selection it stays -1.
    int first = -1;
    for (const QListWidgetItem* it : l->selectedItems()) {
        const int r = l->row(it);
        if (first < 0 || r < first)
            first = r;
    }
    return first;
}

// Moves the first selected item of `s` to `t` (at its end, or its text-order place in a sorted list).
// The buttons refuse an item that is blank; so does a double-click on a list without a selection.
void moveFirst(QListWidget* s, QListWidget* t, bool blankTest)
{
    const int r = firstSelected(s);
    if (r < 0)
        return;
    // The text is copied out first, because the item is destroyed below. Only this one item moves,
    // even when several are selected.
    const QString text = s->item(r)->text();
    if (blankTest && text.trimmed().isEmpty())
        return;
    s->setUpdatesEnabled(false);
    t->setUpdatesEnabled(false);
    t->addItem(text);
    // takeItem removes the item from the list and leaves its ownership with the caller, so it must
    // be deleted here.
    delete s->takeItem(r);
    t->setUpdatesEnabled(true);
    s->setUpdatesEnabled(true);
}

// Moves every item, blank ones included, in list order. The texts are collected before `s` is
// cleared, and repainting of both lists is held back until the end, so that long lists move
// without redrawing at each step.
void moveAll(QListWidget* s, QListWidget* t)
{
    s->setUpdatesEnabled(false);
    t->setUpdatesEnabled(false);
    QStringList texts;
    texts.reserve(s->count());
    for (int i = 0; i < s->count(); ++i)
        texts << s->item(i)->text();
    appendItems(t, texts);
    s->clear();
    t->setUpdatesEnabled(true);
    s->setUpdatesEnabled(true);
}

QStringList itemsOf(const QListWidget* l)
{
    QStringList r;
    for (int i = 0; i < l->count(); ++i)
        r << l->item(i)->text();
    return r;
}

// Ticking fills the time field with the current date and time; clearing empties and disables it.
void timedToggled(QCheckBox* box, QLineEdit* time)
{
    if (box->isChecked()) {
        time->setEnabled(true);
        // Written in the form shown as the sample on the pages; the operator then changes it to
        // the wanted time.
        time->setText(rt::now().toString("yyyy-MM-dd hh:mm:ss"));
    } else {
        time->setEnabled(false);
        time->clear();
    }
}

// Controls of the pages, placed in layout units.
QPushButton* newButton(rt::Window* w, QWidget* parent, const QString& text, int x, int y, int width, int height)
{
    auto* b = new QPushButton(text, parent);
    w->place(b, x, y, width, height);
    return b;
}

// With `sorted` the list keeps itself in text order; otherwise items stay in the order they were
// added. Only the filter page asks for sorting.
QListWidget* newList(rt::Window* w, QWidget* parent, int x, int y, int width, int height, bool sorted = false)
{
    auto* l = new QListWidget(parent);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setSortingEnabled(sorted);
    w->place(l, x, y, width, height);
    return l;
}

// A framed result link ("成功号码", "失败号码").
SmsLink* newResultLink(rt::Window* w, QWidget* parent, const QString& text, int x, int y, bool hand = true)
{
    auto* l = new SmsLink(text, parent);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    // `hand` changes the mouse pointer only; a link without it reacts to clicks all the same.
    if (hand)
        l->setCursor(Qt::PointingHandCursor);
    colour(l, kBlue);
    w->place(l, x, y, 256, 72);
    return l;
}

// Reads a cursor to its end on the main transaction: a failed open or first fetch is reported, a later
// failure ends the list quietly; the cursor is closed and the unit of work committed.
void readRows(rt::Transaction::Cursor& cur, const std::function<void(const QVariantList&)>& each)
{
    rt::Transaction& t = sqlca();
    cur.open();
    sql_error();
    QVariantList row;
    // The first fetch is tried only after a successful open, so a failed open is reported once and
    // not followed by a second message.
    if (t.sqlCode == 0) {
        cur.fetch(row);
        sql_error();
    }
    // sqlCode steers the loop: anything but 0 ends it, whether the rows are used up or a fetch
    // failed. The cursor is still open while `each` runs, so the callbacks of this window only
    // collect values or add items.
    while (t.sqlCode == 0) {
        each(row);
        cur.fetch(row);
    }
    cur.close();
    // Runs on every path, also after a failed open, so that reading a list leaves no transaction
    // open.
    t.commit();
}
}  // namespace

// Behaves like a push button: the click counts when the left button is released inside the label,
// so dragging the pointer off before letting go cancels it.
void SmsLink::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

int unit_of_item(const QString& item)
{
    // The digits in front of the point of ". ".
    const int p = item.indexOf(' ');
    // For "12. North" the first blank is at 3, so the 2 characters before the point are read and
    // give 12. A text without a blank, the empty text included, or with no number in front gives
    // 0.
    return p >= 2 ? item.left(p - 1).toInt() : 0;
}

// The gateway client is made once and lives as long as the window, so a log-in made with the
// button also serves the sends of all pages.
w_sms::w_sms() : rt::Window("w_sms", rt::WindowKind::Main), m_gateway(new_sms_client())
{
    setWindowTitle("短信平台");
    setWindowIcon(QIcon(rt::pictureResource("image\\sms.ico")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setUnitsSize(3543, 1632);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    // The window's own controls come first, because the pages are added to tab_1, which is created
    // there. The tab order below in turn needs the controls of every page to exist.
    createWindowControls();
    createTypedPage();
    createUnitPage();
    createBirthdayPage();
    createFilterPage();
    setTabOrder(sle_user, sle_pwd);
    setTabOrder(sle_pwd, cb_1);
    setTabOrder(cb_1, tab_1);
    setTabOrder(tab_1, ddlb_dl);
    setTabOrder(ddlb_dl, sle_prox_ip);
    setTabOrder(sle_prox_ip, ddlb_1);
    setTabOrder(ddlb_1, sle_prox_user);
    setTabOrder(sle_prox_user, sle_port);
    setTabOrder(sle_port, sle_prox_pwd);
    setTabOrder(sle_prox_pwd, ddlb_2);
    // On each page Tab walks the way a message is made: the numbers, the text, the time, then the send.
    const QList<QList<QWidget*>> pages = {
        {ie_2, ie_1, cbx_4, sle_1, cb_8},
        {ddlb_sxjg, lb_1, cb_right, cb_rightall, cb_left, cb_leftall, mle_shouji, cbx_3, mle_sms, cbx_date, sle_date,
         cb_3},
        {lb_dangri, cb_2, cb_5, lb_ciri, cb_4, cb_6, lb_shouji, cbx_2, ie_shengrisms, cbx_date1, sle_date1, cb_7},
        {ddlb_sxjg1, sle_3, cb_14, lb_2, cb_10, cb_11, cb_12, cb_13, lb_3, cbx_5, ie_3, cbx_6, sle_2, cb_9}};
    // setTabOrder links two widgets at a time, so each page's list is chained pair by pair: five
    // widgets give four links. A new control has to be put into its page's list at the place where
    // Tab should reach it.
    for (const QList<QWidget*>& order : pages)
        for (qsizetype i = 1; i < order.size(); ++i)
            setTabOrder(order[i - 1], order[i]);
    // Enter walks the log-in fields to the log-in button; Tab leaves a text as any other field.
    enter_moves_on(sle_user);
    enter_moves_on(sle_pwd);
    // Without this a Tab would be typed into the text. The search finds the pages' fields only
    // because the pages already hang below the window through tab_1.
    for (QPlainTextEdit* text : findChildren<QPlainTextEdit*>())
        text->setTabChangesFocus(true);
    centre();
}

w_sms::~w_sms() = default;

// Creates everything outside the tab pages and connects it. The handlers are connected before
// onOpen fills the fields, so it matters which signals also fire on changes made by the program.
void w_sms::createWindowControls()
{
    auto edit = [this](int x, int y, int w, int h, bool password = false) {
        auto* e = new QLineEdit(this);
        if (password)
            e->setEchoMode(QLineEdit::Password);
        place(e, x, y, w, h);
        return e;
    };
    auto link = [this](QWidget* parent, const QString& text, int x, int y, int w, int h) {
        auto* l = new SmsLink(text, parent);
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
        colour(l, kBlue);
        l->setCursor(Qt::PointingHandCursor);
        place(l, x, y, w, h);
        return l;
    };

    st_18 = rt::label(this, "客服：本机模拟短信网关，账户见启动目录 smsgateway.ini", 1900, 1400, 1580, 60, {});
    shl_2 = link(this, "短信充值", 500, 380, 300, 60);
    ddlb_2 = new QComboBox(this);
    // Editable without insertion: another server or port can be typed and is used through
    // currentText, but it does not join the drop-down list. ddlb_2 for the ports works the same
    // way.
    ddlb_2->setEditable(true);
    ddlb_2->setInsertPolicy(QComboBox::NoInsert);
    ddlb_2->addItems({"9900", "9901", "80"});
    place(ddlb_2, 555, 532, 300, 96);
    ddlb_1 = new QComboBox(this);
    ddlb_1->setEditable(true);
    ddlb_1->setInsertPolicy(QComboBox::NoInsert);
    ddlb_1->addItems({"sms1.gateway.local", "sms2.gateway.local", "127.0.0.1"});
    place(ddlb_1, 45, 532, 500, 96);
    st_ye = rt::label(this, "未连接", 1380, 1400, 460, 60, {});
    colour(st_ye, kRed);
    st_10 = rt::label(this, "短信账户余额：", 900, 1400, 480, 60, {});
    st_link = rt::label(this, "未连接", 600, 1400, 260, 60, {});
    st_8 = rt::label(this, "短信平台连接状态：", 40, 1400, 560, 60, {});
    shl_1 = link(this, "注册短信用户", 80, 380, 360, 60);
    st_prox_pwd = rt::label(this, "代理密码", 45, 1148, 240, 64, {});
    st_prox_user = rt::label(this, "代理用户", 45, 1036, 240, 64, {});
    st_prox_ip = rt::label(this, "代理地址", 45, 924, 240, 64, {});
    sle_port = edit(655, 800, 215, 88);
    // The sample is the highest port number, the widest value the field has to show.
    rt::fitWidth(sle_port, "65535");
    st_port = rt::label(this, "端口", 550, 812, 105, 64, {});
    ddlb_dl = new QComboBox(this);
    ddlb_dl->addItems({"http", "sock4", "sock5"});
    place(ddlb_dl, 285, 796, 260, 96);
    st_6 = rt::label(this, "代理类型", 45, 812, 240, 64, {});
    sle_prox_pwd = edit(285, 1136, 555, 88, true);
    sle_prox_user = edit(285, 1024, 555, 88);
    sle_prox_ip = edit(285, 912, 555, 88);
    cbx_1 = new QCheckBox("使用代理服务器", this);
    place(cbx_1, 55, 690, 600, 72);
    sle_pwd = edit(270, 172, 560, 88, true);
    st_3 = rt::label(this, "密  码", 60, 184, 200, 64, {});
    st_2 = rt::label(this, "用户名", 60, 84, 200, 64, {});
    sle_user = edit(270, 72, 560, 88);
    cb_1 = new QPushButton("登  录", this);
    place(cb_1, 270, 276, 330, 92);
    gb_1 = new QGroupBox(this);
    place(gb_1, 18, 656, 860, 720);
    gb_2 = new QGroupBox("登录", this);
    place(gb_2, 18, 8, 860, 460);
    r_1 = new QFrame(this);
    r_1->setFrameShape(QFrame::Box);
    r_1->setLineWidth(1);
    place(r_1, 18, 1388, 3490, 84);
    tab_1 = new QTabWidget(this);
    place(tab_1, 900, 8, 2608, 1368);
    gb_3 = new QGroupBox("短信服务器", this);
    place(gb_3, 18, 472, 860, 176);
    // Frames created after the fields they surround would lie above them and take their mouse
    // clicks; lowering puts them behind.
    for (QWidget* frame : {static_cast<QWidget*>(gb_1), static_cast<QWidget*>(gb_2),
                           static_cast<QWidget*>(gb_3), static_cast<QWidget*>(r_1)})
        frame->lower();

    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    onModified(sle_user, [this] { sle_user_modified(); });
    onModified(sle_pwd, [this] { sle_pwd_modified(); });
    onModified(sle_prox_ip, [this] { sle_prox_ip_modified(); });
    onModified(sle_port, [this] { sle_port_modified(); });
    onModified(sle_prox_user, [this] { sle_prox_user_modified(); });
    onModified(sle_prox_pwd, [this] { sle_prox_pwd_modified(); });
    // A stored secret's placeholder is gone as soon as the operator edits the field.
    for (QLineEdit* e : {sle_pwd, sle_prox_pwd})
        connect(e, &QLineEdit::textEdited, this, [e] { e->setProperty(kStoredProperty, false); });
    // activated is emitted for a choice of the operator, not when the program sets the text or
    // index, so onOpen can fill the three boxes without writing the values back.
    connect(ddlb_1, &QComboBox::activated, this, [this](int i) { ddlb_1_selectionchanged(i); });
    connect(ddlb_2, &QComboBox::activated, this, [this](int i) { ddlb_2_selectionchanged(i); });
    connect(ddlb_dl, &QComboBox::activated, this, [this](int i) { ddlb_dl_selectionchanged(i); });
    // clicked is not emitted by setChecked either, which is why onOpen calls setProxyEnabled
    // itself.
    connect(cbx_1, &QCheckBox::clicked, this, [this] { cbx_1_clicked(); });
    // Registration and top-up of the simulated gateway: its account file.
    for (SmsLink* l : {shl_1, shl_2})
        connect(l, &SmsLink::clicked, this,
                [] { sms_file_opener()(QDir(current_dir).absoluteFilePath(rt::devices::kSmsGatewayConfig)); });
}

void w_sms::createTypedPage()
{
    // The page is made without a parent; addTab below hands it to the tab control, which then owns
    // it together with its controls.
    tabpage_3 = new QWidget;
    QWidget* p = tabpage_3;
    mle_1 = new QPlainTextEdit(p);
    mle_1->setReadOnly(true);
    place(mle_1, 1650, 30, 880, 1190);
    st_21 = newResultLink(this, p, "成功号码", 700, 1148);
    st_20 = newResultLink(this, p, "失败号码", 1000, 1148);
    ie_2 = new QPlainTextEdit(p);
    ie_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(ie_2, 30, 30, 620, 1000);
    st_17 = rt::label(this, "(多个号码请回车换行)", 30, 1130, 620, 64, {}, p);
    st_17->setAlignment(Qt::AlignCenter);
    colour(st_17, kBlue);
    st_16 = rt::label(this, "请输入手机号码", 30, 1050, 620, 64, {}, p);
    st_16->setAlignment(Qt::AlignCenter);
    cb_8 = new QPushButton("发送短信", p);
    place(cb_8, 1310, 1040, 293, 92);
    st_15 = rt::label(this, "请严格时间格式填写", 700, 970, 560, 64, {}, p);
    colour(st_15, kRed);
    sle_1 = new QLineEdit(p);
    // 19 is the exact length of "yyyy-MM-dd hh:mm:ss", the form timedToggled fills in. The time
    // fields of the other pages carry the same limit.
    rt::limitChars(sle_1, 19);
    place(sle_1, 700, 880, 600, 84);
    rt::fitWidth(sle_1, "2026-12-12 21:30:00");
    cbx_4 = new QCheckBox("定时发送", p);
    place(cbx_4, 700, 800, 400, 72);
    ie_1 = new QPlainTextEdit(p);
    place(ie_1, 700, 30, 900, 740);
    tab_1->addTab(p, "自定义客户");

    connect(cb_8, &QPushButton::clicked, this, [this] { cb_8_clicked(); });
    // Connected to clicked, so the time field follows the operator's tick; setting the box from
    // code would leave the field as it is.
    connect(cbx_4, &QCheckBox::clicked, this, [this] { timedToggled(cbx_4, sle_1); });
    // The result links of all four pages open the same two files, so they show the last send that
    // wrote them, whichever page it came from.
    connect(st_21, &SmsLink::clicked, this, [] { sms_file_opener()(succsms_path()); });
    connect(st_20, &SmsLink::clicked, this, [] { sms_file_opener()(failsms_path()); });
}

// Page for the members of one unit or of all units: lb_1 offers them, mle_shouji holds the chosen
// ones, and only the chosen list is sent.
void w_sms::createUnitPage()
{
    tabpage_1 = new QWidget;
    QWidget* p = tabpage_1;
    ddlb_sxjg = new QComboBox(p);
    place(ddlb_sxjg, 330, 24, 700, 96);
    st_28 = rt::label(this, "所辖机构：", 37, 40, 290, 64, {.text = kBlue}, p);
    cbx_3 = new QCheckBox("发送客户称谓", p);
    place(cbx_3, 1880, 32, 580, 72);
    st_date = rt::label(this, "请严格时间格式填写", 1880, 924, 580, 64, {.text = kRed}, p);
    sle_date = new QLineEdit(p);
    rt::limitChars(sle_date, 19);
    place(sle_date, 1880, 834, 600, 84);
    rt::fitWidth(sle_date, "2026-12-12 21:30:00");
    cbx_date = new QCheckBox("定时发送", p);
    colour(cbx_date, kBlue);
    place(cbx_date, 1880, 754, 400, 72);
    mle_sms = new QPlainTextEdit("这是一个测试短信", p);
    place(mle_sms, 1880, 124, 600, 610);
    st_1 = newResultLink(this, p, "成功号码", 1900, 1148);
    cb_leftall = newButton(this, p, "<<", 875, 660, 110, 84);
    cb_left = newButton(this, p, "<", 875, 540, 110, 84);
    cb_rightall = newButton(this, p, ">>", 875, 420, 110, 84);
    cb_right = newButton(this, p, ">", 875, 300, 110, 84);
    st_12 = rt::label(this, "已选手机号码", 1005, 1140, 820, 64, {.text = kBlue}, p);
    st_11 = rt::label(this, "备选手机号码", 37, 1140, 820, 64, {.text = kBlue}, p);
    st_12->setAlignment(Qt::AlignCenter);
    st_11->setAlignment(Qt::AlignCenter);
    mle_shouji = newList(this, p, 1005, 136, 820, 990);
    lb_1 = newList(this, p, 37, 136, 820, 990);
    st_7 = newResultLink(this, p, "失败号码", 2206, 1148);
    cb_3 = newButton(this, p, "发送短信", 2040, 1020, 293, 92);
    tab_1->addTab(p, "所有客户");

    connect(ddlb_sxjg, &QComboBox::activated, this, [this](int i) { ddlb_sxjg_selectionchanged(i); });
    // The explanation appears on ticking only; clearing the box stays silent.
    connect(cbx_3, &QCheckBox::clicked, this, [this] {
        if (cbx_3->isChecked())
            rt::messagebox("提示！", kSalutationNote);
    });
    connect(cbx_date, &QCheckBox::clicked, this, [this] { timedToggled(cbx_date, sle_date); });
    connect(cb_right, &QPushButton::clicked, this, [this] { moveFirst(lb_1, mle_shouji, true); });
    connect(cb_rightall, &QPushButton::clicked, this, [this] { moveAll(lb_1, mle_shouji); });
    connect(cb_left, &QPushButton::clicked, this, [this] { moveFirst(mle_shouji, lb_1, true); });
    connect(cb_leftall, &QPushButton::clicked, this, [this] { moveAll(mle_shouji, lb_1); });
    // The double-clicked item is not passed on: moveFirst works from the selection. With the blank
    // test off, a blank item moves as well.
    connect(lb_1, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(lb_1, mle_shouji, false); });
    connect(mle_shouji, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(mle_shouji, lb_1, false); });
    connect(st_1, &SmsLink::clicked, this, [] { sms_file_opener()(succsms_path()); });
    connect(st_7, &SmsLink::clicked, this, [] { sms_file_opener()(failsms_path()); });
    connect(cb_3, &QPushButton::clicked, this, [this] { cb_3_clicked(); });
}

// Page for birthday greetings: lb_dangri (today) and lb_ciri (tomorrow) both feed the one chosen
// list lb_shouji, and only that list is sent.
void w_sms::createBirthdayPage()
{
    tabpage_2 = new QWidget;
    QWidget* p = tabpage_2;
    st_14 = newResultLink(this, p, "成功号码", 1920, 1148);
    st_19 = newResultLink(this, p, "失败号码", 2226, 1148);
    cbx_2 = new QCheckBox("发送客户称谓", p);
    place(cbx_2, 1920, 32, 539, 72);
    cb_7 = newButton(this, p, "发送短信", 2053, 1020, 293, 92);
    st_13 = rt::label(this, "请严格时间格式填写", 1938, 944, 520, 68, {.text = kRed}, p);
    sle_date1 = new QLineEdit(p);
    rt::limitChars(sle_date1, 19);
    place(sle_date1, 1915, 856, 549, 84);
    rt::fitWidth(sle_date1, "2026-12-12 21:30:00");
    cbx_date1 = new QCheckBox("定时发送", p);
    place(cbx_date1, 1920, 776, 343, 72);
    ie_shengrisms = new QPlainTextEdit(
        "生日歌为你欢乐奏响，快乐幸福伴你成长。愿你的生活像蛋糕一样甜蜜芬芳。蜡烛点亮，请记得许下美好的愿望，"
        "XXXX祝你生日快乐！",
        p);
    place(ie_shengrisms, 1915, 124, 549, 612);
    st_9 = rt::label(this, "次日生日客户", 37, 1148, 846, 72, {.text = kBlue}, p);
    cb_6 = newButton(this, p, "<", 910, 844, 91, 84);
    cb_4 = newButton(this, p, ">", 910, 712, 91, 84);
    lb_ciri = newList(this, p, 37, 596, 846, 532);
    st_5 = rt::label(this, "已选手机号码", 1015, 1148, 846, 72, {.text = kBlue}, p);
    st_4 = rt::label(this, "当日生日客户", 37, 500, 846, 76, {.text = kBlue}, p);
    for (QLabel* l : {st_9, st_5, st_4})
        l->setAlignment(Qt::AlignCenter);
    cb_5 = newButton(this, p, "<", 901, 264, 91, 84);
    cb_2 = newButton(this, p, ">", 901, 132, 91, 84);
    lb_shouji = newList(this, p, 1015, 32, 846, 1092);
    lb_dangri = newList(this, p, 37, 32, 846, 456);
    tab_1->addTab(p, "生日客户");

    connect(cbx_2, &QCheckBox::clicked, this, [this] {
        if (cbx_2->isChecked())
            rt::messagebox("提示！", kSalutationNote);
    });
    connect(cbx_date1, &QCheckBox::clicked, this, [this] { timedToggled(cbx_date1, sle_date1); });
    // A chosen item does not remember which list it came from. The button decides where it returns
    // to: cb_5 puts it among today's birthdays, cb_6 among tomorrow's. For the same reason
    // lb_shouji has no double-click handler.
    connect(cb_2, &QPushButton::clicked, this, [this] { moveFirst(lb_dangri, lb_shouji, true); });
    connect(cb_5, &QPushButton::clicked, this, [this] { moveFirst(lb_shouji, lb_dangri, true); });
    connect(cb_4, &QPushButton::clicked, this, [this] { moveFirst(lb_ciri, lb_shouji, true); });
    connect(cb_6, &QPushButton::clicked, this, [this] { moveFirst(lb_shouji, lb_ciri, true); });
    connect(lb_dangri, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(lb_dangri, lb_shouji, false); });
    connect(lb_ciri, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(lb_ciri, lb_shouji, false); });
    connect(st_14, &SmsLink::clicked, this, [] { sms_file_opener()(succsms_path()); });
    connect(st_19, &SmsLink::clicked, this, [] { sms_file_opener()(failsms_path()); });
    connect(cb_7, &QPushButton::clicked, this, [this] { cb_7_clicked(); });
}

// Page for members picked by a minimum amount: cb_14 fills lb_2, and what is moved to lb_3 is
// sent.
void w_sms::createFilterPage()
{
    tabpage_4 = new QWidget;
    QWidget* p = tabpage_4;
    ddlb_sxjg1 = new QComboBox(p);
    place(ddlb_sxjg1, 300, 24, 560, 96);
    st_29 = rt::label(this, "所辖机构：", 37, 40, 260, 64, {}, p);
    cb_14 = newButton(this, p, "筛选", 1460, 22, 250, 92);
    sle_3 = new QLineEdit(p);
    place(sle_3, 1120, 28, 300, 88);
    st_27 = rt::label(this, "积分大于", 905, 40, 210, 64, {}, p);
    st_25 = rt::label(this, "备选手机号码", 37, 1140, 820, 64, {}, p);
    st_26 = rt::label(this, "已选手机号码", 1005, 1140, 820, 64, {}, p);
    st_25->setAlignment(Qt::AlignCenter);
    st_26->setAlignment(Qt::AlignCenter);
    st_22 = rt::label(this, "请严格时间格式填写", 1880, 924, 580, 64, {}, p);
    colour(st_22, kRed);
    sle_2 = new QLineEdit(p);
    rt::limitChars(sle_2, 19);
    place(sle_2, 1880, 834, 600, 84);
    rt::fitWidth(sle_2, "2026-12-12 21:30:00");
    st_23 = newResultLink(this, p, "成功号码", 1900, 1148, false);
    st_24 = newResultLink(this, p, "失败号码", 2206, 1148, false);
    cb_9 = newButton(this, p, "发送短信", 2040, 1020, 293, 92);
    cbx_6 = new QCheckBox("定时发送", p);
    place(cbx_6, 1880, 754, 400, 72);
    cbx_5 = new QCheckBox("发送客户称谓", p);
    place(cbx_5, 1880, 36, 600, 72);
    ie_3 = new QPlainTextEdit("请输入短信内容", p);
    place(ie_3, 1880, 136, 600, 600);
    // Both lists of this page are sorted. Items start with the mobile number, so an item moved
    // back and forth returns to its place by number.
    lb_3 = newList(this, p, 1005, 136, 820, 990, true);
    cb_13 = newButton(this, p, "<<", 875, 660, 110, 84);
    cb_12 = newButton(this, p, "<", 875, 540, 110, 84);
    cb_11 = newButton(this, p, ">>", 875, 420, 110, 84);
    cb_10 = newButton(this, p, ">", 875, 300, 110, 84);
    lb_2 = newList(this, p, 37, 136, 820, 990, true);
    tab_1->addTab(p, "筛选客户");

    connect(cb_14, &QPushButton::clicked, this, [this] { cb_14_clicked(); });
    connect(cb_10, &QPushButton::clicked, this, [this] { moveFirst(lb_2, lb_3, true); });
    connect(cb_12, &QPushButton::clicked, this, [this] { moveFirst(lb_3, lb_2, true); });
    connect(cb_11, &QPushButton::clicked, this, [this] { moveAll(lb_2, lb_3); });
    connect(cb_13, &QPushButton::clicked, this, [this] { moveAll(lb_3, lb_2); });
    connect(lb_2, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(lb_2, lb_3, false); });
    connect(lb_3, &QListWidget::itemDoubleClicked, this, [this] { moveFirst(lb_3, lb_2, false); });
    connect(cbx_6, &QCheckBox::clicked, this, [this] { timedToggled(cbx_6, sle_2); });
    connect(st_23, &SmsLink::clicked, this, [] { sms_file_opener()(succsms_path()); });
    connect(st_24, &SmsLink::clicked, this, [] { sms_file_opener()(failsms_path()); });
    connect(cb_9, &QPushButton::clicked, this, [this] { cb_9_clicked(); });
}

// ---- open ---------------------------------------------------------------------------------------------

void w_sms::onOpen()
{
    // Fills the window from the stored settings and the database. The unit lists must be filled
    // before the member list, which is read for the unit selected there.
    const SmsSetup s = read_sms_setup();
    // Only the placeholder goes into the field; accountPassword fetches the real value when a
    // log-in needs it.
    showStoredSecret(sle_pwd, s.password);
    sle_user->setText(s.user);
    ddlb_1->setEditText(s.server);
    ddlb_2->setEditText(s.port);
    // The proxy type list offers no free text: a stored value that is none of its items shows empty.
    ddlb_dl->setCurrentIndex(ddlb_dl->findText(s.mode));
    // A proxy password made of blanks only counts as none, so the field stays empty instead of
    // showing the placeholder.
    showStoredSecret(sle_prox_pwd, s.proxyPassword.trimmed().isEmpty() ? QString() : s.proxyPassword);
    sle_prox_user->setText(s.proxyUser);
    sle_prox_ip->setText(s.proxyHost);
    sle_port->setText(s.proxyPort);
    cbx_1->setChecked(s.inUse == "1");
    setProxyEnabled(cbx_1->isChecked());

    fillUnitLists();
    // Selecting an entry from code does not emit activated, so the first member list is loaded by
    // calling the handler directly.
    ddlb_sxjg_selectionchanged(ddlb_sxjg->currentIndex());
    sle_date->setEnabled(false);
    sle_date1->setEnabled(false);
    mle_1->setPlainText(
        "    短信平台可以向会员发送积分变动通知、生日祝福和促销活动等短信，让会员及时了解自己的积分和优惠，"
        "增进与会员的联系。\n"
        "    发送短信前须先开通短信账户并充值：本系统连接启动目录中的模拟短信网关，短信账户、密码和剩余点数记在 "
        "smsgateway.ini 中（最低充值 100 点，每个号码每条短信 1 点），已发出的短信记在 smsoutbox.txt 中。\n"
        "    短信账户、充值和使用方面的问题，请与系统管理员联系。");
    fillBirthdayLists();
    // The window opens on the log-in's user name, the first field a clerk fills.
    sle_user->setFocus();
    sle_user->selectAll();
    // The timer runs from the opening on, but onTimer does nothing until a log-in has succeeded.
    timer(180);
}

void w_sms::setProxyEnabled(bool on)
{
    // The casts give the list one common element type, as the controls are of different classes.
    // The check box cbx_1 is left out, since it has to stay usable to switch the proxy on again.
    for (QWidget* w : {static_cast<QWidget*>(ddlb_dl), static_cast<QWidget*>(sle_prox_pwd),
                       static_cast<QWidget*>(sle_prox_user), static_cast<QWidget*>(sle_prox_ip),
                       static_cast<QWidget*>(sle_port)})
        w->setEnabled(on);
}

void w_sms::fillUnitLists()
{
    rt::Transaction& t = sqlca();
    ddlb_sxjg->setUpdatesEnabled(false);
    ddlb_sxjg1->setUpdatesEnabled(false);
    sql_error();
    auto cur = t.declare("SELECT id, name FROM unit ORDER BY id");
    readRows(*cur, [&](const QVariantList& row) {
        // Level "9" gets every unit, other operators only their own. As the queries of the pages
        // take the unit from these boxes, this test also limits whose members an operator can
        // list.
        if (g_lev == "9" || row.value(0).toInt() == g_unit) {
            // The form "12. North" is read back by unit_of_item; a change here must be matched
            // there.
            const QString item = QString::number(row.value(0).toLongLong()) + ". " + row.value(1).toString().trimmed();
            ddlb_sxjg->addItem(item);
            ddlb_sxjg1->addItem(item);
        }
    });
    if (g_lev == "9") {
        // The entry for all units exists for level "9" only and is preselected. The queries
        // recognise it by comparing its text, not by its position.
        ddlb_sxjg->addItem(kAllUnitsItem);
        ddlb_sxjg->setCurrentIndex(ddlb_sxjg->count() - 1);
        ddlb_sxjg1->addItem(kAllUnitsItem);
        ddlb_sxjg1->setCurrentIndex(ddlb_sxjg1->count() - 1);
    } else {
        // An operator whose unit is not in the table gets an empty box; index -1 then means no
        // selection.
        ddlb_sxjg->setCurrentIndex(ddlb_sxjg->count() > 0 ? 0 : -1);
        ddlb_sxjg1->setCurrentIndex(ddlb_sxjg1->count() > 0 ? 0 : -1);
    }
    ddlb_sxjg->setUpdatesEnabled(true);
    ddlb_sxjg1->setUpdatesEnabled(true);
}

void w_sms::fillBirthdayLists()
{
    rt::Transaction& t = sqlca();
    lb_ciri->setUpdatesEnabled(false);
    lb_dangri->setUpdatesEnabled(false);
    sql_error();
    // The year function differs between databases, so the dialect supplies it. The comparison with
    // the empty text also drops members whose number is null, since a comparison with null is not
    // true in SQL.
    auto cur = t.declare("SELECT shouji, name, xb, shengri, syts FROM shengri_tmp WHERE (shouji <> '') AND (" +
                         t.dialect().yearOf("shengri") + " <> 1900) AND (shengri IS NOT NULL) ORDER BY syts");
    QStringList tomorrow, today;
    readRows(*cur, [&](const QVariantList& row) {
        const QString item = recipient_item(row.value(0), row.value(1), row.value(2));
        // syts 1 goes to tomorrow's list and 0 to today's; other values are dropped. Null is
        // tested first because toInt would turn it into 0 and the member would appear under today.
        if (!row.value(4).isNull() && row.value(4).toInt() == 1)
            tomorrow << item;
        else if (!row.value(4).isNull() && row.value(4).toInt() == 0)
            today << item;
    });
    appendItems(lb_ciri, tomorrow);
    appendItems(lb_dangri, today);
    lb_ciri->setUpdatesEnabled(true);
    lb_dangri->setUpdatesEnabled(true);
}

// ---- log-in and watch -----------------------------------------------------------------------------------

QString w_sms::accountPassword() const
{
    // While the placeholder stands in the field, the password is read afresh from the
    // configuration file, so the asterisks are never sent as a password. Once the operator has
    // edited the field, its text is used.
    return holdsStoredSecret(sle_pwd) ? read_sms_setup().password : sle_pwd->text();
}

QString w_sms::proxyPassword() const
{
    // Same rule as for the account password, with the proxy's own field and setting.
    return holdsStoredSecret(sle_prox_pwd) ? read_sms_setup().proxyPassword : sle_prox_pwd->text();
}

// Logs in with the values on the screen, not with the stored ones; only a password still shown as
// the placeholder comes from the configuration file. Both the button and the timer go through
// here.
long w_sms::login()
{
    return sms_login(*m_gateway, ddlb_1->currentText(), ddlb_2->currentText(), sle_user->text(), accountPassword(),
                     cbx_1->isChecked(), sle_prox_ip->text(), sle_port->text(), sle_prox_user->text(),
                     proxyPassword());
}

void w_sms::cb_1_clicked()
{
    rt::BusyCursor wait;
    if (sle_user->text().isEmpty()) {
        rt::messagebox("错误！", "请输入短信用户名！");
        return;
    }
    // The placeholder counts as filled in, so a stored password need not be typed again.
    if (sle_pwd->text().isEmpty()) {
        rt::messagebox("错误！", "请输入短信用户密码！");
        return;
    }
    const long ret = login();
    if (ret == 0) {
        rt::messagebox("提示！", "短信平台登录成功！");
        // This exact text is also the state that onTimer tests; changing the wording in one place
        // only would stop the renewal.
        st_link->setText("已连接");
        colour(st_link, kBlue);
        show_sms_credit(*m_gateway, st_ye);
    } else {
        rt::messagebox("短信平台登录失败！", sms_code(ret));
    }
}

// Renews the log-in at each tick and refreshes the credit, without a message box, so that an
// unattended window is not blocked.
void w_sms::onTimer()
{
    // Covers both the window before its first log-in and a lost connection.
    if (st_link->text() != "已连接")
        return;
    rt::BusyCursor wait;
    if (login() == 0) {
        st_link->setText("已连接");
        colour(st_link, kBlue);
        show_sms_credit(*m_gateway, st_ye);
    } else {
        // With this text the next ticks return at once: after one failed renewal nothing is
        // retried until the operator logs in with the button.
        st_link->setText("已断开");
        colour(st_link, kRed);
        // The last known credit is removed, as it can no longer be confirmed.
        st_ye->clear();
    }
}

// ---- settings -----------------------------------------------------------------------------------------

namespace {
// Writes one setting at once; the window has no separate save step. A result other than 1 means
// the file was not written, and the operator is told which file it is.
void store(const char* key, const QString& value)
{
    if (rt::SetProfileString(ini_file, kSmsSection, key, value) != 1)
        rt::messagebox("提示！", "短信设置保存失败：无法写入配置文件 " + ini_file, rt::Icon::Exclamation);
}
}  // namespace

void w_sms::sle_user_modified()
{
    store("SMS_USER", sle_user->text());
}

void w_sms::sle_pwd_modified()
{
    // Trimmed before and after enciphering, matching read_sms_setup, which trims the stored value
    // before deciphering and the password after it.
    store("SMS_PWD", set_dbpwd(sle_pwd->text().trimmed()).trimmed());
}

void w_sms::ddlb_1_selectionchanged(int)
{
    // Stores the text instead of the index, so the setting does not depend on the order of the
    // list.
    store("SMS_SERVER", ddlb_1->currentText());
}

void w_sms::ddlb_2_selectionchanged(int)
{
    store("SMS_PORT", ddlb_2->currentText());
}

void w_sms::ddlb_dl_selectionchanged(int)
{
    store("MODE", ddlb_dl->currentText());
}

void w_sms::sle_prox_ip_modified()
{
    store("IPADDR", sle_prox_ip->text());
}

void w_sms::sle_port_modified()
{
    store("PORT", sle_port->text());
}

void w_sms::sle_prox_user_modified()
{
    store("UserName", sle_prox_user->text());
}

void w_sms::sle_prox_pwd_modified()
{
    // Enciphered as typed, blanks included; sms_login trims the password when it is used.
    store("PassWord", store_proxy_password(sle_prox_pwd->text()));
}

void w_sms::cbx_1_clicked()
{
    setProxyEnabled(cbx_1->isChecked());
    // onOpen and send_signsms compare this value with "1"; anything else means no proxy.
    store("InUse", cbx_1->isChecked() ? "1" : "0");
}

// ---- the pages ----------------------------------------------------------------------------------------

void w_sms::cb_8_clicked()
{
    // The typed numbers form one text and go out in one call. This page also tests for an empty
    // text before asking the gateway and has the text checked a second time before sending.
    SmsSendPlan plan;
    plan.calls = SmsSendPlan::Calls::WholeList;
    plan.emptyTextFirst = true;
    plan.secondCheck = true;
    // The edit separates its lines by a line feed; the gateway gets them separated by CR LF.
    QString numbers = ie_2->toPlainText();
    numbers.replace("\n", "\r\n");
    // {numbers} makes a list with a single item, the form the WholeList plan expects; line breaks
    // inside it separate the numbers.
    run_sms_send(*m_gateway, plan, {{numbers}, ie_1->toPlainText(), cbx_4->isChecked(), sle_1->text()}, st_ye);
}

void w_sms::ddlb_sxjg_selectionchanged(int)
{
    rt::Transaction& t = sqlca();
    lb_1->setUpdatesEnabled(false);
    lb_1->clear();
    // The chosen list is emptied too, so no recipients of the previously selected unit remain in
    // the next send.
    mle_shouji->clear();
    // With an empty box the text is empty, unit_of_item gives 0 and the query asks for unit 0.
    const QString choice = ddlb_sxjg->currentText();
    std::unique_ptr<rt::Transaction::Cursor> cur;
    if (choice != kAllUnitsItem)
        cur = t.declare("SELECT shouji, name, xb FROM sell_user WHERE shouji <> '' AND bz <> '3' AND khjg = ? "
                        "ORDER BY id DESC",
                        {unit_of_item(choice)});
    else
        cur = t.declare("SELECT shouji, name, xb FROM sell_user WHERE shouji <> '' AND bz <> '3' ORDER BY id DESC");
    // Collected first and added in one step after the cursor is closed; lb_1 is unsorted and so
    // keeps the highest id on top.
    QStringList found;
    readRows(*cur, [&](const QVariantList& row) { found << recipient_item(row.value(0), row.value(1), row.value(2)); });
    appendItems(lb_1, found);
    lb_1->setUpdatesEnabled(true);
}

// Common send of the three list pages: turns the page's choices into a plan and passes every item
// of `chosen`, selected or not, to run_sms_send.
void w_sms::sendPage(QListWidget* chosen, QPlainTextEdit* text, bool salutation, QCheckBox* timed, QLineEdit* time,
                     bool birthday)
{
    SmsSendPlan plan;
    plan.salutation = salutation;
    if (birthday) {
        // Birthday greetings take one call per member even without a salutation.
        plan.calls = SmsSendPlan::Calls::PerMember;
        plan.emptyTextFirst = true;
        plan.secondCheck = true;
        plan.writeFailedCall = true;
    } else {
        // A salutation makes each text different, so every member needs a call of its own; without
        // it up to 50 numbers share one. For 120 chosen members that is 120 calls against at least
        // three.
        plan.calls = salutation ? SmsSendPlan::Calls::PerMember : SmsSendPlan::Calls::Batches;
        // With a salutation, the result lines of a failing call are left out of the result files;
        // in batches they are written.
        plan.writeFailedCall = !salutation;
    }
    run_sms_send(*m_gateway, plan, {itemsOf(chosen), text->toPlainText(), timed->isChecked(), time->text()}, st_ye);
}

void w_sms::cb_3_clicked()
{
    sendPage(mle_shouji, mle_sms, cbx_3->isChecked(), cbx_date, sle_date, false);
}

void w_sms::cb_7_clicked()
{
    sendPage(lb_shouji, ie_shengrisms, cbx_2->isChecked(), cbx_date1, sle_date1, true);
}

void w_sms::cb_9_clicked()
{
    sendPage(lb_3, ie_3, cbx_5->isChecked(), cbx_6, sle_2, false);
}

void w_sms::cb_14_clicked()
{
    if (sle_3->text().trimmed().isEmpty()) {
        rt::messagebox("提示！", "输入积分额后才能进行筛选！");
        return;
    }
    // Parsed as a decimal, so an amount with decimal places reaches the query without binary
    // rounding. A text that is no number yields no value and stops here.
    const std::optional<rt::Decimal> amount = rt::Decimal::parse(sle_3->text());
    if (!amount) {
        rt::messagebox("提示！", "请输入积分数字！");
        return;
    }
    const QVariant v_ye = QVariant::fromValue(*amount);
    // Cleared only after the amount has passed both tests, so a typing mistake leaves the present
    // lists alone. The chosen list goes too, as it belongs to the previous filter.
    lb_2->clear();
    lb_3->clear();
    lb_2->setUpdatesEnabled(false);
    // Switches repainting back on when the function is left, so none of the returns below can
    // leave the list frozen.
    struct Resume {
        QListWidget* l;
        ~Resume() { l->setUpdatesEnabled(true); }
    } resume{lb_2};

    const bool all = ddlb_sxjg1->currentText() == kAllUnitsItem;
    // The same condition serves the count and the list, so both look for the same members. The
    // limit is inclusive: 100 also finds a member whose ye is exactly 100.
    const QString where = "FROM sell_user WHERE shouji <> '' AND bz <> '3' AND ye >= ?" +
                          QString(all ? "" : " AND khjg = ?");
    // The values must follow the order of the question marks: the amount first, then the unit,
    // which is added only when the condition contains it.
    QVariantList params{v_ye};
    if (!all)
        params << unit_of_item(ddlb_sxjg1->currentText());
    rt::Transaction& t = sqlca();
    QVariantList out;
    const int rc = t.selectInto("SELECT count(*) " + where, params, out);
    if (rc < 0) {
        // A failed count is a database error, not "nothing found".
        sql_error();
        t.rollback();
        return;
    }
    // A result above 0 delivered no row and counts as nothing found; negative results have left
    // above.
    const long long i_count = rc == 0 ? out.value(0).toLongLong() : 0;
    // Ends the unit of work before the message box below, so no transaction stays open while the
    // operator reads it.
    t.commit();
    if (i_count == 0) {
        rt::messagebox("提示！", "系统中没有找到满足条件的记录！");
        return;
    }
    sql_error();
    // No ORDER BY is needed, because lb_2 sorts its items itself once appendItems has added them.
    auto cur = t.declare("SELECT shouji, name, xb " + where, params);
    QStringList found;
    readRows(*cur, [&](const QVariantList& row) { found << recipient_item(row.value(0), row.value(1), row.value(2)); });
    appendItems(lb_2, found);
}

}  // namespace kestova
