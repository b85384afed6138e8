/*
 * Runs one upload per window: a click makes a fresh database copy, connects, sends the copy, then
 * advances the day cycle. The steps run in order inside the click handler, and a failed one ends
 * the run before the next. The FTP client reports back through signals whose handlers write the
 * status line and set is_con, which the click handler reads to decide whether to send.
 */
#include "backup/w_ftp.h"

#include "app/globals.h"
#include "backup/common.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar reg("w_ftp", [] { return new w_ftp; });

namespace {
// The caption doubles as the window's state: cb_1_clicked compares the button's text with this
// one, so a caption set elsewhere turns the next click into a close.
const char* const kStart = "开始备份";
const char* const kClose = "关    闭";
}

w_ftp::w_ftp() : rt::Window("w_ftp", rt::WindowKind::Popup), ole_1(FtpClient::create())
{
    setWindowTitle("网络传输...");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    backup::paintWindow(this);
    setUnitsSize(1454, 520);
    setFixedSize(size());
    st_1 = new QLabel(this);
    st_1->setFont(rt::font("Arial", 12));
    place(st_1, 549, 576, 457, 72);
    sle_1 = new QLineEdit(this);
    sle_1->setReadOnly(true);
    sle_1->setFont(rt::font("Arial", 10));
    place(sle_1, 283, 108, 914, 96);
    cb_1 = new QPushButton(kStart, this);
    cb_1->setFont(rt::font("Arial", 10));
    place(cb_1, 549, 264, 439, 92);
    cb_1->raise();
    setTabOrder(sle_1, cb_1);
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    connect(ole_1.get(), &FtpClient::connected, this, &w_ftp::ole_1_connected);
    connect(ole_1.get(), &FtpClient::progress, this, &w_ftp::ole_1_progress);
    connect(ole_1.get(), &FtpClient::externalexception, this, &w_ftp::ole_1_externalexception);
    centre();
}

long w_ftp::cb_1_clicked()
{
    const FtpSettings s = ftp_settings();
    ole_1->host = s.server;
    ole_1->logonname = s.user;
    ole_1->logonpassword = s.password;
    const QString f_tar = backup::remote_path(s.destDir, backup::upload_date() + g_srtx.left(1) + ".test");
    if (cb_1->text() != kStart) {
        closeWindow();
        return 0;
    }
    rt::BusyCursor busy;
    cb_1->setEnabled(false);
    // A consistent copy of the database, never the live file that other counters are writing.
    sle_1->setText("正在备份数据库.....");
    // setText only schedules a paint, and the blocking work below keeps the event loop from
    // running it, so the line is painted at once.
    sle_1->repaint();
    backup::FreshBackup copy;
    QString error;
    QString details;
    if (!copy.make(&error, &details)) {
        sle_1->setText("数据库备份失败！");
        rt::messagebox_with_details("备份数据库", "备份数据库文件失败!\n" + error, details, rt::Icon::StopSign);
        endRun();
        return 0;
    }
    sle_1->setText("正在连接.....");
    sle_1->repaint();
    ole_1->connect();
    // ole_1_connected sets this flag, so the test relies on that signal being handled before
    // connect() returns. It starts false and a window runs once, so no signal counts as no
    // connection.
    if (!is_con) {
        endRun();
        return 0;
    }
    sle_1->setText("开始传输....");
    sle_1->repaint();
    if (!ole_1->putfile(copy.file(), f_tar)) {
        // The status line keeps the failure; the day cycle stays where it is.
        endRun();
        return 0;
    }
    sle_1->setText("传输完毕！");
    backup::finish_day_cycle();
    endRun();
    return 0;
}

// Every way out after the button is disabled passes through here, even when the backup failed
// before any connect. The new caption makes the next click close the window, so a retry needs a
// new window.
void w_ftp::endRun()
{
    ole_1->disconnect();
    cb_1->setEnabled(true);
    cb_1->setText(kClose);
}

void w_ftp::ole_1_connected(bool fconnected)
{
    sle_1->setText(fconnected ? "连接成功！" : "连接失败！");
    is_con = fconnected;
}

void w_ftp::ole_1_progress(qint64 bytestransfered)
{
    sle_1->setText("已传输 " + QString::number(bytestransfered) + " 字节..... ");
}

void w_ftp::ole_1_externalexception(const QString& description)
{
    Q_UNUSED(description);
    sle_1->setText("外部错误,可能网络不通");
}

}  // namespace kestova
