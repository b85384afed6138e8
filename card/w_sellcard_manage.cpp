/*
 * Looks up a member by card number and passes the card on to the window w_addvalue. On opening, a
 * supervisor is sent to that window first, and this form appears only once that call has returned.
 * After that sle_1_modified checks the number typed, fills the display fields from sell_user and
 * records the result in cardno_flag and the global vg_cardno. cb_1_clicked depends on that flag:
 * it opens w_addvalue only when the flag is "1", then clears the form for the next card.
 */
#include "card/w_sellcard_manage.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "app/digits.h"
#include "card/form.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "runtime/decimal.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"

#include <QKeyEvent>

namespace kestova {

static rt::WindowRegistrar regSellcardManage("w_sellcard_manage", [] { return new w_sellcard_manage; });

using namespace cardform;

w_sellcard_manage::w_sellcard_manage() : rt::Window("w_sellcard_manage", rt::WindowKind::Response)
{
    setUpWindow(this, "磁卡充值1", 2094, 1248);

    auto display = [this](int x, int y, int w, int h) {
        QLineEdit* e = field(this, x, y, w, h, 12);
        // ClickFocus keeps the display fields out of the Tab chain, and the window's button colour
        // sets them apart from the white input field.
        e->setFocusPolicy(Qt::ClickFocus);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        e->setPalette(p);
        return e;
    };
    auto button = [this](const QString& text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, this);
        b->setFont(rt::font("Arial", 12));
        place(b, x, y, w, h);
        return b;
    };

    sle_1 = field(this, 343, 212, 457, 100, 10);
    QPalette white = sle_1->palette();
    white.setColor(QPalette::Base, Qt::white);
    sle_1->setPalette(white);
    sle_9 = display(1467, 728, 457, 100);
    sle_8 = display(1467, 564, 457, 100);
    sle_7 = display(1467, 400, 457, 100);
    sle_5 = display(1467, 228, 457, 100);
    sle_4 = display(357, 728, 709, 100);
    sle_3 = display(357, 564, 709, 100);
    sle_2 = display(347, 400, 457, 100);
    cb_2 = button("退出", 1659, 992, 279, 108);
    labels(this, {{"标       志", 1120, 736, 329, 108}, {"上笔日期", 1120, 552, 329, 108},
                  {"余        额", 1120, 404, 329, 108}, {"上笔余额", 1120, 248, 329, 108}, {"住址", 119, 752, 256, 108},
                  {"单位", 119, 576, 256, 108}, {"姓名", 119, 408, 256, 108}, {"卡号", 119, 232, 256, 108}});
    groupBox(this, " 客户信息 ", 46, 96, 1970, 804);
    cb_1 = button("确定", 1321, 996, 279, 108);
    cb_1->setDefault(true);
    cb_1->raise();
    tabOrder({sle_1, cb_1, cb_2});

    onModified(sle_1, [this] { sle_1_modified(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    // Only a click on this button closes with the value "insert_ok"; Esc, and Enter caught by the
    // event filter, close with none.
    connect(cb_2, &QPushButton::clicked, this, [this] { closeWithReturn("insert_ok"); });
    cb_2->installEventFilter(this);
    centre();
}

void w_sellcard_manage::onOpen()
{
    // Neither the refusal nor the points-earning window shows this window first.
    hide();
    if (g_lev != "9") {
        rt::messagebox("提示", "非主管不能直接充值!");
        closeWindow();
        return;
    }
    // The window may be destroyed or closed while w_addvalue is open, so the guard is tested
    // before show() and setFocus() touch any member.
    QPointer<w_sellcard_manage> self(this);
    open_card_window("w_addvalue");
    if (!self || isClosed())
        return;
    show();
    sle_1->setFocus();
}

void w_sellcard_manage::keyPressEvent(QKeyEvent* e)
{
    // Enter is the OK button's (the default button); Esc closes without a word.
    if (e->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter in the card number checks it; it goes on to OK only for a number that passed.
        if (focusWidget() != sle_1 || cardno_flag == "1")
            cb_1->click();
        return;
    }
    rt::Window::keyPressEvent(e);
}

bool w_sellcard_manage::eventFilter(QObject* o, QEvent* e)
{
    // On the exit button Enter closes without a word; Up and Down lead to the OK button.
    if (o == cb_2 && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            closeWindow();
            // Returning true stops the key here; passed on, Enter could reach keyPressEvent, which
            // would click cb_1 instead of closing.
            return true;
        }
        if (k == Qt::Key_Up || k == Qt::Key_Down) {
            cb_1->setFocus();
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

void w_sellcard_manage::emptyFields()
{
    for (QLineEdit* e : {sle_1, sle_2, sle_3, sle_4, sle_5, sle_7, sle_8, sle_9})
        e->clear();
}

void w_sellcard_manage::refuse(const QString& text)
{
    refuseNumber(sle_1, text, sle_1);
}

void w_sellcard_manage::sle_1_modified()
{
    // The flag drops first, so every early return below leaves the number unaccepted.
    cardno_flag = "0";
    const QString cardno = sle_1->text();
    if (const QString why = cardNumberRefusal(cardno); !why.isEmpty()) {
        refuse(why);
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("select name , dw , zz , scye , ye , scfsrq , bz from sell_user where id = ?", {cardno}, r);
    sql_error();
    // The read is committed before any message box waits for the operator; rc keeps the result for
    // the tests below.
    t.commit();
    if (rc == 100) {
        rt::messagebox("提示", "卡号不存在! 请重新输入!", rt::Icon::StopSign);
        emptyFields();
        sle_1->setFocus();
        return;
    }
    if (rc != 0) {
        rt::messagebox("错误", "数据库操作错!");
        return;
    }
    // Padding is ignored, so "0 " passes, while a null status turns into an empty string and is
    // refused.
    if (r.value(6).toString().trimmed() != "0") {
        rt::messagebox("提示", "卡状态错!");
        return;
    }
    auto text = [&](int i) { return r.value(i).isNull() ? QString() : r.value(i).toString(); };
    // A null amount is shown blank, not as a zero balance.
    auto money = [&](int i) { return r.value(i).isNull() ? QString() : rt::Decimal::fromVariant(r.value(i)).toString(2); };
    sle_2->setText(text(0));
    sle_3->setText(text(1));
    sle_4->setText(text(2));
    sle_5->setText(money(3));
    sle_7->setText(money(4));
    const QDateTime last = datetime_of(r.value(5));
    sle_8->setText(last.isValid() ? last.toString("yyyy-MM-dd") : QString());
    sle_9->setText(text(6));
    // w_addvalue is opened by name with no argument, so the accepted number is left in this
    // global, and only after all checks have passed.
    vg_cardno = cardno;
    cardno_flag = "1";
}

void w_sellcard_manage::cb_1_clicked()
{
    QPointer<w_sellcard_manage> self(this);
    if (cardno_flag == "1") {
        open_card_window("w_addvalue");
        // Any other return value, such as from a cancelled top-up, passes without a message.
        if (rt::message().stringParm == "insert_ok")
            rt::messagebox("提示", "充值成功! 按回车继续!");
    }
    if (!self)
        return;
    emptyFields();
    sle_1->setFocus();
}

}  // namespace kestova
