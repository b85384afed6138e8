// FTP settings for the remote copy of the database: section "FTP Setup" of the configuration file.
// The password is kept enciphered and never shown.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kestova {

// The FTP password of the configuration file in plain text: a stored form is deciphered, a value that
// does not decipher (written before passwords were enciphered) is taken as it stands.
QString ftp_password();

class w_setftp : public rt::Window {
    Q_OBJECT
public:
    // Stands for a stored password in the form; a typed value replaces it.
    static constexpr const char* kPlaceholder = "<......>";
    w_setftp();
    void onOpen() override;
    void p_2_clicked();  // save
    void p_1_clicked();  // exit

    QGroupBox* gb_1;
    QLabel *st_1, *st_2, *st_3, *st_4;
    QLineEdit *sle_1, *sle_2, *sle_3, *sle_4;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
};

}  // namespace kestova
