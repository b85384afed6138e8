// Upload of a fresh backup of the database to the FTP server of section "FTP Setup", with the
// day-cycle step after a backup of the business day.
#pragma once
#include "backup/ftpclient.h"
#include "runtime/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace kestova {

class w_ftp : public rt::Window {
    Q_OBJECT
public:
    w_ftp();
    long cb_1_clicked();
    void ole_1_connected(bool fconnected);
    void ole_1_progress(qint64 bytestransfered);
    void ole_1_externalexception(const QString& description);

    std::unique_ptr<FtpClient> ole_1;
    QLabel* st_1;
    QLineEdit* sle_1;
    QPushButton* cb_1;
    bool is_con = false;

private:
    void endRun();
};

}  // namespace kestova
