/*
 * Shows the holder of one card in a fixed form and then either sends the card to the write prompt
 * or saves the edited holder data. Leaving the card number runs the lookup, which fills the fields
 * from sell_user and marks the card as loaded; only a loaded card gets through ok(). The mode word
 * taken in onOpen() decides which way ok() goes. A stripe write reports back through the shared
 * vg_w_flag, which a half-second timer polls, while a save of holder data commits or rolls back
 * within ok() itself. Several steps open message boxes that keep events running, so flags and a
 * guarded pointer protect the code that follows them.
 */
#include "card/w_rwrite.h"

#include "app/digits.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "app/keyboard.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"
#include "runtime/textlimit.h"
#include "app/lunar.h"
#include "ledger/member.h"

#include <QFocusEvent>

namespace kestova {

static rt::WindowRegistrar regRwrite("w_rwrite", [] { return new w_rwrite; });

using namespace cardform;

namespace {

// Stands for "no date" in both directions: ok() saves it for an empty birthday or validity, and
// the lookup shows it as an empty field.
const QDateTime kNoDate(QDate(1900, 1, 1), QTime(0, 0));

// Changes only the Base colour, the one behind the text of a field, and keeps the rest of the
// widget's palette.
void setBackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// The date of a validity text: "yyyy-mm-dd" and its forms without leading zeros or with "/".
QDate validityDate(const QString& text)
{
    const QString s = text.trimmed();
    // The first form that fits the whole text wins: "2025-3-7" fails the first, which wants two
    // digits for month and day, and passes the second. An impossible day such as 2025-02-30 fails
    // them all and gives an invalid date.
    for (const char* f : {"yyyy-MM-dd", "yyyy-M-d", "yyyy/MM/dd", "yyyy/M/d"}) {
        const QDate d = QDate::fromString(s, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

}  // namespace

w_rwrite::w_rwrite() : rt::Window("w_rwrite", rt::WindowKind::Response)
{
    setUpWindow(this, " ::: 磁卡重写磁 :::", 2135, 1656);

    // Rows lie 132 units apart from 90 down, so row(7) is at 1014. The text box in row(8) starts
    // at 1146 and, 220 high, ends at 1366, inside the group box that ends at 1390.
    auto row = [](int i) { return 90 + i * 132; };
    const int fh = 92, lx = 70, lw = 300, fx = 390, fw = 600, rx = 1090, rfx = 1400, rfw = 640, wide = 1650;
    sle_10 = field(this, rfx, row(7), rfw, fh, 10);
    setBackground(sle_10, Qt::white);
    label(this, "卡有效期", rx, row(7), lw, fh, 12);
    sle_16 = field(this, fx, row(7), fw, fh, 10);
    sle_16->setReadOnly(true);
    setBackground(sle_16, QColor(227, 227, 227));
    label(this, "开卡日期", lx, row(7), lw, fh, 10);
    cbx_1 = new QCheckBox("农历生日", this);
    cbx_1->setFont(rt::font("Tahoma", 9));
    useTextColour(cbx_1, Qt::white);
    // Reached by mouse only; the mark is no Tab stop and is missing from the tab order below.
    cbx_1->setFocusPolicy(Qt::ClickFocus);
    place(cbx_1, 1290, row(6), 400, fh);
    sle_zjhm = field(this, 1230, row(2), 810, fh, 12);
    rt::limitChars(sle_zjhm, 25);
    setBackground(sle_zjhm, Qt::white);
    label(this, "证件号码", 940, row(2), 280, fh, 10);
    sle_zjlx = dropDown(this, {"身份证", "户口簿", "驾驶证", "学生证", "军官证", "警官证", "其他证"}, false, fx, row(2),
                        500, fh);
    label(this, "证件类型", lx, row(2), lw, fh, 10);
    label(this, "日", 1150, row(6), 80, fh, 12);
    // Day and month are editable lists because the lookup shows stored values with setEditText(),
    // which needs an edit line. Free text and pairs such as 31 April are therefore possible here
    // and are caught in ok().
    ddlb_5 = dropDown(this, numbers(31), true, 850, row(6), 280, fh);
    label(this, "月", 700, row(6), 80, fh, 12);
    ddlb_4 = dropDown(this, numbers(12), true, fx, row(6), 290, fh);
    mle_1 = new QPlainTextEdit(this);
    mle_1->setFont(rt::font("Arial", 10));
    mle_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(mle_1, fx, row(8), wide, 220);
    labels(this, {{"其他信息", lx, row(8), lw, fh, 10}, {"出生日期", lx, row(6), lw, fh, 10}, {"手机", rx, row(5), lw, fh, 10},
                  {"固定电话", lx, row(5), lw, fh, 10}});
    sle_13 = field(this, rfx, row(5), rfw, fh, 10);
    rt::limitChars(sle_13, 20);
    sle_12 = field(this, fx, row(5), fw, fh, 10);
    rt::limitChars(sle_12, 20);
    sle_6 = field(this, rfx, row(1), rfw, fh, 10);
    QFont italic = sle_6->font();
    italic.setItalic(true);
    sle_6->setFont(italic);
    label(this, "请输入年龄", rx, row(1), lw, fh, 10);
    sle_5 = field(this, rfx, row(0), rfw, fh, 10);
    rt::limitChars(sle_5, 2);
    label(this, "请输入性别", rx, row(0), lw, fh, 10);
    p_2 = pictureButton(this, "image\\lt_button.gif", 560, 1420, 366, 120);
    p_1 = pictureButton(this, "image\\lt_exit.gif", 1200, 1420, 366, 120);
    sle_4 = field(this, fx, row(4), wide, fh, 10);
    rt::limitChars(sle_4, 50);
    sle_3 = field(this, fx, row(3), wide, fh, 10);
    rt::limitChars(sle_3, 40);
    sle_2 = field(this, fx, row(1), fw, fh, 10);
    rt::limitChars(sle_2, 10);
    sle_1 = field(this, fx, row(0), fw, fh, 10);
    labels(this, {{"请输入住址", lx, row(4), lw, fh, 10}, {"请输入单位", lx, row(3), lw, fh, 10},
                  {"请输入姓名", lx, row(1), lw, fh, 10}, {"请输入卡号", lx, row(0), lw, fh, 10}});
    groupBox(this, " 输入信息栏 ", 30, 10, 2070, 1380);

    tabOrder({sle_1, sle_2, sle_5, sle_6, sle_zjlx, sle_zjhm, sle_3, sle_4, sle_12, sle_13, mle_1, ddlb_4, sle_16,
              ddlb_5, sle_10, p_2, p_1});

    onModified(sle_1, [this] { sle_1_modified(); });
    // Enter in name, unit and address moves on like Tab.
    for (QLineEdit* e : {sle_2, sle_3, sle_4})
        onKeyDown(e, [] { on_enterdown(); });
    sle_3->installEventFilter(this);
    sle_4->installEventFilter(this);
    connect(p_2, &rt::PictureButton::gotFocus, this, [this] { p_2->setPicture("image\\lt_button1.gif"); });
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    // Click and Enter run the same action; the flag passed to ok() changes only the title of its
    // success message.
    connect(p_2, &rt::PictureButton::clicked, this, [this] { ok(false); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    onKeyDown(p_2, [this] {
        if (rt::keyDown(Qt::Key_Down) || rt::keyDown(Qt::Key_Up))
            p_1->setFocus();
        if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
            ok(true);
    });
    onKeyDown(p_1, [this] {
        if (rt::keyDown(Qt::Key_Down) || rt::keyDown(Qt::Key_Up))
            p_2->setFocus();
        if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
            closeWindow();
    });
    // OK starts disabled. This must come after p_2 is made, since setLoaded() switches that
    // button.
    setLoaded({});
    centre();
}

void w_rwrite::onOpen()
{
    // A card-write result left by another window is not this window's: it reports only its own writes.
    vg_w_flag = 0;
    const QString parm = rt::message().stringParm;
    if (parm == "rwrite")
        setWindowTitle("磁卡重新写磁");
    else if (parm == "updcard")
        setWindowTitle("卡信息修改");
    // Any other opening word leaves the mode empty, and ok() then does nothing.
    if (parm == "rwrite" || parm == "updcard")
        g_stringparm = parm;
    // With this setting on, only level "9" may edit the validity; for the others the field is
    // read-only and tinted. It is still filled by the lookup and saved as shown.
    if (g_qzkyxqbz == 1 && g_lev != "9") {
        sle_10->setReadOnly(true);
        setBackground(sle_10, QColor(246, 235, 229));
    }
    sle_1->setFocus();
    timer(0.5);
}

void w_rwrite::onTimer()
{
    // A tick waits while its message is open; the next tick must not report the same write again.
    if (m_inTimer || vg_w_flag == 0)
        return;
    // Raised before the message box opens, because ticks go on arriving while it waits.
    m_inTimer = true;
    // The window may be destroyed while the message box is open. The pointer is then null, and no
    // member may be touched, not even m_inTimer.
    QPointer<w_rwrite> self(this);
    const bool written = takeWriteOutcome("磁卡重写磁成功!", "磁卡重写磁失败!");
    if (!self)
        return;
    // After a success the card is unloaded, so a second write needs a new lookup. After a failure
    // it stays loaded and OK can try the same card again.
    if (written) {
        for (QLineEdit* e : {sle_1, sle_2, sle_3, sle_4})
            e->clear();
        setLoaded({});
        p_1->setFocus();
    }
    m_inTimer = false;
}

bool w_rwrite::eventFilter(QObject* o, QEvent* e)
{
    // Focus checks on entering unit and address. Focus that comes back when the window is activated
    // again (after a message box) is no entry.
    if (e->type() == QEvent::FocusIn && !m_inFocusCheck) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QLineEdit* back = nullptr;
            const char* text = nullptr;
            if (o == sle_3 && sle_2->text().isEmpty()) {
                back = sle_2;
                text = "必须输入姓名!";
            } else if (o == sle_4 && sle_3->text().isEmpty()) {
                back = sle_3;
                text = "必须输入单位名!";
            }
            if (back) {
                // The message box and setFocus() cause focus events of their own. Entering the
                // address with both name and unit empty sends the focus back to the unit; without
                // this flag that would at once raise the message about the name as well.
                m_inFocusCheck = true;
                rt::messagebox("错误!", text, rt::Icon::StopSign);
                back->setFocus();
                m_inFocusCheck = false;
            }
        }
    }
    return rt::Window::eventFilter(o, e);
}

QList<QWidget*> w_rwrite::holderControls() const
{
    // The card number is left out, so another card can still be looked up after these are
    // disabled.
    return {sle_2, sle_3, sle_4, sle_5, sle_6, sle_12, sle_13, mle_1, ddlb_4, ddlb_5, sle_zjlx, sle_zjhm, cbx_1};
}

void w_rwrite::setLoaded(const QString& cardno)
{
    // The loaded number and the state of OK are changed only here, so they always agree.
    m_loaded = cardno;
    p_2->setEnabled(!cardno.isEmpty());
}

void w_rwrite::refuse(const QString& text, bool select)
{
    // The refused number can be neither written nor saved: OK waits for the next card found.
    setLoaded({});
    rt::messagebox("错误!", text, rt::Icon::StopSign);
    sle_1->setFocus();
    if (select)
        sle_1->setSelection(0, 10);
}

void w_rwrite::sle_1_modified()
{
    const QString cardno = chg_cardno(sle_1);
    if (const QString why = cardNumberRefusal(cardno); !why.isEmpty()) {
        refuse(why, true);
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList r;
    // The result is 0 for a row found and 100 for no such card; other values are failures, which
    // say nothing about the number and only leave OK disabled.
    int rc = t.selectInto("select id , bz from sell_user where id = ?", {cardno}, r);
    if (rc != 0) {
        sql_error();
        t.commit();
        if (rc == 100)
            refuse("该卡号不存在!", true);
        else
            setLoaded({});
        return;
    }
    // Ends the read before any message box can wait for the clerk.
    t.commit();
    if (r.value(1).toString().trimmed() == "3") {
        refuse("该卡已销户!", false);
        return;
    }
    // The fields below read this row by position, so the column order must match: 3 is the unit, 4
    // the address, 7 the birthday, 11 the calendar kind and 12 the validity.
    rc = t.selectInto("select name , xb , nl , dw , zz , gddh , shouji , shengri , qtxx , zjlx , zjhm , srlx , valid "
                      "from sell_user where id = ?",
                      {cardno}, r);
    if (rc != 0) {
        sql_error();
        t.commit();
        setLoaded({});
        return;
    }
    t.commit();
    auto text = [&](int i) { return r.value(i).isNull() ? QString() : r.value(i).toString(); };
    sle_2->setText(text(0));
    sle_5->setText(text(1));
    sle_6->setText(text(2));
    sle_3->setText(text(3));
    sle_4->setText(text(4));
    sle_12->setText(text(5));
    sle_13->setText(text(6));
    mle_1->setPlainText(text(8));
    // A stored type that is not in the list gives index -1, which shows no choice.
    sle_zjlx->setCurrentIndex(sle_zjlx->findText(text(9).trimmed()));
    sle_zjhm->setText(text(10));
    // Birthday and calendar kind are set afresh for every card, so nothing of an earlier card stays.
    ddlb_4->setCurrentIndex(-1);
    ddlb_4->setEditText({});
    ddlb_5->setCurrentIndex(-1);
    ddlb_5->setEditText({});
    cbx_1->setChecked(false);
    const QDateTime birthday = datetime_of(r.value(7));
    // Year 1900 marks a missing birthday. Otherwise only month and day are shown: 1980-05-17 gives
    // 5 and 17.
    if (birthday.isValid() && birthday.date().year() != 1900) {
        ddlb_4->setEditText(QString::number(birthday.date().month()));
        ddlb_5->setEditText(QString::number(birthday.date().day()));
    }
    const QDateTime valid = datetime_of(r.value(12));
    sle_10->setText(valid.isValid() && valid.date() != kNoDate.date() ? valid.toString("yyyy-MM-dd") : QString());
    cbx_1->setChecked(text(11).trimmed() == "农历");
    // Long texts show their beginning, not their end.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    // Must precede the focus change below, since a disabled button cannot take the focus.
    setLoaded(cardno);
    if (g_stringparm == "rwrite") {
        for (QWidget* w : holderControls())
            w->setEnabled(false);
        p_2->setFocus();
    }
}

void w_rwrite::ok(bool byKey)
{
    const QString cardno = sle_1->text();
    // Compares again with the number looked up, so a number changed since then goes no further.
    if (cardno.size() != g_cardlen || cardno != m_loaded)
        return;
    if (g_stringparm == "rwrite") {
        // Returns without a message; the outcome arrives in vg_w_flag and is told by onTimer().
        open_card_window("w_writecard", cardno);
        return;
    }
    if (g_stringparm != "updcard")
        return;

    // Birthday: month and day under the fixed year 1980, and this year's date.
    const QString month = ddlb_4->currentText(), day = ddlb_5->currentText();
    const int year = rt::today().year();
    QDateTime shengri = kNoDate, changshengri = kNoDate;
    // Month and day count only together; with one of them empty the birthday is saved as none.
    const bool hasBirthday = !month.trimmed().isEmpty() && !day.trimmed().isEmpty();
    const int m = month.trimmed().toInt(), d = day.trimmed().toInt();
    if (hasBirthday) {
        // 1980 is a leap year, so 29 February passes while 31 April is refused. Text that is no
        // number becomes 0 and is refused too.
        const QDate stored(1980, m, d);
        if (!stored.isValid()) {
            rt::messagebox("错误!", "输入出生日期有误!", rt::Icon::StopSign);
            return;
        }
        shengri = stored.startOfDay();
    }
    const QString srlx = cbx_1->isChecked() ? "农历" : "公历";
    if (hasBirthday && cbx_1->isChecked()) {
        // This year's solar date of the lunar month and day (day 30 of a short month runs on a day).
        if (const std::optional<QDate> solar = lunar_to_solar(year, m, d))
            changshengri = solar->startOfDay();
    } else if (hasBirthday) {
        // 29 February in a common year is kept on 28 February.
        QDate thisYear(year, m, d);
        // Having passed the 1980 check, only 29 February can fail here: for 2025 it becomes
        // 2025-02-28.
        if (!thisYear.isValid())
            thisYear = QDate(year, m, d - 1);
        changshengri = thisYear.startOfDay();
    }

    QDateTime valid = kNoDate;
    const QDate validDate = validityDate(sle_10->text());
    if (validDate.isValid()) {
        // An empty validity is allowed and stays kNoDate; only text that is no date stops the
        // save.
        valid = validDate.startOfDay();
    } else if (!sle_10->text().trimmed().isEmpty()) {
        rt::messagebox("错误!", "输入卡有效期有误或格式错误!\n应按如下格式：yyyy-mm-dd", rt::Icon::StopSign);
        return;
    }
    QVariant age;
    if (!sle_6->text().trimmed().isEmpty()) {
        bool numeric = false;
        age = sle_6->text().trimmed().toInt(&numeric);
        if (!numeric) {
            rt::messagebox("错误!", "年龄必须为数字!", rt::Icon::StopSign);
            return;
        }
    } else {
        // A null of integer type keeps an empty age apart from an age of 0.
        age = QVariant(QMetaType::fromType<int>());
    }

    rt::Transaction& t = sqlca();
    // The address sle_4 comes before the unit sle_3 here, the reverse of the lookup's column
    // order.
    const bool saved = save_holder_data(t, {cardno, sle_2->text(), sle_5->text(), age, sle_4->text(), sle_3->text(),
                                            sle_12->text(), sle_13->text(), mle_1->toPlainText(), sle_zjlx->currentText(),
                                            sle_zjhm->text(), srlx, shengri, changshengri, valid});
    sql_error();
    // A card that another counter removed or closed meanwhile is no save either.
    if (saved && t.commit() == 0) {
        rt::messagebox(byKey ? "改卡信息" : "改写卡信息", "改写卡信息资料成功!");
        g_message = "sell_ok";
        closeWindow();
        return;
    }
    // Rolled back before the message box, so the transaction does not stay open while the clerk
    // reads it.
    t.rollback();
    rt::messagebox("错误!", "改写卡信息资料失败!", rt::Icon::StopSign);
    closeWindow();
}

}  // namespace kestova
