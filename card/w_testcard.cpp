/*
 * Shows the member record behind a swiped card. The constructor only lays out empty fields; onOpen
 * takes the card number, looks it up in sell_user and fills the fields once. Without a card
 * number, a matching row or a working query, the window closes itself with its fields still blank.
 * The transaction is ended on each path that ran the query, before any message box.
 */
#include "card/w_testcard.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "app/dbvalues.h"
#include "runtime/decimal.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar regTestcard("w_testcard", [] { return new w_testcard; });

using namespace cardform;

w_testcard::w_testcard() : rt::Window("w_testcard", rt::WindowKind::Response)
{
    setUpWindow(this, "磁卡读测试", 2094, 1768);

    // Rows of 150 units; labels on the left at 60, fields at 340; right half labels at 1070, fields at 1370.
    auto row = [](int i) { return 110 + i * 150; };
    // Fields are 104 units high on a pitch of 150, which leaves a gap of 46 between rows; row(6),
    // for example, starts at 110 + 6 * 150 = 1010.
    const int fh = 104;
    sle_10 = field(this, 1370, row(6), 660, fh);
    labels(this, {{"卡标志", 1070, row(6), 300, fh}, {"月", 560, row(6), 90, fh}, {"日", 850, row(6), 90, fh}});
    sle_14 = field(this, 660, row(6), 180, fh);
    // The birthday shares row 6: month here, day in sle_14 to its right, each followed by its unit
    // label.
    sle_15 = field(this, 340, row(6), 200, fh);
    label(this, "出生日期", 40, row(6), 300, fh);
    mle_1 = new QPlainTextEdit(this);
    mle_1->setFont(rt::font("Arial", 9));
    mle_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(mle_1, 340, row(7), 1690, 320);
    label(this, "其他信息", 40, row(7), 300, fh);
    sle_13 = field(this, 1370, row(5), 660, fh);
    label(this, "手   机", 1070, row(5), 300, fh);
    sle_12 = field(this, 340, row(5), 660, fh);
    label(this, "固定电话", 40, row(5), 300, fh);
    sle_5 = field(this, 340, row(4), 1690, fh);
    label(this, "家庭住址", 40, row(4), 300, fh);
    sle_7 = field(this, 1370, row(3), 660, fh);
    label(this, "积分次数", 1070, row(3), 300, fh);
    sle_6 = field(this, 340, row(3), 660, fh);
    label(this, "单位", 40, row(3), 300, fh);
    sle_11 = field(this, 1370, row(2), 660, fh);
    label(this, "上次日期", 1070, row(2), 300, fh);
    sle_4 = field(this, 800, row(2), 200, fh);
    label(this, "年龄", 630, row(2), 160, fh);
    sle_3 = field(this, 340, row(2), 270, fh);
    label(this, "性别", 40, row(2), 300, fh);
    sle_9 = field(this, 1370, row(1), 660, fh);
    label(this, "总  积  分", 1070, row(1), 300, fh);
    label(this, "姓名", 40, row(1), 300, fh);
    sle_2 = field(this, 340, row(1), 660, fh);
    sle_8 = field(this, 1370, row(0), 660, fh);
    label(this, "上期积分", 1070, row(0), 300, fh);
    sle_1 = field(this, 340, row(0), 660, fh);
    label(this, "卡号", 40, row(0), 300, fh);
    // The window's height counts its title bar: the frame and the exit picture under it end within the
    // 1680 units left for the controls.
    p_1 = pictureButton(this, "image\\lt_exit.gif", 1640, 1530, 366, 120);
    groupBox(this, " 客户信息 ", 20, 10, 2040, 1490);

    tabOrder({sle_1, sle_8, sle_2, sle_9, sle_3, sle_4, sle_11, sle_6, sle_7, sle_5, sle_12, sle_13, sle_15,
              sle_10, mle_1, sle_14, p_1});
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_testcard::onOpen()
{
    // Focus starts on the exit picture, although sle_1 leads the tab order.
    p_1->setFocus();
    QString cardno;
    if (!take_swiped_cardno(cardno)) {
        closeWindow();
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList r;
    // The fields below are filled by position in this select list, from 0 (name) to 13 (bz), so a
    // column added or moved here shifts the indexes used there.
    const int rc = t.selectInto(
        "select name , xb , nl , zz , dw , gddh , shouji , shengri , qtxx , jfcs , scye , ye , scfsrq , bz "
        "from sell_user where id = ?",
        {cardno}, r);
    sql_error();
    // 100 means that no row matched, which is told apart from a database failure. The commit comes
    // first so that the transaction does not stay open while the message waits for an answer.
    if (rc == 100) {
        t.commit();
        rt::messagebox("提示", "卡号不存在!");
        closeWindow();
        return;
    }
    if (rc != 0) {
        t.rollback();
        rt::messagebox("错误", "数据库操作错!");
        closeWindow();
        return;
    }
    // A look-up ends its unit of work, so that no lock or snapshot outlives the window's opening.
    t.commit();
    // A null column gives an empty field; so does an index beyond the row, since
    // QVariantList::value then returns an invalid variant.
    auto text = [&](int i) { return r.value(i).isNull() ? QString() : r.value(i).toString(); };
    // Null stays blank and is not shown as 0, so a missing balance differs from a zero one.
    auto number = [&](int i) {
        return r.value(i).isNull() ? QString() : rt::Decimal::fromVariant(r.value(i)).toShortString();
    };
    sle_1->setText(cardno);
    sle_2->setText(text(0));
    sle_3->setText(text(1));
    sle_4->setText(number(2));
    sle_5->setText(text(3));
    sle_6->setText(text(4));
    sle_12->setText(text(5));
    sle_13->setText(text(6));
    const QDateTime birthday = datetime_of(r.value(7));
    // A date in 1900 counts as no birthday and leaves both fields blank, like an invalid one.
    // 1985-03-08 shows 3 and 8; the year is not displayed.
    if (birthday.isValid() && birthday.date().year() != 1900) {
        sle_15->setText(QString::number(birthday.date().month()));
        sle_14->setText(QString::number(birthday.date().day()));
    }
    mle_1->setPlainText(text(8));
    sle_7->setText(number(9));
    sle_8->setText(number(10));
    sle_9->setText(number(11));
    const QDateTime last = datetime_of(r.value(12));
    sle_11->setText(last.isValid() ? last.toString("yyyy-MM-dd") : QString());
    sle_10->setText(get_cardbz(text(13)));
    // Long texts show from their beginning.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
}

}  // namespace kestova
