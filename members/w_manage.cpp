#include "members/w_manage.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "members/member_common.h"
#include "app/look.h"
#include "ledger/posting.h"
#include "ledger/upkeep.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QKeyEvent>
#include <algorithm>

namespace kestova {

static rt::WindowRegistrar regManage("w_manage", [] { return new w_manage; });

namespace {

QPushButton* commandButton(rt::Window* w, const QString& text, int x, int y, int width, int height)
{
    auto* b = new QPushButton(text, w);
    b->setFont(rt::font("Arial", 10));
    b->setAutoDefault(false);
    w->place(b, x, y, width, height);
    return b;
}

// A picture button that carries only its text: red, underlined, 9 points. The colours are the palette's,
// so that the style draws the button, and its focus mark, as it draws every command button.
QPushButton* textButton(rt::Window* w, const QString& text, int x, int y, int width, int height)
{
    auto* b = new QPushButton(text, w);
    b->setFont(rt::font("Arial", 9, 400, false, true));
    QPalette p = b->palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, QColor(255, 0, 0));
    p.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(255, 0, 0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 160, 160));
    b->setPalette(p);
    b->setAutoDefault(false);
    w->place(b, x, y, width, height);
    return b;
}

const rt::LabelStyle kLabel{.face = "Arial", .points = 10};

}  // namespace

w_manage::w_manage() : rt::Window("w_manage", rt::WindowKind::Response)
{
    setWindowTitle(" :::磁卡管理::: ");
    setWindowIcon(QIcon(rt::picture("image\\setup.ico")));
    setUnitsSize(1806, 1412);
    setFixedSize(size());
    useBackground(this);

    const int bx = 90, bw = 600, bh = 112, rowY0 = 120, rowStep = 150;
    auto rowY = [&](int i) { return rowY0 + i * rowStep; };
    pb_4 = textButton(this, "消磁、挂失换卡", 800, 1000, 430, 100);
    pb_1 = textButton(this, "销户卡卡号回收", 1260, 860, 430, 100);
    pb_3 = textButton(this, "会员卡销户", 800, 860, 430, 100);
    pb_2 = textButton(this, "会员卡积分清零", 1260, 1000, 430, 100);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPolicy(Qt::StrongFocus);
    place(p_1, 720, 1190, 366, 96);
    cb_9 = commandButton(this, "解除冻/挂", bx, rowY(5), bw, bh);

    const int lx = 800, lw = 400, fx = 1200, fw = 300, ux0 = 1520, uw = 90, fh = 96;
    st_10 = rt::label(this, "张", ux0, rowY(4), uw, fh, kLabel);
    st_9 = rt::label(this, "张", ux0, rowY(3), uw, fh, kLabel);
    st_8 = rt::label(this, "张", ux0, rowY(2), uw, fh, kLabel);
    st_7 = rt::label(this, "张", ux0, rowY(1), uw, fh, kLabel);
    st_6 = rt::label(this, "张", ux0, rowY(0), uw, fh, kLabel);
    QLineEdit** fields[] = {&sle_5, &sle_4, &sle_3, &sle_2, &sle_1};
    for (int i = 0; i < 5; ++i) {
        auto* e = new QLineEdit(" ", this);
        e->setFont(rt::font("Arial", 11, 700));
        e->setFocusPolicy(Qt::ClickFocus);
        place(e, fx, rowY(4 - i), fw, fh);
        *fields[i] = e;
    }
    st_5 = rt::label(this, "总发卡数量", lx, rowY(4), lw, fh, kLabel);
    st_4 = rt::label(this, "销户卡数量", lx, rowY(3), lw, fh, kLabel);
    st_3 = rt::label(this, "挂失卡数量", lx, rowY(2), lw, fh, kLabel);
    st_2 = rt::label(this, "冻结卡数量", lx, rowY(1), lw, fh, kLabel);
    st_1 = rt::label(this, "正常卡数量", lx, rowY(0), lw, fh, kLabel);
    cb_6 = commandButton(this, "会员卡挂失", bx, rowY(4), bw, bh);
    cb_5 = commandButton(this, "卡有效期提醒", bx, rowY(3), bw, bh);
    cb_4 = commandButton(this, "改会员卡信息", bx, rowY(2), bw, bh);
    cb_3 = commandButton(this, "会员卡重写磁", bx, rowY(1), bw, bh);
    cb_2 = commandButton(this, "会员卡测试", bx, rowY(0), bw, bh);
    gb_1 = new QGroupBox("会员卡管理 ", this);
    gb_1->setFont(rt::font("Arial", 10));
    place(gb_1, 40, 20, 1700, 1130);
    gb_1->lower();
    // A decoration without a role: drawn in the window's colour, since a tiny outlined box beside the
    // group's title reads as a character that failed to show.
    r_1 = new QFrame(this);
    r_1->setFrameShape(QFrame::NoFrame);
    place(r_1, 760, 60, 20, 20);
    r_1->lower();
    gb_1->lower();

    const std::pair<QWidget*, const char*> names[] = {
        {pb_4, "pb_4"}, {pb_1, "pb_1"}, {pb_3, "pb_3"}, {pb_2, "pb_2"}, {p_1, "p_1"}, {cb_9, "cb_9"},
        {sle_5, "sle_5"}, {sle_4, "sle_4"}, {sle_3, "sle_3"}, {sle_2, "sle_2"}, {sle_1, "sle_1"},
        {cb_6, "cb_6"}, {cb_5, "cb_5"}, {cb_4, "cb_4"}, {cb_3, "cb_3"}, {cb_2, "cb_2"}, {gb_1, "gb_1"}};
    for (const auto& [w, n] : names)
        w->setObjectName(n);

    QWidget::setTabOrder(cb_2, cb_3);
    QWidget::setTabOrder(cb_3, cb_4);
    QWidget::setTabOrder(cb_4, cb_5);
    QWidget::setTabOrder(cb_5, cb_6);
    QWidget::setTabOrder(cb_6, cb_9);
    QWidget::setTabOrder(cb_9, pb_2);
    QWidget::setTabOrder(pb_2, pb_1);
    QWidget::setTabOrder(pb_1, pb_3);
    QWidget::setTabOrder(pb_3, pb_4);
    QWidget::setTabOrder(pb_4, p_1);

    auto freeze = [this] { openService("w_updcard", "card_dj"); };
    auto lose = [this] { openService("w_updcard", "card_gs"); };
    auto lift = [this] { openService("w_updcard", "card_jdg"); };
    auto closeCard = [this] { openService("w_updcard", "card_xh"); };
    auto rewrite = [this] { openService("w_rwrite", "rwrite"); };
    auto clearing = [this] { members::openOver(this, "w_jfql"); };
    auto validity = [this] {
        // One list at a time: a second request brings the open list forward.
        if (rt::Window* w = rt::findOpenWindow("w_validalarm")) {
            w->showNormal();
            w->raise();
            w->activateWindow();
            return;
        }
        members::openOver(this, "w_validalarm");
    };
    auto exitHub = [this] { closeWithReturn("sell_ok"); };
    auto focus = [](QWidget* w) { return [w] { w->setFocus(Qt::OtherFocusReason); }; };

    connect(cb_2, &QPushButton::clicked, this, [this] { cardTest(); });
    connect(cb_3, &QPushButton::clicked, this, rewrite);
    connect(cb_4, &QPushButton::clicked, this, [this] { openService("w_updusermsg", "updcard"); });
    connect(cb_5, &QPushButton::clicked, this, validity);
    connect(cb_6, &QPushButton::clicked, this, lose);
    connect(cb_9, &QPushButton::clicked, this, lift);
    connect(pb_3, &QPushButton::clicked, this, closeCard);
    connect(pb_1, &QPushButton::clicked, this, [this] { pb_1_clicked(); });
    connect(pb_4, &QPushButton::clicked, this, [this] { openService("w_transfer", {}); });
    connect(pb_2, &QPushButton::clicked, this, clearing);
    connect(p_1, &rt::PictureButton::clicked, this, exitHub);
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    connect(p_1, &rt::PictureButton::lostFocus, this, [this] { p_1->setPicture("image\\lt_exit.gif"); });

    const int Enter = Qt::Key_Return, Up = Qt::Key_Up, Down = Qt::Key_Down, Left = Qt::Key_Left, Right = Qt::Key_Right;
    m_keys[cb_2] = {{Enter, [this] { cardTest(); }}, {Down, focus(cb_3)}, {Up, focus(cb_2)}};
    m_keys[cb_3] = {{Enter, rewrite}, {Down, focus(cb_4)}, {Up, focus(cb_2)}};
    m_keys[cb_4] = {{Enter, [this] { openService("w_rwrite", "updcard"); }}, {Down, focus(cb_5)}, {Up, focus(cb_3)}};
    m_keys[cb_5] = {{Enter, freeze}, {Down, focus(cb_6)}, {Up, focus(cb_4)}};
    m_keys[cb_6] = {{Enter, lose}, {Right, focus(pb_3)}, {Down, focus(cb_9)}, {Up, focus(cb_5)}};
    m_keys[cb_9] = {{Enter, lift}, {Up, focus(cb_6)}, {Right, focus(pb_2)}};
    m_keys[pb_3] = {{Enter, closeCard}, {Right, focus(pb_1)}, {Left, focus(cb_6)}, {Down, focus(pb_2)}};
    m_keys[pb_2] = {{Right, focus(pb_1)}, {Left, focus(cb_9)}, {Up, focus(pb_3)}, {Enter, clearing}};
    m_keys[p_1] = {{Down, focus(cb_2)}, {Up, focus(cb_9)}, {Enter, exitHub}};
    // pb_1 and pb_4 have no Enter of the hub's own: Enter and Space act on them as on any button. The
    // arrows lead from them to their neighbours, so that no button holds the arrows fast.
    m_keys[pb_1] = {{Left, focus(pb_3)}, {Down, focus(pb_2)}};
    m_keys[pb_4] = {{Up, focus(pb_3)}, {Right, focus(pb_2)}, {Left, focus(cb_9)}};
    for (QObject* o : m_keys.keys())
        o->installEventFilter(this);
    installEventFilter(this);
    centre();
}

bool w_manage::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return rt::Window::eventFilter(o, e);
    const int pressed = static_cast<QKeyEvent*>(e)->key();
    if (o == this) {
        // Escape closes the hub without a word.
        if (pressed == Qt::Key_Escape) {
            closeWindow();
            return true;
        }
        return false;
    }
    auto it = m_keys.find(o);
    if (it == m_keys.end())
        return false;
    // The command acts on the key of this press alone.
    auto isDown = [pressed](int key) {
        if (key == Qt::Key_Return)
            return pressed == Qt::Key_Return || pressed == Qt::Key_Enter;
        return pressed == key;
    };
    for (const KeyAction& k : it.value()) {
        if (isDown(k.key)) {
            k.act();
            return true;
        }
    }
    // A command of the hub runs only by its handler or a click, and moves the focus only as its table
    // says: the buttons' own Enter and arrow keys do nothing. Space is the click's key on every command:
    // where Enter does something else than the click (改会员卡信息, 卡有效期提醒), Space reaches the
    // click's window. The two commands without an Enter of their own act on Enter as focused buttons do.
    const bool ownEnter = std::any_of(it.value().cbegin(), it.value().cend(),
                                      [](const KeyAction& k) { return k.key == Qt::Key_Return; });
    if (pressed == Qt::Key_Space)
        return false;
    if ((pressed == Qt::Key_Return || pressed == Qt::Key_Enter) && !ownEnter)
        return false;
    switch (pressed) {
    case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

void w_manage::onOpen()
{
    if (g_lev != "9") {
        pb_2->setEnabled(false);
        pb_1->setEnabled(false);
        pb_3->setEnabled(false);
    }
    // What the role may not read is told once, not by the read of the rights and again by the counts.
    const RefusalsToldOnce once;
    // One read of the rights: a failure is told once, not by each command it disables.
    const std::vector<bool> held = held_rights({4, 7, 10});
    if (!held[0])
        cb_4->setEnabled(false);
    if (!held[1])
        cb_3->setEnabled(false);
    if (!held[2])
        pb_4->setEnabled(false);
    if (g_jfbz == 1 && g_unit != 0) {
        cb_6->setEnabled(false);
        cb_9->setEnabled(false);
    }
    recount();
    timer(0.5);
    // The hub opens on the first command of its tab order, where the arrows lead on.
    cb_2->setFocus();
}

bool w_manage::recount()
{
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto(
        "SELECT COUNT(*), "
        "COALESCE(SUM(CASE WHEN bz = '0' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN bz = '1' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN bz = '2' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN bz = '3' THEN 1 ELSE 0 END), 0) FROM sell_user",
        {}, r);
    // The read is its own unit of work, ended before a failure is told, so that nothing is held while the
    // box waits.
    commit_read(t);
    QLineEdit* order[] = {sle_5, sle_1, sle_2, sle_3, sle_4};
    if (rc != 0) {
        // No count is shown that was not read: those of an earlier read go too.
        for (QLineEdit* e : order)
            e->clear();
        sql_error();
        return false;
    }
    for (int i = 0; i < 5; ++i)
        order[i]->setText(" " + QString::number(r.value(i).toLongLong()));
    return true;
}

void w_manage::onTimer()
{
    // Another window asks for a recount with "reflash"; the word is answered with "onflash".
    if (rt::message().stringParm != "reflash")
        return;
    rt::message().stringParm = "onflash";
    recount();
}

void w_manage::onClose()
{
    // A list opened over the hub goes on as a window of its own.
    for (rt::Window* w : findChildren<rt::Window*>(Qt::FindDirectChildrenOnly)) {
        if (w->kind() == rt::WindowKind::Main && !w->isClosed()) {
            const QPoint at = w->pos();
            w->setParent(nullptr, w->windowFlags() | Qt::Window);
            w->move(at);
            w->show();
        }
    }
}

void w_manage::cardTest()
{
    vg_open_flag = "w_testcard";
    members::openOver(this, "w_readcard");
}

void w_manage::openService(const QString& name, const QString& parm)
{
    if (parm.isEmpty())
        open_card_window(name);
    else
        open_card_window(name, parm);
}

void w_manage::pb_1_clicked()
{
    // Only an administrator recycles, whatever enabled the button.
    if (g_lev != "9")
        return;
    if (rt::messagebox("提示！", "销户会员卡【卡号回收】将彻底删除销户会员卡信息，\r 使您可以重新启用该卡号，是否继续？",
                       rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;
    if (rt::messagebox("再次提示！", "该操作将不可恢复，是否继续？", rt::Icon::Question, rt::Buttons::YesNo, 2) != 1)
        return;
    // Count and deletion are one unit of work, committed here.
    rt::Transaction& t = sqlca();
    const QVariant n = t.selectValue("SELECT COUNT(*) FROM sell_user WHERE bz = '3'");
    if (t.sqlCode != 0) {
        give_up_work(t);
        sql_error();
        return;
    }
    if (n.toLongLong() <= 0) {
        t.commit();
        rt::messagebox("提示！", "系统中没有销户的会员卡！无需回收！");
        return;
    }
    const bool deleted = recycle_closed_cards(t) == 0;
    if (!deleted || t.commit() != 0) {
        // A COMMIT left unanswered may have been stored: the operator checks the count of closed cards
        // (a repeat deletes only what is still there).
        const bool inDoubt = deleted && t.commitInDoubt();
        give_up_work(t);
        sql_error();
        if (inDoubt)
            rt::messagebox("错误!", in_doubt_text("销户卡卡号回收", "请先重新打开会员卡管理查看销户卡数量"),
                           rt::Icon::StopSign);
        else
            rt::messagebox("错误!", "销户卡卡号回收失败！已销户的会员卡未作改动。", rt::Icon::StopSign);
        return;
    }
    rt::messagebox("提示", "操作成功！您可以重新使用已销户的会员卡号了！");
    rt::message().stringParm = "reflash";
}

}  // namespace kestova
