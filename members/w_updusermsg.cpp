/*
 * Edits the holder data of one member card. The number comes with the open parameter or is typed
 * into `sle_1`; `load` then fills the form from `sell_user`, and from `user_unit_trade` where
 * figures are kept per unit. `m_loaded` ties the two halves together: `clearForm` empties it,
 * `load` sets it as its last step, and `p_2_clicked` saves nothing unless the number in the field
 * equals it. `m_validityLocked`, set by each completed load, decides whether a save passes on a
 * validity date. A successful save sets `g_message` and closes the window with "sell_ok".
 */
#include "members/w_updusermsg.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "app/card.h"
#include "card/form.h"
#include "members/member_common.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "runtime/msgbox.h"
#include "app/lunar.h"
#include "ledger/member.h"

#include <QPointer>

namespace kestova {

static rt::WindowRegistrar regUpdusermsg("w_updusermsg", [] { return new w_updusermsg; });

using namespace cardform;

namespace {

// Background of fields that only show figures; `load` gives the validity field the other colour
// when the operator may not change it.
const QColor kDisplayOnly(227, 227, 227);
const QColor kLockedValidity(246, 235, 229);

// The palette is copied, altered and set back, so the widget's other colours stay as they are.
void setBase(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// A read-only field that Tab passes over but a click can still enter, for example to copy its
// text. Callers that list such a field in the tab order raise its focus policy to `StrongFocus`
// themselves.
QLineEdit* displayField(rt::Window* w, int x, int y, int width, int height, int points = 10)
{
    QLineEdit* e = field(w, x, y, width, height, points);
    e->setReadOnly(true);
    setBase(e, kDisplayOnly);
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

}  // namespace

w_updusermsg::w_updusermsg() : rt::Window("w_updusermsg", rt::WindowKind::Response)
{
    setWindowTitle("修改客户信息");
    setUnitsSize(2450, 2010);
    setFixedSize(size());
    useBackground(this);

    // Rows are 128 units apart: `row(0)` is 110 and `row(3)` is 494. With a field height of 92
    // this leaves 36 units between rows.
    auto row = [](int i) { return 110 + i * 128; };
    const int fh = 92, lx = 70, lw = 300, fx = 380, fw = 760, rx = 1210, rlw = 330, rfx = 1550, rfw = 760;
    // Width of a field that spans both columns: 1550 + 760 - 380 = 1930, so it ends at the right
    // edge of the right-hand fields.
    const int wide = rfx + rfw - fx;
    // Row 1: card number, cumulative points.
    label(this, "卡号", lx, row(0), lw, fh);
    // The card number starts out locked and grey. It stays so when the opener hands over a number,
    // and `setCardEditable` opens it for typing otherwise.
    sle_1 = displayField(this, fx, row(0), fw, fh);
    sle_1->setFocusPolicy(Qt::StrongFocus);
    label(this, "累计积分", rx, row(0), rlw, fh);
    sle_8 = displayField(this, rfx, row(0), rfw, fh);
    // Row 2: name, total points.
    label(this, "姓名", lx, row(1), lw, fh);
    // Name, age, the lunar box and the notes take the focus by click, not by Tab, and so are
    // absent from the tab order below.
    sle_2 = field(this, fx, row(1), fw, fh, 10);
    sle_2->setFocusPolicy(Qt::ClickFocus);
    st_6 = label(this, "总  积  分", rx, row(1), rlw, fh);
    sle_9 = displayField(this, rfx, row(1), rfw, fh);
    // Row 3: sex, age, last date.
    label(this, "性别", lx, row(2), lw, fh);
    sle_3 = dropDown(this, {"女", "男"}, false, fx, row(2), 300, fh);
    label(this, "年龄", 720, row(2), 150, fh);
    sle_4 = field(this, 880, row(2), 260, fh, 10);
    sle_4->setFocusPolicy(Qt::ClickFocus);
    label(this, "上次日期", rx, row(2), rlw, fh);
    sle_11 = displayField(this, rfx, row(2), rfw, fh);
    // Row 4: employer, number of transactions.
    label(this, "单位", lx, row(3), lw, fh);
    // The list stays empty until a card is loaded; `fillPickList` fills it and the address list
    // then.
    sle_6 = dropDown(this, {}, true, fx, row(3), fw, fh);
    label(this, "积分次数", rx, row(3), rlw, fh);
    sle_7 = displayField(this, rfx, row(3), rfw, fh);
    // Row 5: stored value.
    label(this, "储值余额", lx, row(4), lw, fh);
    sle_storedvalue = displayField(this, fx, row(4), fw, fh, 12);
    sle_storedvalue->setFocusPolicy(Qt::StrongFocus);
    label(this, "储值次数", rx, row(4), rlw, fh);
    sle_storedvalue_nums = displayField(this, rfx, row(4), rfw, fh, 12);
    sle_storedvalue_nums->setFocusPolicy(Qt::StrongFocus);
    // Row 6: identity document.
    label(this, "证件类型", lx, row(5), lw, fh);
    sle_zjlx = dropDown(this, {"身份证", "户口簿", "驾驶证", "学生证", "军官证", "警官证", "其他证"}, false, fx, row(5), fw, fh);
    label(this, "证件号码", rx, row(5), rlw, fh);
    sle_zjhm = field(this, rfx, row(5), rfw, fh, 10);
    // Row 7: address.
    label(this, "家庭住址", lx, row(6), lw, fh);
    sle_5 = dropDown(this, {}, true, fx, row(6), wide, fh);
    // Row 8: telephones.
    label(this, "固定电话", lx, row(7), lw, fh);
    sle_12 = field(this, fx, row(7), fw, fh, 10);
    label(this, " 手机", rx, row(7), rlw, fh);
    sle_13 = field(this, rfx, row(7), rfw, fh, 10);
    // Row 9: birthday.
    label(this, "出生日期", lx, row(8), lw, fh);
    sle_15 = dropDown(this, numbers(12), false, fx, row(8), 250, fh);
    label(this, "月", fx + 260, row(8), 90, fh);
    sle_14 = dropDown(this, numbers(31), false, fx + 370, row(8), 250, fh);
    label(this, "日", fx + 630, row(8), 90, fh);
    cbx_1 = new QCheckBox("农历生日", this);
    cbx_1->setFont(rt::font("Tahoma", 9));
    useTextColour(cbx_1, Qt::white);
    cbx_1->setFocusPolicy(Qt::ClickFocus);
    place(cbx_1, rx, row(8), 500, fh);
    // Row 10: dates of the card.
    label(this, "开卡日期", lx, row(9), lw, fh);
    sle_16 = displayField(this, fx, row(9), fw, fh);
    label(this, "卡有效期", rx, row(9), rlw, fh);
    sle_10 = field(this, rfx, row(9), rfw, fh, 10);
    setBase(sle_10, Qt::white);
    // Row 11: other information.
    label(this, "其他信息", lx, row(10), lw, fh);
    mle_1 = new QPlainTextEdit(this);
    mle_1->setFont(rt::font("Arial", 9));
    mle_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mle_1->setFrameShape(QFrame::NoFrame);
    mle_1->setFocusPolicy(Qt::ClickFocus);
    place(mle_1, fx, row(10), wide, 230);

    gb_1 = new QGroupBox(" 客户信息 ", this);
    gb_1->setFont(rt::font("Arial", 9));
    useTextColour(gb_1, Qt::white);
    place(gb_1, 30, 20, 2360, 1680);
    // The group box is created after the fields and would lie on top of them; lowering it keeps
    // them visible and clickable.
    gb_1->lower();
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 700, 1740, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 1400, 1740, 297, 92);

    // The chain names `sle_1` again at its end, which leads from the exit button back to the card
    // number.
    tabOrder({sle_1, sle_3, sle_6, sle_storedvalue, sle_zjlx, sle_storedvalue_nums, sle_zjhm, sle_5, sle_12, sle_13,
              sle_15, sle_14, sle_10, p_2, p_1, sle_1});

    new members::FormKeys(this);
    onModified(sle_1, [this] { sle_1_modified(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    // Each button shows its second picture while it has the focus.
    connect(p_2, &rt::PictureButton::gotFocus, this, [this] { p_2->setPicture("image\\lt_button1.gif"); });
    connect(p_2, &rt::PictureButton::lostFocus, this, [this] { p_2->setPicture("image\\lt_button.gif"); });
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    connect(p_1, &rt::PictureButton::lostFocus, this, [this] { p_1->setPicture("image\\lt_exit.gif"); });
    onKeyDown(p_1, [this] {
        if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter))
            closeWindow();
        else if (rt::keyDown(Qt::Key_Left) || rt::keyDown(Qt::Key_Down))
            p_2->setFocus(Qt::OtherFocusReason);
    });
    centre();
}

// There are two ways in. A parameter of exactly `g_cardlen` characters is loaded at once and the
// number stays locked; with anything else the clerk types the number. The permission is checked
// before any card is read.
void w_updusermsg::onOpen()
{
    // Changing card data is permission 4, whatever opened the editor.
    if (!holds_right(4, "该用户没有修改会员卡信息的权限！", rt::Icon::StopSign)) {
        closeWindow();
        return;
    }
    if (members::perUnitFigures())
        st_6->setText("本店积分");
    const QString parm = rt::message().stringParm;
    // "updcard" is the hub's word, never a card number, whatever the card-number length.
    if (parm != "updcard" && parm.size() == g_cardlen) {
        load(parm);
        return;
    }
    // No unit of work stays open on the connection while the window waits for typing.
    sqlca().commit();
    setCardEditable();
    sle_1->setFocus();
}

void w_updusermsg::setCardEditable()
{
    sle_1->setReadOnly(false);
    setBase(sle_1, Qt::white);
}

// A number of another length leaves the form and `m_loaded` untouched. The earlier data may then
// still be on screen, but `p_2_clicked` saves it only if the field holds the loaded number.
void w_updusermsg::sle_1_modified()
{
    const QString cardno = chg_cardno(sle_1);
    if (cardno.size() == g_cardlen) {
        load(cardno);
        return;
    }
    sqlca().commit();
    setCardEditable();
}

// Dropping `m_loaded` together with the shown data means that a load which stops early leaves no
// card to save. `sle_1` is left alone, as it holds the number being looked up.
void w_updusermsg::clearForm()
{
    m_loaded.clear();
    for (QLineEdit* e : {sle_2, sle_4, sle_8, sle_9, sle_11, sle_7, sle_storedvalue, sle_storedvalue_nums, sle_zjhm,
                         sle_12, sle_13, sle_16, sle_10})
        e->clear();
    // These lists have fixed entries, so only the choice is taken back.
    for (QComboBox* c : {sle_3, sle_zjlx, sle_15, sle_14})
        c->setCurrentIndex(-1);
    // The entries go too: `fillPickList` appends, and a second load would otherwise list
    // everything twice.
    for (QComboBox* c : {sle_6, sle_5}) {
        c->clear();
        c->setEditText({});
    }
    cbx_1->setChecked(false);
    mle_1->clear();
}

// Every early return leaves `m_loaded` empty, so the form cannot be saved after a missing card, a
// failed read or a wrong status. A failed read also closes the window; the other two keep it open
// for another number or for leaving.
void w_updusermsg::load(const QString& cardno)
{
    // Nothing of an earlier card stays in the form, whatever this load finds.
    clearForm();
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("SELECT name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, khrq, scfsrq, "
                                "valid, bz, zjlx, zjhm, srlx, StoredValue, StoredValue_nums FROM sell_user WHERE id = ?",
                                {cardno}, r);
    // The failure is told before the commit, which sets the outcome anew.
    sql_error();
    t.commit();
    if (rc == 100) {
        rt::messagebox("提示", "卡号不存在!");
        sle_1->setFocus();
        return;
    }
    if (rc != 0) {
        rt::messagebox("错误", "数据库操作错!");
        closeWindow();
        return;
    }
    // Only status "0" may be edited; "1", "2" and "3" are the frozen, lost and closed cards set by
    // `w_updcard`. A null status reads as empty text and is refused as well.
    if (r.value(15).toString().trimmed() != "0") {
        rt::messagebox("提示", "卡状态错!");
        p_1->setFocus();
        return;
    }
    // The indexes follow the SELECT list, for instance 3 for `zz`, 4 for `dw`, 14 for `valid` and
    // 20 for `StoredValue_nums`. A column inserted in the middle shifts all those after it.
    auto text = [&](int i) { return r.value(i).toString(); };
    const QString dw = text(4), zz = text(3);
    sle_1->setText(cardno);
    sle_2->setText(text(0));
    // `findText` gives -1 for a stored text that is not in the list, and the box then shows no
    // choice.
    sle_3->setCurrentIndex(sle_3->findText(text(1).trimmed()));
    // A null age is shown as empty, not as 0; a save turns the empty field into 0.
    sle_4->setText(r.value(2).isNull() ? QString() : QString::number(r.value(2).toLongLong()));
    sle_7->setText(QString::number(r.value(9).toLongLong()));
    if (members::perUnitFigures()) {
        QVariantList u;
        const int urc = t.selectInto("SELECT unitpoints, unitljjf, UnitStoredValue, UnitStoredValue_nums "
                                     "FROM user_unit_trade WHERE user_id = ? AND unit = ?",
                                     {cardno, g_unit}, u);
        // No account at this unit is 0; an account that cannot be read is told and shows no figure.
        if (urc < 0)
            sql_error();
        t.commit();
        if (urc == 100)
            u = {0, 0, 0, 0};
        // The cumulative figure is the second column of this query and the current points are the
        // first, so the indexes cross over here.
        sle_8->setText(urc < 0 ? QString() : members::numberText(u.value(1)));
        sle_9->setText(urc < 0 ? QString() : members::numberText(u.value(0)));
        sle_storedvalue->setText(urc < 0 ? QString() : members::numberText(u.value(2)));
        sle_storedvalue_nums->setText(urc < 0 ? QString() : QString::number(u.value(3).toLongLong()));
    } else {
        sle_8->setText(members::numberText(r.value(10)));
        sle_9->setText(members::numberText(r.value(11)));
        sle_storedvalue->setText(members::numberText(r.value(19)));
        sle_storedvalue_nums->setText(QString::number(r.value(20).toLongLong()));
    }
    sle_11->setText(members::dateText(r.value(13)));
    sle_12->setText(text(5));
    sle_13->setText(text(6));
    sle_16->setText(members::dateText(r.value(12)));
    sle_zjhm->setText(text(17));
    sle_zjlx->setCurrentIndex(sle_zjlx->findText(text(16).trimmed()));
    sle_10->setText(members::dateText(r.value(14), true));
    // Validity enforcement: only an administrator changes a card's validity, in either way of loading.
    m_validityLocked = g_qzkyxqbz == 1 && g_lev != "9";
    // Set both ways on each load, because the field starts out editable and white.
    sle_10->setReadOnly(m_validityLocked);
    setBase(sle_10, m_validityLocked ? kLockedValidity : QColor(Qt::white));
    cbx_1->setChecked(text(18).trimmed() == "农历");
    const QDateTime birthday = datetime_of(r.value(7));
    // A date in 1900 counts as no birthday. Only month and day are shown, since the save stores a
    // fixed year.
    if (birthday.isValid() && birthday.date().year() != 1900) {
        sle_15->setCurrentIndex(sle_15->findText(QString::number(birthday.date().month())));
        sle_14->setCurrentIndex(sle_14->findText(QString::number(birthday.date().day())));
    }
    mle_1->setPlainText(text(8));
    fillPickList(sle_6, "sell_dw", "dw", dw);
    fillPickList(sle_5, "sell_zz", "jtzz", zz);
    // Long texts show their beginning. The search also reaches the edit lines inside the editable
    // combo boxes.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    // Set last, once the whole form belongs to this card; from here on it can be saved.
    m_loaded = cardno;
}

// Loading a card can therefore write to the database, in a unit of work of its own. `table` and
// `column` are joined into the SQL text, so callers must pass fixed names; the member's text goes
// in as a parameter.
void w_updusermsg::fillPickList(QComboBox* list, const QString& table, const QString& column, const QString& current)
{
    rt::Transaction& t = sqlca();
    // The member's text joins the list once (one statement, so two counters add it once each at most).
    if (t.execute("INSERT INTO " + table + " (" + column + ") SELECT CAST(? AS VARCHAR(50)) WHERE NOT EXISTS (SELECT 1 FROM " + table +
                      " WHERE " + column + " = ?)",
                  {current, current}) != 0) {
        // A failed insert is told but does not stop the load: the list is still read and the
        // member's text still shown.
        give_up_work(t);
        sql_error();
    } else if (t.commit() != 0) {
        give_up_work(t);
        sql_error();
    }
    QStringList items;
    auto cur = t.declare("SELECT " + column + " FROM " + table);
    int rc = cur->open();
    QVariantList row;
    if (rc == 0)
        rc = cur->fetch(row);
    // 100 marks the end of the rows and a negative code a failure. Both end the loop, and rows
    // already fetched are kept.
    while (rc == 0) {
        items << row.value(0).toString();
        rc = cur->fetch(row);
    }
    if (rc < 0)
        sql_error();
    cur->close();
    t.commit();
    items.removeDuplicates();
    items.sort();
    list->addItems(items);
    list->setCurrentIndex(list->findText(current));
    // The member's text is shown even when the list lacks it, so a later save does not lose it.
    list->setEditText(current);
}

// All input is checked before the first write, and each refusal leaves the window open with the
// edits in place. The writes then succeed or are given up together.
void w_updusermsg::p_2_clicked()
{
    const QString cardno = sle_1->text();
    // Only the card of a successful load is saved.
    if (cardno.size() != g_cardlen || cardno != m_loaded)
        return;
    const int year = rt::today().year();
    const QString month = sle_15->currentText(), day = sle_14->currentText();
    // `bday` is the birthday as entered, under a fixed year; `changsr` is the solar date on which
    // it falls this year. Both stay at `kNoDate` when month and day are empty.
    QDate bday = members::kNoDate;
    QDate changsr = members::kNoDate;
    const QString srlx = cbx_1->isChecked() ? "农历" : "公历";
    if (sle_4->text().isEmpty())
        sle_4->setText("0");
    if (!month.isEmpty() || !day.isEmpty()) {
        // 1980 is a leap year, so 29 February is accepted, while 31 April is not. A missing month
        // or day converts to 0 and gives an invalid date too.
        bday = QDate(1980, month.toInt(), day.toInt());
        if (month.isEmpty() || day.isEmpty() || !bday.isValid()) {
            rt::messagebox("错误!", "出生日期输入有误!", rt::Icon::StopSign);
            sle_15->setFocus();
            return;
        }
        if (cbx_1->isChecked()) {
            // A year beyond the lunar table has no conversion: no date of this year then.
            changsr = lunar_to_solar(year, bday.month(), bday.day()).value_or(members::kNoDate);
        } else {
            // For 29 February in 2023 the first date is invalid, and day 29 - 1 gives 28 February.
            changsr = QDate(year, bday.month(), bday.day());
            // 29 February in a common year is kept on 28 February.
            if (!changsr.isValid())
                changsr = QDate(year, bday.month(), bday.day() - 1);
        }
    }
    bool ageOk = false;
    const int age = sle_4->text().trimmed().toInt(&ageOk);
    if (!ageOk) {
        rt::messagebox("错误!", "年龄必须为数字!", rt::Icon::StopSign);
        sle_4->setFocus();
        return;
    }
    // With the field unlocked, an emptied validity is saved as `kNoDate`.
    QDate valid = members::kNoDate;
    if (!m_validityLocked) {
        const QString v = sle_10->text();
        if (!v.trimmed().isEmpty()) {
            valid = members::typedDate(v);
            if (!valid.isValid()) {
                rt::messagebox("错误!", "输入卡有效期有误或格式错误!\r应按如下格式：yyyy-mm-dd", rt::Icon::StopSign);
                return;
            }
        }
    }

    // Pick-list rows and the member's row: one unit of work.
    rt::Transaction& t = sqlca();
    const QString dw = sle_6->currentText(), zz = sle_5->currentText();
    // Checked before the inserts, so a text too long for its column is named to the clerk and
    // nothing has been written yet.
    const QString tooLong = overlong_text("sell_user", {{"name", "姓名", sle_2->text()},
                                                        {"xb", "性别", sle_3->currentText()},
                                                        {"dw", "单位", dw},
                                                        {"zjlx", "证件类型", sle_zjlx->currentText()},
                                                        {"zjhm", "证件号码", sle_zjhm->text()},
                                                        {"zz", "家庭住址", zz},
                                                        {"gddh", "固定电话", sle_12->text()},
                                                        {"shouji", "手机", sle_13->text()}});
    if (!tooLong.isEmpty()) {
        rt::messagebox("错误!", tooLong, rt::Icon::StopSign);
        return;
    }
    // Each step runs only if those before it succeeded, and the commit comes last.
    bool ok = true;
    // The same insert as in `fillPickList`, but without a commit: a new pick-list entry is given
    // up if the member's row cannot be saved.
    for (const auto& [table, column, value] : {std::tuple<QString, QString, QString>{"sell_dw", "dw", dw},
                                               std::tuple<QString, QString, QString>{"sell_zz", "jtzz", zz}}) {
        if (ok)
            ok = t.execute("INSERT INTO " + table + " (" + column + ") SELECT CAST(? AS VARCHAR(50)) WHERE NOT EXISTS (SELECT 1 FROM " +
                               table + " WHERE " + column + " = ?)",
                           {value, value}) == 0;
    }
    // The values are matched by position, so their order must follow the struct: the address comes
    // before the employer. A locked validity is passed as `nullopt`, not as a date.
    const HolderData h{cardno, sle_2->text(), sle_3->currentText(), age, zz, dw, sle_12->text(), sle_13->text(),
                       mle_1->toPlainText(), sle_zjlx->currentText(), sle_zjhm->text(), srlx, bday.startOfDay(),
                       changsr.startOfDay(), m_validityLocked ? std::nullopt : std::optional(valid.startOfDay())};
    if (ok)
        ok = save_holder_data(t, h);
    if (ok)
        ok = t.commit() == 0;
    // A message box runs its own event loop, during which the window can be destroyed. The pointer
    // turns null in that case, and the closing at the end is skipped.
    QPointer<w_updusermsg> self(this);
    if (!ok) {
        // The window stays open with the clerk's edits, to save again or leave; the member's row is given
        // up before the box.
        give_up_work(t);
        sql_error();
        rt::messagebox("错误!", "客户信息修改失败!", rt::Icon::StopSign);
        return;
    }
    rt::messagebox("提示!", "客户信息修改成功!");
    g_message = "sell_ok";
    if (self)
        closeWithReturn("sell_ok");
}

}  // namespace kestova
