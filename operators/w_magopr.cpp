/*
 * Shows the operator administration menu. The five push buttons all go through openAsAdmin(),
 * which tests the level at each click before it opens the target window by name; the exit picture
 * closes the menu without that test. Adding and modifying open the same window, told apart only by
 * the string parameter.
 */
#include "operators/w_magopr.h"

#include "operators/access.h"
#include "app/look.h"
#include "runtime/layout.h"

namespace kestova {

static rt::WindowRegistrar reg("w_magopr", [] { return new w_magopr; });

w_magopr::w_magopr() : rt::Window("w_magopr", rt::WindowKind::Response)
{
    setWindowTitle("操作员管理");
    setUnitsSize(1513, 1028);
    useBackground(this);

    const QFont f = rt::font("新宋体", 10);
    // Only the text and the height position vary. The positions used are 92, 224, 356, 488 and
    // 620, a step of 132 units, which leaves 44 between buttons 88 high.
    auto button = [&](const QString& text, int y) {
        auto* b = new QPushButton(text, this);
        b->setFont(f);
        b->setAutoDefault(false);
        place(b, 119, y, 498, 88);
        return b;
    };
    cb_5 = button("启用操作员", 620);
    cb_4 = button("修改操作员", 356);
    p_2 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_2, 590, 800, 297, 92);
    cb_3 = button("查看操作员", 92);
    p_1 = new QLabel(this);
    p_1->setPixmap(rt::picture("image\\set_user.gif"));
    p_1->setFrameShape(QFrame::Box);
    place(p_1, 759, 144, 585, 512);
    cb_2 = button("停用操作员", 488);
    cb_1 = button("增加操作员", 224);
    gb_1 = new QGroupBox(this);
    place(gb_1, 41, 0, 1435, 744);
    gb_1->lower();

    setTabOrder(cb_3, cb_1);
    setTabOrder(cb_1, cb_4);
    setTabOrder(cb_4, cb_2);
    setTabOrder(cb_2, cb_5);
    setTabOrder(cb_5, p_2);
    // The window opens with the focus on the first button of the tab order.
    cb_3->setFocus();

    // Windows are named by strings, so a misspelt name still compiles.
    connect(cb_3, &QPushButton::clicked, this, [this] { openAsAdmin("w_viewczy"); });
    connect(cb_1, &QPushButton::clicked, this, [this] { openAsAdmin("w_prems", "oper_add"); });
    connect(cb_4, &QPushButton::clicked, this, [this] { openAsAdmin("w_prems", "oper_upd"); });
    connect(cb_2, &QPushButton::clicked, this, [this] { openAsAdmin("w_retireczy"); });
    connect(cb_5, &QPushButton::clicked, this, [this] { openAsAdmin("w_reuseczy"); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    // Once the exit picture has had the focus it keeps the highlighted image.
    connect(p_2, &rt::PictureButton::gotFocus, this, [this] { p_2->setPicture("image\\lt_exit1.gif"); });
    centre();
}

void w_magopr::openAsAdmin(const QString& name, const QString& parm)
{
    if (!require_admin())
        return;
    // An empty parm stands for no parameter, so an empty string cannot be handed to a window
    // through this method.
    if (parm.isEmpty())
        rt::open(name);
    else
        rt::openWithParm(name, parm);
}

}  // namespace kestova
