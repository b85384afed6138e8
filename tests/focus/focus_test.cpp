// One visible focus: in the windows a clerk works by keys, exactly one control shows a focus mark, the
// one that holds the focus, at the opening and after each key; a field that is only read never holds it.
// Keys go to the windows through the window system (tests/support/userinput.h).
#include "app/globals.h"
#include "reports/w_reprint.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/focusmarks.h"
#include "tests/support/openwindow.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"
#include "transactions/w_usepoint.h"

#include <QApplication>
#include <functional>

using namespace kestova;
using testsupport::boxes;
using testsupport::userKey;
using testsupport::userType;

namespace {

// The focus pictures of the windows' picture buttons.
const QStringList kFocusPictures = {"image\\lt_button1.gif", "image\\lt_exit1.gif", "image\\button_find1.gif",
                                    "image\\toExcel1_1.gif", "image\\toexcel1_1.gif"};

// A key of the walk: what it is called in a failure, and what the clerk does.
struct Key {
    const char* name;
    std::function<void(rt::Window*)> press;
};

Key press(const char* name, Qt::Key key)
{
    return {name, [key](rt::Window* w) { userKey(w, key); }};
}

Key typeAndEnter(const char* name, const char* text)
{
    return {name, [text](rt::Window* w) {
                userType(w, text);
                userKey(w, Qt::Key_Return);
            }};
}

class OneFocusMark : public redeemtest::RedeemDb {
protected:
    void SetUp() override
    {
        RedeemDb::SetUp();
        rt::SetProfileString(ini_file, "PRINT", "PRINT_FLAG", "0");
        // More points than card 000123 holds: its use is refused.
        gift(7, "电视机", 500, 5, 0, 1);
    }
    // The marks after the opening and after each key, one line per moment: its name and the marked
    // controls, or what else is wrong there.
    static QStringList walk(const QString& window, const QList<Key>& keys)
    {
        QStringList seen;
        testsupport::withWindow<rt::Window>(window, [&](rt::Window* w) {
            w->show();
            w->activateWindow();
            testsupport::waitFor([w] { return QApplication::activeWindow() == w; });
            auto look = [&](const QString& moment) {
                // The moves that a key queues (Enter moving on as Tab) are made first.
                for (int i = 0; i < 3; ++i)
                    QCoreApplication::processEvents();
                QWidget* f = QApplication::focusWidget();
                QStringList marks = testsupport::focusMarks(w, kFocusPictures);
                QString line = moment + ": " + marks.join(", ");
                if (!f || f->window() != w)
                    line += " / no focus in the window";
                else if (marks != QStringList{testsupport::describe(qobject_cast<QComboBox*>(f->parentWidget())
                                                                        ? f->parentWidget()
                                                                        : f)})
                    line += " / focus on " + testsupport::describe(f);
                if (auto* e = qobject_cast<QLineEdit*>(f); e && e->isReadOnly())
                    line += " / read-only field holds the focus";
                seen << line;
            };
            look("opening");
            for (const Key& k : keys) {
                k.press(w);
                if (w->isClosed())
                    break;
                look(k.name);
            }
        });
        return seen;
    }
};

}  // namespace

TEST_P(OneFocusMark, AtTheOpeningAndAfterEachKey)
{
    struct Case {
        const char* window;
        QList<Key> keys;
    } cases[] = {
        {"w_usepoint",
         {typeAndEnter("card", "123"), press("last gift", Qt::Key_End), press("Enter on the gift", Qt::Key_Return),
          press("Enter on OK, refused", Qt::Key_Return), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab),
          press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab)}},
        {"w_reprint1", {press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab)}},
        {"w_tjdgy", {press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab),
                     press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab)}},
        {"w_query",
         {press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab),
          press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab),
          press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab), press("Tab", Qt::Key_Tab)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        rt::msgbox_script::clear();
        const QStringList seen = walk(c.window, c.keys);
        EXPECT_EQ(seen.size(), c.keys.size() + 1) << seen.join("\n").toStdString();
        QStringList faults;
        for (const QString& line : seen)
            if (line.contains(" / ") || line.endsWith(": "))
                faults << line;
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString() << "\n\nall:\n"
                                      << seen.join("\n").toStdString();
        if (QString(c.window) == "w_usepoint") {
            EXPECT_EQ(boxes().value(0), "错误！|要使用的积分不能大于原有的积分！380");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, OneFocusMark, ::testing::ValuesIn(testsupport::engines()));
