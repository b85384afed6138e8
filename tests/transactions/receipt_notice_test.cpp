// The receipt and the notice SMS that follow a posting at each counter window (earning, redemption, stored
// value): with both switched on, the window opens with them ticked, the posting prints its receipt (to
// a PDF file where no printer is found, which a box names) and sends one notice with the holder's texts.
#include "app/dbhelpers.h"
#include "runtime/devices/sms_gateway.h"
#include "runtime/profile.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/openwindow.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_addvalue.h"
#include "transactions/w_usepoint.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <functional>

using namespace kestova;
using cardtest::boxes;

namespace {

// The base fixture supplies the shop, the cards and the row() helper. This class adds the typing
// helper alone, and each window's settings are written inside the test.
class ReceiptAndNotice : public redeemtest::RedeemDb {
protected:
    static void type(QLineEdit* e, const QString& text) { testsupport::typeAndEnter(e, text); }
};

}  // namespace

TEST_P(ReceiptAndNotice, FollowThePostingAtEachCounterWindow)
{
    // One row for each window. The smsKey differs because earning has its own switch, Add_MSG,
    // while redemption and stored value both expect Use_MSG. The balances in the notices start
    // from 120 points and 50 yuan: 120 - 26 = 94, 120 - 100 = 20 and 50 + 1000 = 1050.
    const struct {
        const char* window;
        const char* smsKey;
        std::function<void(CounterWindow*)> post;  // the entry and the posting, the card 000123 typed
        const char* notice;
        std::function<void()> after;  // what the window's own posting leaves
    } cases[] = {
        {"w_addvalue", "Add_MSG",
         [](CounterWindow* c) {
             auto* w = static_cast<w_addvalue*>(c);
             // A negative amount is a reversal. At 10 yuan for 2 points, -125 is 12.5 steps and
             // the window shows -26, not -25. The journal row then carries tsncode 4, where an
             // ordinary earning carries 2.
             type(w->sle_10, "-125");
             EXPECT_EQ(w->st_points->text(), "-26");
             w->p_2->setFocus();
             QTest::keyClick(w->p_2, Qt::Key_Return);
         },
         "尊敬的张三先生：您的卡号为000123的会员卡，今日添加积分-26分，积分余额94分，谢谢！",
         [&] { EXPECT_EQ(row("select tsncode from lsz").value(0).toInt(), 4); }},
        {"w_usepoint", "Use_MSG", [](CounterWindow* w) { QTest::mouseClick(w->p_2, Qt::LeftButton); },
         "尊敬的张三先生：您的卡号为000123的会员卡，今日使用积分100分，积分余额20分，谢谢！", [] {}},
        {"w_addstorevalue", "Use_MSG",
         [](CounterWindow* c) {
             auto* w = static_cast<w_addstorevalue*>(c);
             w->ddlb_storevalue->setCurrentIndex(w->ddlb_storevalue->findText("1000"));
             // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the
             // user, so the signal is sent by hand to run the window's handler.
             emit w->ddlb_storevalue->activated(w->ddlb_storevalue->currentIndex());
             type(w->sle_beizhu, "首充");
             QTest::mouseClick(w->p_2, Qt::LeftButton);
         },
         "尊敬的张三先生：您的卡号为000123的会员卡，今日现金储值1000元，储值余额1050元，谢谢！",
         [&] {
             EXPECT_EQ(rt::ProfileString(ini_file, "SHOW", "StoreValues"), "1000");
             // The remark is read from the row with the highest lsh, that is, the journal entry
             // just booked.
             EXPECT_EQ(row("select beiyong2 from lsz where lsh = ( select max(lsh) from lsz )").value(0).toString(),
                       "首充");
             // The options written here are the next opening's.
             testsupport::withWindow<w_addstorevalue>("w_addstorevalue", [](w_addstorevalue* w) {
                 EXPECT_EQ(w->ddlb_storevalue->currentText(), "1000");
                 // The click is aimed near the left edge, where the tick box is drawn, because a
                 // QCheckBox ignores clicks beside its indicator and label.
                 QTest::mouseClick(w->cbx_1, Qt::LeftButton, {}, QPoint(5, w->cbx_1->height() / 2));
                 EXPECT_FALSE(w->cb_1->isVisible());
                 QTest::mouseClick(w->cbx_sms, Qt::LeftButton, {}, QPoint(5, w->cbx_sms->height() / 2));
                 // SET_OK is a word this window's timer takes up, so it must be gone from the
                 // shared message afterwards.
                 rt::message().stringParm = "SET_OK";
                 w->onTimer();
                 EXPECT_EQ(rt::message().stringParm, "");
                 QTest::keyClick(w->sle_1, Qt::Key_Escape);
             });
             EXPECT_EQ(rt::ProfileString(ini_file, "PRINT", "PRINT_FLAG"), "0");
             EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Use_MSG"), "0");
             EXPECT_EQ(rt::message().stringParm, "");
         }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // The framework has already run SetUp() for the first case and will run TearDown() after
        // the last, so the pair is called by hand just between cases.
        if (!first) {  // each window meets the shop as it was made
            TearDown();
            SetUp();
        }
        first = false;
        rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "1");
        rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "1");
        rt::SetProfileString(ini_file, "SMS Setup", c.smsKey, "1");
        rt::SetProfileString(ini_file, "SMS Setup", "SMS_USER", "acct");
        rt::SetProfileString(ini_file, "SMS Setup", "SMS_PWD", set_dbpwd("pw").trimmed());
        rt::SetProfileString(ini_file, "SMS Setup", "SMS_SERVER", "gw.local");
        rt::SetProfileString(ini_file, "SMS Setup", "SMS_PORT", "9900");
        rt::devices::smsScript().reset();
        rt::devices::useScriptedSmsGateway(true);
        rt::msgbox_script::clear();
        rt::message().stringParm.clear();
        // A new folder for each case makes the count of PDF files below the count of this one
        // posting.
        const QString dir = cardtest::newFolder();
        qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
        bool closed = false;
        EXPECT_TRUE(testsupport::withWindow<CounterWindow>(c.window, [&](CounterWindow* w) {
            EXPECT_TRUE(w->cbx_1->isChecked());
            EXPECT_TRUE(w->cb_1->isVisible());
            EXPECT_TRUE(w->cbx_sms->isChecked());
            type(w->sle_1, "123");
            // A QPointer turns null when its window is destroyed, so the closing can be tested
            // whether the posting merely closed the window or also deleted it.
            QPointer<CounterWindow> g(w);
            c.post(w);
            closed = !g || g->isClosed();
        }));
        // The folder variable and the scripted gateway are undone before the first ASSERT, which
        // could leave the test early and hand them on to the next one.
        qunsetenv("LOYALTY_PRINT_DIR");
        rt::devices::useScriptedSmsGateway(false);
        EXPECT_TRUE(closed);
        EXPECT_EQ(rt::message().stringParm, "insert_ok");
        const QStringList pdfs = QDir(dir).entryList({"*.pdf"});
        ASSERT_EQ(pdfs.size(), 1);
        // A box is recorded as its title, a bar and its text. The path comes from the folder
        // listing, so the box has to name the file that was really written.
        EXPECT_TRUE(boxes().contains("交易清单已保存|没有找到打印机，交易清单已保存为 PDF 文件：\n" +
                                     QDir(dir).absoluteFilePath(pdfs[0])))
            << boxes().join("\n").toStdString();
        // One recorded send call means one message. Its arguments must hold both the holder's
        // mobile number and the complete text.
        const auto sent = rt::devices::smsScript().of("SkMultiSend");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].args.contains("13800000000")) << sent[0].args.join("|").toStdString();
        EXPECT_TRUE(sent[0].args.contains(c.notice)) << sent[0].args.join("|").toStdString();
        // This comes last because the stored-value case opens its window again, which switches the
        // options off and empties the shared message checked above.
        c.after();
    }
}

// Runs the whole test once for each database engine that engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, ReceiptAndNotice, ::testing::ValuesIn(testsupport::engines()));
