/*
 * Edits the four FTP values of the configuration file and supplies the password in plain text to
 * other code through ftp_password. Opening loads the server, user and path as they stand, but
 * shows a placeholder for a stored password. Saving writes the values key by key and enciphers a
 * newly typed password with cipher_key(), the same key that ftp_password deciphers with, so both
 * sides must change together.
 */
#include "settings/w_setftp.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/controls.h"
#include "runtime/devices/cipher.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QIcon>

namespace kestova {

static rt::WindowRegistrar reg("w_setftp", [] { return new w_setftp; });

namespace {
const char* const kSection = "FTP Setup";
}

QString ftp_password()
{
    const QString stored = rt::ProfileString(ini_file, kSection, "PassWord", "");
    QString plain;
    // The result of decryptString is the only sign that tells an enciphered value from a plain
    // one; when it is false, the stored text itself is returned. An empty entry skips the attempt
    // and comes back empty.
    if (!stored.isEmpty() && rt::devices::decryptString(stored, cipher_key(), plain))
        return plain;
    return stored;
}

w_setftp::w_setftp() : rt::Window("w_setftp", rt::WindowKind::Main)
{
    setWindowTitle("ftp远程备份设置");
    setWindowIcon(QIcon(rt::pictureResource("image\\setup.ico")));
    setUnitsSize(1600, 1000);
    gb_1 = new QGroupBox(this);
    place(gb_1, 80, 40, 1440, 640);
    const QFont f = rt::font("宋体", 10);
    // The lambda sets the member pointers through its reference parameters, so each label and
    // field exists only after its row call; the echo mode and tab order below depend on that.
    auto row = [&](QLabel*& label, QLineEdit*& edit, const char* text, int y) {
        label = rt::label(this, QString::fromUtf8(text), 150, y, 420, 88,
                          {.face = "宋体", .points = 10, .align = Qt::AlignRight | Qt::AlignVCenter});
        edit = new QLineEdit(this);
        edit->setFont(f);
        place(edit, 620, y, 780, 88);
    };
    row(st_1, sle_1, "主机IP地址", 110);
    row(st_2, sle_2, "用户名称", 250);
    row(st_3, sle_3, "用户密码", 390);
    row(st_4, sle_4, "目标路径", 530);
    sle_3->setEchoMode(QLineEdit::Password);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPicture("image\\lt_button1.gif");
    place(p_2, 420, 760, 366, 120);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPicture("image\\lt_exit1.gif");
    place(p_1, 860, 760, 366, 120);
    setTabOrder(sle_1, sle_2);
    setTabOrder(sle_2, sle_3);
    setTabOrder(sle_3, sle_4);
    setTabOrder(sle_4, p_2);
    connect(p_2, &rt::PictureButton::clicked, this, &w_setftp::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_setftp::p_1_clicked);
    centre();
}

void w_setftp::onOpen()
{
    sle_1->setText(rt::ProfileString(ini_file, kSection, "FTP ServerName", ""));
    sle_2->setText(rt::ProfileString(ini_file, kSection, "UserName", ""));
    // the password itself never comes back into the form
    sle_3->setText(rt::ProfileString(ini_file, kSection, "PassWord", "").isEmpty() ? QString() : QString(kPlaceholder));
    sle_4->setText(rt::ProfileString(ini_file, kSection, "DestDir", ""));
    sle_1->setFocus();
}

void w_setftp::p_2_clicked()
{
    // Each key is written on its own, and a failure only clears this flag: later keys are still
    // tried and earlier ones stay written.
    bool written = true;
    auto write = [&](const char* key, const QString& value) {
        if (rt::SetProfileString(ini_file, kSection, key, value) != 1)
            written = false;
    };
    write("FTP ServerName", sle_1->text());
    write("UserName", sle_2->text());
    // There are three cases: the untouched placeholder leaves the stored password alone, an
    // emptied field writes an empty value, and other text is enciphered first. If enciphering
    // fails, the key is not written and the error box follows, so the plain text never reaches the
    // file.
    if (sle_3->text() != kPlaceholder) {
        QString sealed;
        if (sle_3->text().isEmpty())
            write("PassWord", QString());
        else if (rt::devices::encryptString(sle_3->text(), cipher_key(), sealed))
            write("PassWord", sealed);
        else
            written = false;
    }
    write("DestDir", sle_4->text());
    if (written)
        rt::messagebox("提示", "FTP服务器信息设置成功!");
    else
        rt::messagebox("错误", "FTP服务器信息未能保存到配置文件 " + ini_file + " ！", rt::Icon::StopSign);
    // The form closes after a failure as well, so another try starts from the values then in the
    // file.
    closeWindow();
}

void w_setftp::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
