// The card write prompt, the card rewrite window in both modes, and the two card settings windows,
// driven with keys and clicks against a fresh database of each engine.
#include "card/w_rwrite.h"
#include "card/w_settings.h"
#include "card/w_writecard.h"
#include "app/dbvalues.h"
#include "runtime/clock.h"
#include "runtime/keystate.h"
#include "app/lunar.h"
#include "tests/card/card_fixture.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <functional>

using namespace kestova;
using namespace cardtest;

namespace {

// Three members cover the states a card can be in: 000123 is active with a birthday and a validity
// date, 000124 is frozen with 1900-01-01 in both, and 000125 has status 3 and is refused as
// closed. Tests change globals such as g_lev, g_message and the clock freely, because SetUp sets
// them again before the next test.
class CardWindows : public CardDb {
protected:
    void SetUp() override
    {
        CardDb::SetUp();
        portStringReader("COM3", "2");
        // A fixed time keeps the expected dates stable, since saving a birthday also stores its
        // date in the current year. 2012 is a leap year, so 29 February exists unless a test moves
        // the clock.
        rt::setClock([] { return QDateTime(QDate(2012, 6, 1), QTime(10, 0)); });
        g_lev = "9";
        g_qzkyxqbz = 0;
        g_message.clear();
        addCard("000123", "张三", "0", "1985-03-07 00:00:00", "2013-12-31 00:00:00");
        addCard("000124", "李四", "1", "1900-01-01 00:00:00", "1900-01-01 00:00:00");
        // Only 000123 gets the lunar calendar, so the lookup test sees cbx_1 go on for this card
        // and off again for 000124.
        exec("update sell_user set srlx = '农历' where id = '000123'");
        addCard("000125", "王五", "3");
    }
    void TearDown() override
    {
        // The clock goes before the base class cleans up: RewriteSavesHolderData installs one that
        // reads its local case table, which no longer exists here.
        rt::setClock({});
        CardDb::TearDown();
    }

    // Opens w_rwrite with `mode` and runs `act` on it while it is open; closes it afterwards if needed.
    void withRwrite(const QString& mode, const std::function<void(w_rwrite*)>& act)
    {
        // The hook is called for other windows too. The flag limits `act` to the first w_rwrite,
        // and the check at the end fails the test if `act` was never run, which would otherwise
        // pass without having tested anything.
        bool ran = false;
        rt::setOpenHook([&](rt::Window* w) {
            if (w->className() != "w_rwrite" || ran)
                return;
            ran = true;
            auto* r = static_cast<w_rwrite*>(w);
            r->show();
            // Qt gives a widget the keyboard focus only in the active window, and many checks
            // depend on focusWidget() and on focus events.
            QApplication::setActiveWindow(r);
            // `act` may close the window by saving or leaving, and a closed window may be deleted.
            // The guarded pointer turns null in that case, so the clean-up neither touches a dead
            // window nor closes one twice.
            QPointer<w_rwrite> guard(r);
            act(r);
            if (guard && !guard->isClosed())
                guard->closeWindow();
        });
        ASSERT_EQ(rt::openWithParm("w_rwrite", mode), 1);
        // The hook refers to `ran` and `act`, which end with this helper, so it must not stay
        // installed.
        rt::setOpenHook({});
        ASSERT_TRUE(ran);
    }
    // Types a number as the operator would and starts the lookup with Enter. Selecting the old
    // text first makes the new number replace it; otherwise a second lookup would read both
    // numbers joined together.
    static void typeCard(w_rwrite* w, const QString& text)
    {
        w->sle_1->setFocus();
        w->sle_1->selectAll();
        QTest::keyClicks(w->sle_1, text);
        QTest::keyClick(w->sle_1, Qt::Key_Return);
    }
    // Callers pick the columns by position: 0 name, 1 age, 2 birthday, 3 birthday in the current
    // year, 4 calendar, 5 validity. A new column belongs at the end.
    QVariantList member(const QString& id)
    {
        return row("select name , nl , shengri , changshengri , srlx , valid , zz from sell_user where id = ?", {id});
    }
};

}  // namespace

// ---- card write prompt ---------------------------------------------------------------------------

TEST_P(CardWindows, WritePromptWritesOnceAndReportsEveryOutcome)
{
    // `init` and `write` script the reader's results for opening the port and for writing. A port
    // result of 0 ends as kWritePortFailed, so that row scripts no write, and the eight-digit
    // number ends as kWriteBadCardNo with nothing scripted.
    struct Case {
        const char* cardno;
        std::deque<std::int16_t> init;
        std::deque<std::int16_t> write;
        int flag;
    } cases[] = {
        {"000123", {}, {1}, kWriteOk},
        {"000123", {0}, {}, kWritePortFailed},
        {"00000123", {}, {}, kWriteBadCardNo},
    };
    for (const Case& c : cases) {
        reader->calls.clear();
        reader->initResults = c.init;
        reader->writeResults = c.write;
        vg_w_flag = 0;
        // Each case expects "sell_ok" here afterwards, so the text left by the case before would
        // hide a prompt that reports nothing.
        rt::message().stringParm.clear();
        QString title;
        rt::setOpenHook([&](rt::Window* w) {
            // The title is copied while the window is open, because the test holds no pointer to
            // it once the call returns.
            title = w->windowTitle();
            // Another window's timer empties the mailbox while the prompt waits for its tick.
            rt::message().stringParm.clear();
        });
        ASSERT_EQ(rt::openWithParm("w_writecard", QString(c.cardno)), 1);
        EXPECT_EQ(title, " :::刷卡写磁:::");
        EXPECT_EQ(vg_w_flag, c.flag) << c.cardno;
        EXPECT_EQ(rt::message().stringParm, "sell_ok");
        // At most one opening rather than exactly one, so the refused card number may leave the
        // port alone. COM3 reaches the driver as 3.
        EXPECT_LE(reader->calls.count("Init_com(3,9600,N,8,1)"), 1);
        // Nothing in the test clicks or presses a key, so the prompt has to close itself after
        // every outcome.
        EXPECT_TRUE(rt::openWindows().isEmpty());
    }
}

// ---- card rewrite --------------------------------------------------------------------------------

TEST_P(CardWindows, RewriteOpensInEitherModeWithTheValidityRule)
{
    // The validity field is locked when g_qzkyxqbz is 1 and the level is not "9". Level "8" is
    // locked with 1 and open with 0, while level "9" stays open even with 1. The mode does not
    // matter for this, and an unknown mode opens under a title of its own with an empty
    // g_stringparm.
    struct Case {
        const char* mode;
        const char* lev;
        int compulsory;
        const char* title;
        bool locked;
    } cases[] = {
        {"rwrite", "9", 1, "磁卡重新写磁", false}, {"updcard", "0", 1, "卡信息修改", true},
        {"rwrite", "8", 1, "磁卡重新写磁", true},  {"updcard", "1", 0, "卡信息修改", false},
        {"other", "8", 0, " ::: 磁卡重写磁 :::", false},
    };
    for (const Case& c : cases) {
        // Both globals must be set before the window opens, since the lock is checked as soon as
        // it is shown.
        g_lev = c.lev;
        g_qzkyxqbz = c.compulsory;
        withRwrite(c.mode, [&](w_rwrite* w) {
            EXPECT_EQ(w->windowTitle(), c.title);
            EXPECT_EQ(w->g_stringparm, QString(c.mode) == "other" ? "" : c.mode);
            EXPECT_EQ(w->sle_10->isReadOnly(), c.locked) << c.mode << c.lev;
            EXPECT_EQ(w->sle_10->palette().color(QPalette::Base),
                      c.locked ? QColor(246, 235, 229) : QColor(Qt::white));
            EXPECT_FALSE(w->p_2->isEnabled());  // no card loaded yet
        });
    }
}

TEST_P(CardWindows, RewriteLookupFillsOrRefuses)
{
    withRwrite("updcard", [&](w_rwrite* w) {
        // Short numbers are filled up with zeros on the left to six digits, so 123 finds 000123.
        typeCard(w, "123");
        EXPECT_EQ(w->sle_1->text(), "000123");
        EXPECT_EQ(w->loadedCard(), "000123");
        EXPECT_TRUE(w->p_2->isEnabled());
        EXPECT_EQ(w->sle_2->text(), "张三");
        EXPECT_EQ(w->sle_6->text(), "36");
        EXPECT_EQ(w->sle_zjlx->currentText(), "身份证");
        // Month and day come from 1985-03-07 and are shown without leading zeros.
        EXPECT_EQ(w->ddlb_4->currentText(), "3");
        EXPECT_EQ(w->ddlb_5->currentText(), "7");
        EXPECT_TRUE(w->cbx_1->isChecked());
        EXPECT_EQ(w->sle_10->text(), "2013-12-31");
        EXPECT_TRUE(w->sle_16->text().isEmpty());
        EXPECT_TRUE(w->sle_2->isEnabled());  // editable in this mode
        EXPECT_TRUE(boxes().isEmpty());

        // A frozen card without birthday and validity: nothing of the previous card stays.
        typeCard(w, ";124?");
        // The ; and ? that enclose the data on a magnetic stripe are dropped before the number is
        // filled up, so ;124? loads 000124.
        EXPECT_EQ(w->loadedCard(), "000124");
        // 1900-01-01 stands for "no date" in the database and is shown as an empty field, here for
        // the birthday and below for the validity.
        EXPECT_EQ(w->ddlb_4->currentText(), "");
        EXPECT_EQ(w->ddlb_5->currentText(), "");
        EXPECT_FALSE(w->cbx_1->isChecked());
        EXPECT_EQ(w->sle_10->text(), "");
        EXPECT_TRUE(boxes().isEmpty());

        // The typed numbers fail at different points: too long, not numeric, filled up to 000999
        // but not found, and found but closed. In the first three the text stays selected, so the
        // next entry overwrites it; the closed card's number is left unselected.
        struct Refusal {
            const char* typed;
            const char* box;
            bool selected;
        } refusals[] = {
            {"1234567", "错误!|卡号必须为6位!", true},
            {"12a456", "错误!|卡号必须为数字!", true},
            {"999", "错误!|该卡号不存在!", true},
            {"125", "错误!|该卡已销户!", false},
        };
        for (const Refusal& r : refusals) {
            rt::msgbox_script::clear();
            typeCard(w, r.typed);
            EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(r.box)}) << r.typed;
            EXPECT_EQ(rt::msgbox_script::log().back().icon, rt::Icon::StopSign);
            EXPECT_EQ(w->sle_1->hasSelectedText(), r.selected) << r.typed;
            // The refused number can be neither written nor saved; the fields keep the last card.
            EXPECT_FALSE(w->p_2->isEnabled()) << r.typed;
            // The holder's fields still show 000124 after a refusal, so loadedCard(), not what is
            // on screen, tells whether there is a card to work on.
            EXPECT_EQ(w->loadedCard(), "") << r.typed;
            EXPECT_EQ(w->sle_2->text(), "李四");
            // Calls the action directly, past the disabled picture. It must do nothing, not even
            // add a second message.
            w->ok(false);
            EXPECT_EQ(boxes().size(), 1);
        }
    });
    EXPECT_EQ(member("000124").value(0).toString(), "李四");
}

TEST_P(CardWindows, RewriteWritesTheStripeAndReportsTheOutcome)
{
    // After the report: the number and holder shown, whether the stripe can be written again, and the
    // focus (the leave picture, or the write picture again).
    const struct {
        // A driver result of 1 is success: number and name are cleared and the picture is disabled
        // until another card is loaded. With -7 both stay and the focus returns to the write
        // picture, so the operator can try again at once.
        std::int16_t driver;
        const char* box;
        const char* number;
        const char* holder;
        bool writeAgain;
        bool focusOnLeave;
    } cases[] = {
        {1, "写卡信息|磁卡重写磁成功!", "", "", false, true},
        {-7, "错误!|磁卡重写磁失败!", "000123", "张三", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        rt::msgbox_script::clear();
        reader->calls.clear();
        reader->writeResults = {c.driver};
        withRwrite("rwrite", [&](w_rwrite* w) {
            typeCard(w, "000123");
            // The holder is shown for checking only, and the OK picture has the focus.
            for (QWidget* c : std::initializer_list<QWidget*>{w->sle_2, w->sle_3, w->sle_4, w->sle_5, w->sle_6,
                                                               w->sle_12, w->sle_13, w->mle_1, w->ddlb_4, w->ddlb_5,
                                                               w->sle_zjlx, w->sle_zjhm, w->cbx_1})
                EXPECT_FALSE(c->isEnabled());
            EXPECT_TRUE(w->sle_1->isEnabled());
            EXPECT_EQ(w->focusWidget(), w->p_2);
            // The picture name ending in 1 is the one shown while the picture has the focus.
            EXPECT_EQ(w->p_2->pictureName(), "image\\lt_button1.gif");
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            // Entry 0 of the log is the opening of the port, so the write is entry 1. It carries
            // the number as converted by creat_cardno, and the configured track 2.
            EXPECT_EQ(reader->calls.value(1), "Wcard(" + creat_cardno("000123") + ",2)");
            // The timer reports the write within half a second, once: a later tick reports nothing more.
            ASSERT_TRUE(QTest::qWaitFor([] { return !boxes().isEmpty(); }, 5000));
            // An extra tick after the report shows that the outcome is used up; the single message
            // below and vg_w_flag back at 0 confirm it.
            w->onTimer();
            EXPECT_EQ(boxes(), QStringList{c.box});
            EXPECT_EQ(w->sle_1->text(), c.number);
            EXPECT_EQ(w->sle_2->text(), c.holder);
            EXPECT_EQ(w->sle_5->text(), "男");  // the other fields keep what they show
            EXPECT_EQ(w->p_2->isEnabled(), c.writeAgain);
            EXPECT_EQ(w->focusWidget(), c.focusOnLeave ? static_cast<QWidget*>(w->p_1) : w->p_2);
            EXPECT_EQ(vg_w_flag, 0);
            EXPECT_FALSE(w->isClosed());
        });
    }
    // Rewriting the stripe leaves g_message alone, unlike saving holder data, which sets it to
    // "sell_ok".
    EXPECT_EQ(g_message, "");
}

TEST_P(CardWindows, RewriteSavesHolderData)
{
    // The birthday is stored under the fixed year 1980, a leap year that can hold 29 February, and
    // once more in the clock's year. There 29 February becomes 2013-02-28 in 2013 but stays
    // 2012-02-29 in 2012. A lunar date is stored as entered under 1980 and converted to its solar
    // date for the current year. A blank day or validity is stored as 1900-01-01, and 2014-1-5 is
    // accepted as 2014-01-05.
    struct Case {
        const char* name;
        int year;
        const char* month;
        const char* day;
        bool lunar;
        const char* validity;
        bool byKey;
        QString shengri, changshengri, srlx, valid;
    } cases[] = {
        {"solar", 2012, "3", "5", false, "2013-12-31", false, "1980-03-05", "2012-03-05", "公历", "2013-12-31"},
        {"no day", 2012, "12", "  ", false, "", true, "1900-01-01", "1900-01-01", "公历", "1900-01-01"},
        {"lunar", 2012, "1", "15", true, " ", false, "1980-01-15",
         lunar_to_solar(2012, 1, 15)->toString("yyyy-MM-dd"), "农历", "1900-01-01"},
        {"29 Feb leap", 2012, "2", "29", false, "2014-1-5", false, "1980-02-29", "2012-02-29", "公历", "2014-01-05"},
        {"29 Feb common", 2013, "2", "29", false, "", false, "1980-02-29", "2013-02-28", "公历", "1900-01-01"},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        g_message.clear();
        // Replaces the fixture's clock before the window opens, so that "this year" is the year of
        // the case.
        rt::setClock([&] { return QDateTime(QDate(c.year, 6, 1), QTime(10, 0)); });
        withRwrite("updcard", [&](w_rwrite* w) {
            // Every round edits the same member. Name, birthday, calendar and validity are all set
            // again below, so what the round before saved has no effect.
            typeCard(w, "123");
            w->sle_2->setText("赵六");
            w->ddlb_4->setEditText(c.month);
            w->ddlb_5->setEditText(c.day);
            w->cbx_1->setChecked(c.lunar);
            w->sle_10->setText(c.validity);
            if (c.byKey) {
                w->p_2->setFocus();
                QTest::keyClick(w->p_2, Qt::Key_Return);
            } else {
                QTest::mouseClick(w->p_2, Qt::LeftButton);
            }
            EXPECT_TRUE(w->isClosed()) << c.name;
        });
        // Enter and the mouse save the same data, but the message has a different title for each.
        EXPECT_EQ(boxes(), QStringList{QString(c.byKey ? "改卡信息" : "改写卡信息") + "|改写卡信息资料成功!"}) << c.name;
        EXPECT_EQ(g_message, "sell_ok");
        const QVariantList r = member("000123");
        EXPECT_EQ(r.value(0).toString(), "赵六");
        // The age is saved as shown in its field and not worked out from the birthday: 2012 less
        // the stored 1980 would give 32.
        EXPECT_EQ(r.value(1).toInt(), 36);
        EXPECT_EQ(datetime_of(r.value(2)).toString("yyyy-MM-dd"), c.shengri) << c.name;
        EXPECT_EQ(datetime_of(r.value(3)).toString("yyyy-MM-dd"), c.changshengri) << c.name;
        // Trimmed because a database may return a text column filled up with blanks.
        EXPECT_EQ(r.value(4).toString().trimmed(), c.srlx) << c.name;
        EXPECT_EQ(datetime_of(r.value(5)).toString("yyyy-MM-dd"), c.valid) << c.name;
    }
}

TEST_P(CardWindows, RewriteRefusesBadEntriesAndReportsAFailedSave)
{
    withRwrite("updcard", [&](w_rwrite* w) {
        typeCard(w, "123");
        // The cases share one window and build on each other, so their order matters. The second
        // clears the bad validity and enters 30 February; the third mends the day and spoils the
        // age. Each leaves just one wrong entry, so just one message is expected.
        struct Case {
            std::function<void()> set;
            const char* box;
        } cases[] = {
            {[&] { w->sle_10->setText("2013-13-01"); },
             "错误!|输入卡有效期有误或格式错误!\n应按如下格式：yyyy-mm-dd"},
            {[&] {
                 w->sle_10->setText("");
                 w->ddlb_4->setEditText("2");
                 w->ddlb_5->setEditText("30");
             },
             "错误!|输入出生日期有误!"},
            {[&] {
                 w->ddlb_5->setEditText("3");
                 w->sle_6->setText("abc");
             },
             "错误!|年龄必须为数字!"},
        };
        for (const Case& c : cases) {
            rt::msgbox_script::clear();
            c.set();
            QTest::mouseClick(w->p_2, Qt::LeftButton);
            EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)});
            EXPECT_FALSE(w->isClosed());
        }
        // Another counter removes the card meanwhile: the save fails, is rolled back and the window closes.
        w->sle_6->setText("40");
        // The row goes only after the lookup, while the window still holds 000123 as loaded. The
        // entries therefore pass their checks and the failure comes from the database.
        exec("delete from sell_user where id = '000123'");
        rt::msgbox_script::clear();
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误!|改写卡信息资料失败!"});
        EXPECT_TRUE(w->isClosed());
    });
    // A failed save must not leave "sell_ok", which a successful one sets.
    EXPECT_EQ(g_message, "");
}

TEST_P(CardWindows, RewriteKeysAndFocusChecks)
{
    withRwrite("updcard", [&](w_rwrite* w) {
        typeCard(w, "124");
        w->sle_2->clear();
        // Entering the unit with an empty name sends the operator back to the name.
        QTest::mouseClick(w->sle_3, Qt::LeftButton);
        EXPECT_EQ(boxes(), QStringList{"错误!|必须输入姓名!"});
        EXPECT_EQ(w->focusWidget(), w->sle_2);
        // Enter in the name moves on like Tab; with a name the unit takes the focus without a message.
        rt::msgbox_script::clear();
        // A single blank is enough for the name check, which would otherwise bring the focus back
        // here.
        w->sle_2->setText(" ");
        QTest::keyClick(w->sle_2, Qt::Key_Return);
        // Lets queued events run, so that a focus change still waiting in the queue is done before
        // the check.
        QApplication::processEvents();
        EXPECT_NE(w->focusWidget(), w->sle_2);
        w->sle_3->clear();
        rt::msgbox_script::clear();
        w->sle_4->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(boxes(), QStringList{"错误!|必须输入单位名!"});
        EXPECT_EQ(w->focusWidget(), w->sle_3);
        // Arrows on the pictures toggle between them; Enter on exit closes without a word.
        w->p_1->setFocus();
        EXPECT_EQ(w->p_1->pictureName(), "image\\lt_exit1.gif");
        QTest::keyClick(w->p_1, Qt::Key_Down);
        EXPECT_EQ(w->focusWidget(), w->p_2);
        QTest::keyClick(w->p_2, Qt::Key_Up);
        EXPECT_EQ(w->focusWidget(), w->p_1);
        // A marker text: leaving the window must not overwrite the message parameter.
        rt::message().stringParm = "before";
        QTest::keyClick(w->p_1, Qt::Key_Return);
        EXPECT_TRUE(w->isClosed());
        EXPECT_EQ(rt::message().stringParm, "before");
    });
}

// ---- settings windows ------------------------------------------------------------------------------

TEST_P(CardWindows, ReaderSettingsShowAndWriteTheFourKeys)
{
    // This starts from the other reader type than the fixture does, so the switch to
    // kFamilyPortString below is a real change of TYPE.
    portNumberReader("COM3", "2");
    setCard("BAUDRATE", "9600");
    rt::setOpenHook([&](rt::Window* win) {
        auto* w = static_cast<w_sethkq*>(win);
        EXPECT_EQ(w->ddlb_1->currentText(), "COM3");
        EXPECT_EQ(w->ddlb_2->currentText(), "9600");
        EXPECT_EQ(w->ddlb_3->currentText(), "2");
        EXPECT_EQ(w->ddlb_4->currentText(), kFamilyPortNumber);
        EXPECT_EQ(w->ddlb_2->itemText(0), "1200");  // the lists are sorted
        // The port is typed in, so a name need not be picked from the list to be saved.
        w->ddlb_1->setEditText("COM12");
        w->ddlb_2->setCurrentText("2400");
        w->ddlb_4->setCurrentText(kFamilyPortString);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
    });
    ASSERT_EQ(rt::open("w_sethkq"), 1);
    EXPECT_EQ(boxes(), QStringList{"提示|更改划卡器设置成功!"});
    EXPECT_EQ(card("SERIAL"), "COM12");
    EXPECT_EQ(card("BAUDRATE"), "2400");
    EXPECT_EQ(card("TRACK"), "2");
    EXPECT_EQ(card("TYPE"), kFamilyPortString);

    // Exit writes nothing.
    rt::setOpenHook([&](rt::Window* win) {
        auto* w = static_cast<w_sethkq*>(win);
        // Changes a value first, so that an exit which saved anyway would show up as TRACK 3.
        w->ddlb_3->setCurrentText("3");
        QTest::mouseClick(w->p_1, Qt::LeftButton);
    });
    ASSERT_EQ(rt::open("w_sethkq"), 1);
    EXPECT_EQ(card("TRACK"), "2");

    // A configuration file that cannot be written: the failure message, and the window closes.
    ASSERT_TRUE(QFile::remove(ini_file));
    // A directory under the file's name makes writing fail, since it cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(ini_file));
    rt::msgbox_script::clear();
    bool closed = false;
    rt::setOpenHook([&](rt::Window* win) {
        QTest::mouseClick(static_cast<w_sethkq*>(win)->p_2, Qt::LeftButton);
        // Recorded inside the hook, because the window may be gone when open() returns.
        closed = win->isClosed();
    });
    ASSERT_EQ(rt::open("w_sethkq"), 1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes(), QStringList{"错误|更改划卡器设置失败!"});
    EXPECT_EQ(rt::msgbox_script::log().back().icon, rt::Icon::StopSign);
    // Clears the name again, so that a later test can create its configuration file there.
    QDir().rmdir(ini_file);
}

TEST_P(CardWindows, CardMakingParameters)
{
    // The shop code needs exactly 7 characters and the batch exactly 3, of any kind, so "ABC D12"
    // and "XYZ" pass. Length is not counted in UTF-16 units: five digits and an emoji make 7 units
    // but 6 characters and are refused, while six digits and an emoji make 8 units but 7
    // characters and are accepted.
    struct Case {
        const char* valDate;  // nullptr: missing
        const char* shop;
        const char* batch;
        QStringList boxes;
        const char* shopAfter;
        const char* valAfter;
    } cases[] = {
        {"2512", "7654321", "002", {"提示|更改制卡参数设置成功!"}, "7654321", "2512"},
        {"2512", "765432", "002", {"错误|请检查参数设置!"}, "1234567", "2512"},
        {"2512", "7654321", "02", {"错误|请检查参数设置!"}, "1234567", "2512"},
        {"2512", "ABC D12", "XYZ", {"提示|更改制卡参数设置成功!"}, "ABC D12", "2512"},
        // Characters are counted, one outside the basic plane as one.
        {"2512", "12345\U0001F600", "002", {"错误|请检查参数设置!"}, "1234567", "2512"},
        {"2512", "7654321", "0\U0001F600", {"错误|请检查参数设置!"}, "1234567", "2512"},
        {"2512", "123456\U0001F600", "00\U0001F600", {"提示|更改制卡参数设置成功!"}, "123456\U0001F600", "2512"},
        {"1107", "7654321", "002", {"提示|更改制卡参数设置成功!"}, "7654321", "1107"},
        {nullptr, "7654321", "002", {"提示|更改制卡参数设置成功!"}, "7654321", "<missing>"},
    };
    for (const Case& c : cases) {
        rt::SetProfileString(ini_file, "CARD", "SHOP_CODE", "1234567");
        if (c.valDate) {
            setCard("VAL_DATE", c.valDate);
        } else {
            // Removing the whole file is how VAL_DATE goes missing. That also loses the shop code
            // set above, so it is written again.
            QFile::remove(ini_file);
            setCard("SHOP_CODE", "1234567");
        }
        rt::msgbox_script::clear();
        rt::Window* win = nullptr;
        ASSERT_EQ(rt::open("w_setzkcs", &win), 1);
        // Here the test works on the window after open() has returned. A successful save closes it
        // and may delete it, so later uses check the pointer first.
        QPointer<w_setzkcs> w(static_cast<w_setzkcs*>(win));
        EXPECT_EQ(w->sle_1->text(), "1234567");
        EXPECT_FALSE(w->ddlb_1->isVisible() || w->st_8->isVisible());
        w->sle_1->setText(c.shop);
        w->sle_2->setText(c.batch);
        QTest::mouseClick(w->p_2, Qt::LeftButton);
        EXPECT_EQ(boxes(), c.boxes) << c.shop;
        EXPECT_EQ(card("SHOP_CODE"), c.shopAfter) << c.shop;
        // Saving must leave VAL_DATE as it was and must not create it when it is missing.
        EXPECT_EQ(card("VAL_DATE"), c.valAfter) << c.shop;
        // The window closes exactly when the save succeeded; after a refusal it stays open for
        // correction.
        EXPECT_EQ(!w || w->isClosed(), c.boxes.first().startsWith("提示")) << c.shop;
        if (w && !w->isClosed()) {
            // Exit writes nothing.
            QTest::mouseClick(w->p_1, Qt::LeftButton);
            EXPECT_EQ(card("SHOP_CODE"), "1234567");
        }
    }
}

// Runs every test above once for each database engine that engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, CardWindows, ::testing::ValuesIn(testsupport::engines()));
