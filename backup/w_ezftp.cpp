/*
 * Makes a fresh backup of the database and uploads it by FTP, showing each stage in the label.
 * Failures of the FTP client arrive through its externalexception signal, whose handler clears
 * ret; cb_2_clicked() sets ret to 1 beforehand and tests it after connect() and again after
 * putfile().
 */
#include "backup/w_ezftp.h"

#include "app/globals.h"
#include "backup/common.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

#include <QApplication>

namespace kestova {

static rt::WindowRegistrar reg("w_ezftp", [] { return new w_ezftp; });

namespace {
const char* const kClose = "关   闭";
}

w_ezftp::w_ezftp() : rt::Window("w_ezftp", rt::WindowKind::Main), ole_1(FtpClient::create())
{
    setWindowTitle("上传数据备份");
    backup::paintWindow(this);
    setUnitsSize(1646, 540);
    gb_1 = new QGroupBox(this);
    gb_1->setFont(rt::font("Arial", 10));
    place(gb_1, 23, 0, 1559, 400);
    st_1 = rt::label(this, "点击“备份按钮”进行网络备份", 302, 80, 1097, 64,
                     {.face = "Arial", .points = 11, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    cb_2 = new QPushButton("开始备份", this);
    cb_2->setFont(rt::font("Arial", 10));
    place(cb_2, 581, 208, 457, 100);
    connect(cb_2, &QPushButton::clicked, this, &w_ezftp::cb_2_clicked);
    connect(ole_1.get(), &FtpClient::externalexception, this, &w_ezftp::ole_1_externalexception);
    centre();
}

void w_ezftp::status(const QString& text)
{
    st_1->setText(text);
    // Paints at once, because the click handler keeps the event loop from running until the upload
    // is over.
    st_1->repaint();
}

void w_ezftp::cb_2_clicked()
{
    // One button does both jobs: after an attempt, good or bad, its caption becomes kClose and the
    // next click closes the window.
    if (cb_2->text() == kClose) {
        closeWindow();
        return;
    }
    rt::BusyCursor busy;
    ret = 1;
    const FtpSettings s = ftp_settings();
    ole_1->host = s.server;
    ole_1->logonname = s.user;
    ole_1->logonpassword = s.password;
    // The remote name is the upload date, the first character of g_srtx and ".bak"; a g_srtx of
    // "25" would add "2".
    ole_1->remotefile = backup::remote_path(s.destDir, backup::upload_date() + g_srtx.left(1) + ".bak");
    // A consistent copy of the database, never the live file that other counters are writing.
    status("正在备份数据库......");
    // Declared outside the branches so that it outlives putfile(), which sends copy.file().
    backup::FreshBackup copy;
    QString error;
    QString details;
    if (!copy.make(&error, &details)) {
        status("数据库备份失败！");
        rt::messagebox_with_details("备份数据库", "备份数据库文件失败!\n" + error, details, rt::Icon::StopSign);
    } else {
        ole_1->localfile = copy.file();
        ole_1->connect();
        if (ret == 0) {
            status("网络服务器连接错误！");
        } else {
            status("文件传输中,请稍侯......");
            ole_1->putfile();
            if (ret == 0) {
                status("文件传输错误！");
            } else {
                status("文件传输成功！");
                for (int i = 0; i < 5; ++i)
                    QApplication::beep();
                // Reached only when the transfer raised no exception.
                backup::finish_day_cycle();
            }
        }
    }
    cb_2->setText(kClose);
    ole_1->disconnect();
}

void w_ezftp::ole_1_externalexception(const QString& description)
{
    Q_UNUSED(description);
    // Brief text; the caller replaces it with the stage that failed when it finds ret at 0.
    status("连接错误！");
    ret = 0;
}

}  // namespace kestova
