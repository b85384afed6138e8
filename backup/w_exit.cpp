/*
 * Asks on the way out whether to back up first, and closes the program's main window once the user
 * has decided. Both buttons end in leave(), the backup one only when ask_and_backup() returns
 * true. The check box acts by itself: a click writes the reminder pause to the ini file at once,
 * whichever button follows.
 */
#include "backup/w_exit.h"

#include "app/externals.h"
#include "app/globals.h"
#include "backup/backup.h"
#include "backup/common.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/filedialog.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

namespace kestova {

static rt::WindowRegistrar reg("w_exit", [] { return new w_exit; });

w_exit::w_exit() : rt::Window("w_exit", rt::WindowKind::Main)
{
    setWindowTitle(" :::数据备份提示:::");
    backup::paintWindow(this);
    setUnitsSize(1550, 932);
    const QString face = "新宋体";
    gb_1 = new QGroupBox(this);
    place(gb_1, 50, 24, 1403, 760);
    cbx_1 = new QCheckBox("一周之内不再提醒我", this);
    cbx_1->setFont(rt::font(face, 9));
    backup::textColour(cbx_1, QColor(255, 255, 0));
    place(cbx_1, 704, 680, 576, 60);
    st_3 = rt::label(this, "注意：备份请选择其他盘符，或移动存储设备！", 183, 576, 1166, 56, {.face = face, .points = 9, .text = Qt::white});
    cb_1 = new QPushButton("是的,我要备份", this);
    cb_1->setFont(rt::font(face, 9));
    place(cb_1, 247, 424, 439, 100);
    cb_2 = new QPushButton("不备份,直接退出", this);
    cb_2->setFont(rt::font(face, 9));
    place(cb_2, 800, 424, 466, 100);
    st_1 = rt::label(this, "退出前需要备份数据吗？", 201, 264, 1161, 92,
                     {.face = face, .points = 16, .weight = 700, .text = QColor(255, 255, 0)});
    st_2 = rt::label(this, "友情提示：", 119, 136, 626, 92,
                     {.face = face, .points = 16, .weight = 700, .text = QColor(255, 255, 0)});
    setTabOrder(cb_1, cb_2);
    setTabOrder(cb_2, cbx_1);
    connect(cbx_1, &QCheckBox::clicked, this, &w_exit::cbx_1_clicked);
    connect(cb_1, &QPushButton::clicked, this, &w_exit::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_exit::cb_2_clicked);
    centre();
}

void w_exit::cbx_1_clicked()
{
    const bool on = cbx_1->isChecked();
    // Ticking stores "1" and today's date, the start of the pause; unticking blanks both. The &&
    // skips the date when the first write fails, and either failure brings up the message.
    const bool written =
        rt::SetProfileString(ini_file, "BACKUP_WRING", "Checked", on ? "1" : "") == 1 &&
        rt::SetProfileString(ini_file, "BACKUP_WRING", "WringDate", on ? rt::today().toString("yyyy-MM-dd") : "") == 1;
    if (!written)
        rt::messagebox("提示 ", "配置文件 " + ini_file + " 不能写入。", rt::Icon::Exclamation);
}

void w_exit::cb_1_clicked()
{
    // On false the window stays open, so the user can try again or leave without a backup.
    if (backup::ask_and_backup())
        leave();
}

void w_exit::cb_2_clicked()
{
    leave();
}

void w_exit::leave()
{
    // This window goes first, then "main" is looked up by name; when it is not open, nothing more
    // happens.
    closeWindow();
    if (rt::Window* m = rt::findOpenWindow("main"))
        m->closeWindow();
}

}  // namespace kestova
