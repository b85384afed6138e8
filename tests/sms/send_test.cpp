// The four send pages on the scripted gateway, the balance filter, the list moves and the result files.
#include "windowfixture.h"
#include "tests/support/leftovers.h"

#include <QFileInfo>

using namespace kestova;

namespace {

// Drives the send pages of the SMS window through their widgets while a scripted gateway records
// the calls, then checks those calls, the message boxes, the balance label and the two result
// files. A test opens the window on a page, fills a list and a text, queues gateway answers where
// the defaults will not do, and clicks the send button. The helpers then read numbers and texts
// back out of the recorded SkMultiSend calls. Window, call record and message box record are
// shared by all steps of a test, so loops clear the records or reopen the window before the next
// case. Other tests cover the balance filter and the moves between candidate and chosen lists.
class SmsSend : public SmsWindow {
protected:
    // The two pages that send in batches of 50: chosen list, text, salutation box, send button.
    struct BatchPage {
        const char* name;
        QListWidget* chosen;
        QPlainTextEdit* text;
        QCheckBox* salutation;
        QPushButton* send;
        QCheckBox* timed;
    };
    std::vector<BatchPage> batchPages()
    {
        // The pointers belong to the window open now, so call this after openWithPage and again
        // after any reopening.
        return {{"members", w->mle_shouji, w->mle_sms, w->cbx_3, w->cb_3, w->cbx_date},
                {"balance", w->lb_3, w->ie_3, w->cbx_5, w->cb_9, w->cbx_6}};
    }
    // Builds items in the lists' own form, number|name|sex. The index is padded to eight digits
    // behind 138, so i = 1 gives 13800000001|会员1|男 and the numbers are distinct.
    static QStringList numbers(int n)
    {
        QStringList l;
        for (int i = 1; i <= n; ++i)
            l << QString("138%1|会员%2|男").arg(i, 8, 10, QChar('0')).arg(i);
        return l;
    }
    // One entry per SkMultiSend call, in call order. Argument 3 holds the numbers and argument 4,
    // read by sentTexts, the message text.
    static QStringList sentLists()
    {
        QStringList l;
        for (const auto& c : gw().of("SkMultiSend"))
            l << c.args.at(3);
        return l;
    }
    static QStringList sentTexts()
    {
        QStringList l;
        for (const auto& c : gw().of("SkMultiSend"))
            l << c.args.at(4);
        return l;
    }
    // Counts line ends, not filled lines: a file holding just "\r\n" counts as 1, and text without
    // a closing line end adds nothing.
    static int lines(const QString& path) { return int(fileText(path).count("\r\n")); }
    void openWithPage(int page)
    {
        open();
        w->show();
        w->tab_1->setCurrentIndex(page);
        // Cleared after the page switch, so that boxes and calls from opening the window do not
        // mix with those of the test's own clicks.
        rt::msgbox_script::clear();
        gw().calls.clear();
    }
};

TEST_P(SmsSend, BatchesOfFifty)
{
    const struct {
        int n;
        // Numbers expected in each gateway call: 51 members give one full batch and one of 1,
        // while exactly 50 must not bring an empty second call.
        std::vector<int> sizes;
    } cases[] = {{1, {1}}, {50, {50}}, {51, {50, 1}}, {100, {50, 50}}};
    openWithPage(1);
    for (const BatchPage& p : batchPages()) {
        for (const auto& c : cases) {
            // The window was opened on page 1, but the balance list sits on another page; its
            // parent widget is the tab page to bring forward.
            w->tab_1->setCurrentWidget(p.chosen->parentWidget());
            p.chosen->clear();
            p.chosen->addItems(numbers(c.n));
            p.text->setPlainText("  周末促销  ");
            rt::msgbox_script::clear();
            gw().calls.clear();
            click(p.send);
            const QStringList lists = sentLists();
            // Fatal on a mismatch, because the loop below indexes the calls by expected batch.
            ASSERT_EQ(lists.size(), int(c.sizes.size())) << p.name << " " << c.n;
            for (size_t i = 0; i < c.sizes.size(); ++i) {
                // In a batch each number, the last included, is closed by a line end, so counting
                // line ends counts numbers.
                EXPECT_EQ(lists[int(i)].count("\r\n"), c.sizes[i]);
                EXPECT_TRUE(lists[int(i)].endsWith("\r\n"));
            }
            EXPECT_TRUE(lists[0].startsWith("13800000001\r\n"));
            // The text goes out trimmed, although the content check just before it gets the text
            // as typed, blanks included.
            EXPECT_EQ(sentTexts().first(), "周末促销");
            EXPECT_EQ(gw().of("SkCheckContent").at(0).args.at(0), "  周末促销  ");
            // A completed send ends by asking for the balance, and that answer fills the label
            // checked below.
            EXPECT_EQ(ops().last(), "SkQueryAccu");
            EXPECT_EQ(boxes(), QStringList{"提示！|发送短信完成！"});
            EXPECT_EQ(w->st_ye->text(), "100 点");
            // Both files get one line per gateway call, even with no number refused: 51 members
            // leave two lines in each, those of the failure file being empty.
            EXPECT_EQ(lines(succsms_path()), int(c.sizes.size()));
            EXPECT_EQ(lines(failsms_path()), int(c.sizes.size()));
            EXPECT_EQ(p.chosen->count(), c.n);
        }
    }
}

TEST_P(SmsSend, SalutationBySex)
{
    // Covers both sexes, an empty sex, an unknown sex with an empty name, and a name that itself
    // contains the separator.
    const QStringList items{"13800000001|张三|男", "13800000002|李四|女", "13800000003|王五|", "13800000004||未知",
                            "13800000005|A|B|女"};
    // 男 adds 先生, 女 adds 女士, anything else adds nothing, but the colon stays even after an empty
    // name. The name runs from the first bar to the last, so "A|B" survives whole.
    const QStringList expected{"张三先生:祝您快乐", "李四女士:祝您快乐", "王五:祝您快乐", ":祝您快乐",
                               "A|B女士:祝您快乐"};
    openWithPage(1);
    for (const BatchPage& p : batchPages()) {
        w->tab_1->setCurrentWidget(p.chosen->parentWidget());
        p.chosen->clear();
        p.chosen->addItems(items);
        p.text->setPlainText(" 祝您快乐 ");
        // A click toggles the box, so it is made only when the box is not yet ticked.
        if (!p.salutation->isChecked())
            click(p.salutation);
        gw().calls.clear();
        click(p.send);
        // With a salutation the texts differ, so every member gets a call of their own, and the
        // single number carries no line end.
        EXPECT_EQ(sentLists(), (QStringList{"13800000001", "13800000002", "13800000003", "13800000004", "13800000005"}))
            << p.name;
        // Both sides are sorted, so this compares the set of texts; the order of the calls is
        // checked through the numbers above.
        QStringList got = sentTexts();
        QStringList want = expected;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << p.name;
    }
    // The note shows when the box is ticked.
    EXPECT_TRUE(boxes().contains("提示！|发送客户称谓就是在短信首位自动添加\"客户名称+先生\\女士：\"\n可以使客户感到亲切感！\n"
                                 "例如：张三先生：祝您生日快乐！"));

    // Birthdays: one call per member, with or without the salutation.
    openWithPage(2);
    w->lb_shouji->addItems(items.mid(0, 3));
    // The text was not touched, so this sends the one the page opens with, its XXXX placeholder
    // still in it.
    click(w->cb_7);
    EXPECT_EQ(sentLists(), (QStringList{"13800000001", "13800000002", "13800000003"}));
    EXPECT_TRUE(sentTexts().first().startsWith("生日歌为你欢乐奏响"));
    EXPECT_TRUE(sentTexts().first().contains("XXXX"));
    gw().calls.clear();
    click(w->cbx_2);
    w->ie_shengrisms->setPlainText(" 生日快乐 ");
    click(w->cb_7);
    EXPECT_EQ(sentTexts(), (QStringList{"张三先生:生日快乐", "李四女士:生日快乐", "王五:生日快乐"}));
    // Two content checks for the whole send, not per member: three members were sent to here.
    EXPECT_EQ(gw().of("SkCheckContent").size(), 2u);
}

TEST_P(SmsSend, CallFailingPartWay)
{
    const struct {
        int page;
        bool salutation;
        int members;
        // Counted from 1. With 120 members in batches of 50 there would be three calls; failing
        // the second means the third must not be made.
        int failAt;
        int fileLines;
    } cases[] = {
        {1, false, 120, 2, 2},  // members in batches: the failing batch's lines are written too
        {1, true, 5, 3, 2},     // members one by one: the failing call writes nothing
        {3, false, 120, 2, 2},  // balance filter, as the members page
        {2, false, 5, 3, 3},    // birthdays: every call's lines, the failing one included
    };
    for (const auto& c : cases) {
        openWithPage(c.page);
        QListWidget* chosen = c.page == 1 ? w->mle_shouji : c.page == 2 ? w->lb_shouji : w->lb_3;
        QCheckBox* salutation = c.page == 1 ? w->cbx_3 : c.page == 2 ? w->cbx_2 : w->cbx_5;
        QPushButton* send = c.page == 1 ? w->cb_3 : c.page == 2 ? w->cb_7 : w->cb_9;
        chosen->addItems(numbers(c.members));
        salutation->setChecked(c.salutation);
        // A marker value: a balance refresh after the failed send would overwrite it.
        w->st_ye->setText("7 点");
        // Answers are queued and used one per call, so failAt = 3 queues 0, 0, 2.
        for (int i = 1; i < c.failAt; ++i)
            gw().answer("SkMultiSend", 0);
        gw().answer("SkMultiSend", 2);
        rt::msgbox_script::clear();
        click(send);
        EXPECT_EQ(int(gw().of("SkMultiSend").size()), c.failAt) << c.page;
        EXPECT_EQ(boxes(), QStringList{"发送短信失败！|账户余额不足"});
        EXPECT_EQ(w->st_ye->text(), "7 点");
        EXPECT_TRUE(gw().of("SkQueryAccu").empty());
        EXPECT_EQ(lines(succsms_path()), c.fileLines) << c.page;
        EXPECT_EQ(lines(failsms_path()), c.fileLines) << c.page;
        // The next case opens a fresh window, so the widget pointers taken above end with this one
        // and are looked up again.
        w->closeWindow();
        w = nullptr;
    }
}

TEST_P(SmsSend, RefusedNumbersAreCounted)
{
    openWithPage(1);
    w->mle_shouji->addItems(numbers(60));
    // One refused number falls in each batch, the 3rd in the first 50 and the 55th in the last 10.
    // The box must therefore add up the batches, and the failure file gets one line for each.
    gw().refusedNumbers = {"13800000003", "13800000055"};
    click(w->cb_3);
    EXPECT_EQ(boxes(), QStringList{"提示！|发送短信完成！其中 2 个号码被短信平台拒收，详见“失败号码”。"});
    EXPECT_EQ(fileText(failsms_path()), "13800000003\r\n13800000055\r\n");
    // Accepted numbers are joined by commas on the batch's line, and the refused third one is left
    // out.
    EXPECT_TRUE(fileText(succsms_path()).startsWith("13800000001,13800000002,13800000004,"));
}

TEST_P(SmsSend, ChecksBeforeSending)
{
    // Page, numbers, text, content-check answers, expected boxes; no case sends anything.
    const struct {
        int page;
        const char* numbers;
        const char* text;
        // Queued in order for SkCheckContent; an empty list leaves the gateway's default. Of the
        // answers tried, 5, -2 and 10000 are reported as forbidden words, while 10001 and 10003
        // are reported as a login or network failure.
        std::vector<long> checks;
        const char* box;
        // Pages 0 and 2 check twice, so {0, 5} is stopped by the second check. Blank text is
        // caught before any check there, but on page 1 only after one.
        int checkCalls;
    } cases[] = {
        {0, "  ", "t", {}, "提示！|没有可发送的手机信息！", 0},
        {0, "13800000001", "  ", {}, "提示！|没有可发送的短信信息！", 0},
        {0, "13800000001", "t", {5}, "短信内容非法！|短信内容含有非法字词5", 1},
        {0, "13800000001", "t", {0, 5}, "短信内容非法！|短信内容含有非法字词5", 2},
        {0, "13800000001", "t", {10003}, "发送短信失败|短信用户未登录或登录超时！或网络故障！返回错误码：10003", 1},
        {1, "", "t", {}, "提示！|没有可发送的手机信息！", 0},
        {1, "13800000001|a|男", "  ", {}, "提示！|没有可发送的短信信息！", 1},
        {1, "13800000001|a|男", "t", {10000}, "短信内容非法！|短信内容含有非法字词10000", 1},
        {1, "13800000001|a|男", "t", {10001}, "发送短信失败|短信用户未登录或登录超时！或网络故障！返回错误码：10001", 1},
        {2, "13800000001|a|男", "  ", {}, "提示！|没有可发送的短信信息！", 0},
        {2, "13800000001|a|男", "t", {-2}, "短信内容非法！|短信内容含有非法字词-2", 1},
        {2, "13800000001|a|男", "t", {0, 5}, "短信内容非法！|短信内容含有非法字词5", 2},
        {3, "13800000001|a|男", "t", {5}, "短信内容非法！|短信内容含有非法字词5", 1},
        {3, "", "t", {}, "提示！|没有可发送的手机信息！", 0},
    };
    for (const auto& c : cases) {
        openWithPage(c.page);
        for (long a : c.checks)
            gw().answer("SkCheckContent", a);
        const QString numbers = QString::fromUtf8(c.numbers);
        const QString text = QString::fromUtf8(c.text);
        QPushButton* send = nullptr;
        switch (c.page) {
        case 0:
            w->ie_2->setPlainText(numbers);
            w->ie_1->setPlainText(text);
            send = w->cb_8;
            break;
        case 1:
            // Adding an empty string would still make an item, and the case needs a list with no
            // items.
            if (!numbers.isEmpty())
                w->mle_shouji->addItem(numbers);
            w->mle_sms->setPlainText(text);
            send = w->cb_3;
            break;
        case 2:
            if (!numbers.isEmpty())
                w->lb_shouji->addItem(numbers);
            w->ie_shengrisms->setPlainText(text);
            send = w->cb_7;
            break;
        default:
            if (!numbers.isEmpty())
                w->lb_3->addItem(numbers);
            w->ie_3->setPlainText(text);
            send = w->cb_9;
        }
        click(send);
        EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)}) << c.page << " " << c.box;
        EXPECT_TRUE(gw().of("SkMultiSend").empty());
        EXPECT_EQ(int(gw().of("SkCheckContent").size()), c.checkCalls) << c.box;
        // The result files exist, empty.
        EXPECT_EQ(fileText(succsms_path()), "");
        EXPECT_EQ(fileText(failsms_path()), "");
        w->closeWindow();
        w = nullptr;
    }
}

TEST_P(SmsSend, TypedNumbersInOneCall)
{
    openWithPage(0);
    QTest::keyClicks(w->ie_2, "13800000001");
    QTest::keyClick(w->ie_2, Qt::Key_Return);
    QTest::keyClicks(w->ie_2, "13800000002");
    // This second Return leaves an empty last line in the box; the number list expected below ends
    // without a line end, so that line is not sent.
    QTest::keyClick(w->ie_2, Qt::Key_Return);
    // Chinese text arrives as committed text, as from an input method.
    QTest::sendKeyEvent(QTest::Click, w->ie_1, Qt::Key_unknown, QString(" 您好 "), Qt::NoModifier);
    click(w->cbx_4);
    // Ticking the box fills in a time, which then travels as argument 1 of the send.
    EXPECT_EQ(w->sle_1->text(), "2024-05-06 08:09:10");
    click(w->cb_8);
    // Both content checks come before the send, and the balance query after it.
    EXPECT_EQ(ops().join(' '), "SkCheckContent SkCheckContent SkMultiSend SkQueryAccu");
    EXPECT_EQ(gw().of("SkMultiSend").at(0).args.mid(0, 5),
              (QStringList{"101", "2024-05-06 08:09:10", "", "13800000001\r\n13800000002", "您好"}));
    EXPECT_EQ(gw().of("SkCheckContent").at(0).args.at(0), " 您好 ");
    EXPECT_EQ(boxes(), QStringList{"提示！|发送短信完成！"});
    // The line ends between the numbers in the call become commas in the file, as one line for the
    // one call.
    EXPECT_EQ(fileText(succsms_path()), "13800000001,13800000002\r\n");

    // Clearing the box empties and disables the time: the send goes at once.
    click(w->cbx_4);
    EXPECT_FALSE(w->sle_1->isEnabled());
    EXPECT_EQ(w->sle_1->text(), "");
    gw().calls.clear();
    // The balance is asked for once the messages are out. An answer of 4 here blanks the label and
    // does not undo the send.
    gw().answer("SkQueryAccu", 4);
    click(w->cb_8);
    EXPECT_EQ(gw().of("SkMultiSend").at(0).args.at(1), "");
    EXPECT_EQ(w->st_ye->text(), "");
}

TEST_P(SmsSend, ResultFiles)
{
    openWithPage(1);
    w->mle_shouji->addItem("13800000001|a|男");
    // Files of an older send are replaced.
    QFile old(failsms_path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old line\r\n");
    old.close();
    click(w->cb_3);
    for (const QString& p : {succsms_path(), failsms_path()}) {
        EXPECT_TRUE(QFileInfo(p).isAbsolute());
        EXPECT_EQ(QFileInfo(p).absolutePath(), QDir(start).absolutePath());
        // The files hold phone numbers, so no read or write right for group or others may remain.
        EXPECT_EQ(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }
    // One call without refusals leaves one empty line, and nothing of the old content.
    EXPECT_EQ(fileText(failsms_path()), "\r\n");

    // Every page's links open the files with the path as it stands.
    for (SmsLink* l : {w->st_21, w->st_20, w->st_1, w->st_7, w->st_14, w->st_19, w->st_23, w->st_24})
        l->click();
    // The eight links above come in pairs, success file first, one pair for each of the four
    // pages.
    const QStringList want{succsms_path(), failsms_path()};
    EXPECT_EQ(opened, want + want + want + want);
    opened.clear();
    w->tab_1->setCurrentIndex(1);
    click(w->st_1);
    EXPECT_EQ(opened, QStringList{succsms_path()});

    // A result file that cannot be put in place is reported and leaves no temporary file; the send
    // itself is done.
    QFile::remove(succsms_path());
    // A directory with something in it now stands at the file's path, so the finished file cannot
    // be moved onto it.
    QDir().mkpath(succsms_path() + "/in the way");
    rt::msgbox_script::clear();
    click(w->cb_3);
    ASSERT_EQ(boxes().size(), 2);
    // The failed write is told first, then the completed send, and the failure file is still
    // written as usual.
    EXPECT_TRUE(boxes()[0].startsWith("提示！|发送结果文件写入失败：" + succsms_path()));
    EXPECT_EQ(boxes()[1], "提示！|发送短信完成！");
    EXPECT_EQ(fileText(failsms_path()), "\r\n");
    // The Hidden flag is needed because names that start with a dot are otherwise left out of the
    // listing.
    EXPECT_EQ(QDir(start).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_P(SmsSend, KilledResultWritesAreSweptAtTheNextSend)
{
    openWithPage(1);
    w->mle_shouji->addItem("13800000001|a|男");
    // What sends killed while writing their result files left: removed when an hour old and held by no
    // running send.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    // Each entry gives the name, its time, whether a running send holds it, and whether it must
    // survive. A fresh file, a held one, another file's leftover and a name that does not end in
    // .part all stay.
    const testsupport::Leftover files[] = {
        {".succsms.txt-1x2y3z.part", old, false, false},
        {".failsms.txt-4a5b6c.part", old, false, false},
        {"succsms.txt.part", old, false, false},  // as earlier versions named it
        {".succsms.txt-7d8e9f.part", QDateTime::currentDateTime(), false, true},
        {".failsms.txt-0g1h2i.part", old, true, true},
        {".other.txt-1x2y3z.part", old, false, true},
        {".succsms.txt.part.keep", old, false, true},
    };
    // Bound to a local so that it lives on through the send and the check after it.
    auto holders = testsupport::placeLeftovers(start + "/", files, "13800000001\r\n");
    click(w->cb_3);
    testsupport::expectSwept(start + "/", files);
    // Sweeping the leftovers must not keep the send from putting its own result file in place.
    EXPECT_NE(fileText(succsms_path()), "<missing>");
}

TEST_P(SmsSend, AResultFileNothingCanOpenIsTold)
{
    // the program's own opener, on a machine where no desktop opener is installed
    const QString empty = start + "/no openers";
    QDir().mkpath(empty);
    const QByteArray path = qgetenv("PATH");
    // With PATH naming just an empty directory, a search for xdg-open finds nothing.
    qputenv("PATH", QFile::encodeName(empty));
    QFile f(succsms_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    rt::msgbox_script::clear();
    savedOpener(succsms_path());
    // Put back before the check, so that a failed expectation cannot leave the changed path
    // behind.
    qputenv("PATH", path);
    EXPECT_EQ(boxes(), QStringList{"提示!|本机没有打开文件的程序（xdg-open）：" + succsms_path()});
}

TEST_P(SmsSend, BalanceFilter)
{
    // The members differ in sex, state, points and unit. The one in state 3 and the one without a
    // number must not be listed, whatever their points, and the blanks around 甲 must go.
    member("000001", "13800000009", " 甲 ", "男", "0", 100);
    member("000002", "13800000001", "乙", QVariant(), "1", 150);  // frozen: listed
    member("000003", "13800000005", "丙", "女", "3", 500);        // closed
    member("000004", "13800000003", "丁", "女", "0", 99, 3);
    member("000005", "", "戊", "女", "0", 900);
    member("000006", "13800000007", "己", "男", "0", -5, 999);
    openWithPage(3);
    const struct {
        const char* amount;
        int unit;  // index in the unit list; -1 keeps "全部所辖机构"
        const char* box;
        // The amount is a lower bound that counts itself: 100 lists the members with 100 and 150
        // but not 99. Decimals and negative amounts work too, so -10 finds the member with -5. The
        // result comes in order of phone number.
        QStringList listed;
    } cases[] = {
        {"", -1, "提示！|输入积分额后才能进行筛选！", {}},
        {"   ", -1, "提示！|输入积分额后才能进行筛选！", {}},
        {"abc", -1, "提示！|请输入积分数字！", {}},
        {"100", -1, nullptr, {"13800000001|乙|", "13800000009|甲|男"}},
        {"99.5", 0, nullptr, {"13800000001|乙|", "13800000009|甲|男"}},
        {"0", 1, nullptr, {"13800000003|丁|女"}},
        {"-10", 2, nullptr, {"13800000007|己|男"}},
        {"1000", -1, "提示！|系统中没有找到满足条件的记录！", {}},
    };
    for (const auto& c : cases) {
        w->lb_2->clear();
        w->lb_3->clear();
        // These old entries show whether a filter run emptied the lists or left them alone.
        w->lb_2->addItem("old|candidate|");
        w->lb_3->addItem("old|chosen|");
        // The entry for all units is the last in the list.
        w->ddlb_sxjg1->setCurrentIndex(c.unit < 0 ? w->ddlb_sxjg1->count() - 1 : c.unit);
        type(w->sle_3, QString::fromUtf8(c.amount));
        rt::msgbox_script::clear();
        click(w->cb_14);
        EXPECT_EQ(boxes(), c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList{}) << c.amount;
        const QString box = c.box ? QString::fromUtf8(c.box) : QString();
        // Only refused input keeps the lists. The "not found" box has neither word, so that case
        // goes on and must show both lists emptied.
        if (box.contains("筛选") || box.contains("数字")) {
            EXPECT_EQ(w->lb_3->count(), 1);  // the lists keep their items
            continue;
        }
        EXPECT_EQ(texts(w->lb_2), c.listed) << c.amount;
        EXPECT_EQ(w->lb_3->count(), 0);
    }

    // A count that fails is a database error, not "nothing found".
    exec("ALTER TABLE sell_user RENAME TO sell_user_gone");
    db().commit();
    rt::msgbox_script::clear();
    // The amount box still holds 1000, which gave "not found" a moment ago, so the different box
    // comes from the missing table alone.
    click(w->cb_14);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].startsWith("数据库错误|"));
    exec("ALTER TABLE sell_user_gone RENAME TO sell_user");
}

TEST_P(SmsSend, ListMoves)
{
    openWithPage(1);
    // Source, target, button (null: double-click on the source), whether the target sorts.
    struct Move {
        const char* name;
        QListWidget* from;
        QListWidget* to;
        QPushButton* button;
        // True for the buttons that move the whole list. Whether the target sorts is asked of the
        // widget in the loop.
        bool all;
    };
    const Move moves[] = {
        {"cb_right", w->lb_1, w->mle_shouji, w->cb_right, false},
        {"cb_left", w->mle_shouji, w->lb_1, w->cb_left, false},
        {"lb_1 dbl", w->lb_1, w->mle_shouji, nullptr, false},
        {"mle_shouji dbl", w->mle_shouji, w->lb_1, nullptr, false},
        {"cb_rightall", w->lb_1, w->mle_shouji, w->cb_rightall, true},
        {"cb_leftall", w->mle_shouji, w->lb_1, w->cb_leftall, true},
        {"cb_2", w->lb_dangri, w->lb_shouji, w->cb_2, false},
        {"cb_5", w->lb_shouji, w->lb_dangri, w->cb_5, false},
        {"cb_4", w->lb_ciri, w->lb_shouji, w->cb_4, false},
        {"cb_6", w->lb_shouji, w->lb_ciri, w->cb_6, false},
        {"lb_dangri dbl", w->lb_dangri, w->lb_shouji, nullptr, false},
        {"lb_ciri dbl", w->lb_ciri, w->lb_shouji, nullptr, false},
        {"cb_10", w->lb_2, w->lb_3, w->cb_10, false},
        {"cb_12", w->lb_3, w->lb_2, w->cb_12, false},
        {"cb_11", w->lb_2, w->lb_3, w->cb_11, true},
        {"cb_13", w->lb_3, w->lb_2, w->cb_13, true},
        {"lb_2 dbl", w->lb_2, w->lb_3, nullptr, false},
        {"lb_3 dbl", w->lb_3, w->lb_2, nullptr, false},
    };
    for (const Move& m : moves) {
        w->tab_1->setCurrentWidget(m.from->parentWidget());
        m.from->clear();
        m.to->clear();
        m.from->addItems({"C|c|", "A|a|", "B|b|"});
        m.to->addItem("Z|z|");
        const bool sorted = m.to->isSortingEnabled();
        // Read back after filling, since a sorting source turns C, A, B into A, B, C and the
        // expected items depend on that order.
        const QStringList fromBefore = texts(m.from);  // in the list's own order
        if (!m.all) {
            // Nothing selected: a button does nothing.
            if (m.button) {
                click(m.button);
                EXPECT_EQ(m.to->count(), 1) << m.name;
            }
            // Two selected: one move takes the first selected only, the other stays selected.
            m.from->item(1)->setSelected(true);
            m.from->item(2)->setSelected(true);
            const QString first = m.from->item(1)->text();
            const QString second = m.from->item(2)->text();
            if (m.button)
                click(m.button);
            else
                emit m.from->itemDoubleClicked(m.from->item(2));
            QStringList want{"Z|z|", first};
            if (sorted)
                want.sort();
            EXPECT_EQ(texts(m.to), want) << m.name;
            EXPECT_EQ(m.from->count(), 2);
            // Fatal, because the next line takes the first selected item.
            ASSERT_EQ(m.from->selectedItems().size(), 1) << m.name;
            EXPECT_EQ(m.from->selectedItems().first()->text(), second);
        } else {
            click(m.button);
            // Without sorting, the whole source is appended behind what the target already had, in
            // the source's order.
            QStringList want = QStringList{"Z|z|"} + fromBefore;
            if (sorted)
                want.sort();
            EXPECT_EQ(texts(m.to), want) << m.name;
            EXPECT_EQ(m.from->count(), 0);
            // An empty source changes nothing.
            click(m.button);
            // Still Z and the three moved items after the second click.
            EXPECT_EQ(m.to->count(), 4);
        }
    }
    // Moved items go to the end of an unsorted list: A, B, C with B chosen and moved back gives A, C, B.
    w->tab_1->setCurrentIndex(1);
    w->lb_1->clear();
    w->mle_shouji->clear();
    w->lb_1->addItems({"A", "B", "C"});
    w->lb_1->item(1)->setSelected(true);
    click(w->cb_right);
    click(w->cb_leftall);
    EXPECT_EQ(texts(w->lb_1), (QStringList{"A", "C", "B"}));
    // A double-click on the chosen birthday list does nothing.
    w->lb_shouji->clear();
    w->lb_shouji->addItem("X|x|");
    // Selected, so that a move would have something to take. Items of this list go back through
    // cb_5 or cb_6, to two different lists.
    w->lb_shouji->item(0)->setSelected(true);
    emit w->lb_shouji->itemDoubleClicked(w->lb_shouji->item(0));
    EXPECT_EQ(w->lb_shouji->count(), 1);
}

TEST_P(SmsSend, MouseOnTheLists)
{
    // Entered before the window opens, which loads the candidates from the database.
    member("000001", "13800000001", "甲", "男");
    member("000002", "13800000002", "乙", "女");
    openWithPage(1);
    // Lets pending layout and paint events run, so that the item positions read next are the final
    // ones.
    QCoreApplication::processEvents();
    // Double-clicking a candidate moves it to the chosen list.
    const QRect r = w->lb_1->visualItemRect(w->lb_1->item(0));
    // The plain click selects the item first, as the move works on the selection. Item 0 is the
    // second member here, so 乙 is the one that moves.
    QTest::mouseClick(w->lb_1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(w->lb_1->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(texts(w->mle_shouji), QStringList{"13800000002|乙|女"});
    EXPECT_EQ(texts(w->lb_1), QStringList{"13800000001|甲|男"});
    // The position is asked for again because the remaining item has moved up to the top row.
    QTest::mouseClick(w->lb_1->viewport(), Qt::LeftButton, {}, w->lb_1->visualItemRect(w->lb_1->item(0)).center());
    click(w->cb_right);
    click(w->cb_3);
    // The numbers go out in the order they were chosen, not in the order of the members.
    EXPECT_EQ(sentLists(), QStringList{"13800000002\r\n13800000001\r\n"});
}

// Runs every test above once for each engine that engines() returns, with engineName supplying the
// suffix in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SmsSend, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
