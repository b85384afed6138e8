// The query window: card searches by a chosen field, the list of all cards, the journal of one card or
// of all cards over the journal and its archive, the points by unit, the points of a period, export of
// the list and the launcher of the shopping-guide statistics.
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kestova {

class JournalList;

class w_query : public rt::Window {
    Q_OBJECT
public:
    w_query();

    void onOpen() override;
    void onTimer() override;

    // Window functions.
    void f_dwsort(const QString& clickedObject);
    void ddlb_chg();

    // Handlers.
    long p_2_clicked();
    long rb_3_clicked();
    long rb_jgjf_clicked();
    void rb_other_clicked();
    void rb_2_clicked();
    void cbx_1_clicked();
    void rb_4_clicked();
    void rb_1_clicked();
    void rb_5_clicked();
    void ddlb_jgjf_selectionchanged();
    long p_7_clicked();
    void cb_1_clicked();
    void sle_2_modified();
    void sle_other_modified();
    void sle_1_losefocus();
    void dw_1_mousemove(int row, const QString& object, const QString& kind);
    void dw_1_uo_lclk(int row, const QString& object);
    void p_3_clicked();
    void p_4_clicked();

    short i_notes = 0;

    QComboBox *ddlb_jgjf, *ddlb_other, *ddlb_xb, *ddlb_sxjg, *ddlb_1;
    QRadioButton *rb_jgjf, *rb_other, *rb_4, *cbx_1, *rb_5, *rb_3, *rb_2, *rb_1;
    QLineEdit *sle_other, *sle_4, *sle_3, *sle_2, *sle_1;
    rt::PictureButton *p_7, *p_3, *p_4, *p_2, *p_1;
    QLabel *st_5, *st_notes, *st_1, *st_3;
    QPushButton* cb_1;
    QCalendarWidget *mc_4, *mc_3, *mc_2, *mc_1;
    JournalList* dw_1;
    QGroupBox *gb_1, *gb_2, *gb_3, *gb_4;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void createControls();
    // Steps of the search picture; each returns false when the whole search ends.
    bool exactCardSearch();
    bool fieldCardSearch();
    bool journalSearch(bool oneCard);
    bool periodStatistics();
    // The period of sle_3 and sle_4: false (after the message) when a date is wrong.
    bool readPeriod(QDate& start, QDate& end);
    // The checks of a card number: length, digits, present in sell_user. Shows the refusal, or the
    // database's error when the look-up itself failed, and returns false.
    bool checkCardNo(const QString& cardno);
    void refuseCardNo(const QString& text);
    // The balance and stored-value columns are hidden from unit operators in merchant-alliance mode.
    bool hideTotals() const;
    // Opens a window of another part by name; a box says so when it is not part of this program.
    void openOther(const QString& name, const QString& function, const QString* parm = nullptr);
    // Opens 客户详细资料 of the card in a row of the list.
    void openMemberDetails(int row);
    void clear(QRadioButton* rb);

    QButtonGroup* m_group1;
    QButtonGroup* m_group4;
    QButtonGroup* m_group0;
};

}  // namespace kestova
