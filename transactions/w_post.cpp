/*
 * Loads the member of a card, collects lines of unit price and quantity in a grid, and posts their
 * total as one points debit. get_user_msg fills the member fields and sets m_loaded, the card that
 * insert_sell_temp later posts to. Enter in the grid ends up in enterkey, from an open cell editor
 * through ItemDelegate and otherwise through the window's eventFilter. insert_sell_temp checks the
 * lines, settles an earlier posting left in doubt on the card, and only then posts. Message boxes
 * run an event loop, so the code around them guards against a second OK and against the window
 * having gone.
 */
#include "transactions/w_post.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/dbvalues.h"
#include "app/keyboard.h"
#include "app/look.h"
#include "app/money_input.h"
#include "runtime/clock.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "transactions/counter_form.h"
#include "ledger/member.h"
#include "ledger/posting.h"
#include "ledger/redeem.h"
#include "transactions/unsettled.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTimer>

namespace kestova {

static rt::WindowRegistrar regPost("w_post", [] { return new w_post; });

namespace {

constexpr int kColId = 0, kColPrice = 1, kColNum = 2;

// The editor of the item cells: numbers only (a unit price may be negative, a quantity has one decimal
// place), and Enter ends the cell and is handed to the window's grid handling.
class ItemDelegate : public QStyledItemDelegate {
public:
    ItemDelegate(QObject* parent, std::function<void()> onEnter)
        : QStyledItemDelegate(parent), m_onEnter(std::move(onEnter))
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        auto* e = new QLineEdit(parent);
        // A quantity takes up to six digits and one decimal, so 12.5 can be typed and 12.55
        // cannot. A price may have four decimals here, and 1.255 is turned away only later, by
        // refusePrice. Both patterns also accept an empty text, and the price pattern a lone minus
        // sign; cellValue reads these as zero.
        const QString re = index.column() == kColNum ? "\\d{0,6}(\\.\\d?)?" : "-?\\d{0,8}(\\.\\d{0,4})?";
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(re), e));
        Q_UNUSED(opt);
        return e;
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = static_cast<QWidget*>(o);
                // The commit comes before the close and before the delayed handler: it writes the
                // typed text to the cell, which enterkey then reads. The delegate's parent, the
                // window, is the timer's context, so the handler is dropped if the window is
                // destroyed first.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // After the editor has gone, as the grid's own Enter handling.
                QTimer::singleShot(0, parent(), m_onEnter);
                return true;
            }
            // The base class would take Escape to cancel the edit. Here the key goes on to the
            // editor, which has no use for it, and from there to the grid's viewport, where the
            // window's filter closes the window.
            if (key == Qt::Key_Escape)
                return false;
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    std::function<void()> m_onEnter;
};

// A missing item, an empty cell and unreadable text all give zero, so callers cannot tell a blank
// cell from a typed 0.
rt::Decimal cellValue(const QTableWidget* t, int row, int col)
{
    const QTableWidgetItem* it = t->item(row, col);
    return it ? rt::Decimal::parse(it->text().trimmed()).value_or(rt::Decimal()) : rt::Decimal();
}

}  // namespace

w_post::w_post() : rt::Window("w_post", rt::WindowKind::Response)
{
    counter_form::setUpWindow(this, " :::: 信息录入 ::::", 2235, 1264);
    const counter_form::Builder form{this};
    auto field = [this](int x, int y, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setFont(rt::font("Arial", 12));
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        place(e, x, y, w, h);
        return e;
    };

    p_2 = form.button("image\\lt_button.gif", 1403, 1048, 297, 92);
    p_1 = form.button("image\\lt_exit.gif", 1806, 1048, 297, 92);
    dw_1 = new QTableWidget(0, 3, this);
    dw_1->setHorizontalHeaderLabels({"序号", "单价", "数量"});
    dw_1->verticalHeader()->setVisible(false);
    dw_1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    dw_1->setSelectionMode(QAbstractItemView::SingleSelection);
    dw_1->setSelectionBehavior(QAbstractItemView::SelectItems);
    dw_1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    dw_1->setTabKeyNavigation(true);
    dw_1->setItemDelegate(new ItemDelegate(this, [this] { enterkey(); }));
    place(dw_1, 946, 116, 1179, 744);
    st_total = new QLabel("合 计  0.00 元", this);
    st_total->setFont(rt::font("Arial", 12, 700));
    st_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    st_total->setAutoFillBackground(true);
    place(st_total, 946, 868, 1179, 92);
    st_4 = form.label("余额", 101, 652, 192, 104);
    st_3 = form.label("单位", 101, 488, 192, 104);
    st_2 = form.label("姓名", 101, 328, 192, 104);
    st_1 = form.label("卡号", 101, 168, 192, 104);
    sle_4 = field(302, 636, 498, 104);
    sle_4->setFont(rt::font("Arial", 12, 700));
    sle_3 = field(297, 480, 498, 100);
    sle_2 = field(297, 324, 498, 100);
    sle_1 = field(297, 168, 498, 100);
    // The field helper makes read-only fields that take focus by click only; the card number is
    // the one field opened for typing and for the Tab key.
    sle_1->setReadOnly(false);
    sle_1->setFocusPolicy(Qt::StrongFocus);
    gb_1 = form.group(" 信息栏 ", 37, 36, 818, 976);
    gb_2 = form.group(" 付费栏 ", 891, 36, 1280, 976);
    // The group boxes are created after the controls they frame and would cover them if they were
    // not lowered.
    gb_1->lower();
    gb_2->lower();
    counter_form::setBase(sle_4, counter_form::kWhite);

    QWidget::setTabOrder(sle_1, dw_1);
    // An edited cell reaches the model through commitData, which raises this signal, so the total
    // line follows without a call from the key handling.
    connect(dw_1, &QTableWidget::itemChanged, this, [this] { updateTotal(); });

    counter_form::okAndExit(
        p_2, p_1, [this] { insert_sell_temp(); }, [this] { closeWindow(); }, {Qt::Key_Left, Qt::Key_Right},
        {Qt::Key_Left, Qt::Key_Right});
    // Runs after all controls exist, as it reaches only the children present now, the grid's
    // viewport among them. Cell editors are created later and do not get this filter, which is why
    // ItemDelegate handles Enter itself.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    centre();
}

bool w_post::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Escape) {
            closeWindow();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && o == sle_1) {
            on_enterdown();
            return true;
        }
        // Reached when no cell editor has the focus; with one open, the delegate has already taken
        // the key.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (o == dw_1 || o == dw_1->viewport())) {
            enterkey();
            return true;
        }
    }
    // Leaving the card field loads the member only if the number differs from the loaded one, so
    // an untouched empty field does nothing. The delay lets the focus change finish before the
    // load moves the focus itself or shows a message.
    if (e->type() == QEvent::FocusOut && o == sle_1 && sle_1->text().trimmed() != m_loaded)
        QTimer::singleShot(0, this, [this] { get_user_msg(); });
    return rt::Window::eventFilter(o, e);
}

void w_post::onOpen()
{
    if (g_hkbz == "0") {
        // The card number the swipe prompt left; the bad-read marker is a failed read.
        const QString cardno = vg_cardno;
        // Six characters other than the marker are loaded. Any other text of four or more, such as
        // 12345, is reported as a wrong card number; the marker itself and shorter texts, such as
        // 12, as a reader error. Both of these close the window.
        if (cardno.size() == 6 && cardno != "FFFFFF") {
            sle_1->setText(cardno);
            vg_cardno.clear();
            get_user_msg();
        } else if (cardno.size() >= 4 && cardno != "FFFFFF") {
            rt::messagebox("错误!", "卡号有误错误!");
            closeWindow();
        } else {
            rt::messagebox("错误!", "读卡器或划卡错误!");
            closeWindow();
        }
        return;
    }
    sle_1->setFocus();
}

// ---- member -----------------------------------------------------------------------------------------

void w_post::get_user_msg()
{
    // The load may have been queued by eventFilter when the focus moved to the exit button, and
    // the window can be closing by the time it runs.
    if (isClosed() || isClosing())
        return;
    const QString cardno = sle_1->text().trimmed();
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("select name , dw , ye , bz from sell_user where id = ?", {cardno}, r);
    // Ends the read before any of the message boxes below waits for the clerk.
    t.commit();
    if (rc == 100) {
        rt::messagebox("提示!", "该卡号不存在或该户已销户!");
        closeWindow();
        return;
    }
    if (rc != 0) {
        rt::messagebox("提示!", "打开数据库错误!按任意键退出!");
        closeWindow();
        return;
    }
    const QString bz = r.value(3).toString().trimmed();
    // Only status 0 goes on. A null status reads as an empty text and gets the general message for
    // a wrong state.
    if (bz != "0") {
        const QString text = bz == "1"   ? "该卡已冻结!"
                             : bz == "2" ? "该卡已挂失!"
                             : bz == "3" ? "该卡已销户!"
                                         : "该卡状态错!";
        rt::messagebox("提示!", text);
        closeWindow();
        return;
    }
    // Set only after the read and the status check have passed, and before the focus moves to the
    // grid below: eventFilter compares the card field with it, and would otherwise queue a second
    // load.
    m_loaded = cardno;
    sle_2->setText(r.value(0).toString());
    sle_3->setText(r.value(1).toString());
    sle_4->setText(rt::Decimal::fromVariant(r.value(2)).toShortString() + "元");
    // Setting a text leaves the cursor at its end, which would show only the tail of a long name
    // or unit.
    for (QLineEdit* e : {sle_2, sle_3, sle_4})
        e->setCursorPosition(0);
    // One item line to start with; a member loaded again keeps the lines typed so far.
    if (dw_1->rowCount() == 0)
        addLine();
    dw_1->setFocus();
    dw_1->setCurrentCell(dw_1->rowCount() - 1, kColPrice);
}

// ---- item lines -------------------------------------------------------------------------------------

void w_post::addLine()
{
    const int row = dw_1->rowCount();
    dw_1->insertRow(row);
    auto* id = new QTableWidgetItem(QString::number(++v_number));
    id->setFlags(id->flags() & ~Qt::ItemIsEditable);
    dw_1->setItem(row, kColId, id);
    // With price 0 a new line adds nothing to the total, and Enter on its quantity ends the entry.
    // The quantity of 1.0 lets the clerk type just a price for a single item.
    dw_1->setItem(row, kColPrice, new QTableWidgetItem("0"));
    dw_1->setItem(row, kColNum, new QTableWidgetItem("1.0"));
    dw_1->scrollToItem(dw_1->item(row, kColPrice));
}

QList<w_post::Line> w_post::lines() const
{
    QList<Line> l;
    for (int r = 0; r < dw_1->rowCount(); ++r)
        l << Line{cellValue(dw_1, r, kColPrice), cellValue(dw_1, r, kColNum)};
    return l;
}

// Rounds once, after adding up. Two lines of 0.11 by 0.3 give 0.033 each and 0.066 together, so
// 0.07; rounding each line first would give 0.06.
rt::Decimal w_post::total() const
{
    rt::Decimal sum;
    for (const Line& l : lines())
        if (l.unitprice != rt::Decimal() && l.sell_num != rt::Decimal())
            sum += l.unitprice * l.sell_num;
    return sum.round(2);
}

void w_post::updateTotal()
{
    st_total->setText("合 计  " + total().toString(2) + " 元");
}

bool w_post::refusePrice(int row)
{
    const QTableWidgetItem* price = dw_1->item(row, kColPrice);
    if (!price || !more_than_two_places(price->text()))
        return false;
    // The window may be destroyed while the box is open, so the cell is edited again only if it
    // still exists. The result is true either way, and the caller must stop.
    QPointer<w_post> self(this);
    rt::messagebox("错误", two_places_text("单价"), rt::Icon::StopSign);
    if (self)
        editCell(row, kColPrice);
    return true;
}

// Enter moves from the price, or the serial number, to the quantity of the same line, and from the
// quantity to the price of the next line.
void w_post::enterkey()
{
    const int row = dw_1->currentRow();
    const int col = dw_1->currentColumn();
    if (row < 0)
        return;
    if (col == kColPrice && refusePrice(row))
        return;
    if (col != kColNum) {
        editCell(row, kColNum);
        return;
    }
    if (cellValue(dw_1, row, kColNum) <= rt::Decimal()) {
        rt::messagebox("提示", "输入数量应该 > 0");
        editCell(row, kColNum);
        return;
    }
    // With lines priced 5.00 and 0, Enter on the second quantity puts the focus on OK; with a
    // single line at 0 nothing can be posted, and it goes to the exit button.
    if (cellValue(dw_1, row, kColPrice) == rt::Decimal()) {
        // A line left without a price ends the entry.
        bool priced = false;
        for (const Line& l : lines())
            priced = priced || l.unitprice != rt::Decimal();
        (priced ? p_2 : p_1)->setFocus();
        return;
    }
    // The new row must exist before editCell, which needs its items.
    if (row == dw_1->rowCount() - 1)
        addLine();
    editCell(row + 1, kColPrice);
}

void w_post::editCell(int row, int col)
{
    // The grid edits on every trigger: making a cell current opens its editor by itself once the window
    // shows, and a second request for an editor already open fails. Only a cell left without one (the
    // current cell whose editor Enter closed, or a grid not shown yet) gets it here.
    dw_1->setCurrentCell(row, col);
    if (!dw_1->indexWidget(dw_1->model()->index(row, col)))
        dw_1->editItem(dw_1->item(row, col));
}

// ---- posting ----------------------------------------------------------------------------------------

int w_post::fail(const QString& title, const QString& text)
{
    // Guards the close at the end: the window may have gone while the box was open or while the
    // prompts were being closed.
    QPointer<w_post> self(this);
    rt::messagebox(title, text, title == "错误" ? rt::Icon::StopSign : rt::Icon::Information);
    // The swipe prompt that led here goes too.
    for (rt::Window* w : rt::openWindows())
        if (w->className() == "w_readcard")
            w->closeWindow();
    if (self)
        closeWindow();
    return -1;
}

int w_post::insert_sell_temp()
{
    // Turns away a second OK that arrives while a message box of the first one is still open.
    if (m_posting)
        return -1;
    const PostingMark mark(this, m_posting);
    const QDateTime when = rt::now();
    const QString cardno = m_loaded;
    // Every price is checked again, as a cell left by mouse or Tab never went through enterkey.
    for (int r = 0; r < dw_1->rowCount(); ++r)
        if (refusePrice(r))
            return -1;  // the lines stay for the clerk to correct
    // Counts lines by the same test total() uses, so lines without a price or a quantity do not
    // make a posting.
    int counted = 0;
    for (const Line& l : lines())
        counted += l.unitprice != rt::Decimal() && l.sell_num != rt::Decimal();
    if (cardno.isEmpty() || counted < 1)
        return fail("错误", "数据保存失败!");
    const rt::Decimal sum = total();
    if (!sum.inMoneyRange()) {
        // The lines stay for the clerk to correct.
        rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
        return -1;
    }

    rt::Transaction& t = sqlca();
    // A posting on this card whose outcome was not learned is settled first: never posted twice.
    const QString operation = "使用积分", entry = sum.toString(4);
    const unsettled::Settled kept = unsettled::settle(t, cardno, operation, entry);
    if (unsettled::halted(kept))
        return -1;
    // If the kept posting is this same one and did go through, the window closes as successful
    // without a second debit. If it is the same but was not posted, control falls through and it
    // is posted now.
    if (kept.outcome != unsettled::Outcome::None) {
        const bool again = unsettled::repeated(kept, operation, entry);
        if (again && kept.outcome == unsettled::Outcome::Posted) {
            closeWithReturn("insert_ok");
            return 0;
        }
        if (!again)
            return -1;  // told; the lines stay for the next OK
    }
    PointsDebitEntry e;
    e.cardno = cardno;
    e.name = sle_2->text();
    e.dw = sle_3->text();
    e.amount = sum;
    e.unit = g_unit;
    e.perUnit = per_unit_display();
    e.when = when;
    const kept::Intent intent(t, {cardno, operation, {}, entry, {}, {}, when.toString("yyyy-MM-dd hh:mm:ss")});
    const DebitOutcome out = post_points_debit(t, e);
    // Must be tested before the last check below, which would report an unknown outcome as a
    // failure and close the window.
    if (out.result == DebitResult::InDoubt) {
        // Kept beyond the window: the next posting on this card settles it first.
        unsettled::keep({cardno, operation, out.key, entry, {}, {}, {}});
        return -1;
    }
    if (out.result == DebitResult::Short)
        return fail("提示信息", "余额不足!帐户余额为" + out.before.toShortString() + "元");
    // Does not return: the next check adds the window's own message and closes it.
    if (out.result == DebitResult::Failed)
        sql_error("使用积分");  // a statement's failure, the journal row's too, told as the database's before the window's
    if (out.result != DebitResult::Posted)
        return fail("错误", "数据保存失败!");
    closeWithReturn("insert_ok");
    return 0;
}

}  // namespace kestova
