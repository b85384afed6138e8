// The counter windows worked by keys as a clerk works them: Enter from the first field to a posting,
// Escape on an open list, the pointer over the boxes of a posting, the focus marks of lists and check boxes,
// a member search whose read fails. Keys and clicks go to the windows through the window system
// (tests/support/userinput.h); the searches' text is typed into the field itself.
#include "ledger/member.h"
#include "ledger/points.h"
#include "members/w_transfer.h"
#include "members/w_updcard.h"
#include "runtime/profile.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/openwindow.h"
#include "tests/support/serverrole.h"
#include "tests/support/shownboxes.h"
#include "tests/support/userinput.h"
#include "transactions/counter_form.h"
#include "transactions/w_addstorevalue.h"
#include "transactions/w_addvalue.h"
#include "transactions/w_usepoint.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

using namespace kestova;
using testsupport::boxes;
using testsupport::userClick;
using testsupport::userKey;
using testsupport::userKeyTyped;
using testsupport::userType;

namespace {

// A control of a window on the way of the Enter key, with what the clerk types or picks there before Enter.
struct Stop {
    const char* name;
    QWidget* control;
    const char* typed = "";  // typed into the field, or "Down" to pick the next entry of a list
};

// A counter window, the controls Enter passes from the first field to OK, and what the posting wrote.
struct Walk {
    const char* window;
    std::function<QList<Stop>(rt::Window*)> stops;
    const char* journalCode;  // the posting's transaction code in the journal
};

// Lets the events run until `done()` holds or `ms` milliseconds have passed. A window that closes meanwhile
// may be deleted by these events: code that looks at a window after them holds it by a QPointer.
template <class Condition>
void settle(Condition done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class CounterKeys : public redeemtest::RedeemDb {
protected:
    void SetUp() override
    {
        RedeemDb::SetUp();
        rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "1");
        rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "0");
    }
    // Opens `name` (with the text parameter `parm` when given), active as the clerk sees it, and runs `act`
    // while it is open.
    static void withWindow(const QString& name, const std::function<void(rt::Window*)>& act, const QString& parm = {})
    {
        testsupport::withWindow<rt::Window>(
            name,
            [&](rt::Window* w) {
                w->show();
                w->activateWindow();
                settle([w] { return QApplication::activeWindow() == w; });
                act(w);
            },
            parm.isEmpty() ? nullptr : &parm);
    }
    // Walks the window by Enter from its first field up to OK, typing or picking at each stop on the way.
    static void enterUpToOk(rt::Window* w, const QList<Stop>& stops)
    {
        for (const Stop& s : stops.mid(0, stops.size() - 1)) {
            if (QString(s.typed) == "Down")
                userKey(w, Qt::Key_Down);
            else if (*s.typed)
                userType(w, s.typed);
            userKey(w, Qt::Key_Return);
            settle([&] { return QApplication::focusWidget() != s.control; }, 1000);
        }
    }
    static QString focusName(const QList<Stop>& stops)
    {
        for (const Stop& s : stops)
            if (s.control == QApplication::focusWidget())
                return s.name;
        QWidget* f = QApplication::focusWidget();
        return f ? QString("other ") + f->metaObject()->className() : QString("none");
    }
};

// The entry windows, each walked by Enter from its first field to OK.
const QList<Walk>& entryWalks()
{
    static const QList<Walk> walks = {
        {"w_addvalue",
         [](rt::Window* rw) {
             auto* w = static_cast<w_addvalue*>(rw);
             return QList<Stop>{{"card", w->sle_1, "123"}, {"cash", w->sle_10, "100"}, {"stored value", w->cbx_3},
                                {"scheme", w->ddlb_3},      {"goods", w->ddlb_2},     {"staff", w->ddlb_1, "Down"},
                                {"remark", w->sle_beizhu, "ok"}, {"OK", w->p_2}};
         },
         "2"},
        {"w_usepoint",
         [](rt::Window* rw) {
             auto* w = static_cast<w_usepoint*>(rw);
             return QList<Stop>{{"card", w->sle_1, "123"}, {"gift", w->ddlb_1, "Down"}, {"OK", w->p_2}};
         },
         "1"},
        {"w_addstorevalue",
         [](rt::Window* rw) {
             auto* w = static_cast<w_addstorevalue*>(rw);
             return QList<Stop>{{"card", w->sle_1, "123"}, {"amount", w->ddlb_storevalue, "Down"}, {"OK", w->p_2}};
         },
         "10"},
    };
    return walks;
}

}  // namespace

TEST_P(CounterKeys, EnterWalksEachEntryWindowFromItsFirstFieldToAPosting)
{
    // Each window by Enter alone: the card number, the amount, every list and check box on the way, OK;
    // one more Enter posts (the question answered with its default, OK).
    for (const Walk& walk : entryWalks()) {
        SCOPED_TRACE(walk.window);
        exec("delete from lsz");
        rt::msgbox_script::clear();
        rt::message().stringParm.clear();
        QStringList path;
        withWindow(walk.window, [&](rt::Window* w) {
            const QList<Stop> stops = walk.stops(w);
            const QPointer<rt::Window> open(w);
            const auto closed = [&] { return !open || open->isClosed(); };
            for (const Stop& s : stops) {
                path << focusName(stops);
                if (QString(s.typed) == "Down")
                    userKey(w, Qt::Key_Down);
                else if (*s.typed)
                    userType(w, s.typed);
                userKey(w, Qt::Key_Return);
                // Enter moves on once its event is done; on OK it posts and closes the window.
                settle([&] { return closed() || QApplication::focusWidget() != s.control; }, 1000);
                if (closed())
                    break;
            }
            QStringList names;
            for (const Stop& s : stops)
                names << s.name;
            EXPECT_EQ(path.join(" > ").toStdString(), names.join(" > ").toStdString());
        });
        EXPECT_EQ(rt::message().stringParm, "insert_ok") << boxes().join("\n").toStdString();
        EXPECT_EQ(row("select count(*) from lsz where tsncode = ? and user_id = '000123'", {walk.journalCode})
                      .value(0)
                      .toInt(),
                  1);
    }
}

TEST_P(CounterKeys, AQuestionAnsweredCancelStaysAnsweredWhateverKeyComesNext)
{
    // The question of a posting, asked by Enter on OK, answered 取消 by Escape, its close box or its 取消
    // button; then a key that the window handles on OK. Nothing is posted and the question does not come
    // again: the Enter that asked is spent.
    const QList<testsupport::KeysAfter> nexts = testsupport::keysOnOk({Qt::Key_Right, Qt::Key_Up});
    using testsupport::BoxAnswer;
    for (const Walk& walk : entryWalks())
        for (BoxAnswer answer : {BoxAnswer::Escape, BoxAnswer::CloseBox, BoxAnswer::CancelButton})
            for (const auto& next : nexts) {
                SCOPED_TRACE(std::string(walk.window) + ", " + testsupport::boxAnswerName(answer) + ", " + next.name);
                exec("delete from lsz");
                QStringList shown;
                bool left = false;
                withWindow(walk.window, [&](rt::Window* w) {
                    const QList<Stop> stops = walk.stops(w);
                    enterUpToOk(w, stops);
                    ASSERT_EQ(QApplication::focusWidget(), stops.last().control);
                    testsupport::ShownBoxes asked(answer);
                    userKeyTyped(w, Qt::Key_Return);
                    settle([&] { return asked.answered(); });
                    left = testsupport::pressAfter(w, next);
                    shown = asked.texts;
                });
                ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
                EXPECT_TRUE(shown[0].startsWith("请再次确认")) << shown[0].toStdString();
                EXPECT_EQ(left, next.leaves);
                EXPECT_EQ(row("select count(*) from lsz where user_id = '000123'").value(0).toInt(), 0);
            }
}

TEST_P(CounterKeys, EnterHeldDownOnOkAsksOnceAndOnlyANewPressAnswers)
{
    // Enter held down on OK, repeated by the window system: the question comes once and the repeats leave it
    // unanswered, nothing posted. Once the key is up, a new Enter answers it: one posting. Backspace held
    // down in the card field deletes on each repeat.
    for (const Walk& walk : entryWalks()) {
        SCOPED_TRACE(walk.window);
        exec("delete from lsz");
        const auto posted = [&] {
            return row("select count(*) from lsz where user_id = '000123'").value(0).toInt();
        };
        bool released = false;
        QString askedAtRelease;
        int postedAtRelease = -1;
        QStringList shown;
        withWindow(walk.window, [&](rt::Window* w) {
            const QList<Stop> stops = walk.stops(w);
            userType(w, "45");
            testsupport::userKeyHeld(w, Qt::Key_Backspace, 1);
            enterUpToOk(w, stops);
            ASSERT_EQ(QApplication::focusWidget(), stops.last().control);
            const QPointer<rt::Window> open(w);
            testsupport::ShownBoxes asked(testsupport::BoxAnswer::Enter, [&] { return released; });
            testsupport::userKeyHeld(w, Qt::Key_Return, 20, [&] {
                released = true;
                askedAtRelease = testsupport::ShownBoxes::showingText();
                postedAtRelease = posted();
            });
            settle([&] { return !open || open->isClosed(); });
            shown = asked.texts;
        });
        EXPECT_TRUE(askedAtRelease.startsWith("请再次确认")) << askedAtRelease.toStdString();
        EXPECT_EQ(postedAtRelease, 0);
        ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
        EXPECT_EQ(posted(), 1);
    }
}

TEST_P(CounterKeys, EscapeOnAnOpenListClosesTheListOnlyAndOnTheWindowTheWindow)
{
    struct Case {
        const char* window;
        const char* list;
        std::function<QComboBox*(rt::Window*)> of;
    } cases[] = {
        {"w_addvalue", "scheme", [](rt::Window* w) { return static_cast<w_addvalue*>(w)->ddlb_3; }},
        {"w_addvalue", "goods", [](rt::Window* w) { return static_cast<w_addvalue*>(w)->ddlb_2; }},
        {"w_addvalue", "staff", [](rt::Window* w) { return static_cast<w_addvalue*>(w)->ddlb_1; }},
        {"w_usepoint", "gift", [](rt::Window* w) { return static_cast<w_usepoint*>(w)->ddlb_1; }},
        {"w_addstorevalue", "amount", [](rt::Window* w) { return static_cast<w_addstorevalue*>(w)->ddlb_storevalue; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.list);
        bool closedByEscape = false;
        withWindow(c.window, [&](rt::Window* w) {
            userType(w, "123");
            userKey(w, Qt::Key_Return);
            QComboBox* list = c.of(w);
            ASSERT_TRUE(list->isEnabled());
            // A click on the list's arrow opens it.
            userClick(list, QPoint(list->width() - 8, list->height() / 2));
            settle([&] { return list->view()->isVisible(); });
            ASSERT_TRUE(list->view()->isVisible());
            userKey(list->view(), Qt::Key_Escape);
            settle([&] { return !list->view()->isVisible(); });
            EXPECT_FALSE(list->view()->isVisible());
            ASSERT_FALSE(w->isClosed());
            EXPECT_EQ(static_cast<CounterWindow*>(w)->loadedCard(), "000123");
            QPointer<rt::Window> shown(w);
            userKey(w, Qt::Key_Escape);
            closedByEscape = !shown || shown->isClosed();
        });
        EXPECT_TRUE(closedByEscape);
    }
}

TEST_P(CounterKeys, NoWaitPointerOverTheBoxesOfAPosting)
{
    // The boxes are shown as the clerk sees them and answered by Enter: the refusal of an amount, the
    // question and the receipt's box. None of them has the wait pointer over it.
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "1");
    rt::msgbox_script::enable(false);
    QStringList seen;
    QTimer answer;
    QPointer<QWidget> answered;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered || !box->isVisible())
            return;
        answered = box;
        const QCursor* c = QGuiApplication::overrideCursor();
        seen << box->text().section('\n', 0, 0) + (c && c->shape() == Qt::WaitCursor ? " (wait pointer)" : "");
        userKey(box, Qt::Key_Return);
    });
    answer.start(20);
    withWindow("w_addvalue", [&](rt::Window* rw) {
        auto* w = static_cast<w_addvalue*>(rw);
        const QPointer<w_addvalue> open(w);
        userType(w, "123");
        userKey(w, Qt::Key_Return);
        userType(w, "abc");
        userClick(w->p_2);
        userClick(w->sle_10);
        userKey(w, Qt::Key_A, Qt::ControlModifier);
        userType(w, "100");
        userKey(w, Qt::Key_Return);
        userClick(w->p_2);
        EXPECT_TRUE(!open || open->isClosed());
    });
    answer.stop();
    rt::msgbox_script::enable(true);
    ASSERT_GE(seen.size(), 3) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen[0].startsWith("现金消费额和储值金额输入必须是数字!")) << seen[0].toStdString();
    EXPECT_TRUE(seen.contains("请再次确认积分充值额:[20]分?")) << seen.join("\n").toStdString();
    for (const QString& s : seen)
        EXPECT_FALSE(s.endsWith("(wait pointer)")) << s.toStdString();
    EXPECT_EQ(rt::message().stringParm, "insert_ok");
}

TEST_P(CounterKeys, ListsAndCheckBoxesOfTheEarningWindowShowTheFocus)
{
    // The focus mark stands out against what the control shows without the focus: some of its pixels
    // change from the background or the field to a clearly different colour.
    withWindow("w_addvalue", [&](rt::Window* rw) {
        auto* w = static_cast<w_addvalue*>(rw);
        userType(w, "123");
        userKey(w, Qt::Key_Return);
        for (QWidget* c : std::initializer_list<QWidget*>{w->cbx_3, w->ddlb_3, w->ddlb_2, w->ddlb_1}) {
            SCOPED_TRACE(c->metaObject()->className());
            const QRect area = c->geometry().adjusted(-2, -2, 2, 2);
            w->sle_10->setFocus();
            QApplication::processEvents();
            const QImage plain = w->grab(area).toImage();
            c->setFocus();
            QApplication::processEvents();
            const QImage marked = w->grab(area).toImage();
            ASSERT_EQ(plain.size(), marked.size());
            int standingOut = 0;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x) {
                    const QColor a = plain.pixelColor(x, y), b = marked.pixelColor(x, y);
                    if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 200)
                        ++standingOut;
                }
            EXPECT_GE(standingOut, area.width() + area.height());
        }
    });
}

// With no scheme remembered, the amount's Tab (or ticking 储值卡支付) is refused for want of a scheme and
// leaves the clerk on the scheme list, where Down chooses one.
TEST_P(CounterKeys, ARefusalForWantOfASchemeLeavesTheClerkOnTheSchemeList)
{
    for (Qt::Key ask : {Qt::Key_Tab, Qt::Key_Space}) {
        rt::SetProfileString(ini_file, "SHOW", "AutoPointsID", "");
        SCOPED_TRACE(ask == Qt::Key_Tab ? "Tab from the amount" : "Space on 储值卡支付");
        rt::msgbox_script::clear();
        withWindow("w_addvalue", [&](rt::Window* rw) {
            auto* w = static_cast<w_addvalue*>(rw);
            userType(w, "123");
            userKey(w, Qt::Key_Return);
            settle([&] { return QApplication::focusWidget() == w->sle_10; }, 1000);
            ASSERT_EQ(QApplication::focusWidget(), w->sle_10);
            ASSERT_TRUE(w->ddlb_3->currentText().isEmpty());
            userType(w, "100");
            if (ask == Qt::Key_Space) {
                userKey(w, Qt::Key_Tab);
                settle([&] { return QApplication::focusWidget() == w->ddlb_3; }, 1000);
                w->cbx_3->setFocus();
                QApplication::processEvents();
                rt::msgbox_script::clear();
            }
            userKey(w, ask);
            settle([&] { return QApplication::focusWidget() == w->ddlb_3; }, 1000);
            EXPECT_EQ(QApplication::focusWidget(), w->ddlb_3);
            EXPECT_TRUE(boxes().join("\n").contains("请先设置或选择换算方案")) << boxes().join("\n").toStdString();
            userKey(w, Qt::Key_Down);
            EXPECT_FALSE(w->ddlb_3->currentText().isEmpty());
            EXPECT_FALSE(rt::ProfileString(ini_file, "SHOW", "AutoPointsID", "").isEmpty());
        });
    }
}

// While receipts are printed, Tab from the exit picture reaches the reprint, and Enter or Space there opens
// the window's reprint as the click does.
TEST_P(CounterKeys, TheReprintIsATabStopAfterTheExit)
{
    rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "1");
    struct Case {
        const char* window;
        const char* reprint;
        Qt::Key key;
    } cases[] = {{"w_addvalue", "w_reprint", Qt::Key_Return},
                 {"w_usepoint", "w_reprint1", Qt::Key_Space},
                 {"w_addstorevalue", "w_reprintsv", Qt::Key_Return}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        withWindow(c.window, [&](rt::Window* rw) {
            auto* w = static_cast<CounterWindow*>(rw);
            ASSERT_TRUE(w->cb_1->isVisible());
            w->p_1->setFocus();
            userKey(w, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), w->cb_1);
            // The reprint closes once it is open.
            rt::openLog().clear();
            rt::setOpenHook([](rt::Window* opened) { opened->closeWindow(); });
            userKey(w, c.key);
            settle([&] { return !rt::openLog().isEmpty(); }, 1000);
            rt::setOpenHook({});
            EXPECT_EQ(rt::openLog(), QStringList{c.reprint});
        });
    }
}

TEST_P(CounterKeys, AMemberSearchWhoseReadFailsTellsTheFailureNeverThatNoneIsThere)
{
    // Each window's searches by name, document number and mobile, for a member who is there and for one who
    // is not, with each statement of the look-up failing in turn: the clerk reads one box, the database's,
    // and never that no such member is known. The COMMIT that ends the look-up may fail without a word, as
    // what was read stands: the search then ends as it does without the fault.
    exec("update sell_user set shouji = '13900000001' , zjhm = 'A1' where id = '000123'");
    rt::fault::reset();
    search_member(sqlca(), SearchBy::Name, "无名");
    const int lookUp = rt::fault::statementCount();
    ASSERT_GE(lookUp, 1);
    const struct {
        QLineEdit* CounterWindow::*field;
        const char* typed;
    } searches[] = {
        {&CounterWindow::sle_2, "张三"},        {&CounterWindow::sle_2, "无名"},
        {&CounterWindow::sle_zjhm, "A1"},       {&CounterWindow::sle_zjhm, "B9"},
        {&CounterWindow::sle_13, "13900000001"}, {&CounterWindow::sle_13, "13900000009"},
    };
    for (const char* window : {"w_addvalue", "w_usepoint", "w_addstorevalue"})
        for (const auto& s : searches) {
            SCOPED_TRACE(std::string(window) + " " + s.typed);
            // The boxes of the search and the card it shows, with statement `fault` of its look-up failing
            // (0: none).
            const auto search = [&](int fault) {
                QStringList seen;
                withWindow(window, [&](rt::Window* rw) {
                    auto* w = static_cast<CounterWindow*>(rw);
                    rt::msgbox_script::clear();
                    rt::fault::arm(fault, rt::fault::Action::Fail);
                    testsupport::typeAndEnter(w->*s.field, QString::fromUtf8(s.typed));
                    rt::fault::reset();
                    seen = boxes() << "card " + w->loadedCard();
                });
                return seen;
            };
            testsupport::expectEachFailedReadTold(lookUp, search(0), "card ", search);
        }
}

TEST_P(CounterKeys, ASearchThatFindsNoOneLeavesNoMemberToPostTo)
{
    // A member loaded by card number and the entry made up to OK; then the clerk searches for the customer
    // at the counter by mobile or name, and the search finds no one, finds several, or its read fails. Its
    // one box is shown and answered, and no member stays: no card number, nothing of the member before, OK
    // unavailable, the clerk back in the field searched. OK clicked or Enter books nothing.
    addCard("000127", "孙七", "0");
    addCard("000128", "孙七", "0");
    exec("update sell_user set shouji = '13900000001' where id = '000127'");
    const struct {
        const char* what;
        QLineEdit* CounterWindow::*field;
        const char* typed;
        int fault;        // the statement of the search that fails (0: none)
        const char* box;  // in the text of the one box shown
    } searches[] = {
        {"none", &CounterWindow::sle_13, "13900000009", 0, "系统中未找到该手机号码的客户！"},
        {"several", &CounterWindow::sle_2, "孙七", 0, "输入的姓名在系统中存在重复，请用其他信息查询！"},
        {"failed read", &CounterWindow::sle_13, "13900000001", 1, "故障注入"},
    };
    const auto books = [&] {
        QStringList figures;
        for (const QVariant& v : row("select count(*) , sum(ye) , sum(scye) , sum(StoredValue) from sell_user") +
                                     row("select count(*) from lsz") + row("select sum(used) from jfdhsp"))
            figures << v.toString();
        return figures.join(" ").toStdString();
    };
    const std::string before = books();
    for (const Walk& walk : entryWalks())
        for (const auto& s : searches) {
            SCOPED_TRACE(std::string(walk.window) + " " + s.what);
            rt::message().stringParm.clear();
            QStringList told;
            withWindow(walk.window, [&](rt::Window* rw) {
                auto* w = static_cast<CounterWindow*>(rw);
                QLineEdit* field = w->*s.field;
                const QPointer<CounterWindow> open(w);
                enterUpToOk(w, walk.stops(w));
                ASSERT_EQ(w->loadedCard(), "000123");
                ASSERT_TRUE(w->p_2->isEnabled());
                userClick(field);
                {
                    testsupport::ShownBoxes shown(testsupport::BoxAnswer::Enter);
                    rt::fault::arm(s.fault, rt::fault::Action::Fail);
                    testsupport::typeAndEnter(field, QString::fromUtf8(s.typed));
                    rt::fault::reset();
                    settle([&] { return shown.answered(); });
                    told = shown.texts;
                }
                ASSERT_TRUE(open && !open->isClosed());
                EXPECT_EQ(w->loadedCard().toStdString(), "");
                EXPECT_EQ(QStringList({w->sle_1->text(), w->sle_2->text(), w->sle_9->text(), w->sle_13->text(),
                                       w->sle_storedvalue->text()})
                              .join("|")
                              .toStdString(),
                          "||||");
                EXPECT_FALSE(w->p_2->isEnabled());
                EXPECT_EQ(QApplication::focusWidget(), field);
                // OK clicked, then Enter; a question would be answered OK.
                rt::msgbox_script::clear();
                userClick(w->p_2);
                ASSERT_TRUE(open && !open->isClosed());
                userKeyTyped(w, Qt::Key_Return);
                QApplication::processEvents();
                ASSERT_TRUE(open && !open->isClosed());
                EXPECT_EQ(w->p_2_clicked(), -1);
                EXPECT_EQ(boxes(), QStringList());
            });
            ASSERT_EQ(told.size(), 1) << told.join("\n").toStdString();
            EXPECT_TRUE(told[0].contains(QString::fromUtf8(s.box))) << told[0].toStdString();
            EXPECT_NE(rt::message().stringParm, "insert_ok");
            EXPECT_EQ(books(), before);
        }
}

namespace {

// ---- what a window books after a second member is loaded

// How the second member comes to the window.
enum class Second { ByNumber, BySearch, NoOneFound };

const char* secondName(Second s)
{
    return s == Second::ByNumber ? "by number" : s == Second::BySearch ? "by search" : "search finds no one";
}

rt::Decimal shownFigure(const QString& text)
{
    return rt::Decimal::parse(text).value_or(rt::Decimal());
}

// A journal row and a card as the comparison writes them.
QString journalLine(const QString& card, int code, const QString& name, const rt::Decimal& fse, const rt::Decimal& ye,
                    const rt::Decimal& storedValue, const QString& goods, const QString& remark)
{
    return QString("lsz %1 code %2 %3 fse %4 ye %5 sv %6 goods '%7' remark '%8'")
        .arg(card)
        .arg(code)
        .arg(name.trimmed(), fse.toShortString(), ye.toShortString(), storedValue.toShortString(), goods.trimmed(),
             remark.trimmed());
}

QString cardLine(const QString& card, const QString& name, const QString& bz, const rt::Decimal& ye,
                 const rt::Decimal& storedValue)
{
    return QString("card %1 %2 bz %3 ye %4 sv %5")
        .arg(card, name.trimmed(), bz.trimmed(), ye.toShortString(), storedValue.toShortString());
}

// What the books hold: the last journal serial, each card's line and each gift's count of pieces given.
struct Books {
    qint64 lastSerial = 0;
    QMap<QString, QString> cards;
    QMap<QString, QString> gifts;
    rt::Decimal storedValue(const QString& card) const
    {
        return shownFigure(cards.value(card).section(" sv ", 1));
    }
    int used(int gift) const { return gifts.value(QString::number(gift)).section(" used ", 1).toInt(); }
};

Books readBooks()
{
    Books b;
    for (const QVariantList& r : counter_form::listRows("select max(lsh) from lsz"))
        b.lastSerial = r.value(0).toLongLong();
    for (const QVariantList& r : counter_form::listRows("select id , name , bz , ye , StoredValue from sell_user"))
        b.cards[r.value(0).toString()] = cardLine(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                                  rt::Decimal::fromVariant(r.value(3)), rt::Decimal::fromVariant(r.value(4)));
    for (const QVariantList& r : counter_form::listRows("select id , used from jfdhsp"))
        b.gifts[r.value(0).toString()] = QString("gift %1 used %2").arg(r.value(0).toString()).arg(r.value(1).toInt());
    return b;
}

// What was booked since `before`: the new journal rows in their order, then the cards and gifts changed.
QStringList bookedSince(const Books& before)
{
    QStringList lines;
    for (const QVariantList& r : counter_form::listRows(
             "select user_id , tsncode , user_name , fse , ye , StoredValue_fse , jfsp , beiyong2 from lsz where lsh > ? "
             "order by lsh",
             {before.lastSerial}))
        lines << journalLine(r.value(0).toString(), r.value(1).toInt(), r.value(2).toString(),
                             rt::Decimal::fromVariant(r.value(3)), rt::Decimal::fromVariant(r.value(4)),
                             rt::Decimal::fromVariant(r.value(5)), r.value(6).toString(), r.value(7).toString());
    const Books after = readBooks();
    for (auto i = after.cards.cbegin(); i != after.cards.cend(); ++i)
        if (before.cards.value(i.key()) != i.value())
            lines << i.value();
    for (auto i = after.gifts.cbegin(); i != after.gifts.cend(); ++i)
        if (before.gifts.value(i.key()) != i.value())
            lines << i.value();
    return lines;
}

// A window that loads a member or card and posts: how a card number is typed into it, every input it has
// for the posting filled for the first member, OK, and the posting its screen shows (journal rows, cards
// and gifts as bookedSince writes them) for the books as they were.
struct Loading {
    const char* window;
    const char* parm;
    QList<Second> seconds;
    std::function<QLineEdit*(rt::Window*)> cardField;
    std::function<void(rt::Window*)> fill;
    std::function<QWidget*(rt::Window*)> ok;
    std::function<QStringList(rt::Window*, const Books&)> shown;
    // The payment's controls as shown, and as a member loaded anew (or none) begins them; none: no such part.
    std::function<std::pair<QString, QString>(rt::Window*)> payment;
};

// Types into the field as the clerk does: a click, the old text selected, the new one typed, Enter.
void typeInto(QLineEdit* field, const char* text)
{
    userClick(field);
    userKey(field, Qt::Key_A, Qt::ControlModifier);
    userType(field, text);
    userKey(field, Qt::Key_Return);
    QApplication::processEvents();
}

// The posting a counter window shows for its member: `fse` points moved, `storedValue` moved, the card's
// points and stored value after it.
QStringList counterPosting(CounterWindow* w, int code, const rt::Decimal& fse, const rt::Decimal& ye,
                           const rt::Decimal& storedValue, const rt::Decimal& storedAfter, const QString& goods,
                           const QString& remark)
{
    if (w->loadedCard().isEmpty())
        return {};
    const QString card = w->sle_1->text();
    return {journalLine(card, code, w->sle_2->text(), fse, ye, storedValue, goods, remark),
            cardLine(card, w->sle_2->text(), "0", ye, storedAfter)};
}

const QList<Loading>& loadings()
{
    const QList<Second> counter = {Second::ByNumber, Second::BySearch, Second::NoOneFound};
    const auto counterCard = [](rt::Window* w) { return static_cast<CounterWindow*>(w)->sle_1; };
    const auto counterOk = [](rt::Window* w) -> QWidget* { return static_cast<CounterWindow*>(w)->p_2; };
    static const QList<Loading> list = {
        {"w_addvalue", "", counter, counterCard,
         [](rt::Window* rw) {
             // Cash, 储值卡支付 ticked with an amount, goods, staff and a remark.
             auto* w = static_cast<w_addvalue*>(rw);
             typeInto(w->sle_10, "100");
             w->cbx_3->setFocus();
             userKey(w, Qt::Key_Space);
             ASSERT_TRUE(w->cbx_3->isChecked());
             ASSERT_EQ(QApplication::focusWidget(), w->sle_insv);
             userKey(w, Qt::Key_A, Qt::ControlModifier);
             userType(w, "20");
             userKey(w, Qt::Key_Tab);
             ASSERT_EQ(w->st_points->text(), "24");
             w->ddlb_1->setFocus();
             userKey(w, Qt::Key_Down);
             userClick(w->sle_beizhu);
             userType(w, "for A");
         },
         counterOk,
         [](rt::Window* rw, const Books&) {
             // The points of the cash and the stored value spent, by the scheme chosen.
             auto* w = static_cast<w_addvalue*>(rw);
             const rt::Decimal spent = w->cbx_3->isChecked() ? shownFigure(w->sle_insv->text()) : rt::Decimal();
             Scheme scheme;
             read_scheme(sqlca(), scheme_id_of_item(w->ddlb_3->currentText()), scheme);
             const rt::Decimal points =
                 compute_points(shownFigure(w->sle_10->text()) + spent, scheme).value_or(rt::Decimal());
             const rt::Decimal ye = shownFigure(w->sle_9->text()) + points;
             return counterPosting(w, 2, points, ye, spent, shownFigure(w->sle_storedvalue->text()) - spent,
                                   w->ddlb_2->currentText(), w->sle_beizhu->toPlainText());
         },
         [](rt::Window* rw) {
             auto* w = static_cast<w_addvalue*>(rw);
             const auto onOff = [](bool on) { return QString(on ? "on" : "off"); };
             const QString shown = "储值卡支付 " + onOff(w->cbx_3->isEnabled()) + (w->cbx_3->isChecked() ? " ticked" : "") +
                                   ", field " + onOff(w->sle_insv->isEnabled()) + " " + w->sle_insv->text();
             const bool loaded = !w->loadedCard().isEmpty();
             return std::pair{shown, "储值卡支付 " + onOff(loaded) + ", field off " +
                                         (loaded ? w->sle_storedvalue->text() : QString("0.00"))};
         }},
        {"w_usepoint", "", counter, counterCard,
         [](rt::Window* rw) {
             // The second gift of the list and a remark.
             auto* w = static_cast<w_usepoint*>(rw);
             w->ddlb_1->setFocus();
             userKey(w, Qt::Key_Down);
             ASSERT_EQ(w->ddlb_1->currentIndex(), 1);
             userClick(w->sle_beizhu);
             userType(w, "for A");
         },
         counterOk,
         [](rt::Window* rw, const Books& before) {
             auto* w = static_cast<w_usepoint*>(rw);
             const rt::Decimal points = shownFigure(w->sle_10->text());
             const Gift& gift = w->gifts().at(w->ddlb_1->currentIndex());
             QStringList lines = counterPosting(w, 1, points, shownFigure(w->sle_9->text()) - points, {},
                                                shownFigure(w->sle_storedvalue->text()), gift.name, w->sle_beizhu->text());
             if (!lines.isEmpty())
                 lines << QString("gift %1 used %2").arg(gift.id).arg(before.used(gift.id) + 1);
             return lines;
         },
         {}},
        {"w_addstorevalue", "", counter, counterCard,
         [](rt::Window* rw) {
             // A preset amount, then an amount typed instead, and a remark.
             auto* w = static_cast<w_addstorevalue*>(rw);
             w->ddlb_storevalue->setFocus();
             userKey(w, Qt::Key_Down);
             userClick(w->cbx_storevalue);
             ASSERT_TRUE(w->cbx_storevalue->isChecked());
             typeInto(w->sle_10, "30");
             userClick(w->sle_beizhu);
             userType(w, "for A");
         },
         counterOk,
         [](rt::Window* rw, const Books&) {
             auto* w = static_cast<w_addstorevalue*>(rw);
             const rt::Decimal amount = shownFigure(w->cbx_storevalue->isChecked() ? w->sle_10->text()
                                                                                    : w->ddlb_storevalue->currentText());
             return counterPosting(w, 10, {}, shownFigure(w->sle_9->text()), amount,
                                   shownFigure(w->sle_storedvalue->text()) + amount, {}, w->sle_beizhu->text());
         },
         {}},
        {"w_updcard", "card_xh", {Second::ByNumber}, [](rt::Window* w) { return static_cast<w_updcard*>(w)->sle_1; },
         [](rt::Window*) {},
         [](rt::Window* w) -> QWidget* { return static_cast<w_updcard*>(w)->p_2; },
         [](rt::Window* rw, const Books& before) {
             // The card closed: its points balance shown goes to the journal, its stored value stays.
             auto* w = static_cast<w_updcard*>(rw);
             const QString card = w->sle_1->text();
             return QStringList{journalLine(card, 5, w->sle_2->text(), shownFigure(w->sle_7->text()), {}, {}, {}, {}),
                                cardLine(card, w->sle_2->text(), "3", {}, before.storedValue(card))};
         },
         {}},
        {"w_transfer", "", {Second::ByNumber}, [](rt::Window* w) { return static_cast<w_transfer*>(w)->sle_1; },
         [](rt::Window* rw) {
             // The new card's number.
             typeInto(static_cast<w_transfer*>(rw)->sle_2, "555");
         },
         [](rt::Window* w) -> QWidget* { return static_cast<w_transfer*>(w)->cb_1; },
         [](rt::Window* rw, const Books& before) {
             // The old card's points shown and its stored value move to the new card under the name shown.
             auto* w = static_cast<w_transfer*>(rw);
             const QString from = w->sle_1->text(), to = w->sle_2->text();
             const QString name = w->st_name->text().section("：", 1);
             const rt::Decimal points = shownFigure(w->st_3->text().section(":", 1));
             const rt::Decimal stored = before.storedValue(from);
             return QStringList{journalLine(from, 8, name, -points, {}, -stored, {}, {}),
                                journalLine(to, 9, name, points, points, stored, {}, {}),
                                cardLine(from, name, "3", {}, {}), cardLine(to, name, "0", points, stored)};
         },
         {}},
    };
    return list;
}

}  // namespace

TEST_P(CounterKeys, WhatIsBookedIsWhatWasShownForTheMemberLoadedLast)
{
    // In each window that loads a member or card and posts, the clerk loads member A by number and fills
    // every input (with any payment ticked), then loads member B by number or by a search, or searches and
    // finds no one, and confirms. What is booked is what the screen showed for B when OK was pressed: the
    // journal rows, the points and stored value of the cards, the gifts. A payment out of B's stored value
    // begins anew, as at opening; with no member there is none to tick, by Enter or Space.
    for (const Loading& l : loadings())
        for (Second second : l.seconds) {
            SCOPED_TRACE(std::string(l.window) + ", second member " + secondName(second));
            exec("delete from sell_user where id in ( '000127' , '000555' )");
            addCard("000127", "钱七", "0");
            exec("update sell_user set ye = 300 , StoredValue = 500 where id = '000127'");
            exec("update jfdhsp set used = 0 where id in ( 1 , 2 )");
            rt::SetProfileString(ini_file, "SHOW", "StoreValue_FLAG", "0");
            rt::message().stringParm.clear();
            const Books before = readBooks();
            QStringList shown;
            withWindow(
                l.window,
                [&](rt::Window* w) {
                    QLineEdit* card = l.cardField(w);
                    typeInto(card, "123");
                    l.fill(w);
                    if (HasFatalFailure())
                        return;
                    if (second == Second::ByNumber) {
                        typeInto(card, "127");
                    } else {
                        auto* c = static_cast<CounterWindow*>(w);
                        QLineEdit* field = second == Second::BySearch ? c->sle_2 : c->sle_13;
                        testsupport::ShownBoxes told(testsupport::BoxAnswer::Enter);
                        userClick(field);
                        testsupport::typeAndEnter(field, second == Second::BySearch ? "钱七" : "13900000009");
                        settle([&] { return second == Second::BySearch || told.answered(); });
                        ASSERT_EQ(c->loadedCard().toStdString(), second == Second::BySearch ? "000127" : "");
                    }
                    if (l.payment) {
                        if (second == Second::NoOneFound) {
                            // Enter from the field searched, then Space wherever it leads.
                            userKey(w, Qt::Key_Return);
                            userKey(w, Qt::Key_Space);
                            // Space on a list opens it: closed again.
                            if (QWidget* popup = QApplication::activePopupWidget())
                                userKey(popup, Qt::Key_Escape);
                        }
                        const auto [now, begins] = l.payment(w);
                        EXPECT_EQ(now.toStdString(), begins.toStdString());
                    }
                    shown = l.shown(w, before);
                    // OK, its question answered OK (and any later box Escape).
                    const QPointer<rt::Window> open(w);
                    const bool available = l.ok(w)->isEnabled();
                    testsupport::ShownBoxes asked(testsupport::BoxAnswer::Enter);
                    userClick(l.ok(w));
                    settle([&] { return !open || open->isClosed() || asked.answered(); }, available ? 5000 : 100);
                    settle([&] { return !open || open->isClosed(); }, 500);
                },
                QString(l.parm));
            EXPECT_EQ(shown.isEmpty(), second == Second::NoOneFound);
            EXPECT_EQ(bookedSince(before).join("\n").toStdString(), shown.join("\n").toStdString())
                << boxes().join("\n").toStdString();
        }
}

TEST_P(CounterKeys, AReadTheRoleMayNotMakeIsToldAsTheLogInTellsIt)
{
    // A counters' role that may do everything but read the cards (their table made anew without its grants):
    // a card number typed, or a search, tells in each window what the log-in tells of a table the role may
    // not read: the role, the database, the table and the GRANT to run; never the server's own text. The
    // same for a change the role may not make.
    if (sqlca().engine() != rt::Transaction::Engine::PostgreSQL)
        GTEST_SKIP() << "roles are the server's";
    testsupport::ServerRole clerk(where, "clerk");
    clerk.admin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + clerk.name);
    clerk.admin("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + clerk.name);
    clerk.admin("REVOKE ALL ON sell_user FROM " + clerk.name);
    sqlca().disconnect();
    clerk.settings(sqlca());
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
    const QString role = "\"" + clerk.name + "\"";
    const QString refused = "数据库错误|登录角色“" + clerk.name + "”无权读取数据库“" + where.database +
                            "”中本系统的数据（数据表 sell_user）。\r\n\r\n"
                            "请数据库管理员在该数据库中把本系统各数据表和序列的权限授予这个角色，例如：\r\n"
                            "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role + ";\r\n"
                            "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + role + ";\r\n"
                            "或在数据库连接设置中改用有权限的角色，然后重新运行软件。";
    const struct {
        const char* what;
        QLineEdit* CounterWindow::*field;
        const char* typed;
    } lookUps[] = {{"card number", &CounterWindow::sle_1, "123"}, {"search by name", &CounterWindow::sle_2, "张三"}};
    for (const char* window : {"w_addvalue", "w_usepoint", "w_addstorevalue"})
        for (const auto& l : lookUps) {
            SCOPED_TRACE(std::string(window) + " " + l.what);
            QStringList seen;
            withWindow(window, [&](rt::Window* rw) {
                auto* w = static_cast<CounterWindow*>(rw);
                rt::msgbox_script::clear();
                testsupport::typeAndEnter(w->*l.field, QString::fromUtf8(l.typed));
                seen = boxes();
            });
            EXPECT_EQ(seen.value(0).toStdString(), refused.toStdString());
            EXPECT_FALSE(seen.join("\n").contains("42501")) << seen.join("\n").toStdString();
            EXPECT_FALSE(sqlca().inWork());
        }
    // The role may read the cards but not change them: a posting, after its question, names the right that
    // posting lacks and the one GRANT that gives it, and books nothing.
    clerk.admin("GRANT SELECT ON sell_user TO " + clerk.name);
    const QMap<QString, QString> jobs{{"w_addvalue", "添加积分"}, {"w_usepoint", "使用积分"}, {"w_addstorevalue", "现金储值"}};
    for (const Walk& walk : entryWalks()) {
        SCOPED_TRACE(walk.window);
        const QString unchangeable = "数据库错误|登录角色“" + clerk.name + "”缺少数据库“" + where.database +
                                     "”中数据表 sell_user 的部分权限，不能做" + jobs.value(walk.window) +
                                     "。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再试：\r\n"
                                     "GRANT UPDATE ON \"sell_user\" TO " + role + ";";
        QStringList seen;
        withWindow(walk.window, [&](rt::Window* w) {
            enterUpToOk(w, walk.stops(w));
            rt::msgbox_script::clear();
            EXPECT_EQ(static_cast<CounterWindow*>(w)->p_2_clicked(), -1);
            seen = boxes();
        });
        EXPECT_EQ(seen.value(1).toStdString(), unchangeable.toStdString()) << seen.join("\n").toStdString();
        EXPECT_FALSE(seen.join("\n").contains("42501")) << seen.join("\n").toStdString();
    }
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 0);
    sqlca().disconnect();
    testsupport::applySettings(where, sqlca());
    ASSERT_EQ(sqlca().connect(), 0) << qPrintable(sqlca().sqlErrText);
}

namespace {

// A counter window whose entry is made for card 000123 and posted.
struct Entry {
    const char* window;
    std::function<void(rt::Window*)> make;  // the entry, once the card is loaded
    std::function<QStringList(rt::Window*)> figures;  // the window's own figures shown beside the member's
};

const QList<Entry>& counterEntries()
{
    static const QList<Entry> entries = {
        {"w_addvalue",
         [](rt::Window* rw) {
             // Cash, and 储值卡支付 ticked with an amount.
             auto* w = static_cast<w_addvalue*>(rw);
             typeInto(w->sle_10, "100");
             w->cbx_3->setFocus();
             userKey(w, Qt::Key_Space);
             userKey(w, Qt::Key_A, Qt::ControlModifier);
             userType(w, "20");
             userKey(w, Qt::Key_Tab);
         },
         [](rt::Window* rw) { return QStringList{static_cast<w_addvalue*>(rw)->st_points->text()}; }},
        {"w_usepoint", [](rt::Window*) {},  // the first gift, as the window opens
         [](rt::Window* rw) {
             auto* w = static_cast<w_usepoint*>(rw);
             return QStringList{w->st_unitpointsye->text(), w->st_unitpoints->text()};
         }},
        {"w_addstorevalue",
         [](rt::Window* rw) {
             auto* w = static_cast<w_addstorevalue*>(rw);
             w->ddlb_storevalue->setFocus();
             userKey(w, Qt::Key_Down);
         },
         [](rt::Window*) { return QStringList{}; }},
    };
    return entries;
}

}  // namespace

TEST_P(CounterKeys, AReadThatFailsIsNeverShownNorBookedAsAFigure)
{
    // Each counter window, with the card's own figures and in the merchant alliance (the unit's figures):
    // the card loaded and the entry made, then OK, its question answered OK. Each statement of the loading
    // and the entry fails in turn, then each statement of OK; on the server the link is also lost before
    // the entry and before OK (OK's 重试 connects anew). A read that fails is told; it leaves no figure of
    // its own on the screen (each figure shown is the one read, or none), no box says something false of
    // the member, and what is booked is what the whole entry books, or nothing.
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
         "UnitStoredValue_nums ) values ( '000123' , '张三' , 1 , 110 , 130 , 4 , 50 , 2 )");
    const QVariantList card = row("select ye , scye , jfcs , StoredValue , StoredValue_nums from sell_user where id = '000123'");
    const auto restore = [&] {
        exec("delete from lsz");
        exec("update sell_user set ye = ? , scye = ? , jfcs = ? , StoredValue = ? , StoredValue_nums = ? where id = '000123'",
             card);
        exec("update user_unit_trade set unitpoints = 110 , unitljjf = 130 , unitjfcs = 4 , UnitStoredValue = 50 , "
             "UnitStoredValue_nums = 2");
        exec("update jfdhsp set used = 0 where id = 1");
    };
    const auto books = [&] {
        QStringList lines;
        for (const char* sql :
             {"select tsncode , fse , ye , StoredValue_fse from lsz order by lsh",
              "select ye , scye , StoredValue from sell_user where id = '000123'",
              "select unitpoints , UnitStoredValue from user_unit_trade", "select used from jfdhsp where id = 1"})
            for (const QVariantList& r : counter_form::listRows(sql)) {
                QStringList cells;
                for (const QVariant& v : r)
                    cells << rt::Decimal::fromVariant(v).toShortString();
                lines << cells.join(" ");
            }
        return lines.join(" | ").toStdString();
    };
    const QStringList untrue = {"[0]分", "[]分", "储值金额不足", "不能大于", "卡号不存在", "卡状态错", "兑换完",
                                "积分商品设置错误"};
    const bool server = sqlca().engine() == rt::Transaction::Engine::PostgreSQL;
    if (server)
        testsupport::writeDatabaseSettings(ini_file, where);  // what 重试 connects with
    enum class Lost { No, BeforeEntry, BeforeOk };
    struct Run {
        int loadFault = 0, okFault = 0;
        Lost lost = Lost::No;
        int loadStatements = 0, okStatements = 0;
        QStringList shown;  // the member's figures and the window's, before OK
        QStringList told;
        std::string booked;
    };
    for (const int alliance : {0, 1})
        for (const Entry& e : counterEntries()) {
            g_jfbz = alliance;
            const auto go = [&](int loadFault, int okFault, Lost lost) {
                rt::SetProfileString(ini_file, "SHOW", "StoreValues", "");
                Run r;
                r.loadFault = loadFault;
                r.okFault = okFault;
                r.lost = lost;
                restore();
                const std::string before = books();
                rt::msgbox_script::clear();
                withWindow(e.window, [&](rt::Window* rw) {
                    auto* w = static_cast<CounterWindow*>(rw);
                    const QPointer<CounterWindow> open(w);
                    const auto gone = [&] { return !open || open->isClosed(); };
                    rt::fault::arm(r.loadFault, rt::fault::Action::Fail);
                    typeInto(w->sle_1, "123");
                    if (!gone() && r.lost == Lost::BeforeEntry) {
                        ASSERT_TRUE(testsupport::endServerSession(where, sqlca()));
                    }
                    if (!gone())
                        e.make(w);
                    r.loadStatements = rt::fault::statementCount();
                    rt::fault::reset();
                    if (gone())
                        return;
                    r.shown = QStringList{w->sle_8->text(), w->sle_9->text(), w->sle_storedvalue->text()} + e.figures(w);
                    if (r.lost == Lost::BeforeOk) {
                        ASSERT_TRUE(testsupport::endServerSession(where, sqlca()));
                    }
                    rt::fault::arm(r.okFault, rt::fault::Action::Fail);
                    if (r.lost != Lost::No)
                        rt::msgbox_script::answer(1);  // 重试, should the link be found lost
                    userClick(w->p_2);
                    settle(gone, 500);
                    r.okStatements = rt::fault::statementCount();
                    rt::fault::reset();
                });
                r.told = boxes();
                r.booked = books() == before ? "" : books();
                return r;
            };
            const Run whole = go(0, 0, Lost::No);
            const std::string what = std::string(e.window) + (alliance ? " alliance" : "");
            ASSERT_FALSE(whole.booked.empty()) << what << "\n" << whole.told.join("\n").toStdString();
            QList<Run> runs;
            for (int k = 1; k <= whole.loadStatements; ++k)
                runs << go(k, 0, Lost::No);
            for (int k = 1; k <= whole.okStatements; ++k)
                runs << go(0, k, Lost::No);
            if (server)
                for (const Lost lost : {Lost::BeforeEntry, Lost::BeforeOk})
                    runs << go(0, 0, lost);
            for (const Run& r : runs) {
                SCOPED_TRACE(what + QString(" fault %1 at load, %2 at OK, lost %3")
                                        .arg(r.loadFault)
                                        .arg(r.okFault)
                                        .arg(int(r.lost))
                                        .toStdString() +
                             "\n" + r.told.join("\n").toStdString());
                for (int i = 0; i < r.shown.size(); ++i)
                    EXPECT_TRUE(r.shown[i].isEmpty() || r.shown[i] == whole.shown.value(i))
                        << i << ": " << r.shown[i].toStdString() << " for " << whole.shown.value(i).toStdString();
                for (const QString& box : r.told)
                    for (const QString& text : untrue)
                        EXPECT_FALSE(box.contains(text)) << box.toStdString();
                EXPECT_TRUE(r.booked.empty() || r.booked == whole.booked) << r.booked << "\nwhole: " << whole.booked;
                if (r.lost != Lost::No) {
                    EXPECT_EQ(r.booked, whole.booked);  // once the link is back, OK books the whole entry
                }
            }
        }
}

TEST_P(CounterKeys, TheLoadOfAMemberComputesThePointsWithoutABox)
{
    // A scheme that cannot convert: the member's load computes the points quietly and keeps the refusal,
    // which OK tells; with the scheme's read failing at the load, OK reads it again.
    exec("update autopoints set org = 0 where id = 1");
    for (const int fault : {0, 1}) {
        SCOPED_TRACE(fault);
        withWindow("w_addvalue", [&](rt::Window* rw) {
            auto* w = static_cast<w_addvalue*>(rw);
            rt::msgbox_script::clear();
            rt::fault::reset();
            typeInto(w->sle_1, "123");
            const int load = rt::fault::statementCount();
            if (fault) {
                // The last read of the load is the scheme's (and its commit).
                w->sle_1->clear();
                rt::fault::arm(load - 1, rt::fault::Action::Fail);
                typeInto(w->sle_1, "123");
                rt::fault::reset();
            }
            EXPECT_EQ(w->loadedCard(), "000123");
            EXPECT_EQ(boxes(), QStringList());
            w->sle_10->setText("100");
            userClick(w->p_2);
            EXPECT_EQ(boxes(), QStringList{"错误！|换算方案的交易金额小于1元，不能换算积分，请修改换算方案！"});
        });
    }
    EXPECT_EQ(row("select count(*) from lsz").value(0).toInt(), 0);
}

TEST_P(CounterKeys, ASchemeThatCannotBeReadIsToldByItsReadsFailure)
{
    // The cash typed while the scheme's read fails: that failure is told (not the outcome of the commit that
    // ends the read), once, and no points are shown.
    withWindow("w_addvalue", [&](rt::Window* rw) {
        auto* w = static_cast<w_addvalue*>(rw);
        typeInto(w->sle_1, "123");
        ASSERT_EQ(w->loadedCard(), "000123");
        rt::msgbox_script::clear();
        rt::fault::arm(1, rt::fault::Action::Fail);
        typeInto(w->sle_10, "100");
        rt::fault::reset();
        EXPECT_EQ(w->st_points->text(), "");
        EXPECT_EQ(boxes().join("\n").toStdString(), "数据库错误|故障注入：语句未执行");
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, CounterKeys, ::testing::ValuesIn(testsupport::engines()));
