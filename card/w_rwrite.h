// The card rewrite window `w_rwrite`, opened by the card management hub with a mode word:
//  - "rwrite": a typed card number is looked up and its holder shown for checking; OK writes the
//    card's track anew through the card write prompt, and the timer reports the outcome;
//  - "updcard": the holder data of the card looked up are edited and saved into sell_user.
// OK is available only while the card shown is the one that the last lookup found.
#pragma once
#include "runtime/controls.h"
#include "runtime/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kestova {

class w_rwrite : public rt::Window {
    Q_OBJECT
public:
    w_rwrite();
    void onOpen() override;
    void onTimer() override;

    // Card-number lookup (modified event of sle_1).
    void sle_1_modified();
    // The OK action; `byKey` when run by Enter on the OK picture.
    void ok(bool byKey);

    // The mode, "rwrite" or "updcard" (empty for any other opening word).
    QString g_stringparm;
    // The card number that the last lookup loaded ("" while none is loaded).
    const QString& loadedCard() const { return m_loaded; }

    QLineEdit* sle_10;
    QLineEdit* sle_16;
    QCheckBox* cbx_1;
    QLineEdit* sle_zjhm;
    QComboBox* sle_zjlx;
    QComboBox* ddlb_5;
    QComboBox* ddlb_4;
    QPlainTextEdit* mle_1;
    QLineEdit* sle_13;
    QLineEdit* sle_12;
    QLineEdit* sle_6;
    QLineEdit* sle_5;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QLineEdit* sle_4;
    QLineEdit* sle_3;
    QLineEdit* sle_2;
    QLineEdit* sle_1;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void refuse(const QString& text, bool select);
    void setLoaded(const QString& cardno);
    QList<QWidget*> holderControls() const;
    bool m_inTimer = false;
    bool m_inFocusCheck = false;
    QString m_loaded;
};

}  // namespace kestova
