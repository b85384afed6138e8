// The older use-points window: item lines typed with keys and posted as one use of points, its refusals,
// and the swipe hand-over from the card prompt to the redemption window.
#include "card/w_readcard.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/openwindow.h"
#include "transactions/w_post.h"
#include "transactions/w_usepoint.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <functional>

using namespace kestova;
using namespace redeemtest;
using cardtest::boxes;
using rt::Decimal;

namespace {

class OlderWindow : public RedeemDb {
protected:
    // Opens w_post and runs `act` while it is open; whether it was still open after its opening.
    bool withWindow(const std::function<void(w_post*)>& act)
    {
        return testsupport::withWindow<w_post>("w_post", act);
    }
    // Types `text` into the current cell of the grid and presses Enter.
    static void cell(w_post* w, const QString& text)
    {
        typeInCell(text);
        Q_UNUSED(w);
    }
};

// The warnings Qt prints while it lives (a cell editor asked for again, for one).
class QtWarnings {
public:
    QtWarnings() { s_previous = qInstallMessageHandler(&collect); }
    ~QtWarnings() { qInstallMessageHandler(s_previous); }
    QStringList texts() const { return s_texts; }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg)
            s_texts << text;
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_texts;
};

}  // namespace

TEST_P(OlderWindow, ItemLinesPostTheirTotalAsOneUse)
{
    bool closed = false;
    const QtWarnings warnings;
    withWindow([&](w_post* w) {
        QTest::keyClicks(w->sle_1, "000123");
        QTest::keyClick(w->sle_1, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_4->text(), "120元");
        ASSERT_EQ(w->dw_1->rowCount(), 1);
        // The first line's price waits with its editor open.
        ASSERT_TRUE(w->dw_1->indexWidget(w->dw_1->model()->index(0, 1)));
        cell(w, "12.5");
        cell(w, "2");        // quantity: a new line follows
        ASSERT_EQ(w->dw_1->rowCount(), 2);
        EXPECT_EQ(w->dw_1->item(1, 0)->text(), "2");
        cell(w, "-5");
        cell(w, "0");        // no quantity: a box, and the quantity is asked again
        EXPECT_EQ(boxes().join("\n"), "提示|输入数量应该 > 0");
        cell(w, "1");
        cell(w, "0");        // a line without a price ends the entry
        cell(w, "1");
        EXPECT_EQ(QApplication::focusWidget(), w->p_2);
        EXPECT_EQ(w->total(), Decimal(20));
        // Enter moves from cell to cell with the editor open, without the grid refusing a request.
        EXPECT_EQ(warnings.texts().join("\n").toStdString(), "");
        QPointer<w_post> g(w);
        QTest::keyClick(w->p_2, Qt::Key_Return);
        closed = !g || g->isClosed();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(dec(card()[0]), Decimal(100));
    EXPECT_EQ(dec(card()[1]), Decimal(120));  // this window keeps the balance before it in scye
    const QVariantList j = row("select tsncode , fse , ye , unit , user_id from lsz");
    EXPECT_EQ(j[0].toInt(), 1);
    EXPECT_EQ(dec(j[1]), Decimal(20));
    EXPECT_EQ(dec(j[2]), Decimal(100));
    EXPECT_EQ(j[3].toInt(), 1);
    EXPECT_EQ(row("select count(*) from sell_temp").value(0).toInt(), 0);
}

TEST_P(OlderWindow, WhatIsBookedIsTheTotalItShows)
{
    bool closed = false;
    withWindow([&](w_post* w) {
        QTest::keyClicks(w->sle_1, "000123");
        QTest::keyClick(w->sle_1, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        // A price with more places than fen is refused in its own words; the clerk is back in its cell
        // with the price selected.
        for (const char* typed : {"10.005", "0.3333"}) {
            rt::msgbox_script::clear();
            cell(w, typed);
            EXPECT_EQ(boxes().join("\n").toStdString(), "错误|单价最多只能有两位小数!") << typed;
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_TRUE(editor) << typed;
            EXPECT_EQ(editor->selectedText().toStdString(), typed);
            EXPECT_EQ(w->dw_1->currentRow(), 0);
            EXPECT_EQ(w->dw_1->currentColumn(), 1);
        }
        cell(w, "0.33");
        cell(w, "1.5");     // 0.495
        cell(w, "12.500");  // further zeros are money
        cell(w, "1");
        EXPECT_EQ(w->st_total->text(), "合 计  13.00 元");
        // A price given more places after its Enter is refused by the posting; the lines stay.
        w->dw_1->item(0, 1)->setText("0.333");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->insert_sell_temp(), -1);
        EXPECT_EQ(boxes().join("\n").toStdString(), "错误|单价最多只能有两位小数!");
        ASSERT_FALSE(w->isClosed());
        EXPECT_EQ(w->dw_1->currentRow(), 0);
        EXPECT_EQ(w->dw_1->currentColumn(), 1);
        cell(w, "0.33");
        QPointer<w_post> g(w);
        EXPECT_EQ(w->insert_sell_temp(), 0);
        closed = !g || g->isClosed();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(journalRows(), 1);
    const QVariantList j = row("select fse , ye from lsz");
    EXPECT_EQ(dec(j[0]), Decimal(13));
    EXPECT_EQ(dec(j[1]), Decimal(107));
    EXPECT_EQ(dec(card()[0]), Decimal(107));
}

TEST_P(OlderWindow, RefusalsCloseTheWindowAndWriteNothing)
{
    struct Case {
        const char* what;
        const char* mode;
        const char* swiped;
        const char* price;   // of one line, or null: no line typed
        const char* box;
    } cases[] = {
        {"short swipe", "0", "123", nullptr, "错误!|读卡器或划卡错误!"},
        {"bad read", "0", "FFFFFF", nullptr, "错误!|读卡器或划卡错误!"},
        {"long swipe", "0", "1234567", nullptr, "错误!|卡号有误错误!"},
        {"unknown card", "0", "000999", nullptr, "提示!|该卡号不存在或该户已销户!"},
        {"frozen card", "0", "000124", nullptr, "提示!|该卡已冻结!"},
        {"closed card", "0", "000125", nullptr, "提示!|该卡已销户!"},
        {"no priced line", "0", "000123", "0", "错误|数据保存失败!"},
        {"balance short", "0", "000123", "121", "提示信息|余额不足!帐户余额为120元"},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        g_hkbz = c.mode;
        vg_cardno = c.swiped;
        bool posted = true;
        withWindow([&](w_post* w) {
            if (c.price) {
                w->dw_1->item(0, 1)->setText(c.price);
                posted = w->insert_sell_temp() == 0;
            }
        });
        EXPECT_EQ(boxes().join("\n"), QString(c.box)) << c.what;
        EXPECT_TRUE(!c.price || !posted) << c.what;
    }
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(dec(card()[0]), Decimal(120));
}

TEST_P(OlderWindow, DatabaseHeldAtThePostingIsToldAsTheDatabasesFailure)
{
    // Another counter holds what the posting writes past this counter's wait (SQLite: the write lock; the
    // server: the journal, as its clearing takes it, past the statement limit, scaled down here). The
    // database's failure is told in the clerk's words with the engine's text under the details, then that
    // the save failed; nothing is booked.
    rt::Transaction other;
    connectOther(other, false);
    ASSERT_EQ(testsupport::FixtureDoor(other).execute(isSqlite() ? "update sell_user set qtxx = qtxx where id = '000126'"
                                                                 : "lock table lsz in share mode"),
              0)
        << other.sqlErrText.toStdString();
    sqlca().statementTimeout = 1;
    g_hkbz = "0";
    vg_cardno = "000123";
    bool posted = true;
    withWindow([&](w_post* w) {
        w->dw_1->item(0, 1)->setText("12");
        rt::msgbox_script::clear();
        posted = w->insert_sell_temp() == 0;
    });
    ASSERT_EQ(other.rollback(), 0);
    other.disconnect();
    EXPECT_FALSE(posted);
    ASSERT_EQ(boxes().size(), 2) << boxes().join("\n").toStdString();
    EXPECT_TRUE(boxes()[0].startsWith("数据库错误|")) << boxes()[0].toStdString();
    EXPECT_NE(rt::msgbox_script::log().front().details.find(isSqlite() ? "database is locked" : "(57014)"),
              std::string::npos)
        << rt::msgbox_script::log().front().details;
    EXPECT_EQ(boxes()[1], "错误|数据保存失败!");
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(dec(card()[0]), Decimal(120));
}

TEST_P(OlderWindow, ASwipeOnTheUsePointsFlagOpensTheRedemptionWindowWithTheCard)
{
    setCard("TYPE", kFamilyPortString);
    setCard("SERIAL", "COM3");
    setCard("BAUDRATE", "9600");
    setCard("TRACK", "2");
    g_hkbz = "0";
    vg_open_flag = "w_post";
    reader->swipe((";123456700100000123=25121234567001" + card_check_value("000123") + "?").toLatin1(), 1);
    QString loaded;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() == "w_usepoint") {
            loaded = static_cast<w_usepoint*>(w)->loadedCard();
            w->closeWindow();
        }
    });
    rt::Window* prompt = nullptr;
    ASSERT_EQ(rt::open("w_readcard", &prompt), 1);
    QPointer<rt::Window> p(prompt);
    prompt->onTimer();
    rt::setOpenHook({});
    EXPECT_EQ(loaded, "000123");
    EXPECT_TRUE(!p || p->isClosed());
}

INSTANTIATE_TEST_SUITE_P(Engines, OlderWindow, ::testing::ValuesIn(testsupport::engines()));
