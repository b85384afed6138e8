// The card management hub `w_manage`: counts of the member cards by status, and the card services
// behind its buttons (card test, rewrite, holder data, validity reminder, loss report, lifting,
// closing, replacement, points clearing, recycling of closed card numbers). A response window opened
// from the main window; its exit picture returns "sell_ok".
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace kestova {

class w_manage : public rt::Window {
    Q_OBJECT
public:
    w_manage();
    void onOpen() override;
    void onTimer() override;
    void onClose() override;

    // The five counts into the fields; false when the reading failed: told, and the fields left empty.
    bool recount();
    // Recycling of the numbers of closed cards (click on pb_1).
    void pb_1_clicked();

    QPushButton *pb_4, *pb_1, *pb_3, *pb_2;
    rt::PictureButton* p_1;
    QPushButton* cb_9;
    QLabel *st_10, *st_9, *st_8, *st_7, *st_6;
    QLineEdit *sle_5, *sle_4, *sle_3, *sle_2, *sle_1;
    QLabel *st_5, *st_4, *st_3, *st_2, *st_1;
    QPushButton *cb_6, *cb_5, *cb_4, *cb_3, *cb_2;
    QGroupBox* gb_1;
    QFrame* r_1;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void cardTest();
    void openService(const QString& name, const QString& parm);
    // Key table: per control, its keys in test order with the action of each.
    struct KeyAction {
        int key;
        std::function<void()> act;
    };
    QHash<QObject*, QList<KeyAction>> m_keys;
};

}  // namespace kestova
