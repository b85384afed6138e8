// The card sale window: opening, card-number checks, the posting in both card input modes with and
// without card write and welcome SMS, birthday and validity rules, refusals, timer, switches, pick lists
// and keys; driven with keys and clicks against a fresh database of each engine.
#include "app/codes.h"
#include "card/w_setvalid.h"
#include "app/lunar.h"
#include "tests/support/focusmarks.h"
#include "tests/support/userinput.h"
#include "tests/cardsale/sale_fixture.h"
#include "tests/support/fixturedoor.h"
#include "tests/support/waitfor.h"

using namespace kestova;
using namespace cardtest;
using namespace saletest;

namespace {

class SaleTest : public SaleDb {};

const char* const kQuoted = "O'Brien\"'";

}  // namespace

TEST_P(SaleTest, OpeningFillsListsAndSwitches)
{
    exec("delete from sell_dw");
    exec("insert into sell_zz ( jtzz ) values ( '人民路' )");
    exec("insert into yuangong ( id , name , unitID ) values ( '00002' , ' 王五 ' , 1 ) , ( '00010' , '李四' , 1 ) , "
         "( '00011' , '赵六' , 2 )");
    clock = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    struct Case {
        const char* valid;
        const char* years;
        const char* months;
        int compulsory;
        const char* lev;
        const char* sellMsg;
        bool ticked, tickEnabled, dateEnabled, sms;
        QDate date;
    } cases[] = {
        {"1", "2", "6", 0, "8", "1", true, true, true, true, QDate(2026, 6, 29)},
        {"0", "1", "0", 0, "8", "0", false, true, false, false, QDate(2024, 12, 31)},
        {"1", "x", "", 1, "0", "", true, false, false, false, QDate(2024, 1, 1)},
        {"0", "12", "12", 1, "9", "1", false, true, false, true, QDate(2024, 1, 1).addDays(4740)},
    };
    for (const Case& c : cases) {
        show("Valid", c.valid);
        show("Valid_Year", c.years);
        show("Valid_Month", c.months);
        sms("Sell_MSG", c.sellMsg);
        g_qzkyxqbz = c.compulsory;
        g_lev = c.lev;
        g_valid = 1;
        withSale([&](w_sellcard* w) {
            EXPECT_EQ(w->windowTitle(), " ::: 会员卡发售 :::");
            EXPECT_EQ(w->cbx_2->isChecked(), c.ticked) << c.valid << c.lev;
            EXPECT_EQ(w->cbx_2->isEnabled(), c.tickEnabled) << c.valid << c.lev;
            EXPECT_EQ(w->dp_1->isEnabled(), c.dateEnabled) << c.valid << c.lev;
            EXPECT_EQ(w->cbx_sms->isChecked(), c.sms);
            EXPECT_EQ(w->dp_1->date(), c.date) << c.years << "/" << c.months;
            EXPECT_EQ(g_valid, 0);
            EXPECT_EQ(w->ddlb_3->currentText(), "女");
            EXPECT_EQ(w->sle_2->text(), "无");
            EXPECT_EQ(w->sle_1->text(), "");
            EXPECT_EQ(w->focusWidget(), w->sle_1);
            EXPECT_EQ(w->ddlb_1->currentText(), "无");
            EXPECT_EQ(w->ddlb_1->count(), 1);
            EXPECT_EQ(w->ddlb_2->currentText(), "无");
            QStringList addresses;
            for (int i = 0; i < w->ddlb_2->count(); ++i)
                addresses << w->ddlb_2->itemText(i);
            EXPECT_TRUE(addresses.contains("人民路") && addresses.contains("无"));
            QStringList staff;
            for (int i = 0; i < w->ddlb_6->count(); ++i)
                staff << w->ddlb_6->itemText(i);
            EXPECT_EQ(staff, (QStringList{"00010 李四", "00002 王五"}));
            EXPECT_EQ(w->ddlb_6->currentIndex(), -1);
            for (QComboBox* l : {w->ddlb_4, w->ddlb_5, w->ddlb_7})
                EXPECT_EQ(l->currentText(), "");
        });
    }
    // The default rows are kept once, also after several openings.
    EXPECT_EQ(count("select count(*) from sell_dw where dw = '无'"), 1);
    EXPECT_EQ(count("select count(*) from sell_zz where jtzz = '无'"), 1);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_P(SaleTest, CardNumberCheck)
{
    addCard("000123", "张三", "3");
    withSale([&](w_sellcard* w) {
        // A refused number: its box (a stop sign), the number not passed and the focus on the leave
        // picture. A passed number: one Enter checks it and leads on to the name, selected in full.
        struct Case {
            const char* typed;
            const char* shown;
            QStringList boxes;
            int passed;
            QWidget* focus;
            const char* selected;
        } cases[] = {
            {"1234567", "1234567", {"错误!|卡号必须为6位!"}, 0, w->p_1, ""},
            {"12a456", "12A456", {"错误!|卡号必须为数字!"}, 0, w->p_1, ""},
            {" 123 ", "000123", {"错误!|该卡号已使用!"}, 0, w->p_1, ""},  // a closed card's number is in use too
            {"", "000000", {}, 1, w->sle_2, "无"},
            {";123456?", "123456", {}, 1, w->sle_2, "无"},
        };
        for (const Case& c : cases) {
            rt::msgbox_script::clear();
            w->sle_1->setFocus();
            w->sle_1->selectAll();
            QTest::keyClicks(w->sle_1, c.typed);
            if (QString(c.typed).isEmpty())
                QTest::keyClick(w->sle_1, Qt::Key_Backspace);
            w->sle_1->setModified(true);
            QTest::keyClick(w->sle_1, Qt::Key_Return);
            EXPECT_EQ(w->sle_1->text(), c.shown);
            EXPECT_EQ(boxes(), c.boxes) << c.typed;
            for (const auto& box : rt::msgbox_script::log())
                EXPECT_EQ(box.icon, rt::Icon::StopSign) << c.typed;
            EXPECT_EQ(w->flag_cardno, c.passed) << c.typed;
            EXPECT_EQ(w->focusWidget(), c.focus) << c.typed;
            testsupport::waitFor([&] { return w->sle_2->selectedText() == c.selected; });
            EXPECT_EQ(w->sle_2->selectedText(), c.selected) << c.typed;
        }
        // Right arrow before a passed check keeps the focus in the number.
        w->flag_cardno = 0;
        w->sle_1->setFocus();
        QTest::keyClick(w->sle_1, Qt::Key_Right);
        EXPECT_EQ(w->focusWidget(), w->sle_1);

        // A lookup that fails is reported and does not count as a free number.
        exec("alter table sell_user rename to sell_user_away");
        rt::msgbox_script::clear();
        type(w->sle_1, "555");
        exec("alter table sell_user_away rename to sell_user");
        ASSERT_EQ(boxes().size(), 2);
        EXPECT_TRUE(boxes()[0].startsWith("数据库错误|"));
        EXPECT_EQ(boxes()[1], "错误!|无法检查该卡号是否已使用，请检查网络连接后重新输入!");
        EXPECT_EQ(w->flag_cardno, 0);

        // An empty name is refused and the focus goes back.
        rt::msgbox_script::clear();
        w->sle_2->setFocus();
        w->sle_2->selectAll();
        QTest::keyClick(w->sle_2, Qt::Key_Backspace);
        QTest::keyClick(w->sle_2, Qt::Key_Tab);
        EXPECT_EQ(boxes(), QStringList{"错误!|必须输入姓名!"});
        EXPECT_EQ(w->focusWidget(), w->sle_2);
    });
}

TEST_P(SaleTest, TypedModeSaleStoresMemberJournalAndSendsTheWelcome)
{
    exec("insert into yuangong ( id , name , unitID ) values ( '00012' , '李四' , 1 )");
    sms("Sell_MSG", "1");
    show("Valid", "1");
    show("Valid_Year", "1");
    withSale([&](w_sellcard* w) {
        // A quote in every text field is stored as typed.
        fillCard(w, "123", QString("张'三"));
        pick(w->ddlb_3, "男");
        w->sle_4->setText("36");
        pick(w->ddlb_4, "3");
        pick(w->ddlb_5, "5");
        pick(w->ddlb_7, "身份证");
        w->sle_3->setText(QString("1101'") + kQuoted);
        w->ddlb_1->setEditText(QString("青禾'公司"));
        w->ddlb_2->setEditText(QString("人民路'1号"));
        w->sle_12->setText("010'1234");
        w->sle_13->setText(" 13800138000 ");
        pick(w->ddlb_6, "00012 李四");
        w->mle_1->setPlainText(QString("备注 ") + kQuoted);
        QTest::mouseClick(w->p_2, Qt::LeftButton);

        EXPECT_EQ(boxes(), (QStringList{"提示!|磁卡发售成功!", "提示！|短信发送成功！"}));
        // The form is ready for the next card; the rest stays.
        EXPECT_EQ(w->sle_1->text(), "");
        EXPECT_EQ(w->sle_2->text(), "无");
        EXPECT_EQ(w->ddlb_4->currentText(), "");
        EXPECT_EQ(w->ddlb_5->currentText(), "");
        EXPECT_EQ(w->ddlb_3->currentText(), "男");
        EXPECT_EQ(w->ddlb_1->currentText(), QString("青禾'公司"));
        EXPECT_EQ(w->focusWidget(), w->sle_1);
        EXPECT_FALSE(w->isClosed());
    });
    EXPECT_EQ(g_message, "sell_ok");
    const QVariantList m = member("000123");
    ASSERT_EQ(m.size(), 23);
    EXPECT_EQ(m[0].toString(), QString("张'三"));
    EXPECT_EQ(m[1].toString(), "男");
    EXPECT_EQ(m[2].toInt(), 36);
    EXPECT_EQ(m[3].toString(), QString("人民路'1号"));
    EXPECT_EQ(m[4].toString(), QString("青禾'公司"));
    EXPECT_EQ(m[5].toString(), "010'1234");
    EXPECT_EQ(m[6].toString(), " 13800138000 ");  // stored as typed; the SMS goes to the trimmed number
    EXPECT_EQ(day(m[7]), "1980-03-05");
    EXPECT_EQ(m[8].toString(), QString("备注 ") + kQuoted);
    EXPECT_EQ(m[9].toInt(), 0);
    EXPECT_EQ(rt::Decimal::fromVariant(m[10]).units(), 0);
    EXPECT_EQ(rt::Decimal::fromVariant(m[11]).units(), 0);
    EXPECT_EQ(datetime_text(datetime_of(m[12])), "2026-06-01 10:00:05");
    EXPECT_EQ(datetime_text(datetime_of(m[13])), "2026-06-01 10:00:05");
    EXPECT_EQ(datetime_text(datetime_of(m[14])), "2027-06-01 00:00:00");
    EXPECT_EQ(m[15].toString(), "0");
    EXPECT_EQ(m[16].toString(), "身份证");
    EXPECT_EQ(m[17].toString(), QString("1101'") + kQuoted);
    EXPECT_EQ(m[18].toString(), "公历");
    EXPECT_EQ(day(m[19]), "2026-03-05");
    EXPECT_EQ(m[20].toInt(), 1);
    EXPECT_EQ(m[21].toString(), "00012 ");
    EXPECT_EQ(rt::Decimal::fromVariant(m[22]).units(), 0);

    const QVariantList j = row("select rq , user_id , tsncode , user_name , user_dw , fse , ye , bz , dgy , beiyong1 , "
                               "unit , StoredValue_fse , StoredValue , lsh from lsz");
    EXPECT_EQ(datetime_text(datetime_of(j[0])), "2026-06-01 10:00:05");
    EXPECT_EQ(j[1].toString(), "000123");
    EXPECT_EQ(j[2].toInt(), 6);
    EXPECT_EQ(j[3].toString(), QString("张'三"));
    EXPECT_EQ(j[4].toString(), QString("青禾'公司"));
    EXPECT_EQ(rt::Decimal::fromVariant(j[5]).units(), 0);
    EXPECT_EQ(rt::Decimal::fromVariant(j[6]).units(), 0);
    EXPECT_EQ(j[7].toInt(), 0);
    EXPECT_EQ(j[8].toString(), "00012 ");
    EXPECT_EQ(j[9].toString(), "管理员");
    EXPECT_EQ(j[10].toInt(), 1);
    EXPECT_EQ(rt::Decimal::fromVariant(j[12]).units(), 0);
    EXPECT_EQ(j[13].toInt(), 1);
    // Typed employer and address joined their pick lists.
    EXPECT_EQ(count("select count(*) from sell_dw where dw = ?", {QString("青禾'公司")}), 1);
    EXPECT_EQ(count("select count(*) from sell_zz where jtzz = ?", {QString("人民路'1号")}), 1);
    EXPECT_EQ(sent(), QStringList{QString("13800138000|尊敬的张'三先生：欢迎您使用青禾百货会员卡，您的卡号是000123我们将竭诚为您服务！谢谢！")});
}

TEST_P(SaleTest, ReaderModeWriteOutcomesAndTheWelcome)
{
    g_hkbz = "0";
    sms("Sell_MSG", "1");
    // Written card: the timer reports it and closes the window; the SMS follows the write.
    reader->writeResults = {1};
    rt::msgbox_script::answer(1);  // write the card
    withSale([&](w_sellcard* w) {
        fillCard(w, "201", "李梅");
        w->sle_13->setText("13900000000");
        w->p_2->setFocus();
        QTest::keyClick(w->p_2, Qt::Key_Return);
        testsupport::waitFor([&] { return w->isClosed(); });
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(boxes(), (QStringList{"提示！|是否写卡信息？", "提示！|短信发送成功！", "写卡信息|磁卡发售成功!"}));
    EXPECT_EQ(rt::msgbox_script::log()[0].buttons, rt::Buttons::YesNo);
    EXPECT_EQ(rt::message().stringParm, "reflash");
    EXPECT_EQ(reader->calls.value(1), "Wcard(" + creat_cardno("000201") + ",2)");
    EXPECT_EQ(vg_w_flag, 0);
    EXPECT_EQ(g_message, "sell_ok");  // the main window shows the sale whatever the mailbox holds
    EXPECT_EQ(sent(), QStringList{"13900000000|尊敬的李梅女士：欢迎您使用青禾百货会员卡，您的卡号是000201我们将竭诚为您服务！谢谢！"});

    // A failed write: the sale stands and the operator is told where to write the card again.
    rt::msgbox_script::clear();
    sms("Sell_MSG", "0");
    reader->writeResults = {-7};
    rt::msgbox_script::answer(1);
    withSale([&](w_sellcard* w) {
        fillCard(w, "202", "王五");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        testsupport::waitFor([] { return boxes().join("\n").contains("磁条写入失败"); });
        EXPECT_FALSE(w->isClosed());
        EXPECT_EQ(w->sle_1->text(), "000202");
        const QStringList b = boxes();
        ASSERT_FALSE(b.isEmpty());
        EXPECT_EQ(b.back(), "错误!|会员卡000202已发售成功，但磁条写入失败!\n请在“会员卡管理”中用“重写磁”为该卡重新写磁。");
        EXPECT_EQ(vg_w_flag, 0);

        // Answer No: success, form unchanged; the same number again, by click or by Enter, is refused by
        // the table's key as a number in use.
        rt::msgbox_script::clear();
        w->sle_1->setText("000203");
        rt::msgbox_script::answer(2);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), (QStringList{"提示！|是否写卡信息？", "提示!|磁卡发售成功!"}));
        EXPECT_EQ(w->sle_1->text(), "000203");
        EXPECT_EQ(w->focusWidget(), w->sle_1);
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误!|该卡号已使用!"});
        EXPECT_EQ(w->focusWidget(), w->p_1);
        rt::msgbox_script::clear();
        w->p_2->setFocus();
        QTest::keyClick(w->p_2, Qt::Key_Return);
        EXPECT_EQ(boxes(), QStringList{"错误!|该卡号已使用!"});
    });
    EXPECT_EQ(count("select count(*) from sell_user where id in ( '000202' , '000203' )"), 2);
    EXPECT_EQ(count("select count(*) from lsz where tsncode = 6"), 3);
    EXPECT_TRUE(sent().size() == 1);
}

TEST_P(SaleTest, BirthdayAndValidityRules)
{
    struct Case {
        const char* name;
        int year;
        const char* month;
        const char* day;
        bool lunar;
        const char* valid;  // key Valid
        int compulsory;
        const char* box;  // refusal, or null
        QString shengri = {}, changshengri = {}, srlx = {}, validity = {};  // what a sale keeps
    } cases[] = {
        {"none", 2026, "", "", false, "0", 0, nullptr, "1900-01-01", "1900-01-01", "公历", "1900-01-01"},
        {"none lunar", 2026, "", "", true, "1", 0, nullptr, "1900-01-01", "1900-01-01", "农历", "2026-06-01"},
        {"lunar", 2026, "3", "5", true, "0", 0, nullptr, "1980-03-05",
         lunar_to_solar(2026, 3, 5)->toString("yyyy-MM-dd"), "农历", "1900-01-01"},
        {"29 Feb common", 2026, "2", "29", false, "0", 1, nullptr, "1980-02-29", "2026-02-28", "公历", "2026-06-01"},
        {"29 Feb leap", 2028, "2", "29", false, "0", 0, nullptr, "1980-02-29", "2028-02-29", "公历", "1900-01-01"},
        {"month only", 2026, "4", "", false, "0", 0, "错误!|出生日期输入有误!"},
        {"30 Feb", 2026, "2", "30", true, "0", 0, "错误!|出生日期输入有误!"},
    };
    int n = 300;
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        clock = QDateTime(QDate(c.year, 6, 1), QTime(11, 0));
        show("Valid", c.valid);
        g_qzkyxqbz = c.compulsory;
        g_lev = "8";
        const QString id = QString("000%1").arg(++n);
        withSale([&](w_sellcard* w) {
            fillCard(w, id, "赵六");
            pick(w->ddlb_4, c.month);
            pick(w->ddlb_5, c.day);
            w->cbx_1->setChecked(c.lunar);
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            if (c.box) {
                EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)}) << c.name;
                EXPECT_EQ(w->focusWidget(), w->ddlb_4);
            } else {
                EXPECT_EQ(boxes(), QStringList{"提示!|磁卡发售成功!"}) << c.name;
            }
            EXPECT_EQ(w->sle_4->text(), "0");
        });
        if (c.box) {
            EXPECT_EQ(count("select count(*) from sell_user where id = ?", {id}), 0);
            continue;
        }
        const QVariantList m = member(id);
        EXPECT_EQ(m[2].toInt(), 0) << c.name;
        EXPECT_EQ(day(m[7]), c.shengri) << c.name;
        EXPECT_EQ(day(m[19]), c.changshengri) << c.name;
        EXPECT_EQ(m[18].toString(), c.srlx) << c.name;
        EXPECT_EQ(day(m[14]), c.validity) << c.name;
        EXPECT_EQ(m[21].toString(), "无");
    }
}

TEST_P(SaleTest, RefusalsLeaveNoPartOfTheSale)
{
    withSale([&](w_sellcard* w) {
        struct Case {
            const char* name;
            std::function<void()> set;
            const char* box;
        } cases[] = {
            {"age", [&] { w->sle_4->setText("abc"); }, "错误!|输入信息不全或格式有误!"},
            // an over-long text is named with its limit, as the member editor names it
            {"long name", [&] { w->sle_2->setText("一二三四五六七八九十一"); },
             "错误!|“姓名”太长：最多 10 个字，现在有 11 个字，请改短后再保存！"},
            {"long address", [&] { w->ddlb_2->setEditText(QString(51, QChar(0x8857))); },
             "错误!|“住址”太长：最多 50 个字，现在有 51 个字，请改短后再保存！"},
            {"long employer", [&] { w->ddlb_1->setEditText(QString(41, 'A')); },
             "错误!|“单位”太长：最多 40 个字，现在有 41 个字，请改短后再保存！"},
            {"long mobile", [&] { w->sle_13->setText(QString(21, '1')); },
             "错误!|“手机”太长：最多 20 个字，现在有 21 个字，请改短后再保存！"},
        };
        const QString employer = w->ddlb_1->currentText(), address = w->ddlb_2->currentText();
        for (const Case& c : cases) {
            fillCard(w, "401", "赵六");
            c.set();
            rt::msgbox_script::clear();
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)}) << c.name;
            EXPECT_EQ(w->focusWidget(), w->p_1);
            w->sle_4->clear();
            w->sle_13->clear();
            w->ddlb_1->setEditText(employer);
            w->ddlb_2->setEditText(address);
        }
        // A number that its own check refused is not sold by OK either.
        fillCard(w, "12a456", "赵六");
        EXPECT_EQ(w->sle_1->text(), "12A456");
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误!|卡号必须为数字!"});
        EXPECT_EQ(w->focusWidget(), w->p_1);
        // The journal row refused: the database's failure is told, then the sale's; the member row goes with it.
        fillCard(w, "402", "赵六");
        w->ddlb_1->setEditText("新单位");
        exec("alter table lsz rename to lsz_away");
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        exec("alter table lsz_away rename to lsz");
        ASSERT_EQ(boxes().size(), 2) << boxes().join("\n").toStdString();
        EXPECT_TRUE(boxes()[0].startsWith("数据库错误|") && boxes()[0].contains("lsz")) << boxes()[0].toStdString();
        EXPECT_EQ(boxes()[1], "错误!|磁卡发售失败!");
        // A number of the wrong length does nothing.
        rt::msgbox_script::clear();
        w->sle_1->setText("12");
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_TRUE(boxes().isEmpty());
    });
    EXPECT_EQ(count("select count(*) from sell_user"), 0);
    EXPECT_EQ(count("select count(*) from lsz"), 0);
    EXPECT_EQ(g_message, "");
    // No refused sale leaves its typed texts in the pick lists.
    EXPECT_EQ(count("select count(*) from sell_dw where dw = '新单位'"), 0);
    EXPECT_EQ(count("select count(*) from sell_dw where length(dw) > 40"), 0);
    EXPECT_EQ(count("select count(*) from sell_zz where length(jtzz) > 50"), 0);
}

TEST_P(SaleTest, LostConnectionClosesTheWindows)
{
    rt::Window* mainWindow = nullptr;
    rt::registerWindow("main", [] { return new rt::Window("main", rt::WindowKind::Main); });
    rt::open("main", &mainWindow);
    ASSERT_NE(mainWindow, nullptr);
    rt::msgbox_script::answer(2);  // no new connection
    withSale([&](w_sellcard* w) {
        fillCard(w, "501", "赵六");
        sqlca().disconnect();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_TRUE(rt::openWindows().isEmpty());
    EXPECT_EQ(boxes(), QStringList{"提示！|网络连接错误！请检查网络连接！"});
}

TEST_P(SaleTest, TimerSwitchesAndPickLists)
{
    exec("insert into yuangong ( id , name , unitID ) values ( '00001' , '甲' , 1 )");
    exec("insert into sell_zz ( jtzz ) values ( '旧地址' )");
    withSale([&](w_sellcard* w) {
        // The SMS and validity switches store their state at each click.
        QTest::mouseClick(w->cbx_sms, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Sell_MSG"), "1");
        QTest::mouseClick(w->cbx_sms, Qt::LeftButton);
        EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Sell_MSG"), "0");
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        EXPECT_EQ(showKey("Valid"), "1");
        EXPECT_TRUE(w->dp_1->isEnabled());
        auto* sv = static_cast<w_setvalid*>(rt::findOpenWindow("w_setvalid"));
        ASSERT_NE(sv, nullptr);
        EXPECT_TRUE(sv->isVisible());
        EXPECT_EQ(sv->ddlb_1->currentText(), "0");
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        EXPECT_EQ(rt::openLog().count("w_setvalid"), 1);  // ticked again: the open one comes to the front
        // A pick is stored at once; confirming hands the new period over to the next ticks.
        sv->ddlb_1->setCurrentIndex(1);
        emit sv->ddlb_1->activated(1);
        sv->ddlb_2->setCurrentIndex(6);
        emit sv->ddlb_2->activated(6);
        EXPECT_EQ(showKey("Valid_Year"), "1");
        EXPECT_EQ(showKey("Valid_Month"), "6");
        QTest::mouseClick(sv->p_2, Qt::LeftButton);
        EXPECT_EQ(g_valid, 1);
        w->dp_1->setDate(QDate(2030, 1, 1));
        testsupport::waitFor([&] { return w->dp_1->date() == QDate(2026, 6, 1).addDays(545); });
        EXPECT_EQ(w->dp_1->date(), QDate(2026, 6, 1).addDays(545));
        QTest::mouseClick(w->cbx_2, Qt::LeftButton);
        EXPECT_EQ(showKey("Valid"), "0");
        EXPECT_FALSE(w->dp_1->isEnabled());

        // The staff picture opens the staff editor; the word it leaves reloads the list at the next tick.
        rt::setOpenHook([](rt::Window* e) {
            if (e->className() == "w_setyuangong")
                e->closeWithReturn("SET_OK");
        });
        QTest::mouseClick(w->p_5, Qt::LeftButton);
        EXPECT_TRUE(rt::openLog().contains("w_setyuangong"));
        EXPECT_EQ(rt::message().stringParm, "SET_OK");
        testsupport::waitFor([] { return rt::message().stringParm.isEmpty(); });
        EXPECT_EQ(rt::message().stringParm, "");

        // The staff editor's word reloads the list; other words stay in the mailbox.
        rt::message().stringParm = "reflash";
        w->onTimer();
        EXPECT_EQ(rt::message().stringParm, "reflash");
        exec("insert into yuangong ( id , name , unitID ) values ( '00003' , '乙' , 1 )");
        w->ddlb_6->setCurrentIndex(0);
        rt::message().stringParm = "SET_OK";
        testsupport::waitFor([] { return rt::message().stringParm.isEmpty(); });
        EXPECT_EQ(rt::message().stringParm, "");
        EXPECT_EQ(w->ddlb_6->count(), 2);
        EXPECT_EQ(w->ddlb_6->itemText(0), "00003 乙");
        EXPECT_EQ(w->ddlb_6->currentIndex(), -1);

        // A staff choice becomes the only default entry of the guide list, committed at once.
        for (const char* entry : {"00001 甲", "00003 乙", "00001 甲"}) {
            pick(w->ddlb_6, entry);
            emit w->ddlb_6->activated(w->ddlb_6->currentIndex());
        }
        sqlca().rollback();
        EXPECT_EQ(count("select count(*) from dgy where dgy in ( '00001 甲' , '00003 乙' )"), 2);
        EXPECT_EQ(count("select count(*) from dgy where frist = 1"), 1);
        EXPECT_EQ(count("select count(*) from dgy where frist = 1 and dgy = '00001 甲'"), 1);

        // Emptying a pick list: administrators only; confirmed, the table keeps its default row.
        g_lev = "0";
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_4, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示！|只有系统管理员才能清理住址列表！"});
        EXPECT_GT(w->ddlb_2->count(), 1);
        g_lev = "9";
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(1);
        QTest::mouseClick(w->p_4, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示|即将清理零时住址信息，请确认？"});
        EXPECT_EQ(w->ddlb_2->count(), 1);
        EXPECT_EQ(w->ddlb_2->currentText(), "无");
        rt::msgbox_script::answer(2);
        QTest::mouseClick(w->p_3, Qt::LeftButton);
        EXPECT_EQ(w->ddlb_1->currentText(), "无");
    });
    EXPECT_EQ(count("select count(*) from sell_zz"), 1);
    EXPECT_EQ(rt::findOpenWindow("w_setvalid"), nullptr);
}

TEST_P(SaleTest, KeysMoveOnConfirmAndClose)
{
    withSale([&](w_sellcard* w) {
        struct Step {
            QWidget* from;
            int key;
            QWidget* to;
        } steps[] = {
            {w->sle_2, Qt::Key_Return, w->ddlb_3}, {w->ddlb_3, Qt::Key_Return, w->sle_4},
            {w->sle_4, Qt::Key_Right, w->ddlb_4},  {w->sle_3, Qt::Key_Return, w->ddlb_1},
            {w->ddlb_2, Qt::Key_Enter, w->sle_12}, {w->sle_12, Qt::Key_Return, w->sle_13},
            {w->sle_13, Qt::Key_Return, w->ddlb_6}, {w->mle_1, Qt::Key_Return, w->p_2},
            {w->sle_4, Qt::Key_Left, w->sle_4},
        };
        for (const Step& s : steps) {
            s.from->setFocus();
            QTest::keyClick(s.from, Qt::Key(s.key));
            QCoreApplication::processEvents();
            testsupport::waitFor([&] { return w->focusWidget() == s.to; });
            EXPECT_EQ(w->focusWidget(), s.to) << int(&s - steps) << " " << s.key;
        }
        EXPECT_EQ(w->mle_1->toPlainText(), "");  // Enter moved on without breaking the line
        EXPECT_EQ(w->p_2->pictureName(), "image\\lt_button.gif");
        QTest::keyClick(w->p_2, Qt::Key_Left);
        EXPECT_EQ(w->focusWidget(), w->p_1);
        QTest::keyClick(w->p_1, Qt::Key_Right);
        EXPECT_EQ(w->focusWidget(), w->p_2);
        QTest::keyClick(w->p_2, Qt::Key_Right);
        QTest::keyClick(w->p_1, Qt::Key_Return);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(rt::message().stringParm, "insert_ok");

    rt::message().stringParm = "x";
    withSale([&](w_sellcard* w) {
        QTest::keyClick(w->sle_1, Qt::Key_Escape);
        EXPECT_TRUE(w->isClosed());
    });
    withSale([&](w_sellcard* w) {
        QTest::mouseClick(w->p_1, Qt::LeftButton);
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(rt::message().stringParm, "x");
}

TEST_P(SaleTest, DefaultValidityWindowShowsAndStoresThePeriod)
{
    show("Valid_Year", "2");
    show("Valid_Month", "15");
    rt::Window* win = nullptr;
    ASSERT_EQ(rt::open("w_setvalid", &win), 1);
    auto* sv = static_cast<w_setvalid*>(win);
    EXPECT_EQ(sv->windowTitle(), "发卡有效期设置");
    EXPECT_EQ(sv->ddlb_1->currentText(), "2");
    EXPECT_EQ(sv->ddlb_2->currentIndex(), -1);
    EXPECT_EQ(sv->ddlb_2->placeholderText(), "15");
    sv->closeWindow();
    EXPECT_EQ(showKey("Valid_Month"), "15");  // opening writes nothing
    EXPECT_EQ(g_valid, 0);
}

// The validity date shows whole beside the picker's drop-down button, clear of the field to its left and
// inside the group box.
TEST_P(SaleTest, ValidityDateShowsWholeBesideItsButton)
{
    withSale([&](w_sellcard* w) {
        w->dp_1->setDate(QDate(2888, 12, 28));
        const auto* line = w->dp_1->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text()) + 4) << line->width();
        EXPECT_FALSE(w->dp_1->geometry().intersects(w->mle_1->geometry()));
        EXPECT_LE(w->dp_1->geometry().right(), w->findChild<QGroupBox*>()->geometry().right());
    });
}


TEST_P(SaleTest, AnotherCounterSellsTheSameNumberMeanwhile)
{
    // The other counter's sale of the same number commits between this counter's check of it and its
    // sale: the sale, by click or by Enter, tells what the check would tell now, and books nothing.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    const struct {
        const char* how;
        const char* number;
        bool byKey;
    } cases[] = {{"click", "601", false}, {"Enter", "602", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const QString cardno = QString("000") + c.number;
        withSale([&](w_sellcard* w) {
            fillCard(w, c.number, "赵六");
            EXPECT_EQ(w->flag_cardno, 1);
            ASSERT_EQ(testsupport::FixtureDoor(other).execute(
                          "insert into sell_user ( id , name , bz ) values ( ? , '钱七' , '0' )", {cardno}),
                      0);
            ASSERT_EQ(other.commit(), 0);
            rt::msgbox_script::clear();
            if (c.byKey) {
                w->p_2->setFocus();
                QTest::keyClick(w->p_2, Qt::Key_Return);
            } else {
                QTest::mouseClick(w->p_2, Qt::LeftButton);
            }
            EXPECT_EQ(boxes(), QStringList{"错误!|该卡号已使用!"});
            EXPECT_EQ(w->focusWidget(), w->p_1);
            EXPECT_EQ(w->sle_1->selectedText(), cardno);
            EXPECT_FALSE(sqlca().inWork());
        });
        EXPECT_EQ(row("select name from sell_user where id = ?", {cardno}).value(0).toString(), "钱七");
    }
    other.disconnect();
    EXPECT_EQ(count("select count(*) from lsz"), 0);
    EXPECT_EQ(g_message, "");
}

TEST_P(SaleTest, DatabaseHeldAtTheSaleIsToldAsItIsNeverAsTheInput)
{
    // Every field is right; another counter holds what the sale writes past this counter's wait (SQLite:
    // the write lock; the server: a lock on the card table, or on the journal as its clearing takes it,
    // past the statement limit, scaled down here). The sale, by click or by Enter, tells the database's
    // failure once, in the clerk's words with the engine's text under the details, then that the sale
    // failed; nothing is booked, and the sale goes through afterwards.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    sqlca().statementTimeout = 1;
    const bool sqlite = GetParam() == "sqlite";
    const QStringList holds = sqlite ? QStringList{"update xtcs set name = name"}
                                     : QStringList{"lock table sell_user in share mode", "lock table lsz in share mode"};
    withSale([&](w_sellcard* w) {
        for (const QString& hold : holds) {
            for (const bool byKey : {false, true}) {
                SCOPED_TRACE((byKey ? "Enter: " : "click: ") + hold.toStdString());
                fillCard(w, "123", "张三");
                EXPECT_EQ(w->flag_cardno, 1);
                ASSERT_EQ(testsupport::FixtureDoor(other).execute(hold), 0) << other.sqlErrText.toStdString();
                rt::msgbox_script::clear();
                if (byKey) {
                    w->p_2->setFocus();
                    QTest::keyClick(w->p_2, Qt::Key_Return);
                } else {
                    QTest::mouseClick(w->p_2, Qt::LeftButton);
                }
                ASSERT_EQ(other.rollback(), 0);
                const QString cause = sqlite ? "另一台收银机或一项较长的工作正在使用这些数据，本机等待后仍然无法使用。"
                                             : "数据库等待超过了规定的时间，另一台收银机或一项较长的工作可能正在使用这些数据。";
                EXPECT_EQ(boxes(), (QStringList{"数据库错误|" + cause + "\r\n没有修改任何数据，请稍后再试。",
                                                "错误!|磁卡发售失败!"}));
                const auto& log = rt::msgbox_script::log();
                ASSERT_FALSE(log.empty());
                EXPECT_NE(log.front().details.find(sqlite ? "database is locked" : "(57014)"), std::string::npos)
                    << log.front().details;
                EXPECT_EQ(w->focusWidget(), w->p_1);
                EXPECT_FALSE(sqlca().inWork());
                EXPECT_EQ(count("select count(*) from sell_user"), 0);
            }
        }
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"提示!|磁卡发售成功!"});
    });
    other.disconnect();
    EXPECT_EQ(count("select count(*) from sell_user where id = '000123'"), 1);
    EXPECT_EQ(count("select count(*) from lsz where user_id = '000123' and tsncode = 6"), 1);
}

namespace {
// Keys through the window system: Tab from `from` reaches `box`, which alone shows the focus; Space ticks it.
void tabToAndTick(w_sellcard* w, QWidget* from, QCheckBox* box)
{
    from->setFocus();
    testsupport::userKey(w, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), box);
    EXPECT_EQ(testsupport::focusMarks(w, {}), QStringList{testsupport::describe(box)});
    testsupport::userKey(w, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
}
}  // namespace

TEST_P(SaleTest, TheLunarMarkIsATabStopAfterTheDayAndTicksBySpace)
{
    // Keys through the window system: Tab from the day reaches the lunar mark, which shows the focus;
    // Space ticks it; Enter and Tab lead on to the document type.
    withSale([&](w_sellcard* w) {
        w->show();
        QApplication::setActiveWindow(w);
        tabToAndTick(w, w->ddlb_5, w->cbx_1);
        testsupport::userKey(w, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ddlb_7));
        testsupport::userKey(w, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), w->cbx_1);
        EXPECT_TRUE(w->cbx_1->isChecked());
    });
}

// Keys through the window system: Tab from the exit picture reaches the choice of a validity, whose Space
// ticks it and opens the validity setting, then the opening SMS, whose Space ticks it, then the card number.
TEST_P(SaleTest, ValidityChoiceAndOpeningSmsAreTabStopsAfterTheExit)
{
    show("Valid", "0");
    rt::SetProfileString(ini_file, "SMS Setup", "Sell_MSG", "0");
    withSale([&](w_sellcard* w) {
        w->show();
        QApplication::setActiveWindow(w);
        tabToAndTick(w, w->p_1, w->cbx_2);
        EXPECT_TRUE(w->dp_1->isEnabled());
        rt::Window* validity = rt::findOpenWindow("w_setvalid");
        ASSERT_TRUE(validity);
        validity->closeWindow();
        QApplication::setActiveWindow(w);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->cbx_2));
        tabToAndTick(w, w->cbx_2, w->cbx_sms);
        EXPECT_EQ(rt::ProfileString(ini_file, "SMS Setup", "Sell_MSG", ""), "1");
        testsupport::userKey(w, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w->sle_1);
        // The walk by Enter from the other information still ends on OK.
        w->mle_1->setFocus();
        testsupport::userKey(w, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->p_2));
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, SaleTest, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);
