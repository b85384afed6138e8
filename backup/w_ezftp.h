// Network backup after settlement: a fresh backup of the database sent to the FTP server of section
// "FTP Setup", then the day-cycle step.
#pragma once
#include "backup/ftpclient.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

namespace kestova {

class w_ezftp : public rt::Window {
    Q_OBJECT
public:
    w_ezftp();
    void cb_2_clicked();
    void ole_1_externalexception(const QString& description);

    QLabel* st_1;
    QPushButton* cb_2;
    std::unique_ptr<FtpClient> ole_1;
    QGroupBox* gb_1;
    int ret = 1;

private:
    void status(const QString& text);
};

}  // namespace kestova
