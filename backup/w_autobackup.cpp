/*
 * Lets an administrator choose how often, when and where the database is backed up, and turns the
 * three fields into a running schedule. The confirm handler passes the raw texts through
 * validateSchedule() into a Schedule, hands that to setSchedule(), and last records "1" under
 * Autobackup in the ini file. The order matters: w_backup sets its check box from that flag once
 * this window is destroyed, so a failed set-up must not write it.
 */
#include "backup/w_autobackup.h"

#include "app/globals.h"
#include "app/keyboard.h"
#include "backup/common.h"
#include "backup/schedule.h"
#include "runtime/controls.h"
#include "runtime/filedialog.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QDir>
#include <QFontMetrics>
#include <QStyle>

namespace kestova {

static rt::WindowRegistrar reg("w_autobackup", [] { return new w_autobackup; });

w_autobackup::w_autobackup() : rt::Window("w_autobackup", rt::WindowKind::Main)
{
    setWindowTitle("自动备份设置");
    backup::paintWindow(this);
    setUnitsSize(2200, 964);
    gb_1 = new QGroupBox(this);
    place(gb_1, 32, 0, 2100, 824);
    const rt::LabelStyle labelStyle{.face = "Tahoma", .points = 12, .text = Qt::white};
    auto edit = [this](const QString& text, int x, int y, int w, int h, bool bold) {
        auto* e = new QLineEdit(text, this);
        e->setFont(rt::font("Tahoma", 12, bold ? 700 : 400));
        place(e, x, y, w, h);
        return e;
    };
    auto button = [this](const char* text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, this);
        b->setFont(rt::font("Tahoma", 12));
        place(b, x, y, w, h);
        return b;
    };
    st_5 = rt::label(this, "hh:mm:ss", 846, 312, 361, 100, labelStyle);
    cb_3 = button("...", 1958, 476, 133, 100);
    st_4 = rt::label(this, "天", 603, 140, 110, 76, labelStyle);
    cb_2 = button("退出", 1130, 656, 334, 108);
    cb_1 = button("确定", 723, 656, 334, 108);
    st_3 = rt::label(this, "备份路径", 73, 480, 315, 100, labelStyle);
    st_2 = rt::label(this, "备份时间", 73, 312, 315, 100, labelStyle);
    st_1 = rt::label(this, "备份间隔", 73, 140, 315, 100, labelStyle);
    // Defaults offered on each opening: every day at noon, into "backup" under current_dir. A
    // schedule already in place is not read back.
    sle_path = edit(QDir(current_dir).filePath("backup"), 430, 476, 1505, 100, false);
    em_time = edit("12:00:00", 430, 304, 389, 96, true);
    em_day = edit("1", 430, 132, 137, 96, true);
    // Needs sle_path placed first, because the fit is measured against the field's width.
    showFolder(sle_path->text());
    setTabOrder(em_day, em_time);
    setTabOrder(em_time, sle_path);
    setTabOrder(sle_path, cb_3);
    setTabOrder(cb_3, cb_1);
    setTabOrder(cb_1, cb_2);
    // Enter walks the fields to the set-up button (the folder choice is for the mouse or Tab).
    enter_moves_on(em_day);
    enter_moves_on(em_time);
    enter_moves_on(sle_path, cb_1);
    connect(cb_3, &QPushButton::clicked, this, &w_autobackup::cb_3_clicked);
    connect(cb_1, &QPushButton::clicked, this, &w_autobackup::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &w_autobackup::cb_2_clicked);
    centre();
}

void w_autobackup::showFolder(const QString& folder)
{
    // A folder is shown whole where a smaller type (down to 9 points) lets it fit; a longer one shows its
    // end, the folder's own name, and the whole path is in the tip.
    QFont f = rt::font("Tahoma", 12);
    // Pixels left for text: the inner width less a frame on both sides and 8 spare, so 400 with
    // 2-pixel frames gives 400 - 4 - 8 = 388.
    const int room = sle_path->contentsRect().width() - 2 * sle_path->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 8;
    // Each call starts again from 12 points, so a short folder chosen after a long one grows back.
    // At most three steps follow (11, 10, 9).
    while (f.pointSize() > 9 && QFontMetrics(f).horizontalAdvance(folder) > room)
        f.setPointSize(f.pointSize() - 1);
    sle_path->setFont(f);
    sle_path->setText(folder);
    // The line edit scrolls to its cursor, which brings the end of a long path into view.
    sle_path->setCursorPosition(int(folder.size()));
    sle_path->setToolTip(folder);
}

void w_autobackup::onOpen()
{
    if (!backup::administrator_only()) {
        closeWindow();
        return;
    }
    em_day->setFocus();
}

void w_autobackup::cb_3_clicked()
{
    QString folder = sle_path->text().trimmed();
    // Emptiness is tested separately, since QDir takes an empty path as the working directory,
    // which exists.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = current_dir;
    if (rt::getFolder("数据库自动备份文件夹设置", folder) == 1)
        showFolder(folder);
}

void w_autobackup::cb_1_clicked()
{
    if (!backup::administrator_only())
        return;
    backup::Schedule s;
    QString error;
    if (!backup::validateSchedule(em_day->text(), em_time->text(), sle_path->text(), s, &error)) {
        rt::messagebox("提示信息", error, rt::Icon::StopSign);
        return;
    }
    bool ok;
    {
        // The inner block ends the busy cursor before a message box can open.
        rt::BusyCursor busy;
        ok = backup::setSchedule(s, &error);
    }
    if (ok && rt::SetProfileString(ini_file, "BACKUP_WRING", "Autobackup", "1") != 1) {
        ok = false;
        error = "配置文件 " + ini_file + " 不能写入。";
    }
    if (!ok) {
        rt::messagebox("提示信息", "执行自动备份计划失败2\r:" + error, rt::Icon::StopSign);
        return;
    }
    // Shows the folder as validateSchedule() resolved it, which may differ from a relative one
    // typed in.
    showFolder(s.folder);
    rt::messagebox("提示信息", "执行自动备份计划成功!", rt::Icon::Exclamation);
}

void w_autobackup::cb_2_clicked()
{
    closeWindow();
}

}  // namespace kestova
