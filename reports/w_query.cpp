/*
 * Runs the enquiries on cards, unit points and card transactions and shows every result in the one
 * list dw_1. A click on a radio button switches the mode by enabling its inputs and disabling
 * those of other modes. The lists of all cards and of unit points are read by that click itself,
 * while the other searches wait for p_2_clicked. A search sets the list's data object first, then
 * its statement and transaction, then retrieves and commits. Clicks in the list are interpreted by
 * the data object it holds at that moment, which ties searching, sorting and member details
 * together.
 */
#include "reports/w_query.h"

#include "app/dbhelpers.h"
#include "app/dbvalues.h"
#include "app/dwsort.h"
#include "app/externals.h"
#include "app/globals.h"
#include "app/card.h"
#include "mainwin/dashboard.h"
#include "mainwin/journal_list.h"
#include "app/events.h"
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/functions.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QTableView>

namespace kestova {

namespace {

// Serves both as the combo item and as the mark the handlers compare with. The item carries no
// unit number as data, so the text must be tested before currentData() is used; otherwise the
// choice would become a filter on unit 0.
const char* const kAllUnits = "全部所辖机构";
const char* const kDateFormatError = "输入日期错误!请输入 yyyy-mm-dd 格式!";

// The field choice of the card field search: list text and the column searched. A text outside this
// table has no column and is refused.
struct Field {
    // The text is the combo item and also the key by which fieldCardSearch finds the column, so it
    // has to be unique within the table; with a duplicate the last entry would win.
    const char* label;
    // Goes into the SQL text as it stands, because a column name cannot be a bound parameter. It
    // must therefore come from this table and not from anything typed.
    const char* column;
};
const Field kFields[] = {{"会员卡号", "sell_user.id"}, {"会员姓名", "sell_user.name"}, {"手机号", "sell_user.shouji"},
                         {"证件号码", "sell_user.zjhm"}, {"备注信息", "sell_user.qtxx"}, {"单位信息", "sell_user.dw"},
                         {"家庭住址", "sell_user.zz"},  {"固定电话", "sell_user.gddh"}};

// Transaction types of the journal search and their conditions.
struct TypeCondition {
    const char* label;
    const char* condition;  // empty: every type
};
// The parentheses matter, because journalSearch appends the condition after " and ". Without them
// "... and tsncode = 2 or tsncode = 4" would return the rows with code 4 for every card and every
// date.
const TypeCondition kTypes[] = {{"全部交易", ""},
                                {"添加积分", "( tsncode = 2 or tsncode = 4 )"},
                                {"使用积分", "( tsncode = 1 or tsncode = 3 )"},
                                {"开户交易", "( tsncode = 6 )"},
                                {"销户交易", "( tsncode = 5 )"},
                                {"清理积分", "( tsncode = 7 )"},
                                {"积分转账", "( tsncode = 8 or tsncode = 9 )"}};

// Ends after the two table names without joining them. Whoever appends the WHERE clause has to
// include sell_user.khjg = unit.id, or each card would be returned once for every unit.
const char* const kCardColumns =
    "SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.nl, sell_user.zz, sell_user.dw, sell_user.gddh, "
    "sell_user.shouji, sell_user.shengri, sell_user.qtxx, sell_user.jfcs, sell_user.scye, sell_user.ye, "
    "sell_user.scfsrq, sell_user.bz, sell_user.srlx, sell_user.zjhm, sell_user.zjlx, sell_user.khrq, "
    "sell_user.valid, unit.name, sell_user.khjg, sell_user.StoredValue, sell_user.StoredValue_nums, "
    "sell_user.StoredValueAll FROM sell_user, unit ";

// A LIKE pattern that finds `text` anywhere, its "%", "_" and "!" taken as plain characters (escape "!").
QString containsPattern(const QString& text)
{
    QString t = text;
    // The escape character is doubled first; done later, it would also double the "!" just put
    // before "%" and "_". For example "5%_a" becomes "5!%!_a" and is returned as "%5!%!_a%". The
    // statement using it must say escape '!'.
    t.replace("!", "!!").replace("%", "!%").replace("_", "!_");
    return "%" + t + "%";
}

// A date as the searches accept it: year, month and day separated by "-" or "/".
QDate readDate(const QString& text)
{
    // Month and day may have one digit and the two separators may differ, so "2024-3/5" is read as
    // well as "2024-03-05". Blanks around the date are allowed, any other text is not.
    static const QRegularExpression re(R"(^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})\s*$)");
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    // The pattern checks only the shape. A day that does not exist, such as 2024-02-30, gives an
    // invalid QDate here, just as a text of the wrong shape does, so callers need only isValid().
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString dateText(const QDate& d)
{
    // Month and day are padded to two digits: 5 March 2024 gives "2024-03-05", a form that
    // readDate accepts again when the search reads the field.
    return QString::number(d.year()) + "-" + QString("%1").arg(d.month(), 2, 10, QChar('0')) + "-" +
           QString("%1").arg(d.day(), 2, 10, QChar('0'));
}

// The labels: 宋体 10 in the colour given.
rt::LabelStyle labelIn(const QColor& fg)
{
    return {.face = "宋体", .points = 10, .text = fg};
}

}  // namespace

// Registers the window under its name when the program's static objects are built, so that it can
// be opened by that name; the factory makes a new window on each call.
static rt::WindowRegistrar registrar("w_query", [] { return new w_query; });

w_query::w_query() : rt::Window("w_query", rt::WindowKind::Response)
{
    setWindowTitle(" ::: 数据、帐务查询 ::: ");
    setWindowIcon(QIcon(rt::pictureResource("image\\find.ico")));
    setUnitsSize(4690, 2924);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(73, 155, 228));
    setPalette(pal);
    // Has to run in the constructor: onOpen and the event handlers use the control pointers
    // without testing them.
    createControls();
    centre();
}

void w_query::createControls()
{
    const QColor yellow(255, 255, 0), white(255, 255, 255);
    // The controls are all children of the window and not of the group boxes, so place() gives
    // each of them in the window's own units. The colour is set for each button through its own
    // palette.
    auto radio = [this, yellow](const QString& text) {
        auto* r = new QRadioButton(text, this);
        r->setFont(rt::font("宋体", 10));
        QPalette p = r->palette();
        p.setColor(QPalette::WindowText, yellow);
        r->setPalette(p);
        return r;
    };
    auto combo = [this](const QStringList& items) {
        auto* c = new QComboBox(this);
        c->setFont(rt::font("宋体", 10));
        c->addItems(items);
        c->setMaxVisibleItems(12);
        return c;
    };
    auto edit = [this](const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setFont(rt::font("宋体", 10));
        return e;
    };
    auto calendar = [this] {
        auto* c = new QCalendarWidget(this);
        c->setGridVisible(true);
        c->setLocale(QLocale(QLocale::Chinese, QLocale::China));
        c->setFirstDayOfWeek(Qt::Monday);  // as the calendars of the journal windows
        c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        // An explicit hide() keeps the calendar out of sight when the window shows its children.
        // It also makes isHidden() true, which the picture buttons use to decide whether a click
        // opens or closes it.
        c->hide();
        c->setEnabled(false);
        return c;
    };
    auto group = [this, white](const QString& title) {
        auto* g = new QGroupBox(title, this);
        g->setFont(rt::font("宋体", 10));
        QPalette p = g->palette();
        p.setColor(QPalette::WindowText, white);
        g->setPalette(p);
        return g;
    };

    // Card information.
    ddlb_jgjf = combo({});
    rb_jgjf = radio("机构积分情况表");
    sle_other = edit("请输入信息");
    ddlb_other = combo({});
    // The list is filled from the table that fieldCardSearch looks the text up in, so each item
    // offered here has a column.
    for (const Field& f : kFields)
        ddlb_other->addItem(QString::fromUtf8(f.label));
    rb_other = radio("查询单张卡信息：");
    ddlb_xb = combo({"选择性别", "男", "女"});
    ddlb_sxjg = combo({});
    ddlb_1 = combo({});
    for (const TypeCondition& t : kTypes)
        ddlb_1->addItem(QString::fromUtf8(t.label));
    rb_4 = radio("按时间段统计累计积分");
    p_7 = new rt::PictureButton("image\\toExcel1.gif", this);
    p_7->setFocusPicture("image\\toExcel1_1.gif");
    p_7->setOriginalSize(true);
    p_7->setCursor(Qt::PointingHandCursor);
    st_5 = rt::label(this, "统计所有导购员在一段时间内的销售情况", labelIn(white));
    st_5->setWordWrap(true);
    cb_1 = new QPushButton("统计导购信息", this);
    cb_1->setFont(rt::font("宋体", 10));
    cbx_1 = radio("查询全部卡交易明细");
    st_notes = rt::label(this, " 提示：点击列名可实现多种排序 ", labelIn(QColor(0, 0, 128)));
    st_notes->setAutoFillBackground(true);
    mc_4 = calendar();
    mc_3 = calendar();
    mc_2 = calendar();
    p_3 = new rt::PictureButton("image\\ew_calendar.gif", this);
    p_4 = new rt::PictureButton("image\\ew_calendar.gif", this);
    mc_1 = calendar();
    p_2 = new rt::PictureButton("image\\button_find.gif", this);
    p_2->setFocusPicture("image\\button_find1.gif");
    p_2->setCursor(Qt::PointingHandCursor);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setCursor(Qt::PointingHandCursor);
    rb_5 = radio("查询单张会员卡信息（刷卡方式）");
    rb_5->hide();
    rb_3 = radio("查询全部卡信息");
    dw_1 = new JournalList(this);
    sle_4 = edit("终止日期");
    st_1 = rt::label(this, "至", labelIn(yellow));
    sle_3 = edit("起始日期");
    st_3 = rt::label(this, "选择日期", labelIn(yellow));
    sle_2 = edit("请输入卡号");
    sle_1 = edit("卡号/姓名/手机号");
    rb_2 = radio("查询单张卡交易明细：");
    rb_1 = radio("查询会员卡信息：");
    gb_1 = group(" 会员卡信息查询 ");
    gb_2 = group(" 查询结果浏览窗口 ");
    gb_3 = group("统计导购信息");
    gb_4 = group("会员卡交易明细查询");
    // The boxes are created after the controls they frame and would lie on top of them, covering
    // them and taking their clicks. Lowering puts them at the bottom of the stack.
    for (QGroupBox* g : {gb_1, gb_2, gb_3, gb_4})
        g->lower();

    // Radio groups: the buttons of each group box, and those outside every box.
    m_group1 = new QButtonGroup(this);
    // Radio buttons with the same parent would otherwise exclude each other as one set. The three
    // groups split them, so a button in one group does not uncheck one in another; the click
    // handlers do that with clear().
    for (QRadioButton* r : {rb_other, rb_3, rb_jgjf})
        m_group1->addButton(r);
    m_group4 = new QButtonGroup(this);
    for (QRadioButton* r : {rb_2, cbx_1, rb_4})
        m_group4->addButton(r);
    m_group0 = new QButtonGroup(this);
    for (QRadioButton* r : {rb_1, rb_5})
        m_group0->addButton(r);

    place(gb_1, 37, 8, 1760, 470);
    place(rb_other, 73, 96, 580, 72);
    place(ddlb_other, 658, 88, 420, 88);
    place(sle_other, 1097, 88, 660, 88);
    place(rb_3, 73, 224, 580, 72);
    place(ddlb_sxjg, 658, 216, 640, 88);
    place(ddlb_xb, 1317, 216, 440, 88);
    place(rb_jgjf, 73, 352, 580, 72);
    place(ddlb_jgjf, 658, 344, 640, 88);

    place(gb_4, 1829, 8, 1860, 470);
    place(rb_2, 1865, 96, 660, 72);
    place(sle_2, 2542, 88, 620, 88);
    place(cbx_1, 1865, 224, 660, 72);
    place(rb_4, 2542, 224, 800, 72);
    place(st_3, 1865, 352, 260, 72);
    place(sle_3, 2130, 344, 400, 88);
    place(p_3, 2535, 344, 101, 80);
    place(st_1, 2655, 352, 80, 72);
    place(sle_4, 2735, 344, 400, 88);
    place(p_4, 3140, 344, 101, 80);
    place(ddlb_1, 3255, 344, 420, 88);
    place(mc_1, 2130, 436, 1300, 760);
    place(mc_2, 2735, 436, 1300, 760);
    place(mc_3, 2130, 436, 1300, 760);
    place(mc_4, 2735, 436, 1300, 760);

    place(gb_3, 3721, 8, 910, 470);
    place(st_5, 3757, 100, 840, 150);
    place(cb_1, 3884, 300, 580, 108);

    place(gb_2, 37, 490, 4594, 2040);
    place(dw_1, 64, 564, 4540, 1940);

    place(st_notes, 64, 2568, 1400, 72);
    place(rb_5, 1500, 2568, 1000, 72);
    place(rb_1, 1500, 2568, 600, 72);
    place(sle_1, 2100, 2560, 600, 88);
    place(p_2, 3250, 2556, 297, 92);
    place(p_1, 3620, 2556, 297, 92);
    place(p_7, 3990, 2544, 411, 120);
    // The calendars reach down over the result box and the list, so they have to be on top of the
    // stack to be seen and clicked when they open.
    for (QCalendarWidget* c : {mc_1, mc_2, mc_3, mc_4})
        c->raise();

    // Tab order: the rows of the criteria from left to right over the group boxes, so that the card of
    // 查询单张卡交易明细 follows the first row's field; then the results, the bottom row and its pictures.
    QWidget* const order[] = {rb_other, ddlb_other, sle_other, rb_2, sle_2, rb_3, ddlb_sxjg, ddlb_xb, cbx_1, rb_4,
                              rb_jgjf, ddlb_jgjf, sle_3, p_3, sle_4, p_4, ddlb_1, cb_1, dw_1, rb_1, sle_1, p_2,
                              p_1, p_7};
    // Each pass links one neighbouring pair, so the loop ends one short of the last entry: 24
    // controls need 23 links.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // The inputs of the other modes start disabled, which fits the mode that onOpen checks first,
    // the card field search.
    sle_2->setEnabled(false);
    sle_3->setEnabled(false);
    sle_4->setEnabled(false);
    ddlb_1->setEnabled(false);
    ddlb_xb->setEnabled(false);
    ddlb_sxjg->setEnabled(false);
    ddlb_jgjf->setEnabled(false);

    // Events.
    connect(rb_other, &QRadioButton::clicked, this, [this] { rb_other_clicked(); });
    // The clicked signal comes from the user's action and not from setChecked(). So clear() and
    // onOpen can change the buttons without starting a mode switch or a read.
    connect(rb_3, &QRadioButton::clicked, this, [this] { rb_3_clicked(); });
    connect(rb_jgjf, &QRadioButton::clicked, this, [this] { rb_jgjf_clicked(); });
    connect(rb_2, &QRadioButton::clicked, this, [this] { rb_2_clicked(); });
    connect(cbx_1, &QRadioButton::clicked, this, [this] { cbx_1_clicked(); });
    connect(rb_4, &QRadioButton::clicked, this, [this] { rb_4_clicked(); });
    connect(rb_1, &QRadioButton::clicked, this, [this] { rb_1_clicked(); });
    connect(rb_5, &QRadioButton::clicked, this, [this] { rb_5_clicked(); });
    rb_3->installEventFilter(this);
    // The activated signal is sent only for a choice by the user. The handlers that reset these
    // combos with setCurrentIndex() therefore do not set off a filter on a list that is about to
    // be replaced.
    connect(ddlb_xb, &QComboBox::activated, this, [this] { ddlb_chg(); });
    connect(ddlb_sxjg, &QComboBox::activated, this, [this] { ddlb_chg(); });
    connect(ddlb_jgjf, &QComboBox::activated, this, [this] { ddlb_jgjf_selectionchanged(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    connect(p_7, &rt::PictureButton::clicked, this, [this] { p_7_clicked(); });
    connect(p_3, &rt::PictureButton::clicked, this, [this] { p_3_clicked(); });
    connect(p_4, &rt::PictureButton::clicked, this, [this] { p_4_clicked(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    onModified(sle_2, [this] { sle_2_modified(); });
    onModified(sle_other, [this] { sle_other_modified(); });
    // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter, so
    // both are tested. The key only moves the focus to the search button.
    onKeyDown(sle_other, [this] {
        if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
            p_2->setFocus();
    });
    onKeyDown(sle_1, [this] {
        if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
            p_2->setFocus();
    });
    // The filter lets the window see when this field loses the focus; eventFilter passes that on
    // to sle_1_losefocus.
    sle_1->installEventFilter(this);
    dw_1->table()->installEventFilter(this);
    // A day is chosen by one click on it, or by Enter or a double click.
    auto dateselected = [this](QCalendarWidget* c, auto handler) {
        // A double click can send both signals, so a handler given here may run twice for the same
        // day. It should do only what can be repeated, such as hiding the calendar and setting the
        // text.
        connect(c, &QCalendarWidget::clicked, this, handler);
        connect(c, &QCalendarWidget::activated, this, handler);
    };
    // The chosen day goes into the field as text, and readPeriod parses that text later; no date
    // is kept besides it, so a day typed by hand counts in the same way.
    dateselected(mc_1, [this](QDate d) {
        mc_1->hide();
        mc_1->setEnabled(false);
        sle_3->setText(dateText(d));
        p_4->setFocus();
    });
    dateselected(mc_2, [this](QDate d) {
        mc_2->hide();
        mc_2->setEnabled(false);
        sle_4->setText(dateText(d));
        p_4->setFocus();
    });
    dateselected(mc_3, [this](QDate) {
        mc_3->hide();
        mc_3->setEnabled(false);
    });
    dateselected(mc_4, [this](QDate) {
        mc_4->hide();
        mc_4->setEnabled(false);
        p_2->setFocus();
    });
    connect(dw_1, &rt::DataViewControl::mousemove, this,
            [this](int row, const QString& object, const QString& kind) { dw_1_mousemove(row, object, kind); });
    connect(dw_1, &rt::DataViewControl::clicked, this,
            [this](int row, const QString& object) { dw_1_uo_lclk(row, object); });
}

// Unchecks a button without checking another one. An exclusive QButtonGroup refuses to uncheck its
// checked button, so exclusivity is lifted for the moment of the change and then restored. The
// other buttons of the group keep their state.
void w_query::clear(QRadioButton* rb)
{
    QButtonGroup* g = rb->group();
    if (g)
        g->setExclusive(false);
    rb->setChecked(false);
    if (g)
        g->setExclusive(true);
}

// True only when both globals say so; a unit number of 0 is never restricted. The searches use it
// to hide balance columns, and journalSearch also uses it to limit the rows to the operator's own
// unit.
bool w_query::hideTotals() const
{
    return g_jfbz == 1 && g_unit != 0;
}

// Brings the window into its first state: card field search checked, controls without the needed
// right disabled, both unit combos filled and the ticks for onTimer started. Since setChecked()
// does not run rb_other_clicked, the fields of that mode are enabled and focused at the end of
// this method.
void w_query::onOpen()
{
    rb_other->setChecked(true);
    p_7->hide();
    rb_4->hide();
    rb_1->hide();
    sle_1->hide();
    // One read of the rights: a failure is told once, not by each control it disables.
    const std::vector<bool> held = held_rights({8, 9});
    // The list of all cards is read by the click on this button, so disabling the button also
    // keeps the list from being loaded.
    if (!held[0])
        rb_3->setEnabled(false);
    if (!held[1])
        cbx_1->setEnabled(false);
    ddlb_1->setCurrentIndex(0);
    i_notes = 1;

    rt::Transaction& t = sqlca();
    // Unit 999 is left out of both combos. The order by id also fixes the order of the items,
    // since they are appended as the rows arrive.
    auto sxjg_cur = t.declare("SELECT id , name FROM unit where id <> 999 order by id");
    sxjg_cur->open();
    sql_error();
    QVariantList row;
    bool first = true;
    while (sxjg_cur->fetch(row) == 0) {
        // The outcome of the first fetch is checked once, here if it brought a row and after the
        // loop if it did not. Checking only inside the loop would miss a failure that yields no
        // row at all.
        if (first) {
            sql_error();
            first = false;
        }
        const int id = row.value(0).toInt();
        // Level "9" is offered every unit that was read; any other operator gets only the own
        // unit, so the combos then hold one item at most.
        if (g_lev == "9" || id == g_unit) {
            const QString item = QString::number(id) + ". " + row.value(1).toString().trimmed();
            // The number is stored as item data as well as shown in the text, so the filters take
            // it from currentData() and need not take the text apart.
            ddlb_sxjg->addItem(item, id);
            ddlb_jgjf->addItem(item, id);
        }
    }
    if (first)
        sql_error();
    sxjg_cur->close();
    t.commit();
    if (g_lev == "9") {
        // Added after the units, so it is the last item and can be selected by count() - 1.
        ddlb_sxjg->addItem(kAllUnits);
        ddlb_sxjg->setCurrentIndex(ddlb_sxjg->count() - 1);
        ddlb_jgjf->addItem(kAllUnits);
        ddlb_jgjf->setCurrentIndex(ddlb_jgjf->count() - 1);
    } else {
        // An operator whose unit was not found has an empty combo; index -1 means no selection,
        // and ddlb_chg then adds no unit condition.
        ddlb_sxjg->setCurrentIndex(ddlb_sxjg->count() > 0 ? 0 : -1);
        ddlb_jgjf->setCurrentIndex(ddlb_jgjf->count() > 0 ? 0 : -1);
    }
    ddlb_xb->setCurrentIndex(0);
    ddlb_other->setEnabled(true);
    sle_other->setEnabled(true);
    focusAndSelectAll(sle_other);
    ddlb_other->setCurrentIndex(0);
    timer(0.5);
}

// Blinks the sorting hint while the list of all cards is chosen. With i_notes starting at 1 and
// the hint hidden, four ticks show, hide, show and hide it, and from the fifth tick on it stays
// visible. In any other mode each tick hides it.
void w_query::onTimer()
{
    if (rb_3->isChecked()) {
        if (i_notes <= 4)
            st_notes->setVisible(st_notes->isHidden());
        else
            st_notes->show();
        ++i_notes;
    } else {
        st_notes->hide();
    }
}

void w_query::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    rt::Window::keyPressEvent(e);
}

// Watches three objects: rb_3, whose loss of focus restarts the blinking count; sle_1, whose loss
// of focus runs its card number handling; and the list's table for Enter. The focus events go on
// to the base class, so the controls still receive them.
bool w_query::eventFilter(QObject* o, QEvent* e)
{
    if (o == rb_3 && e->type() == QEvent::FocusOut)
        i_notes = 1;
    if (o == sle_1 && e->type() == QEvent::FocusOut)
        sle_1_losefocus();
    // Enter on a row of the card list opens its 客户详细资料, as a click on the row does.
    if (o == dw_1->table() && e->type() == QEvent::KeyPress && dw_1->dataobject() == "d_allcardmsgnew") {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // A current row is required, because getrow() above 0 is what makes the id readable.
        // Without one, Enter goes on to the table as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && dw_1->getrow() > 0) {
            openMemberDetails(dw_1->getrow());
            // Returning true ends the handling of the key here, so the table does not also act on
            // the Enter that opened the details.
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

// ---- sorting and filters --------------------------------------------------------------------------

void w_query::f_dwsort(const QString& clickedObject)
{
    // The qualified name reaches the free function. Inside the class the bare name finds this
    // method, which hides it.
    kestova::f_dwsort(dw_1->view(), clickedObject);
}

// Narrows the rows already loaded by rb_3_clicked without another read. The filter is built anew
// from both combos: unit 3 and 男 give "sell_user_khjg  = 3  and ( xb = '男' )", and two neutral
// choices give an empty filter. Replacing the filter cannot show a unit operator more cards,
// because the statement itself was bound to the unit.
void w_query::ddlb_chg()
{
    rt::BusyCursor busy;
    QString userfilter;
    if (ddlb_sxjg->currentText() != kAllUnits && ddlb_sxjg->currentIndex() >= 0)
        userfilter = "sell_user_khjg  = " + QString::number(ddlb_sxjg->currentData().toInt()) + " ";
    const QString xb = ddlb_xb->currentText().trimmed();
    // Item 0 is the prompt and not a value, so only a later item adds a condition.
    if (xb != "选择性别" && ddlb_xb->currentIndex() > 0) {
        if (userfilter.trimmed().isEmpty())
            userfilter = " ( xb = '" + xb + "' )";
        else
            userfilter += " and ( xb = '" + xb + "' )";
    }
    dw_1->view().setfilter(userfilter);
    // setfilter() only stores the expression; this call applies it to the rows.
    dw_1->view().filter();
    sqlca().commit();
}

// ---- mode switches ---------------------------------------------------------------------------------

void w_query::rb_other_clicked()
{
    // Enables the inputs of this mode, disables those of the others and clears the transaction
    // buttons, which sit in another group and would otherwise stay checked and be run by
    // p_2_clicked as well. The export picture goes away until a mode that offers it is chosen.
    ddlb_other->setEnabled(true);
    sle_other->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{sle_1, sle_2, sle_3, sle_4, ddlb_1, ddlb_xb, ddlb_sxjg, ddlb_jgjf})
        w->setEnabled(false);
    for (QRadioButton* r : {rb_2, rb_4, cbx_1})
        clear(r);
    p_7->hide();
    focusAndSelectAll(sle_other);
}

// The mode for one card's transactions needs the card number, the period and the type. The card
// buttons belong to other groups and have to be cleared by hand; the focus then goes to the card
// number, which the search checks.
void w_query::rb_2_clicked()
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_2, sle_3, sle_4, ddlb_1})
        w->setEnabled(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{sle_1, ddlb_xb, ddlb_sxjg, ddlb_jgjf, ddlb_other, sle_other})
        w->setEnabled(false);
    for (QRadioButton* r : {rb_1, rb_other, rb_3, rb_5, rb_jgjf})
        clear(r);
    p_7->show();
    focusAndSelectAll(sle_2);
}

// Like the mode for one card, but the card number stays disabled, since p_2_clicked calls
// journalSearch(false) here and that leaves sle_2 out of the statement.
void w_query::cbx_1_clicked()
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_3, sle_4, ddlb_1})
        w->setEnabled(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{sle_1, sle_2, ddlb_xb, ddlb_sxjg, ddlb_jgjf, ddlb_other, sle_other})
        w->setEnabled(false);
    for (QRadioButton* r : {rb_1, rb_3, rb_5, rb_jgjf, rb_other})
        clear(r);
    p_7->show();
}

void w_query::rb_4_clicked()
{
    sle_3->setEnabled(true);
    sle_4->setEnabled(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{sle_1, sle_2, ddlb_xb, ddlb_sxjg, ddlb_jgjf, ddlb_other, sle_other})
        w->setEnabled(false);
    for (QRadioButton* r : {rb_1, rb_3, rb_5, rb_jgjf})
        clear(r);
    p_7->show();
}

// The exact search uses sle_1 alone, so every other input is disabled. The transaction buttons are
// cleared so that p_2_clicked does not run their search after this one.
void w_query::rb_1_clicked()
{
    sle_1->setEnabled(true);
    focusAndSelectAll(sle_1);
    for (QWidget* w : std::initializer_list<QWidget*>{sle_2, sle_3, sle_4, ddlb_1, ddlb_xb, ddlb_sxjg, ddlb_jgjf,
                                                      ddlb_other, sle_other})
        w->setEnabled(false);
    for (QRadioButton* r : {rb_2, rb_4, cbx_1})
        clear(r);
    p_7->hide();
}

void w_query::rb_5_clicked()
{
    for (QWidget* w : std::initializer_list<QWidget*>{sle_1, sle_2, sle_3, sle_4, ddlb_1, ddlb_xb, ddlb_sxjg})
        w->setEnabled(false);
    p_7->hide();
    vg_open_flag = "w_testcard";
    openOther("w_readcard", "刷卡查询");
}

// Switches to the list of all cards and reads it at once, so no press of the search button is
// needed. Returns -1 without changing anything if check_dbs() does not give 1, and otherwise 0,
// whatever number of rows was read.
long w_query::rb_3_clicked()
{
    if (check_dbs() != 1)
        return -1;
    rt::BusyCursor busy;
    clear(rb_2);
    clear(cbx_1);
    ddlb_sxjg->setEnabled(true);
    ddlb_xb->setEnabled(true);
    if (const int i = ddlb_xb->findText("选择性别"); i >= 0)
        ddlb_xb->setCurrentIndex(i);
    // A unit operator's combo has no such item; findText() then gives -1 and the operator's own
    // unit stays selected.
    if (const int i = ddlb_sxjg->findText(kAllUnits); i >= 0)
        ddlb_sxjg->setCurrentIndex(i);
    for (QWidget* w :
         std::initializer_list<QWidget*>{sle_1, sle_2, sle_3, sle_4, ddlb_1, ddlb_other, sle_other, ddlb_jgjf})
        w->setEnabled(false);
    p_7->show();
    // The data object comes first because the statement, the filter and the transaction set below
    // apply to the list it defines. From here on clicks on rows open the member details.
    dw_1->setdataobject("d_allcardmsgnew");
    // Other units' cards never leave the database for a unit operator.
    if (g_lev != "9") {
        // The unit number is bound as a parameter, and the first condition is the join that
        // kCardColumns leaves to its user.
        dw_1->setStatement(QString(kCardColumns) + "WHERE sell_user.khjg = unit.id and sell_user.khjg = ? "
                                                   "ORDER BY sell_user.id",
                           {g_unit});
        dw_1->view().setfilter(" sell_user_khjg = " + QString::number(g_unit));
    } else {
        dw_1->view().setfilter(QString(200, ' '));
    }
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    sqlca().commit();
    return 0;
}

// Shows the points of the units, read at once as for the list of all cards. Only the unit combo of
// this mode stays enabled; it filters the loaded rows through ddlb_jgjf_selectionchanged. Returns
// -1 if check_dbs() does not give 1.
long w_query::rb_jgjf_clicked()
{
    if (check_dbs() != 1)
        return -1;
    rt::BusyCursor busy;
    for (QWidget* w : std::initializer_list<QWidget*>{sle_1, sle_2, sle_3, sle_4})
        w->setEnabled(false);
    clear(rb_2);
    clear(cbx_1);
    ddlb_1->setEnabled(false);
    p_7->show();
    ddlb_other->setEnabled(false);
    sle_other->setEnabled(false);
    ddlb_jgjf->setEnabled(true);
    ddlb_sxjg->setEnabled(false);
    ddlb_xb->setEnabled(false);
    if (const int i = ddlb_xb->findText("选择性别"); i >= 0)
        ddlb_xb->setCurrentIndex(i);
    if (const int i = ddlb_jgjf->findText(kAllUnits); i >= 0)
        ddlb_jgjf->setCurrentIndex(i);
    dw_1->setdataobject("d_unitpoints");
    if (g_lev != "9" && !g_lev.isNull()) {
        // The condition is appended to the select of the data object with its own WHERE. That
        // works only as long as the definition has neither a WHERE nor anything after its FROM
        // part, unlike d_cardmsg, whose select is extended with " and".
        dw_1->setStatement(dw_1->view().getsqlselect() + " WHERE user_unit_trade.unit = ?", {g_unit});
        dw_1->view().setfilter(" unit = " + QString::number(g_unit));
    } else {
        dw_1->view().setfilter(QString(200, ' '));
    }
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    sqlca().commit();
    return 0;
}

// Filters the loaded unit rows without reading again. The item for all units has no number, so it
// leaves the filter empty.
void w_query::ddlb_jgjf_selectionchanged()
{
    rt::BusyCursor busy;
    QString userfilter;
    if (ddlb_jgjf->currentText() != kAllUnits)
        userfilter = "unit  = " + QString::number(ddlb_jgjf->currentData().toInt()) + " ";
    dw_1->view().setfilter(userfilter);
    dw_1->view().filter();
    sqlca().commit();
}

// ---- card fields ---------------------------------------------------------------------------------

void w_query::sle_other_modified()
{
    // Only a card number is checked and rewritten here. The other fields, such as a name or an
    // address, may hold any text and are left as typed.
    if (ddlb_other->currentText() != "会员卡号")
        return;
    static const QRegularExpression number(R"(^\s*\d+\s*$)");
    if (number.match(sle_other->text()).hasMatch()) {
        sle_other->setText(chg_cardno(sle_other->text()));
    } else {
        rt::messagebox("错误!", "查询会员卡时，会员卡号必须为数字!", rt::Icon::StopSign);
        sle_other->setSelection(0, 25);
    }
}

// Tells why a card number was refused and returns the user to it. The focus is set after the
// message has been closed, so that it ends in the field, with the first ten characters selected
// for overtyping.
void w_query::refuseCardNo(const QString& text)
{
    rt::messagebox("错误!", text, rt::Icon::StopSign);
    sle_2->setFocus();
    sle_2->setSelection(0, 10);
}

// Tests length, then digits, then existence, so a number of the wrong form is refused without a
// database read. With g_cardlen at 8, "1234567" fails on its length and "1234567a" on its digits.
// Both sle_2_modified and journalSearch use it, and it reports each refusal itself.
bool w_query::checkCardNo(const QString& cardno)
{
    if (cardno.size() != g_cardlen) {
        refuseCardNo("卡号必须为" + QString::number(g_cardlen) + "位!");
        return false;
    }
    static const QRegularExpression digits("^\\d+$");
    if (!digits.match(cardno).hasMatch()) {
        refuseCardNo("卡号必须为数字!");
        return false;
    }
    QVariantList row;
    const int rc = sqlca().selectInto("SELECT id FROM sell_user WHERE id = ?", {cardno}, row);
    // A look-up that failed tells its failure (before the commit, which sets the outcome anew).
    sql_error();
    sqlca().commit();
    // 100 means that no row was found. Any other nonzero result is a failed read: it also gives
    // false, but without the claim that the card does not exist.
    if (rc == 100) {
        refuseCardNo("该卡号不存在!");
        return false;
    }
    return rc == 0;
}

// The focus moves on to the start date's calendar button only if the number passes; otherwise
// refuseCardNo has already put it back into the field. The search checks the number again, because
// it reads the field afresh.
void w_query::sle_2_modified()
{
    const QString cardno = chg_cardno(sle_2);
    if (checkCardNo(cardno))
        p_3->setFocus();
}

void w_query::sle_1_losefocus()
{
    const QString text = sle_1->text();
    const QString part = text.trimmed().mid(1, text.size() - 2);
    static const QRegularExpression digits("^\\d+$");
    if (!part.isEmpty() && digits.match(part).hasMatch())
        sle_1->setText(chg_cardno(text));
}

// ---- the list -------------------------------------------------------------------------------------

void w_query::dw_1_mousemove(int row, const QString& /*object*/, const QString& kind)
{
    // Highlights the row under the mouse in the card list only. The test for a row already
    // selected ends the handling early, so moving within one row does not change the selection
    // again and again.
    if (dw_1->dataobject() != "d_allcardmsgnew" || kind != "column" || row <= 0 || dw_1->view().isselected(row))
        return;
    // Row 0 stands for all rows, so this removes the old highlight before the next line sets the
    // new one.
    dw_1->view().selectrow(0, false);
    dw_1->view().selectrow(row, true);
}

// What a click does depends on the data object shown. In the card list row 0, a click outside the
// rows, sorts and any other row opens the member. In d_cardmsg only the object b_4 opens the
// member, taken from the current row. Other lists sort, and a list without a data object ignores
// the click.
void w_query::dw_1_uo_lclk(int row, const QString& object)
{
    const QString name = dw_1->dataobject();
    if (name == "d_allcardmsgnew") {
        if (row == 0) {
            f_dwsort(object);
            return;
        }
        openMemberDetails(row);
    } else if (name == "d_cardmsg") {
        if (object != "b_4")
            return;
        openMemberDetails(dw_1->getrow());
    } else if (!name.isEmpty()) {
        f_dwsort(object);
    }
}

// Reads the card id from the given row of the view and passes it to w_usermsg. The row has to
// exist and the data object must have a column "id", as the two that lead here are expected to.
void w_query::openMemberDetails(int row)
{
    const QString ls_id = dw_1->view().getitemstring(row, "id");
    openOther("w_usermsg", "客户详细资料", &ls_id);
}

// Opens a window by its registered name, or tells the user that the function is not provided if no
// such window is registered. A null parm means that the window takes no parameter, which keeps
// that case apart from an empty text.
void w_query::openOther(const QString& name, const QString& function, const QString* parm)
{
    if (!rt::isWindowRegistered(name)) {
        rt::messagebox("提示！", "“" + function + "”功能在本系统中尚未提供，暂时不能使用。");
        return;
    }
    if (parm)
        rt::openWithParm(name, *parm, nullptr, this);
    else
        rt::open(name, nullptr, this);
}

// ---- date pickers ----------------------------------------------------------------------------------

void w_query::p_3_clicked()
{
    // The button stays enabled in every mode, so the mode is tested here: only the three
    // transaction modes use a period. A second click closes the calendar again.
    if (!(rb_2->isChecked() || cbx_1->isChecked() || rb_4->isChecked()))
        return;
    const bool show = mc_1->isHidden();
    mc_1->setVisible(show);
    mc_1->setEnabled(show);
}

void w_query::p_4_clicked()
{
    if (!(rb_2->isChecked() || cbx_1->isChecked() || rb_4->isChecked()))
        return;
    // isHidden() asks for the calendar's own state, so it works as a toggle even after p_2_clicked
    // has closed all calendars.
    const bool show = mc_2->isHidden();
    mc_2->setVisible(show);
    mc_2->setEnabled(show);
}

// ---- export and statistics by shopping guide -------------------------------------------------------

long w_query::p_7_clicked()
{
    // The right is checked before anything leaves the list; holds_right is given the text of the
    // refusal, so no further message is needed here.
    if (!holds_right(5, "该柜员没有导出客户信息的权限！", rt::Icon::StopSign)) {
        return -1;
    }
    bool found = false;
    // The export is called by name with the list's view as a QObject pointer. found tells whether
    // a function of that name exists, so its absence can be reported instead of passing in
    // silence.
    rt::callFunction("f_dw2excel", {QVariant::fromValue<QObject*>(&dw_1->view())}, &found);
    if (!found)
        rt::messagebox("提示！", "导出功能在本系统中尚未提供，暂时不能导出。");
    // Sets the working directory to current_dir after the export, whichever directory was current
    // by then.
    setcurrentdirectorya(current_dir);
    p_7->setPicture("image\\toExcel1.gif");
    return 0;
}

void w_query::cb_1_clicked()
{
    openOther("w_tjdgy", "统计导购信息");
}

// ---- the search ------------------------------------------------------------------------------------

long w_query::p_2_clicked()
{
    // Runs the search of the checked mode. The buttons lie in three groups, so each is tested on
    // its own and not as one chain of alternatives. The result is -1 for no database or a refused
    // field search, 1 for a failed exact search and 0 otherwise, including a refused transaction
    // search. The unit points have no branch, since their click has already read them.
    if (check_dbs() != 1)
        return -1;
    rt::BusyCursor busy;
    // Closed before any search starts, so that no calendar covers the results or remains open
    // behind a message.
    for (QCalendarWidget* c : {mc_1, mc_2, mc_3, mc_4})
        c->hide();
    if (rb_1->isChecked() && !exactCardSearch())
        return 1;
    if (rb_other->isChecked() && !fieldCardSearch())
        return -1;
    // Nothing is read here: rb_3_clicked loaded the list when the mode was chosen.
    if (rb_3->isChecked())
        rt::messagebox("注意！", "全部用户信息已经显示，请注意查看！");
    if (rb_2->isChecked() && !journalSearch(true))
        return 0;
    if (cbx_1->isChecked() && !journalSearch(false))
        return 0;
    if (rb_4->isChecked())
        periodStatistics();
    return 0;
}

// Finds a card whose number, name or mobile number equals the text exactly. A count comes first,
// so that an unknown member is reported while the list still shows its earlier contents; only then
// is the list switched to d_cardmsg and read. Returns false if the count failed or was 0.
bool w_query::exactCardSearch()
{
    const QString text = sle_1->text();
    rt::Transaction& t = sqlca();
    const QVariant n =
        t.selectValue("SELECT count(*) FROM sell_user WHERE id = ? or name = ? or shouji = ?", {text, text, text});
    if (!n.isValid()) {
        // A count that failed says nothing about the member: its failure is told, not an absence.
        sql_error();
        t.commit();
        return false;
    }
    // The commit comes before the message, so no transaction stays open while the message waits
    // for the user.
    t.commit();
    if (n.toInt() < 1) {
        rt::messagebox("错误!", "该VIP会员信息不存在!", rt::Icon::StopSign);
        sle_1->selectAll();
        sle_1->setFocus();
        return false;
    }
    dw_1->setdataobject("d_cardmsg");
    const QString vis = hideTotals() ? "false" : "TRUE";
    for (const char* o : {"ye", "ye_t", "sell_user_storedvalue", "sell_user_storedvalue_nums", "t_15", "t_16"})
        dw_1->view().modify(QString(o) + ".visible = " + vis);
    // The condition is added with " and", so the select of d_cardmsg has to end in a WHERE clause.
    // The parentheses keep the three alternatives together; without them the "or" would bypass the
    // conditions already there. The text is bound once for each placeholder.
    dw_1->setStatement(dw_1->view().getsqlselect() +
                           " and ( sell_user.id = ? or sell_user.name = ? or sell_user.shouji = ? )",
                       {text, text, text});
    dw_1->settransobject(&t);
    // A read that failed has told its failure (the list shows no row of it); only a read that found no
    // row is told as such.
    const int l_totle = dw_1->retrieve();
    t.commit();
    if (l_totle == 0) {
        rt::messagebox("提示！", "没有找到满足条件的记录！");
        sle_1->setFocus();
        sle_1->selectAll();
    }
    return true;
}

// Searches one chosen column for a part of its text. The prompt that the field starts with counts
// as no input. Returns false only when the input is refused; a search that finds nothing tells the
// user so and still returns true.
bool w_query::fieldCardSearch()
{
    const QString text = sle_other->text().trimmed();
    if (text.isEmpty() || text == "请输入信息") {
        rt::messagebox("提示！", "请输入要查询的信息！");
        sle_other->selectAll();
        return false;
    }
    // Stays null if the combo's text matches no entry of the table, and the search is then refused
    // instead of building a statement without a column.
    const char* column = nullptr;
    for (const Field& f : kFields)
        if (ddlb_other->currentText() == QString::fromUtf8(f.label))
            column = f.column;
    if (!column) {
        rt::messagebox("提示！", "请选择要查询的项目！");
        return false;
    }
    dw_1->setdataobject("d_allcardmsgnew");
    if (hideTotals()) {
        for (const char* o : {"ye", "ye_t", "sell_user_storedvalueall", "sell_user_storedvalue",
                              "sell_user_storedvalue_nums", "sell_user_storedvalueall_t", "sell_user_storedvalue_t",
                              "sell_user_storedvalue_nums_t"})
            dw_1->view().modify(QString(o) + ".visible = false");
    } else {
        dw_1->view().modify("ye.visible = TRUE");
        dw_1->view().modify("ye_t.visible = TRUE");
    }
    // The column name comes from kFields, while the typed text is bound as a pattern with its
    // wildcards escaped. The second condition joins the unit table, as kCardColumns requires.
    dw_1->setStatement(QString(kCardColumns) + "WHERE (" + column + " like ? escape '!') and ( sell_user.khjg = unit.id )",
                       {containsPattern(text)});
    dw_1->settransobject(&sqlca());
    // As in the exact search: a failed read has told its failure, and is no "not found".
    const int l_totle = dw_1->retrieve();
    sqlca().commit();
    if (l_totle == 0) {
        rt::messagebox("提示！", "没有找到满足条件的记录！");
        sle_other->setFocus();
        sle_other->selectAll();
    }
    return true;
}

// Reads both date fields and stops at the first problem, with a message and the focus on the field
// concerned. On false the arguments may already be partly filled, so callers must not use them.
bool w_query::readPeriod(QDate& start, QDate& end)
{
    start = readDate(sle_3->text());
    if (!start.isValid()) {
        rt::messagebox("错误!", kDateFormatError, rt::Icon::StopSign);
        sle_3->setFocus();
        sle_3->selectAll();
        return false;
    }
    end = readDate(sle_4->text());
    if (!end.isValid()) {
        rt::messagebox("错误!", kDateFormatError, rt::Icon::StopSign);
        sle_4->setFocus();
        sle_4->selectAll();
        return false;
    }
    // Validity has to be checked first, because daysTo() gives 0 for an invalid date and would
    // pass here. From 5 March to 4 March gives -1 and is refused; the same day twice gives 0 and
    // is a period of one day.
    if (start.daysTo(end) < 0) {
        rt::messagebox("错误!", "输入日期错误!终止日期应该 >= 起始日期!", rt::Icon::StopSign);
        sle_4->setFocus();
        sle_4->selectAll();
        return false;
    }
    return true;
}

// Lists the transactions of a period, for one card or for all, from both his_lsz and lsz. Period,
// card number and type are checked before the statement is built, and false means that one of them
// was refused. The number of rows found does not affect the result.
bool w_query::journalSearch(bool oneCard)
{
    QDate start, end;
    if (!readPeriod(start, end))
        return false;
    const QString card = sle_2->text().trimmed();
    if (oneCard) {
        if (!checkCardNo(card))
            return false;
    }
    dw_1->setdataobject("d_lsz");
    const QString type = ddlb_1->currentText().trimmed();
    const TypeCondition* cond = nullptr;
    for (const TypeCondition& tc : kTypes)
        if (type == QString::fromUtf8(tc.label))
            cond = &tc;
    if (!cond) {
        rt::messagebox(" 错误 ", " 错误的交易类型！ ", rt::Icon::StopSign);
        return false;
    }
    rt::Transaction& t = sqlca();
    const QString rq = datetime_column(t, "rq");
    // The placeholder is wrapped by the same helper as the column, so that both sides of the
    // comparison have the same form. It still stands for one parameter.
    const QString bound = datetime_column(t, "?");
    QString where = " WHERE ";
    QVariantList params;
    if (oneCard) {
        where += "user_id = ? and ";
        params << card;
    }
    where += rq + " >= " + bound + " and " + rq + " <= " + bound;
    // The period starts at midnight of the first day. The parameters have to be appended in the
    // order in which their question marks appear in the text: card, start, end, unit.
    params << QDateTime(start, QTime(0, 0)) << period_end(end);
    if (hideTotals()) {
        where += " and unit = ?";
        params << g_unit;
    }
    if (*cond->condition)
        where += " and " + QString::fromUtf8(cond->condition);
    const QString head = "SELECT lsh, user_id, user_name, tsncode, rq, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, unit, "
                         "StoredValue_fse, StoredValue FROM ";
    // Both halves use the same condition, so the parameters are passed twice. One card with the
    // unit limit has four of them, and eight are bound. A plain union also drops duplicates, so a
    // row found alike in both tables is listed once.
    dw_1->setStatement(head + "his_lsz" + where + " union " + head + "lsz" + where, params + params);
    const QString vis = hideTotals() ? "false" : "TRUE";
    dw_1->view().modify("ye.visible = " + vis);
    dw_1->view().modify("ye_t.visible = " + vis);
    dw_1->settransobject(&t);
    dw_1->retrieve();
    t.commit();
    return true;
}

// Reads one summary row for each card: count and points from an aggregate over the period, balance
// from the latest row in it. Returns false if the period is refused or the read gives a negative
// row count.
bool w_query::periodStatistics()
{
    QDate start, end;
    if (!readPeriod(start, end))
        return false;
    rt::Transaction& t = sqlca();
    const QString rq = datetime_column(t, "rq");
    // Holds two placeholders and is used in both subqueries, which is why start and end are bound
    // twice further down, in the order start, end, start, end. For example, three rows with code 2
    // and one with code 4 count as 3 - 1 = 2. The left joins keep cards without transactions, with
    // 0 for the missing figures.
    const QString inPeriod = rq + " >= " + datetime_column(t, "?") + " and " + rq + " <= " + datetime_column(t, "?");
    const QDateTime vt_start(start, QTime(0, 0)), vt_end = period_end(end);
    // One pass, read by the list itself: every card with the additions less their reversals and the points
    // of both, and the balance after the card's last row of the period (the latest time, the largest serial
    // among rows of that time). The columns are those of the list's definition.
    const QString statement =
        "SELECT s.id AS user_id, COALESCE(s.name, '') AS user_name, s.gddh AS user_gddh, s.shouji AS user_shouji, "
        "COALESCE(a.cnt, 0) AS user_jfcs, COALESCE(a.pts, 0) AS user_ljjf, COALESCE(l.ye, 0) AS user_jfye, "
        "s.khrq AS user_khrq, s.bz AS user_bz FROM sell_user s "
        "LEFT JOIN (SELECT user_id, SUM(CASE WHEN tsncode = 2 THEN 1 ELSE -1 END) AS cnt, " + t.dialect().sum("fse") +
        " AS pts FROM lsz "
        "WHERE " + inPeriod + " and tsncode IN (2, 4) GROUP BY user_id) a ON a.user_id = s.id "
        "LEFT JOIN (SELECT user_id, ye FROM (SELECT user_id, ye, ROW_NUMBER() OVER (PARTITION BY user_id "
        "ORDER BY " + rq + " DESC, lsh DESC) AS rn FROM lsz WHERE " + inPeriod + ") x WHERE rn = 1) l "
        "ON l.user_id = s.id";
    dw_1->setdataobject("dw_tjcardmsgbyrq");
    dw_1->setStatement(statement, {vt_start, vt_end, vt_start, vt_end});
    dw_1->setredraw(false);
    // Sorts by the sixth column in descending order, which is user_ljjf, so the cards with the
    // most points in the period come first. The number follows the column order and has to be
    // adapted if columns are moved.
    dw_1->view().setsort("#6 D");
    dw_1->setredraw(true);
    dw_1->settransobject(&t);
    const long rows = dw_1->retrieve();
    t.commit();
    return rows >= 0;
}

}  // namespace kestova
