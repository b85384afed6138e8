// Every money field a clerk types, reached and filled by mouse and keys as the clerk does: an amount with
// more places than fen is refused in the field's own words and books nothing, one whose further places are
// zeros is money; what is typed where the field shows its placeholder, or the amount it offers selected, is
// what is booked. A conversion scheme's figure that cannot convert is refused in its cell.
#include "runtime/profile.h"
#include "settings/editor_frame.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_addvalue.h"
#include "transactions/w_post.h"

#include <QAbstractItemView>
#include <QTableView>
#include <functional>

using namespace kestova;
using testsupport::userClick;
using testsupport::userKey;
using testsupport::userType;
using testsupport::waitFor;

namespace {

class MoneyFields : public redeemtest::RedeemDb {
protected:
    void SetUp() override
    {
        RedeemDb::SetUp();
        rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "1");
        rt::SetProfileString(ini_file, "SHOW", "StoreValue_FLAG", "0");
        rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "0");
        exec("update sell_user set StoredValue = 500 , ye = 500 where id = '000123'");
    }
    // What a field booked, read back: "none" for no row.
    QString booked(const char* sql)
    {
        const QVariant v = row(sql).value(0);
        return v.isNull() ? QString("none") : rt::Decimal::fromVariant(v).toShortString();
    }
};

// The card typed into the first field of a counter window and Enter.
void typeCard(rt::Window* w)
{
    userType(w, "123");
    userKey(w, Qt::Key_Return);
}

// The grid row of a conversion scheme in its editor (the rows come in the order the database gives them).
int schemeRow(MasterEditor* e, int scheme)
{
    const rt::DataView& v = e->dw_1->view();
    int row = 1;
    while (row < v.rowcount() && v.getitemnumber(row, "id") != scheme)
        ++row;
    return row;
}

// A money field: the clerk's way into it (the focus left in it), the click that books, and what the booking
// wrote from it.
struct MoneyField {
    const char* name;
    const char* window;
    std::function<void(rt::Window*)> reach;
    std::function<void(rt::Window*)> book;
    const char* refusal;
    const char* booked;
    const char* bookedOf125;
    bool takesFullWidthDigits = true;  // the field's editor takes what an input method gives: "１２５"
};

const MoneyField kFields[] = {
    {"添加积分 cash", "w_addvalue",
     [](rt::Window* rw) {
         // The scheme chosen before any cash writes the placeholder into the empty cash field.
         auto* w = static_cast<w_addvalue*>(rw);
         typeCard(w);
         userClick(w->ddlb_3);
         waitFor([&] { return w->ddlb_3->view()->isVisible(); }, 2000);
         userKey(w->ddlb_3->view(), Qt::Key_Return);
         waitFor([&] { return w->sle_10->text() == "0.00"; }, 2000);
         userClick(w->sle_10);
         QApplication::processEvents();
     },
     [](rt::Window* w) { userClick(static_cast<w_addvalue*>(w)->p_2); }, "错误|现金消费最多只能有两位小数!",
     "select sum(fse) from lsz", "26"},
    {"添加积分 stored value paid", "w_addvalue",
     [](rt::Window* rw) {
         auto* w = static_cast<w_addvalue*>(rw);
         typeCard(w);
         userClick(w->cbx_3);
     },
     [](rt::Window* w) { userClick(static_cast<w_addvalue*>(w)->p_2); }, "错误|储值金额最多只能有两位小数!",
     "select sum(StoredValue_fse) from lsz", "125"},
    {"现金储值 amount", "w_addstorevalue",
     [](rt::Window* rw) {
         auto* w = static_cast<w_addstorevalue*>(rw);
         typeCard(w);
         userClick(w->cbx_storevalue);
     },
     [](rt::Window* w) { userClick(static_cast<w_addstorevalue*>(w)->p_2); }, "错误|储值金额最多只能有两位小数!",
     "select sum(StoredValue_fse) from lsz", "125"},
    {"信息录入 unit price", "w_post",
     [](rt::Window* rw) {
         // The card typed, the first line's price waits with its editor open.
         auto* w = static_cast<w_post*>(rw);
         userType(w, "000123");
         userKey(w, Qt::Key_Return);
         waitFor([&] { return w->dw_1->rowCount() == 1 && qobject_cast<QLineEdit*>(QApplication::focusWidget()); });
     },
     [](rt::Window* w) { userClick(static_cast<w_post*>(w)->p_2); }, "错误|单价最多只能有两位小数!",
     "select sum(fse) from lsz", "125", false},
    // Last: the scheme's amount booked changes the points of the cash above.
    {"换算方案 amount", "w_setautopoints",
     [](rt::Window* rw) {
         auto* e = static_cast<MasterEditor*>(rw);
         QTableView* grid = e->dw_1->table();
         const QModelIndex org = grid->model()->index(schemeRow(e, 1) - 1, 2);
         // A click makes the cell current; the first key typed opens it with that key.
         userClick(grid->viewport(), grid->visualRect(org).center());
     },
     [](rt::Window* rw) {
         auto* e = static_cast<MasterEditor*>(rw);
         userKey(e, Qt::Key_Return);
         userClick(e->cb_1);
     },
     "错误信息|交易金额最多只能有两位小数!", "select org from autopoints where id = 1", "125"},
};

}  // namespace

TEST_P(MoneyFields, MoreThanFenIsRefusedInTheFieldsWordsAndWhatIsTypedIsBooked)
{
    for (const MoneyField& f : kFields) {
        SCOPED_TRACE(f.name);
        for (const char* typed : {"1.005", "125", "125.000", "１２５.０００"}) {
            SCOPED_TRACE(typed);
            if (!f.takesFullWidthDigits && QString::fromUtf8(typed).front().unicode() > 0x7f)
                continue;
            // Each round starts from the scheme's amount of 10, which the scheme's field then books anew.
            exec("delete from lsz");
            exec("update autopoints set org = 10 where id = 1");
            const QString before = booked(f.booked);
            rt::msgbox_script::clear();
            // Each opening of 现金储值 begins with the preset amounts, as the switch is ticked by the clerk.
            rt::SetProfileString(ini_file, "SHOW", "StoreValue_FLAG", "0");
            QString focusedText, selectedText;
            testsupport::withWindow<rt::Window>(f.window, [&](rt::Window* w) {
                const QPointer<rt::Window> open(w);
                f.reach(w);
                userType(w, typed);
                f.book(w);
                waitFor([&] { return !open || open->isClosed() || !rt::msgbox_script::log().empty(); }, 2000);
                if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                    focusedText = e->text();
                    selectedText = e->selectedText();
                }
            });
            if (QString(typed) != "1.005") {
                EXPECT_FALSE(boxes().contains(f.refusal)) << boxes().join("\n").toStdString();
                EXPECT_EQ(booked(f.booked).toStdString(), f.bookedOf125) << boxes().join("\n").toStdString();
                continue;
            }
            // Refused in the field's words before any question; the clerk is back in the field, its text
            // selected, and nothing is booked.
            ASSERT_FALSE(boxes().isEmpty());
            for (const QString& b : boxes())
                EXPECT_EQ(b.toStdString(), f.refusal);
            EXPECT_EQ(focusedText.toStdString(), typed);
            EXPECT_EQ(selectedText.toStdString(), typed);
            EXPECT_EQ(booked(f.booked).toStdString(), before.toStdString());
        }
    }
}

TEST_P(MoneyFields, ASchemeFigureThatCannotConvertIsRefusedInItsCell)
{
    // Scheme 1 converts by amount (10 yuan give 2 points), scheme 2 by percentage.
    const struct {
        int scheme;
        const char* column;
        const char* typed;
        const char* refusal;
    } cases[] = {
        {1, "org", "-5", "错误信息|按单位金额换算时，交易金额不能小于1元!"},
        {1, "org", "0", "错误信息|按单位金额换算时，交易金额不能小于1元!"},
        {1, "org", "0.4", "错误信息|按单位金额换算时，交易金额不能小于1元!"},
        {2, "org", "-5", "错误信息|交易金额不能为负数!"},
        {1, "chang", "-2", "错误信息|换算积分/比率不能为负数!"},
        {2, "chang", "-3", "错误信息|换算积分/比率不能为负数!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " " + c.column + " " + c.typed);
        rt::msgbox_script::clear();
        QString focusedText, selectedText;
        bool closed = false;
        testsupport::withWindow<MasterEditor>("w_setautopoints", [&](MasterEditor* e) {
            const QPointer<MasterEditor> open(e);
            QTableView* grid = e->dw_1->table();
            const int column = QString(c.column) == "org" ? 2 : 3;
            const QModelIndex at = grid->model()->index(schemeRow(e, c.scheme) - 1, column);
            // A click makes the cell current; the first key typed opens it with that key.
            userClick(grid->viewport(), grid->visualRect(at).center());
            userType(e, c.typed);
            userKey(e, Qt::Key_Return);
            waitFor([&] { return !rt::msgbox_script::log().empty(); });
            QApplication::processEvents();
            if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                focusedText = edit->text();
                selectedText = edit->selectedText();
            }
            // The save refuses it again, and nothing is written.
            userClick(e->cb_1);
            closed = !open || open->isClosed();
        });
        ASSERT_FALSE(boxes().isEmpty());
        for (const QString& b : boxes())
            EXPECT_EQ(b.toStdString(), c.refusal);
        EXPECT_EQ(focusedText.toStdString(), c.typed);
        EXPECT_EQ(selectedText.toStdString(), c.typed);
        EXPECT_FALSE(closed);
    }
    EXPECT_EQ(booked("select org from autopoints where id = 1").toStdString(), "10");
    EXPECT_EQ(booked("select chang from autopoints where id = 1").toStdString(), "2");
    EXPECT_EQ(booked("select org from autopoints where id = 2").toStdString(), "0");
    EXPECT_EQ(booked("select chang from autopoints where id = 2").toStdString(), "3");
}

INSTANTIATE_TEST_SUITE_P(Engines, MoneyFields, ::testing::ValuesIn(testsupport::engines()));
