// The stored-value windows driven with keys and clicks: opening with the remembered options, typed,
// swiped and handed-over cards and their refusals, the posting with its checks (its receipt and notice
// SMS in tests/transactions/receipt_notice_test.cpp), the reprint window and the menu window.
#include "app/dbhelpers.h"
#include "app/schema.h"
#include "runtime/devices/card_reader.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/profile.h"
#include "tests/support/openwindow.h"
#include "tests/support/waitfor.h"
#include "tests/storedvalue/sv_fixture.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_chuzhi.h"
#include "transactions/w_reprintsv.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kestova;
using namespace svtest;
using cardtest::boxes;
using rt::Decimal;

namespace {

class SvWindow : public SvDb {
protected:
    // Opens `name` (with a parameter when `parm` is given) and runs `act` while it is open. Returns
    // whether the window was still open after its opening.
    template <class W>
    bool withWindow(const QString& name, const std::function<void(W*)>& act, const QString* parm = nullptr)
    {
        return testsupport::withWindow<W>(name, act, parm);
    }
    bool withSv(const std::function<void(w_addstorevalue*)>& act, const QString* parm = nullptr)
    {
        return withWindow<w_addstorevalue>("w_addstorevalue", act, parm);
    }
    static void type(QLineEdit* e, const QString& text) { testsupport::typeAndEnter(e, text); }
    static void typedAmount(w_addstorevalue* w, const QString& amount)
    {
        if (!w->cbx_storevalue->isChecked())
            QTest::mouseClick(w->cbx_storevalue, Qt::LeftButton, {}, QPoint(5, w->cbx_storevalue->height() / 2));
        type(w->sle_10, amount);
    }
};

}  // namespace

TEST_P(SvWindow, TypedCardTopUpWithKeysAndMouse)
{
    rt::SetProfileString(ini_file, "SHOW", "StoreValues", "300");
    bool closed = false;
    EXPECT_TRUE(withSv([&](w_addstorevalue* w) {
        EXPECT_EQ(w->windowTitle(), "VIP会员添加储值金额");
        EXPECT_TRUE(w->p_7->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        EXPECT_FALSE(w->p_2->isEnabled());  // no card yet
        EXPECT_EQ(w->ddlb_storevalue->currentText(), "300");
        EXPECT_TRUE(w->ddlb_storevalue->isEnabled());
        EXPECT_FALSE(w->sle_10->isEnabled());
        EXPECT_FALSE(w->cb_1->isVisible());
        EXPECT_FALSE(w->dw_1->isVisible());
        EXPECT_FALSE(w->ddlb_2->isVisible());
        type(w->sle_1, ";123?");
        EXPECT_EQ(w->sle_1->text(), "000123");
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_storedvalue->text(), "50");
        EXPECT_EQ(w->sle_storedvalue_nums->text(), "0");
        EXPECT_EQ(w->sle_9->text(), "120");
        EXPECT_EQ(w->sle_17->text(), "2013-12-31");
        EXPECT_EQ(w->ddlb_2->currentText(), "无");
        EXPECT_TRUE(w->p_2->isEnabled());
        QPointer<w_addstorevalue> g(w);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        closed = !g || g->isClosed();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[300.00]元?"});
    EXPECT_EQ(dec(sv()[0]), Decimal(350));
    EXPECT_EQ(row("select tsncode from lsz").value(0).toInt(), 10);
}

TEST_P(SvWindow, OpeningRefusesWhatCannotBeToppedUp)
{
    struct Case {
        const char* what;
        const char* parm;  // open parameter
        const char* box;   // the one box shown, or "" for none
        bool staysOpen;
        const char* loaded;
    } cases[] = {
        {"unknown card", "000999", "提示|卡号不存在!", false, ""},
        {"frozen card", "000124", "提示|卡状态错!", false, ""},
        {"closed card", "000125", "提示|卡状态错!", false, ""},
        {"expired today", "000126", "错误!|该VIP卡已过期!", true, ""},
        {"handed over", "000123", "", true, "000123"},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        QString loaded;
        bool ok = true;
        const QString parm = c.parm;
        const bool open = withSv(
            [&](w_addstorevalue* w) {
                loaded = w->loadedCard();
                ok = w->p_2->isEnabled();
            },
            &parm);
        EXPECT_EQ(open, c.staysOpen) << c.what;
        EXPECT_EQ(boxes(), QString(c.box).isEmpty() ? QStringList() : QStringList{c.box}) << c.what;
        EXPECT_EQ(loaded, c.loaded) << c.what;
        if (open) {
            EXPECT_EQ(ok, !QString(c.loaded).isEmpty()) << c.what;
        }
    }
    // A word or a card number left behind by another window is no card.
    rt::msgbox_script::clear();
    vg_cardno = "000124";
    rt::message().stringParm = "SET_OK";
    EXPECT_TRUE(withSv([](w_addstorevalue* w) { EXPECT_EQ(w->loadedCard(), ""); }));
    EXPECT_TRUE(boxes().isEmpty());
    // Operators who may not use cards (position 2) are refused by the window itself.
    exec("update oper set prems = '1011111111111' where id = ?", {QString(kAdminOperId)});
    EXPECT_FALSE(withSv([](w_addstorevalue*) {}));
    EXPECT_EQ(boxes(), QStringList{"提示！|该用户没有使用会员卡的权限！"});
}

TEST_P(SvWindow, SwipeModeTakesTheCardFromTheSwipePrompt)
{
    g_hkbz = "0";
    setCard("TYPE", kFamilyPortString);
    setCard("SERIAL", "COM3");
    setCard("BAUDRATE", "9600");
    setCard("TRACK", "2");
    auto waitForSwipe = [](w_addstorevalue* w) { testsupport::waitFor([w] { return !w->awaitingSwipe(); }); };
    // A good swipe: the number read is loaded; the stale number of an earlier window is not.
    vg_cardno = "000124";
    reader->swipe((creat_cardno("000123") + "  ").toLatin1(), 1);
    withSv([&](w_addstorevalue* w) {
        EXPECT_TRUE(w->awaitingSwipe());
        EXPECT_TRUE(rt::findOpenWindow("w_readcard"));
        EXPECT_EQ(vg_cardno, "");
        waitForSwipe(w);
        EXPECT_EQ(w->loadedCard(), "000123");
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(vg_cardno, "");
    });
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join("\n").toStdString();
    // A bad swipe: the message, and the card number can still be typed.
    reader->swipe("garbage", 1);
    withSv([&](w_addstorevalue* w) {
        waitForSwipe(w);
        EXPECT_EQ(w->loadedCard(), "");
        EXPECT_TRUE(boxes().contains("错误!|划卡、划卡器错误或卡号有误!")) << boxes().join("\n").toStdString();
        type(w->sle_1, "123");
        EXPECT_EQ(w->loadedCard(), "000123");
    });
    // Escape while the prompt waits: no message, and the card number can be typed.
    rt::msgbox_script::clear();
    auto simulated = std::make_shared<rt::devices::SimulatedCardReader>(folder + "/cardreader");
    rt::devices::setCardReader(simulated);
    withSv([&](w_addstorevalue* w) {
        QTimer escape;
        escape.setSingleShot(true);
        QObject::connect(&escape, &QTimer::timeout, [] {
            QPointer<rt::Window> prompt = rt::findOpenWindow("w_readcard");
            if (prompt)
                QTest::keyClick(prompt->windowHandle(), Qt::Key_Escape);
        });
        escape.start(2000);  // the prompt waits from its tick 1.2 s after it opened
        waitForSwipe(w);
        EXPECT_EQ(w->loadedCard(), "");
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join("\n").toStdString();
        type(w->sle_1, "123");
        EXPECT_EQ(w->loadedCard(), "000123");
    });
}

TEST_P(SvWindow, RefusedLookupLeavesNothingToPost)
{
    withSv([&](w_addstorevalue* w) {
        const struct {
            const char* typed;
            const char* box;
        } refusals[] = {{"124", "提示|卡状态错!"}, {"999", "提示|卡号不存在!"}, {"126", "错误!|该VIP卡已过期!"}};
        for (const auto& r : refusals) {
            type(w->sle_1, "123");
            ASSERT_EQ(w->loadedCard(), "000123");
            rt::msgbox_script::clear();
            type(w->sle_1, r.typed);
            EXPECT_EQ(boxes(), QStringList{r.box}) << r.typed;
            EXPECT_EQ(w->loadedCard(), "") << r.typed;
            EXPECT_EQ(w->sle_storedvalue->text(), "") << r.typed;
            EXPECT_FALSE(w->p_2->isEnabled()) << r.typed;
            EXPECT_EQ(w->p_2_clicked(), -1) << r.typed;
        }
        // A search hands its card to the lookup; the amount entry comes back with a good card.
        rt::msgbox_script::clear();
        type(w->sle_13, "13800000000");
        EXPECT_EQ(boxes(), QStringList{"提示！|系统中存在相同该手机号码的客户，请用其他信息查询！"});
        exec("update sell_user set shouji = '139' where id = '000123'");
        type(w->sle_13, "139");
        EXPECT_EQ(w->loadedCard(), "000123");
        EXPECT_TRUE(w->p_2->isEnabled());
        EXPECT_TRUE(w->ddlb_storevalue->isEnabled());
        // The guide typed into the guide list becomes the one default guide, added when new.
        w->ddlb_2->setEditText("00009 小王");
        emit w->ddlb_2->lineEdit()->editingFinished();
        EXPECT_EQ(row("select count(*) , max(frist) from dgy where dgy = '00009 小王'").value(0).toInt(), 1);
        EXPECT_EQ(row("select count(*) from dgy where frist = 1").value(0).toInt(), 1);
    });
    EXPECT_EQ(journalRows(), 0);
}

TEST_P(SvWindow, AmountChecksConfirmationAndReversal)
{
    withSv([&](w_addstorevalue* w) {
        type(w->sle_1, "123");
        // No preset chosen.
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"错误|请选择储值金额!"});
        typedAmount(w, "");
        EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "StoreValue_FLAG"), "1");
        EXPECT_FALSE(w->ddlb_storevalue->isEnabled());
        const struct {
            const char* typed;
            const char* box;
        } bad[] = {{"  ", "错误|请输入储值金额!"},
                   {"12a", "错误|输入必须是数字!"},
                   // More places than the confirmation shows: it would post other than it asks.
                   {"0.00005", "错误|储值金额最多只能有两位小数!"},
                   {"12.345678", "错误|储值金额最多只能有两位小数!"},
                   {"-0.001", "错误|储值金额最多只能有两位小数!"}};
        for (const auto& b : bad) {
            type(w->sle_10, b.typed);
            rt::msgbox_script::clear();
            EXPECT_EQ(w->p_2_clicked(), -1) << b.typed;
            EXPECT_EQ(boxes(), QStringList{b.box}) << b.typed;
        }
        // Trailing zeros are no places: the box shows the amount whole.
        type(w->sle_10, "12.3400");
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(2);
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[12.34]元?"});
        // Cancel at the confirmation writes nothing and keeps the amount.
        type(w->sle_10, "-60");
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(2);
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes(), QStringList{"提示|请再次确认储值金额:[-60.00]元?"});
        EXPECT_EQ(w->sle_10->text(), "-60");
        // A reversal above the card's 50 is refused (the card's account at the unit exists after a top-up).
        exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , "
             "UnitStoredValue , UnitStoredValue_nums , UnitStoredValueAll ) values ( '000123' , '张三' , 1 , 0 , 0 , 0 , "
             "50 , 1 , 50 )");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes().last(), "错误|冲正金额大于储值余额，不能冲正！");
        EXPECT_EQ(journalRows(), 0);
        // Within the balance it posts, by Enter on the focused OK picture.
        type(w->sle_10, "-20.5");
        QPointer<w_addstorevalue> g(w);
        w->p_2->setFocus();
        QTest::keyClick(w->p_2, Qt::Key_Return);
        EXPECT_TRUE(!g || g->isClosed());
    });
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
    EXPECT_EQ(dec(sv()[0]), *Decimal::parse("29.5"));
    EXPECT_EQ(row("select tsncode , StoredValue_fse from lsz").value(0).toInt(), 12);
}

TEST_P(SvWindow, AJournalRowThatFailsIsToldAsTheTopUpsFailure)
{
    // An operator's name longer than the journal keeps: the journal row is refused, and the clerk reads
    // why, then that the top-up failed; nothing is booked and the window stays.
    g_name = QString(41, QChar(0x540d));
    withSv([&](w_addstorevalue* w) {
        type(w->sle_1, "123");
        typedAmount(w, "100");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_FALSE(w->isClosed());
    });
    EXPECT_EQ(boxes().join("\n").toStdString(),
              QStringList({"提示|请再次确认储值金额:[100.00]元?",
                           "数据库错误|" + overlong_text("lsz", {{"beiyong1", "操作员", g_name}}),
                           "错误|插入流水账错误，现金储值失败!"})
                  .join("\n")
                  .toStdString());
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(dec(sv()[0]), Decimal(50));
}

TEST_P(SvWindow, PerUnitFiguresAndTheUnitLimit)
{
    g_jfbz = 1;
    g_unit = 3;
    withSv([&](w_addstorevalue* w) {
        EXPECT_EQ(w->st_6->text(), "本店积分");
        type(w->sle_1, "123");
        EXPECT_EQ(w->sle_storedvalue->text(), "0");  // no account at unit 3
        EXPECT_EQ(w->sle_9->text(), "0");
        typedAmount(w, "-1");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes().last(), "错误|写入本机构储值情况表失败！");
        type(w->sle_10, "80");
        EXPECT_EQ(w->p_2_clicked(), 1);
    });
    EXPECT_EQ(dec(unitSv(3)[0]), Decimal(80));
    EXPECT_EQ(dec(sv()[0]), Decimal(130));
    // The unit's 80 limits a reversal there, though the card holds 130.
    withSv([&](w_addstorevalue* w) {
        type(w->sle_1, "123");
        EXPECT_EQ(w->sle_storedvalue->text(), "80");
        EXPECT_EQ(w->sle_storedvalue_nums->text(), "1");
        typedAmount(w, "-80.01");
        rt::msgbox_script::clear();
        EXPECT_EQ(w->p_2_clicked(), -1);
        EXPECT_EQ(boxes().last(), "错误|冲正金额大于本机构储值余额，不能冲正！");
    });
}

TEST_P(SvWindow, ReprintWindowBySerial)
{
    const StoredValueOutcome top = post_storedvalue(sqlca(), entry("100"));
    ASSERT_EQ(top.result, StoredValueResult::Posted);
    const QString dir = cardtest::newFolder();
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    bool opened = false;
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "1");
    withSv([&](w_addstorevalue* sv) {
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() != "w_reprintsv")
                return;
            opened = true;
            auto* r = static_cast<w_reprintsv*>(w);
            EXPECT_EQ(r->windowTitle(), " :::重打现金储值小票::: ");
            EXPECT_EQ(r->focusWidget(), r->sle_1);
            for (const QString& bad : {QString("abc"), QString("99999"), QString("1 or 1=1")}) {
                rt::msgbox_script::clear();
                type(r->sle_1, bad);
                QTest::mouseClick(r->p_2, Qt::LeftButton);
                EXPECT_EQ(boxes(), QStringList{"提示：|该现金储值流水号不存在!"}) << bad.toStdString();
                EXPECT_EQ(r->sle_1->selectedText(), bad);
            }
            rt::msgbox_script::clear();
            type(r->sle_1, QString::number(top.lsh));
            QTest::mouseClick(r->p_2, Qt::LeftButton);
            const QStringList pdfs = QDir(dir).entryList({"*.pdf"});
            ASSERT_EQ(pdfs.size(), 1);
            EXPECT_TRUE(boxes().contains("交易清单已保存|没有找到打印机，交易清单已保存为 PDF 文件：\n" + QDir(dir).absoluteFilePath(pdfs[0])))
                << boxes().join("\n").toStdString();
            EXPECT_FALSE(r->isClosed());
            QTest::mouseClick(r->p_1, Qt::LeftButton);
        });
        QTest::mouseClick(sv->cb_1, Qt::LeftButton);
        EXPECT_FALSE(sv->isClosed());
    });
    rt::setOpenHook({});
    qunsetenv("LOYALTY_PRINT_DIR");
    EXPECT_TRUE(opened);
    EXPECT_EQ(QDir(dir).entryList({"*.pdf"}).size(), 1);
}

TEST_P(SvWindow, AFailedLookUpOfTheSerialTellsTheFailureNeverThatItIsMissing)
{
    // A look-up that works and finds no row says the serial does not exist; when the look-up itself fails
    // (the statement before its commit) the clerk reads the database's box alone, for any serial typed.
    const StoredValueOutcome top = post_storedvalue(sqlca(), entry("100"));
    ASSERT_EQ(top.result, StoredValueResult::Posted);
    qputenv("LOYALTY_PRINT_DIR", cardtest::newFolder().toUtf8());
    withWindow<w_reprintsv>("w_reprintsv", [&](w_reprintsv* r) {
        const QString missing = QString::number(top.lsh + 10);
        rt::msgbox_script::clear();
        type(r->sle_1, missing);
        rt::fault::reset();
        QTest::mouseClick(r->p_2, Qt::LeftButton);
        const int total = rt::fault::statementCount();
        EXPECT_EQ(boxes(), QStringList{"提示：|该现金储值流水号不存在!"});
        for (const QString& typed : {missing, QString::number(top.lsh)}) {
            SCOPED_TRACE(qPrintable(typed));
            rt::msgbox_script::clear();
            type(r->sle_1, typed);
            rt::fault::arm(total - 1, rt::fault::Action::Fail);
            QTest::mouseClick(r->p_2, Qt::LeftButton);
            rt::fault::reset();
            ASSERT_EQ(boxes().size(), 1) << qPrintable(boxes().join("\n"));
            EXPECT_TRUE(boxes()[0].startsWith("数据库错误|")) << qPrintable(boxes()[0]);
        }
        r->closeWindow();
    });
    qunsetenv("LOYALTY_PRINT_DIR");
}

TEST_P(SvWindow, MenuWindowButtonsDoNothing)
{
    rt::Window* out = nullptr;
    ASSERT_EQ(rt::open("w_chuzhi", &out), 1);
    auto* m = static_cast<w_chuzhi*>(out);
    const int before = rt::openWindows().size();
    for (QPushButton* b : {m->cb_1, m->cb_2, m->cb_3})
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(rt::openWindows().size(), before);
    EXPECT_EQ(m->cb_1->text(), "现金充值");
    m->closeWindow();
    EXPECT_EQ(rt::message().stringParm, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, SvWindow, ::testing::ValuesIn(testsupport::engines()));
