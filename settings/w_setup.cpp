/*
 * Lays out a grid of buttons and opens the window behind each one by its registered name. The
 * constructor creates the buttons and connects them through a table of names; onOpen then disables
 * those that the operator may not use. Clicks go through openSetting, which checks that the window
 * is registered before opening it.
 */
#include "settings/w_setup.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "settings/editor_frame.h"

#include <QIcon>

namespace kestova {

static rt::WindowRegistrar reg("w_setup", [] { return new w_setup; });

w_setup::w_setup() : rt::Window("w_setup", rt::WindowKind::Response)
{
    setWindowTitle(" :::设置:::");
    setWindowIcon(QIcon(rt::pictureResource("image\\setup.ico")));
    setUnitsSize(2000, 2080);
    gb_1 = new QGroupBox("系统设置 ", this);
    gb_1->setFont(rt::font("宋体", 10));
    place(gb_1, 80, 30, 1820, 1620);
    const QFont f = rt::font("宋体", 10);
    // Turns grid positions into window units: column 0 starts at 200 and column 1 at 1010, with
    // rows 200 apart from 150. So cb_6 at column 1, row 3 lands at 1010, 750. Auto-default is off
    // so that Enter in a dialog does not press whichever button comes first.
    auto button = [&](const char* text, int column, int row) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFont(f);
        b->setAutoDefault(false);
        place(b, column == 0 ? 200 : 1010, 150 + row * 200, 700, 130);
        return b;
    };
    // in reading order: row by row, left column first
    cb_4 = button("修改系统参数", 0, 0);
    cb_9 = button("连锁机构设置", 1, 0);
    cb_3 = button("操作员管理", 0, 1);
    cb_1 = button("修改操作员密码", 1, 1);
    cb_7 = button("发卡参数设置", 0, 2);
    cb_2 = button("划卡器设置", 1, 2);
    cb_10 = button("数据库备份/恢复", 0, 3);
    cb_6 = button("数据库连接设置", 1, 3);
    cb_11 = button("积分商品设置", 0, 4);
    cb_12 = button("积分兑换商品设置", 1, 4);
    cb_13 = button("营销员工设置", 0, 5);
    cb_5 = button("自动积分方案设置", 1, 5);
    cb_14 = button("流水帐清理", 0, 6);
    cb_8 = button("数据备份/恢复", 1, 7);
    cb_8->setVisible(false);
    p_2 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_2->setFocusPicture("image\\lt_exit1.gif");
    place(p_2, 817, 1740, 366, 120);

    // cb_10 is left out because its own handler below shows a notice before it opens w_backup;
    // listing it here too would open the window twice.
    const std::pair<QPushButton*, const char*> targets[] = {
        {cb_4, "w_updxtcs"},     {cb_9, "w_setunit"},   {cb_3, "w_magopr"},   {cb_1, "w_chgpwd"},
        {cb_7, "w_setzkcs"},     {cb_2, "w_sethkq"},    {cb_6, "w_setdbs"},   {cb_11, "w_setjfsp"},
        {cb_12, "w_setjfdhsp"},  {cb_13, "w_setyuangong"}, {cb_5, "w_setautopoints"}, {cb_14, "w_qllsz"},
        {cb_8, "w_backup"}};
    // The button and the name are copied into the handler, since the table is gone once the
    // constructor ends.
    for (const auto& [b, name] : targets)
        connect(b, &QPushButton::clicked, this, [this, b = b, name = QString(name)] { openSetting(name, b); });
    connect(cb_10, &QPushButton::clicked, this, [this] {
        rt::messagebox("提示信息！", "备份和恢复必须在数据库服务器上进行！");
        openSetting("w_backup", cb_10);
    });
    connect(p_2, &rt::PictureButton::clicked, this, &w_setup::p_2_clicked);
    centre();
}

// Buttons start enabled and each test only disables, so the tests can run in any order and their
// limits add up. cb_4 therefore needs both an administrator and the FLAG value, while cb_11 and
// cb_12 depend on their rights alone.
void w_setup::onOpen()
{
    // A NULL or empty level is no administrator's.
    if (!level_is_admin())
        for (QPushButton* b : {cb_3, cb_4, cb_6, cb_7, cb_9, cb_10, cb_5, cb_14})
            b->setEnabled(false);
    // One read of the rights: a failure is told once, not by each command it disables.
    const std::vector<bool> held = held_rights({11, 12});
    // The answers are used in the order of the request: held[0] is for right 11 and held[1] for
    // right 12.
    if (!held[0])
        cb_11->setEnabled(false);
    if (!held[1])
        cb_12->setEnabled(false);
    // A missing key reads as empty text, which differs from kUnlockValue, so the button stays
    // locked by default.
    if (rt::ProfileString(ini_file, "SETUP", "FLAG", "") != kUnlockValue)
        cb_4->setEnabled(false);
}

void w_setup::openSetting(const QString& name, const QPushButton* button)
{
    if (!rt::isWindowRegistered(name)) {
        rt::messagebox("提示！", "“" + button->text() + "”功能在本系统中尚未提供，暂时不能使用。");
        return;
    }
    rt::open(name, nullptr, this);
}

void w_setup::p_2_clicked()
{
    closeWithReturn("setup_ok");
}

}  // namespace kestova
