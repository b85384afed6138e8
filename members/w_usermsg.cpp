#include "members/w_usermsg.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "members/member_common.h"
#include "app/dbvalues.h"
#include "runtime/clock.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar regUsermsg("w_usermsg", [] { return new w_usermsg; });

using namespace cardform;

w_usermsg::w_usermsg() : rt::Window("w_usermsg", rt::WindowKind::Response)
{
    setWindowTitle("客户详细资料");
    setUnitsSize(2450, 1860);
    setFixedSize(size());
    useBackground(this);

    auto row = [](int i) { return 110 + i * 128; };
    const int fh = 92, lx = 70, lw = 300, fx = 380, fw = 760, rx = 1210, rlw = 330, rfx = 1550, rfw = 760;
    const int wide = rfx + rfw - fx;
    auto show = [this](int x, int y, int w, int h) {
        QLineEdit* e = field(this, x, y, w, h, 10);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        return e;
    };
    label(this, "卡号", lx, row(0), lw, fh);
    sle_1 = show(fx, row(0), fw, fh);
    label(this, "累计积分", rx, row(0), rlw, fh);
    sle_8 = show(rfx, row(0), rfw, fh);
    label(this, "姓名", lx, row(1), lw, fh);
    sle_2 = show(fx, row(1), fw, fh);
    st_6 = label(this, "总  积  分", rx, row(1), rlw, fh);
    sle_9 = show(rfx, row(1), rfw, fh);
    label(this, "性别", lx, row(2), lw, fh);
    sle_3 = show(fx, row(2), 250, fh);
    label(this, "年龄", 720, row(2), 150, fh);
    sle_4 = show(880, row(2), 260, fh);
    label(this, "上次日期", rx, row(2), rlw, fh);
    sle_11 = show(rfx, row(2), rfw, fh);
    label(this, "单位", lx, row(3), lw, fh);
    sle_6 = show(fx, row(3), fw, fh);
    label(this, "积分次数", rx, row(3), rlw, fh);
    sle_7 = show(rfx, row(3), rfw, fh);
    label(this, "证件类型", lx, row(4), lw, fh);
    sle_zjlx = show(fx, row(4), fw, fh);
    label(this, "证件号码", rx, row(4), rlw, fh);
    sle_zjhm = show(rfx, row(4), rfw, fh);
    label(this, "家庭住址", lx, row(5), lw, fh);
    sle_5 = show(fx, row(5), wide, fh);
    label(this, "固定电话", lx, row(6), lw, fh);
    sle_12 = show(fx, row(6), fw, fh);
    label(this, " 手机", rx, row(6), rlw, fh);
    sle_13 = show(rfx, row(6), rfw, fh);
    label(this, "出生日期", lx, row(7), lw, fh);
    sle_15 = show(fx, row(7), 200, fh);
    label(this, "月", fx + 210, row(7), 90, fh);
    sle_14 = show(fx + 310, row(7), 200, fh);
    label(this, "日", fx + 520, row(7), 90, fh);
    st_srlx = label(this, "（农历生日）", fx + 610, row(7), 420, fh, 10, Qt::white);
    st_srlx->hide();
    p_4 = new QLabel(this);
    p_4->setPixmap(rt::picture("image\\lcake.gif"));
    place(p_4, 1450, row(7) - 30, 230, 160);
    p_6 = new QLabel(this);
    p_6->setPixmap(rt::picture("image\\flashbr.gif"));
    place(p_6, 1690, row(7) - 15, 686, 150);
    label(this, "开卡日期", lx, row(8), lw, fh);
    sle_16 = show(fx, row(8), fw, fh);
    label(this, "其他信息", lx, row(9), lw, fh);
    mle_1 = new QPlainTextEdit(this);
    mle_1->setReadOnly(true);
    mle_1->setFont(rt::font("Arial", 9));
    mle_1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mle_1->setFrameShape(QFrame::NoFrame);
    mle_1->setFocusPolicy(Qt::ClickFocus);
    place(mle_1, fx, row(9), fw, 250);
    sle_10 = show(rfx, row(9), rfw, fh);
    // The validity date is named beside its field, as the other fields are.
    st_20 = label(this, "(卡有效期)", rx, row(9), rlw, fh, 10, Qt::white);

    gb_1 = new QGroupBox(" 客户信息 ", this);
    gb_1->setFont(rt::font("Arial", 9));
    useTextColour(gb_1, Qt::white);
    place(gb_1, 30, 20, 2360, 1560);
    gb_1->lower();
    auto button = [this](const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setFont(rt::font("Arial", 10));
        b->setAutoDefault(false);
        place(b, x, 1610, 420, 110);
        return b;
    };
    cb_3 = button("修改信息", 150);
    cb_1 = button("使用积分", 650);
    cb_2 = button("添加积分", 1150);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 1750, 1620, 297, 92);
    // Tab stops as designed: document number, document type, validity, then the buttons and the exit.
    for (QLineEdit* e : {sle_zjhm, sle_zjlx, sle_10})
        e->setFocusPolicy(Qt::StrongFocus);
    tabOrder({sle_zjhm, sle_zjlx, sle_10, cb_1, p_1, cb_3, cb_2});

    new members::FormKeys(this);
    connect(cb_3, &QPushButton::clicked, this, [this] { handOver("w_updusermsg"); });
    connect(cb_2, &QPushButton::clicked, this, [this] { handOver("w_addvalue"); });
    connect(cb_1, &QPushButton::clicked, this, [this] { handOver("w_usepoint"); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    connect(p_1, &rt::PictureButton::lostFocus, this, [this] { p_1->setPicture("image\\lt_exit.gif"); });
    centre();
}

void w_usermsg::onOpen()
{
    // One read of the rights: a failure is told once, not by each command it disables.
    const std::vector<bool> held = held_rights({4, 1, 2});
    if (!held[0])
        cb_3->setEnabled(false);
    if (!held[1])
        cb_2->setEnabled(false);
    if (!held[2])
        cb_1->setEnabled(false);
    const bool perUnit = members::perUnitFigures();
    if (perUnit)
        st_6->setText("本店积分");
    p_4->hide();
    p_6->hide();
    const QString cardno = rt::message().stringParm;

    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("SELECT name, xb, nl, zz, dw, gddh, shouji, shengri, qtxx, jfcs, scye, ye, khrq, scfsrq, "
                                "valid, bz, zjlx, zjhm, srlx FROM sell_user WHERE id = ?",
                                {cardno}, r);
    sql_error();
    t.commit();
    if (rc == 100) {
        rt::messagebox("提示", "卡号不存在!");
        closeWindow();
        return;
    }
    if (rc != 0) {
        rt::messagebox("错误", "数据库操作错!");
        closeWindow();
        return;
    }
    const QVariant bz = r.value(15);
    if (!bz.isNull() && bz.toString().trimmed() != "0") {
        rt::messagebox("提示", "该卡已" + get_cardbz(bz.toString().trimmed()) + "!");
        for (QPushButton* b : {cb_1, cb_2, cb_3})
            b->setEnabled(false);
    }
    auto text = [&](int i) { return r.value(i).toString(); };
    sle_1->setText(cardno);
    sle_2->setText(text(0));
    sle_3->setText(text(1));
    sle_4->setText(QString::number(r.value(2).toLongLong()));
    sle_5->setText(text(3));
    sle_6->setText(text(4));
    sle_7->setText(QString::number(r.value(9).toLongLong()));
    if (perUnit) {
        // No account at this unit is 0; an account that cannot be read is told and shows no figure.
        QVariantList u;
        const int urc =
            t.selectInto("SELECT unitpoints, unitljjf FROM user_unit_trade WHERE user_id = ? AND unit = ?",
                         {cardno, g_unit}, u);
        if (urc < 0)
            sql_error();
        t.commit();
        if (urc == 100)
            u = {0, 0};
        sle_8->setText(urc < 0 ? QString() : members::numberText(u.value(1)));
        sle_9->setText(urc < 0 ? QString() : members::numberText(u.value(0)));
    } else {
        sle_8->setText(members::numberText(r.value(10)));
        sle_9->setText(members::numberText(r.value(11)));
    }
    sle_11->setText(members::dateText(r.value(13)));
    sle_12->setText(text(5));
    sle_13->setText(text(6));
    sle_16->setText(members::dateText(r.value(12)));
    sle_zjhm->setText(text(17));
    sle_zjlx->setText(text(16));
    sle_10->setText(members::dateText(r.value(14), true));
    if (text(18).trimmed() == "农历")
        st_srlx->show();
    const QDateTime birthday = datetime_of(r.value(7));
    if (birthday.isValid() && birthday.date().year() != 1900) {
        const QDate b = birthday.date();
        sle_15->setText(QString::number(b.month()));
        sle_14->setText(QString::number(b.day()));
        const QDate today = rt::today();
        if (b.month() == today.month() && b.day() == today.day()) {
            p_4->show();
            p_6->show();
        }
    }
    mle_1->setPlainText(text(8));
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    vg_cardno.clear();
}

void w_usermsg::handOver(const QString& target)
{
    const QString cardno = sle_1->text();
    closeWindow();
    open_card_window(target, cardno);
}

}  // namespace kestova
