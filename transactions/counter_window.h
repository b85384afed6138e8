// The base of the counter windows that post to one member's card (points earning, stored value, points
// redemption): the member panel with its lookup by card number and its searches, the OK and exit
// pictures, the print and notice options, the keys (Enter moves on, Esc closes), and the run of a posting
// with the settling of an earlier one whose COMMIT went unanswered.
//
// A window derived from it places its controls by a CounterLayout, adds its own entry controls and calls
// finishBuilding() at the end of its constructor. What differs between the windows is asked of it through
// the virtual functions below: which controls take part in a posting, what it shows beside the member
// panel, how it treats an expired card, which lists it refreshes after a lookup, and the posting itself.
#pragma once
#include "app/globals.h"
#include "runtime/controls.h"
#include "runtime/msgbox.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"
#include "ledger/member.h"
#include "ledger/posting.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

namespace kestova {

// Where the common controls of a counter window lie, in layout units, and what sets the windows apart.
struct CounterLayout {
    struct Box {
        int x, y, w, h;
    };
    // A label and its field.
    struct Pair {
        Box label, field;
    };
    Pair cardno, name, sex, age, unit;                      // sle_1, sle_2, sle_3, sle_4, sle_6
    Pair cumulative, points, lastDate, count;               // sle_8, sle_9, sle_11, sle_7
    Pair storedValue, storedValueNums;                      // sle_storedvalue, sle_storedvalue_nums
    Pair address, docType, docNumber, phone, mobile;        // sle_5, sle_zjlx, sle_zjhm, sle_12, sle_13
    Pair birthMonth, birthDay, validity, opened;            // sle_15 "月", sle_14 "日", sle_17, sle_16
    Box birthday, lunar, cake, banner;                      // st_16, st_srlx, p_4, p_6
    std::array<Box, 4> searches;                            // beside card number, name, document, mobile
    int validityPoints, lunarPoints;                        // the sizes of "(卡有效期)" and "（农历生日）"
    QString mobileText;                                     // the mobile label as the window writes it
    Box ok, exit, print, sms, reprint, receipt, customer, entry;

    QString smsKey;            // the notice switch in section "SMS Setup"
    QString reprintWindow;     // opened by "重打小票"
    const char* receiptView;   // the receipt's data view
    QString operation;         // the posting as the messages name it
};

class CounterWindow : public rt::Window {
    Q_OBJECT
public:
    // Handlers of the common controls, callable from tests as the events run them.
    void sle_1_modified();              // member lookup by card number
    void search_modified(SearchBy by);  // member search by name, document or mobile
    void cbx_1_clicked();
    void cbx_sms_clicked();
    int p_2_clicked();                  // the posting

    // The card number of the member shown ("" while none).
    const QString& loadedCard() const { return m_loaded; }
    // The journal serial of the last posting (-1 before one).
    qint64 postedSerial() const { return m_posted; }

    QLineEdit *sle_1, *sle_2, *sle_3, *sle_4, *sle_5, *sle_6, *sle_7, *sle_8, *sle_9, *sle_11, *sle_12, *sle_13,
        *sle_14, *sle_15, *sle_16, *sle_17, *sle_zjhm, *sle_zjlx, *sle_storedvalue, *sle_storedvalue_nums;
    QLabel *st_1, *st_2, *st_3, *st_4, *st_5, *st_6, *st_7, *st_8, *st_11, *st_12, *st_13, *st_14, *st_16, *st_17,
        *st_18, *st_21, *st_22, *st_23, *st_24, *st_srlx;
    QLabel* p_4;  // the birthday cake
    QLabel* p_6;  // the birthday banner
    rt::PictureButton* p_2;  // OK
    rt::PictureButton* p_1;  // exit
    QCheckBox* cbx_1;        // print the receipt
    QCheckBox* cbx_sms;      // send the notice
    QPushButton* cb_1;       // reprint
    rt::DataViewControl* dw_1;
    QGroupBox* gb_1;
    QGroupBox* gb_2;

    // The control list, in the order of creation.
    QList<QWidget*> control;

protected:
    CounterWindow(const QString& name, const QString& title, int unitsWidth, int unitsHeight, const CounterLayout& l);

    // Gives the controls that each window names in its own way their names: the labels of the stored
    // value and its count, and the search pictures beside card number, name, document and mobile.
    void nameControls(QLabel*& storedValue, QLabel*& storedValueNums, const std::array<QLabel**, 4>& searches);

    // The end of the constructor: `order` is the control list; the controls are stacked in it (the last in
    // front, the group boxes behind all), the OK and exit keys set and the key handling installed.
    void finishBuilding(const QList<QWidget*>& order, std::initializer_list<Qt::Key> okToExit,
                        std::initializer_list<Qt::Key> exitToOk, bool enterOnCheckBoxes = false);

    // ---- what the windows do differently
    // The controls of the posting on (a member shown) or off (an expired card shown or refused).
    virtual void setInputsEnabled(bool on) = 0;
    // What the window shows of a member beside the panel, and clears with it (clearing turns OK off).
    virtual void showExtras(const MemberCard&) {}
    virtual void clearExtras() {}
    // Whether an expired card is shown (with nothing to post) instead of refused; and the refusal.
    virtual bool showsExpired(bool atOpen) const { Q_UNUSED(atOpen); return false; }
    virtual void refuseExpired() { clearMember(); }
    // The lists read again once a card has been found.
    virtual void refreshLists(bool atOpen) = 0;
    // The focus after a card loaded at opening.
    virtual void focusEntry() = 0;
    // The window's own key handling before the common one; true when the key is taken.
    virtual bool takeKey(QObject* o, int key) { Q_UNUSED(o); Q_UNUSED(key); return false; }
    // Reads again, once the connection is known, the figures the window computed from reads of its own
    // (what it books or checks before it asks), so that OK never takes a figure whose read failed; false
    // when a read fails, told through sql_error.
    virtual bool rereadFigures() { return true; }
    // The posting after the common checks (one at a time, the connection, the figures read again, an
    // earlier posting settled).
    virtual int post(const QDateTime& when) = 0;

    // ---- common steps
    // Whether the operator holds the right; otherwise the refusal is shown and the window closed.
    bool permitted(int right, const QString& refusal);
    // The print and notice switches as the configuration holds them, the search pictures hidden, and the
    // points heading of the per-unit display.
    void showOptions();
    // Typed card numbers: the search pictures and white lookup fields, the focus in the card number.
    void prepareForTyping();
    // The card handed over as the open parameter or swiped; otherwise typing. Returns whether the
    // window goes on (false: it is closed or refused the card).
    bool openCard(const QString& parm);
    // Reads, checks and shows the card; `atOpen`: a refusal closes the window instead of waiting for
    // another card. Returns whether it is shown.
    bool loadMember(const QString& cardno, bool atOpen);
    void showMember(const MemberCard& c);
    void clearMember();

    // The holder's texts the notice uses, as the panel shows them.
    struct Holder {
        QString name, sex, mobile;
    };
    Holder holder() const;
    // An entry with what every posting takes from the window: the card shown, the holder's name, the
    // operator's unit and name, the remark and the time.
    template <class Entry>
    Entry entry(const QString& remark, const QDateTime& when) const
    {
        Entry e;
        e.cardno = m_loaded;
        e.name = sle_2->text();
        e.unit = g_unit;
        e.remark = remark;
        e.operatorName = g_name;
        e.when = when;
        return e;
    }
    // The outcomes every posting has: posted (receipt, `notice` and closing), out of range, the card refused,
    // and the COMMIT's answer lost (kept to be settled before the next posting on the card). The click's
    // result for those; nothing for the window's own outcomes.
    template <class Outcome>
    std::optional<int> commonOutcome(const Outcome& out, const QString& notice)
    {
        using R = decltype(out.result);
        switch (out.result) {
        case R::Posted:
            return finishPosted(out.lsh, notice, holder());
        case R::OutOfRange:
            rt::messagebox("错误", money_range_text(), rt::Icon::StopSign);
            return -1;
        case R::CardRefused:
            clearMember();
            rt::messagebox("提示", "卡状态错!");
            return -1;
        case R::InDoubt:
            keepUnsettled(out.key, notice);
            return -1;
        default:
            return std::nullopt;
        }
    }
    // A posting of the card shown whose COMMIT went unanswered: kept with the entry on the screen and the
    // notice it sends should it turn out posted.
    void keepUnsettled(const PostingKey& key, const QString& notice);
    // What the operator entered for the posting (the amount, the gift...): the same entry on the same card
    // after an unsettled posting is that posting repeated.
    virtual QString entryText() const { return {}; }
    // After the commit: receipt, notice (when `notice` is not empty) and closing. Returns 1. A posting
    // settled later prints the journal row of its `mark` (the serial may be another posting's by then).
    int finishPosted(qint64 lsh, const QString& notice, const Holder& h, qint64 mark = 0);

    QString m_loaded;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    // Earlier postings whose fate was not known (this window's, and any kept for the card shown): settled
    // first. -1 or the finished posting's result when it ends the click, nothing when the new posting goes on.
    std::optional<int> settle();

    const CounterLayout m_layout;
    QLabel* m_storedValueLabel;
    QLabel* m_storedValueNumsLabel;
    std::array<QLabel*, 4> m_searchPictures;
    bool m_enterOnCheckBoxes = false;
    bool m_posting = false;
    qint64 m_posted = -1;
    QString m_keptCard;  // the card of the posting this window left unsettled
};

}  // namespace kestova
