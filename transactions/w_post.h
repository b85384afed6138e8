// The older use-points window `w_post`: the operator identifies a card, types the purchased items as
// lines of unit price and quantity, and posts their total as one use of points (journal code 1, or 3 for
// a negative total). The item lines live in the window until the posting; nothing is written before it.
// No launcher opens it; the swipe prompt's use-points flag leads to w_usepoint.
#pragma once
#include "runtime/controls.h"
#include "runtime/decimal.h"
#include "runtime/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace kestova {

class w_post : public rt::Window {
    Q_OBJECT
public:
    w_post();
    void onOpen() override;

    // Loads the member of the card in sle_1 and starts the item list.
    void get_user_msg();
    // The posting: 0 after the commit, -1 after a failure; the window is closed in both cases, except
    // for lines the clerk can correct (a unit price with more places than fen, a total out of range).
    int insert_sell_temp();
    // The Enter key in the item grid.
    void enterkey();

    // One item line: unit price and quantity (as typed, 0 where empty).
    struct Line {
        rt::Decimal unitprice, sell_num;
    };
    QList<Line> lines() const;
    // The total of the lines whose unit price and quantity are both non-zero, in yuan and fen: what the
    // total line shows is what the posting books.
    rt::Decimal total() const;

    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QTableWidget* dw_1;  // columns 序号, 单价, 数量
    QLabel* st_total;    // "合 计" line under the grid
    QLabel* st_4;
    QLabel* st_3;
    QLabel* st_2;
    QLabel* st_1;
    QLineEdit* sle_4;
    QLineEdit* sle_3;
    QLineEdit* sle_2;
    QLineEdit* sle_1;
    QGroupBox* gb_1;
    QGroupBox* gb_2;

    // The serial number last given to an item line.
    int v_number = 0;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void addLine();
    // Makes the cell current with its editor open.
    void editCell(int row, int col);
    void updateTotal();
    // Refuses the unit price of `row` when it has more places than fen: the refusal, then the clerk is
    // back in the cell with the price selected. Returns whether it refused.
    bool refusePrice(int row);
    int fail(const QString& title, const QString& text);

    QString m_loaded;   // the card whose member is shown
    bool m_posting = false;
};

}  // namespace kestova
