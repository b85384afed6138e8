/*
 * Lets an administrator choose cards in one of three ways and clear either kind of points for
 * them. A radio button enables its own edits through choose and resets the others to their
 * captions, and eventFilter prefills the end fields as they gain focus. Both clearing buttons lead
 * to clearPoints, which checks the edits, asks for confirmation, settles earlier postings, runs
 * the clearing and reports the result. Wrong input or a refusal leaves the window open; a finished
 * run closes it.
 */
#include "members/w_jfql.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "members/member_common.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "transactions/unsettled.h"

#include <QButtonGroup>
#include <QFocusEvent>

namespace kestova {

// The name given here is the one w_manage passes to openOver.
static rt::WindowRegistrar regJfql("w_jfql", [] { return new w_jfql; });

w_jfql::w_jfql() : rt::Window("w_jfql", rt::WindowKind::Response)
{
    setWindowTitle(" :::积分清理:::");
    setUnitsSize(1900, 1150);
    setFixedSize(size());

    // Auto-default is off so that Enter in an edit does not press a clearing button, as it could
    // in a dialog.
    auto button = [this](const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setFont(rt::font("Arial", 10));
        b->setAutoDefault(false);
        place(b, x, 930, 420, 110);
        return b;
    };
    // The caption is the edit's real text, not a Qt placeholder, so the checks in clearPoints see
    // it and must reject it. onOpen or choose enables the edits that are needed.
    auto edit = [this](const QString& text, int x, int y) {
        auto* e = new QLineEdit(text, this);
        e->setFont(rt::font("Arial", 10));
        e->setEnabled(false);
        place(e, x, y, 600, 92);
        return e;
    };
    const rt::LabelStyle centred{.face = "Arial", .points = 10, .align = Qt::AlignCenter};
    auto radio = [this](const QString& t, int y) {
        auto* r = new QRadioButton(t, this);
        r->setFont(rt::font("Arial", 10));
        place(r, 120, y, 900, 84);
        return r;
    };
    cb_3 = button("退 出", 1340);
    cb_2 = button("清理累计", 740);
    cb_1 = button("清理积分", 140);
    st_2 = rt::label(this, "至", 860, 480, 120, 92, centred);
    st_1 = rt::label(this, "至", 860, 240, 120, 92, centred);
    sle_5 = edit("最后交易日期", 1060, 620);
    rb_3 = radio("按最后交易日清零：", 624);
    sle_4 = edit("终止卡号", 1020, 480);
    sle_3 = edit("起始卡号", 220, 480);
    sle_2 = edit("终止日期", 1020, 240);
    rb_2 = radio("按会员卡号清零：", 370);
    rb_1 = radio("按开户日期清零：", 130);
    sle_1 = edit("起始日期", 220, 240);
    gb_1 = new QGroupBox(" 批量积分清理 ", this);
    gb_1->setFont(rt::font("Arial", 10));
    place(gb_1, 50, 20, 1780, 800);
    // The box is created after the controls it surrounds and is their sibling, so without this it
    // would be drawn over them.
    gb_1->lower();
    ln_1 = new QFrame(this);
    ln_1->setFrameShape(QFrame::HLine);
    place(ln_1, 50, 870, 1780, 12);

    // clearPoints tests the buttons one after another and relies on just one being checked.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {rb_1, rb_2, rb_3})
        group->addButton(r);
    QWidget::setTabOrder(rb_1, sle_1);
    QWidget::setTabOrder(sle_1, sle_2);
    QWidget::setTabOrder(sle_2, sle_3);
    QWidget::setTabOrder(sle_3, sle_4);
    QWidget::setTabOrder(sle_4, sle_5);
    QWidget::setTabOrder(sle_5, cb_1);
    QWidget::setTabOrder(cb_1, cb_2);
    QWidget::setTabOrder(cb_2, cb_3);

    connect(rb_1, &QRadioButton::clicked, this, [this] { rb_1_clicked(); });
    connect(rb_2, &QRadioButton::clicked, this, [this] { rb_2_clicked(); });
    connect(rb_3, &QRadioButton::clicked, this, [this] { rb_3_clicked(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { clearPoints(ClearKind::Balance); });
    connect(cb_2, &QPushButton::clicked, this, [this] { clearPoints(ClearKind::Cumulative); });
    connect(cb_3, &QPushButton::clicked, this, [this] { closeWithReturn("insert_ok"); });
    // Only the two end fields are prefilled on entry, so only they are watched.
    sle_2->installEventFilter(this);
    sle_4->installEventFilter(this);
    centre();
}

void w_jfql::onOpen()
{
    // Batch clearing is the administrator's, whatever opened the window.
    if (g_lev != "9") {
        rt::messagebox("错误!", "只有系统管理员才能清理积分!", rt::Icon::StopSign);
        closeWindow();
        return;
    }
    // setChecked does not emit clicked, so rb_1_clicked does not run here and the two date edits
    // are enabled by hand. They still show their captions.
    rb_1->setChecked(true);
    sle_2->setEnabled(true);
    sle_1->setEnabled(true);
    sle_1->setFocus();
    sle_1->selectAll();
}

// Acts before the edit handles the event, then passes it on, so the edit still gains focus
// normally.
bool w_jfql::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusIn) {
        // Focus that comes back when the window is activated again is no entry into the field.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // A valid date survives coming back to the field; other text gives way to the
            // template.
            if (o == sle_2 && !members::typedDate(sle_2->text()).isValid())
                sle_2->setText("yyyy-mm-dd");
            // Each such entry copies the first number again and replaces what sle_4 held, so a
            // range needs only its last digits changed.
            if (o == sle_4) {
                sle_4->setText(sle_3->text());
                // Selecting is put off until the event is done, since the edit's own focus or
                // mouse handling would otherwise undo it. With sle_4 as context, the call is
                // dropped if the edit is gone.
                QTimer::singleShot(0, sle_4, [e4 = sle_4] { e4->selectAll(); });
            }
        }
    }
    return rt::Window::eventFilter(o, e);
}

// Switches the five edits to one way of choosing. Edits not in `on` lose what was typed, so no
// value of an earlier choice lingers; a second edit in `on` keeps its text until it is entered.
void w_jfql::choose(QLineEdit* first, const QString& prompt, std::initializer_list<QLineEdit*> on)
{
    const std::pair<QLineEdit*, const char*> all[] = {
        {sle_1, "起始日期"}, {sle_2, "终止日期"}, {sle_3, "起始卡号"}, {sle_4, "终止卡号"}, {sle_5, "最后交易日期"}};
    for (const auto& [e, placeholder] : all) {
        const bool enabled = std::find(on.begin(), on.end(), e) != on.end();
        e->setEnabled(enabled);
        if (!enabled)
            e->setText(placeholder);
    }
    // This must follow the loop, because a disabled edit cannot take the focus.
    first->setText(prompt);
    first->setFocus();
    first->selectAll();
}

void w_jfql::rb_1_clicked()
{
    choose(sle_1, "yyyy-mm-dd", {sle_1, sle_2});
}

void w_jfql::rb_2_clicked()
{
    // The prompt is not made of digits, so a run with it left in place stops at the card number
    // check.
    choose(sle_3, "xxxxxx", {sle_3, sle_4});
}

void w_jfql::rb_3_clicked()
{
    choose(sle_5, "yyyy-mm-dd", {sle_5});
}

void w_jfql::inputError(const QString& text, QLineEdit* field)
{
    rt::messagebox("错误!", text, rt::Icon::StopSign);
    field->setFocus();
    field->selectAll();
}

void w_jfql::clearPoints(ClearKind kind)
{
    if (g_lev != "9")
        return;
    const bool balance = kind == ClearKind::Balance;
    const QString what = balance ? "积分" : "累计积分";
    // Taken before the question is asked, so the time spent on the answer does not move the stamp.
    const QDateTime at = rt::now();
    ClearSelection s;
    QString question = what + "清零将是一个不可恢复的操作，请确认数据已备份！是否继续？";
    const QString dateError = "输入日期错误!请输入 yyyy-mm-dd 格式!";
    if (rb_1->isChecked()) {
        s.by = ClearSelection::Opening;
        s.from = members::typedDate(sle_1->text());
        s.to = members::typedDate(sle_2->text());
        if (!s.from.isValid())
            return inputError(dateError, sle_1);
        if (!s.to.isValid())
            return inputError(dateError, sle_2);
        // Equal dates pass and choose a single day.
        if (s.to < s.from)
            return inputError("输入日期错误!终止日期应该 >= 起始日期!", sle_2);
    } else if (rb_2->isChecked()) {
        s.by = ClearSelection::Range;
        s.first = sle_3->text();
        s.last = sle_4->text();
        const QString lengthError = "输入卡号错误!请输入" + QString::number(g_cardlen) + "位卡号!";
        qint64 first = 0, last = 0;
        // The numbers serve only for the comparison below; the selection keeps the texts with
        // their leading zeros. With a card length of 6, 000120 and 000135 compare as 120 and 135.
        if (s.first.size() != g_cardlen || !members::cardNumber(s.first, first))
            return inputError(lengthError, sle_3);
        if (s.last.size() != g_cardlen || !members::cardNumber(s.last, last))
            return inputError(lengthError, sle_4);
        if (last < first)
            return inputError("输入错误!终止卡号应该 >= 起始卡号!", sle_3);
    } else if (rb_3->isChecked()) {
        // Only `to` is used in this way of choosing; `from` stays a null date.
        s.by = ClearSelection::LastTransaction;
        s.to = members::typedDate(sle_5->text());
        if (!s.to.isValid())
            return inputError(dateError, sle_5);
        question = "此次操作将清理【" + sle_5->text() + "】以前没有交易的会员卡" + what + "，请确认数据已备份！是否继续？";
    } else {
        return;
    }
    // Only the answer 1 goes on; any other leaves the window open with nothing changed.
    if (rt::messagebox("提示！", question, rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;

    // Postings whose outcome was not learned are settled first: a card cleared by them is not chosen again.
    if (!unsettled::settle_all(sqlca()))
        return;
    // The lambda limits the busy cursor to the run, so it is gone before a message box opens.
    const ClearOutcome out = [&] {
        rt::BusyCursor busy;
        return clear_points(sqlca(), kind, s, at, g_name, g_unit);
    }();
    // These cards may or may not have been cleared, so they are reported apart from the failures
    // and handed to `unsettled`, whose settle_all a later run calls before it chooses cards.
    if (!out.inDoubt.empty()) {
        const QString operation = what + "清零";
        QStringList cards;
        for (const auto& [card, key] : out.inDoubt) {
            cards << card;
            unsettled::keep({card, operation, key, {}, {}, {}, {}}, false);
        }
        // The operator is sent to the journal for a balance clearing, but to the cards' own
        // cumulative points for the other kind.
        const QString check = (balance ? "请先在流水账或历史流水账中查看这些会员卡的清零记录（卡号 " : "请先查看这些会员卡的累计积分（卡号 ") +
                              cards.join("、") + "）";
        rt::messagebox("错误!", in_doubt_text(operation, check), rt::Icon::StopSign);
    }
    // One box covers both cases; a failed read takes precedence, and the number of failed cards is
    // then left out.
    if (out.readFailed || out.failed > 0) {
        QString text = out.readFailed ? QString("读取会员卡时数据库出错，清理未能全部完成！")
                                      : "有【" + QString::number(out.failed) + "】户清理失败，这些会员卡未作改动！";
        if (!out.firstError.isEmpty())
            text += "\r\n" + out.firstError;
        rt::messagebox_with_details("错误!", text, out.firstDetail, rt::Icon::StopSign);
    }
    // This follows the error boxes: with 8 cards cleared and 2 failed, the operator sees the
    // failure and then the count of 8. The message that nothing matched is kept for runs without
    // doubts or errors.
    if (out.cleared > 0)
        rt::messagebox("提示！", what + "清理完成，共清理【" + QString::number(out.cleared) + "】户");
    else if (out.inDoubt.empty() && out.failed == 0 && !out.readFailed)
        rt::messagebox("提示！", "没有满足条件的记录！");
    // Closes after failures too, so another attempt starts from a newly opened window.
    closeWindow();
}

}  // namespace kestova
