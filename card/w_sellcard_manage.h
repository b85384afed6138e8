// The card top-up window `w_sellcard_manage`: an administrator types a card number, sees the member and
// hands the card to the points-earning window. For an administrator the points-earning window opens at
// once, before this window shows; anyone else is refused. Nothing in the system opens this window.
#pragma once
#include "runtime/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestova {

class w_sellcard_manage : public rt::Window {
    Q_OBJECT
public:
    w_sellcard_manage();
    void onOpen() override;

    void sle_1_modified();
    void cb_1_clicked();

    // "1" once the number in sle_1 has passed every check and its member is shown.
    QString cardno_flag;

    QLineEdit* sle_1;
    QLineEdit* sle_9;
    QLineEdit* sle_8;
    QLineEdit* sle_7;
    QLineEdit* sle_5;
    QLineEdit* sle_4;
    QLineEdit* sle_3;
    QLineEdit* sle_2;
    QPushButton* cb_2;
    QPushButton* cb_1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void emptyFields();
    void refuse(const QString& text);
};

}  // namespace kestova
