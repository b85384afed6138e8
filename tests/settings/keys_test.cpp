// The settings windows and the master-data editors worked by keys alone: Tab or Ctrl+Tab reaches every
// field and button, Enter walks the fields to the window's OK, a focused button acts on Enter and Space,
// and Escape leaves an editor. Keys go to the windows through the window system (tests/support/userinput.h).
#include "backup/w_autobackup.h"
#include "operators/w_prems.h"
#include "runtime/functions.h"
#include "settings/w_updxtcs.h"
#include "settings_fixture.h"
#include "sms/w_sms.h"
#include "tests/support/userinput.h"
#include "tests/support/waitfor.h"

#include <QPointer>
#include <QTimer>
#include <memory>

namespace settings_test {
namespace {

using testsupport::userClick;
using testsupport::userKey;
using testsupport::userType;

// A control on the way of the keys, and the key that brings the focus there from the stop before it (the
// first stop is where the window or a click put the focus). A stop without a control is any control
// other than the one before it, or the window closed.
struct Stop {
    const char* name;
    QWidget* control;
    Qt::Key key = Qt::Key_Tab;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// A window, how the focus gets to its first stop, and the stops the keys pass.
struct Walk {
    const char* window;
    std::function<QList<Stop>(rt::Window*)> stops;
    // Checked once the walk is done.
    std::function<void(rt::Window*)> after = {};
};

// Lets the work queued by a key run: the focus moves its handlers queue, and the ones those queue.
void drain()
{
    for (int round = 0; round < 3; ++round) {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        testsupport::waitFor([&ran] { return ran; });
    }
}

// A key pressed on the window, and what it queued run.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    userKey(w, key, mods);
    drain();
}

// A click on the grid's first cell, as the user puts the focus into the grid.
void clickFirstCell(MasterEditor* e)
{
    QTableView* t = e->dw_1->table();
    userClick(t->viewport(), t->visualRect(t->model()->index(0, 0)).center());
}

void activate(rt::Window* w)
{
    w->activateWindow();
    testsupport::waitFor([w] { return QApplication::activeWindow() == w; });
}

// The stop that holds the focus (a grid holds it also while one of its cells is edited).
QString focusName(const QList<Stop>& stops, const Stop* before)
{
    QWidget* f = QApplication::focusWidget();
    for (const Stop& s : stops)
        if (f && s.control && (s.control == f || s.control->isAncestorOf(f)))
            return s.name;
    if (f && before && before->control && !before->control->isAncestorOf(f))
        for (const Stop& s : stops)
            if (!s.control)
                return s.name;
    return f ? QString("other ") + f->metaObject()->className() + " " + f->objectName() : QString("none");
}

Stop by(Stop s, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    s.key = key;
    s.mods = mods;
    return s;
}

const char* const kEditors[] = {"w_setautopoints", "w_setunit", "w_setyuangong", "w_setjfsp", "w_setjfdhsp", "w_setyh_class"};

// The grid, Ctrl+Tab to the buttons, Tab along them and back into the cells, Ctrl+Shift+Tab back out.
QList<Stop> editorStops(rt::Window* rw)
{
    auto* e = static_cast<MasterEditor*>(rw);
    auto* exporting = qobject_cast<ExportingEditor*>(e);
    if (e->dw_1->rowcount() == 0)
        e->cb_2->click();
    clickFirstCell(e);
    const Stop grid{"grid", e->dw_1};
    QList<Stop> s{grid, by({"保存退出", e->cb_1}, Qt::Key_Tab, Qt::ControlModifier), {"新增", e->cb_2},
                  {"删除", e->cb_4}, {"放弃退出", e->cb_3}};
    if (exporting)
        s << Stop{"导出Excel", exporting->p_7};
    const Stop lastButton = s.last();
    s << grid << by(lastButton, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    return s;
}

}  // namespace

TEST_P(SettingsTest, KeysReachEveryFieldAndButtonOfTheSettingsWindows)
{
    QList<Walk> walks;
    for (const char* editor : kEditors)
        walks << Walk{editor, editorStops};
    // The parameters: the focus in the form's first field at opening, Tab through every field, Enter from
    // field to field to the save picture, which saves on Enter.
    auto parameterFields = [](rt::Window* rw) {
        auto* w = static_cast<w_updxtcs*>(rw);
        QList<Stop> s;
        for (const char* name : {"name", "jdbz", "cardlen", "jfbz", "qzkyxqbz"})
            s << Stop{name, w->dw_1->findChild<QWidget*>(name)};
        return s << Stop{"刷卡方式", w->ddlb_1};
    };
    walks << Walk{"w_updxtcs", [&](rt::Window* rw) {
                      auto* w = static_cast<w_updxtcs*>(rw);
                      QList<Stop> s = parameterFields(w);
                      s << Stop{"保存", w->p_1} << Stop{"退出", w->p_2} << s.first()
                        << by(Stop{"退出", w->p_2}, Qt::Key_Tab, Qt::ShiftModifier);
                      return s;
                  }};
    walks << Walk{"w_updxtcs",
                  [&](rt::Window* rw) {
                      QList<Stop> s = parameterFields(rw);
                      for (Stop& stop : s)
                          stop.key = Qt::Key_Return;
                      return s << by(Stop{"保存", static_cast<w_updxtcs*>(rw)->p_1}, Qt::Key_Return)
                               << by(Stop{"closed", nullptr}, Qt::Key_Return);
                  },
                  [](rt::Window*) { EXPECT_EQ(lastBox(), "提示|更改系统参数成功!"); }};
    walks << Walk{"w_autobackup", [](rt::Window* rw) {
                      auto* w = static_cast<w_autobackup*>(rw);
                      userClick(w->em_day);
                      return QList<Stop>{{"间隔", w->em_day},
                                         by({"时间", w->em_time}, Qt::Key_Return),
                                         by({"路径", w->sle_path}, Qt::Key_Return),
                                         by({"确定", w->cb_1}, Qt::Key_Return)};
                  }};
    walks << Walk{"w_sms", [](rt::Window* rw) {
                      auto* w = static_cast<w_sms*>(rw);
                      userClick(w->sle_user);
                      return QList<Stop>{{"用户名", w->sle_user},
                                         by({"密码", w->sle_pwd}, Qt::Key_Return),
                                         by({"登录", w->cb_1}, Qt::Key_Return)};
                  }};
    // Tab leaves each text of the SMS pages, which keeps no tab character.
    const std::pair<const char*, QPlainTextEdit* w_sms::*> texts[] = {
        {"号码", &w_sms::ie_2}, {"短信", &w_sms::ie_1}, {"短信内容", &w_sms::mle_sms},
        {"祝福", &w_sms::ie_shengrisms}, {"筛选短信", &w_sms::ie_3}};
    for (const auto& [name, member] : texts)
        walks << Walk{"w_sms",
                      [name, member](rt::Window* rw) {
                          QPlainTextEdit* text = static_cast<w_sms*>(rw)->*member;
                          static_cast<w_sms*>(rw)->tab_1->setCurrentWidget(text->parentWidget());
                          userClick(text);
                          return QList<Stop>{{name, text}, {"elsewhere", nullptr}};
                      },
                      [member](rt::Window* rw) {
                          EXPECT_FALSE((static_cast<w_sms*>(rw)->*member)->toPlainText().contains('\t'));
                      }};
    // The operator editor: a code typed and Enter load the operator, Enter walks on from the name.
    walks << Walk{"w_prems", [](rt::Window* rw) {
                      auto* w = static_cast<w_prems*>(rw);
                      userClick(w->sle_1);
                      userType(w, kAdminOperId);
                      press(w, Qt::Key_Return);
                      return QList<Stop>{{"姓名", w->sle_2},
                                         by({"所属机构", w->ddlb_2}, Qt::Key_Return),
                                         by({"密码", w->sle_3}, Qt::Key_Return),
                                         by({"确认密码", w->sle_4}, Qt::Key_Return),
                                         by({"确定", w->cb_1}, Qt::Key_Return)};
                  }};

    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.window);
        rt::msgbox_script::clear();
        if (QString(walk.window) == "w_prems")
            rt::message().stringParm = "oper_upd";
        QStringList path, expected;
        bool opened = false;
        on(walk.window, [&](rt::Window* w) {
            opened = true;
            QPointer<rt::Window> alive(w);
            activate(w);
            const QList<Stop> stops = walk.stops(w);
            for (int i = 0; i < stops.size(); ++i) {
                const Stop& s = stops[i];
                expected << s.name;
                if (i > 0)
                    press(w, s.key, s.mods);
                if (!alive || w->isClosed()) {
                    path << "closed";
                    break;
                }
                path << focusName(stops, i > 0 ? &stops[i - 1] : nullptr);
                if (path.last() != s.name)
                    break;
            }
            if (alive && walk.after)
                walk.after(w);
            if (alive && !w->isClosed())
                w->closeWindow();
        });
        rt::open(walk.window);
        ASSERT_TRUE(opened);
        EXPECT_EQ(path.join(" > ").toStdString(), expected.join(" > ").toStdString());
    }
}

TEST_P(SettingsTest, EscapeAndTheCloseBoxLeaveAnEditorAskingFirstWhenTheGridHoldsChanges)
{
    // Each editor, its table and a value typed into a new row.
    const struct {
        const char* editor;
        const char* table;
        const char* column;
        const char* value;
    } cases[] = {{"w_setautopoints", "autopoints", "org", "5"}, {"w_setunit", "unit", "name", "新店"},
                 {"w_setyuangong", "yuangong", "name", "新员工"},  {"w_setjfsp", "jfsp", "jfsp", "新品"},
                 {"w_setjfdhsp", "jfdhsp", "jfdhsp", "新礼品"},      {"w_setyh_class", "yh_class", "limit_1", "1"}};
    // Escape, or the close box of the window's frame.
    for (const bool closeBox : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.editor) + (closeBox ? " close box" : " Escape"));
            const auto leave = [closeBox](rt::Window* w) {
                if (closeBox) {
                    w->windowHandle()->close();
                    drain();
                } else {
                    press(w, Qt::Key_Escape);
                }
            };
            const QString counting = QString("SELECT count(*) FROM ") + c.table;
            const int stored = count(counting);
            // Without changes the editor is left at once; with a value typed it asks, No stays, Yes leaves unsaved.
            bool closedAtOnce = false, stayedOnNo = false, closedOnYes = false;
            QStringList asked;
            on(c.editor, [&](rt::Window* rw) {
                activate(rw);
                QPointer<rt::Window> alive(rw);
                leave(rw);
                closedAtOnce = !alive || rw->isClosed();
            });
            rt::open(c.editor);
            on(c.editor, [&](rt::Window* rw) {
                auto* e = static_cast<MasterEditor*>(rw);
                activate(e);
                QPointer<rt::Window> alive(e);
                userClick(e->cb_2);
                type(e, e->dw_1->rowcount(), c.column, c.value);
                rt::msgbox_script::clear();
                rt::msgbox_script::answer(2);
                leave(e);
                stayedOnNo = alive && !e->isClosed();
                if (!stayedOnNo)
                    return;
                rt::msgbox_script::answer(1);
                leave(e);
                closedOnYes = !alive || e->isClosed();
                asked = boxes();
            });
            rt::open(c.editor);
            EXPECT_TRUE(closedAtOnce);
            EXPECT_TRUE(stayedOnNo);
            EXPECT_TRUE(closedOnYes);
            const QString question = "提示|表格中还有未保存的修改，退出后这些修改会丢失。\n是否放弃修改并退出？";
            EXPECT_EQ(asked, QStringList({question, question}));
            EXPECT_EQ(count(counting), stored);
        }
    }
}

TEST_P(SettingsTest, EditorButtonsReachedByKeysActOnEnterAndSpace)
{
    exec("INSERT INTO jfsp (id, jfsp, unit) VALUES (1, '生鲜', 999)");
    commit();
    const int stored = count("SELECT count(*) FROM jfsp");
    auto exports = std::make_shared<int>(0);
    rt::registerFunction("f_dw2excel", [exports](const QVariantList&) {
        ++*exports;
        return QVariant();
    });
    bool deleteDialog = false;
    on("w_deljfsp", [&](rt::Window*) { deleteDialog = true; });
    int added = 0;
    bool discarded = false;
    on("w_setjfsp", [&](rt::Window* rw) {
        auto* e = static_cast<w_setjfsp*>(rw);
        activate(e);
        QPointer<rt::Window> alive(e);
        clickFirstCell(e);
        // Tab keeps walking the cells.
        QTableView* t = e->dw_1->table();
        const QModelIndex first = t->currentIndex();
        press(e, Qt::Key_Tab);
        EXPECT_TRUE(e->dw_1->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(t->currentIndex().row(), first.row());
        EXPECT_GT(t->currentIndex().column(), first.column());
        // From the grid to the n-th button of the tab order (1 the save button).
        auto toButton = [&](int n) {
            press(e, Qt::Key_Tab, Qt::ControlModifier);
            for (int i = 1; i < n; ++i)
                press(e, Qt::Key_Tab);
        };
        // The add button puts the focus into the new row.
        const int rows = e->dw_1->rowcount();
        toButton(2);
        ASSERT_EQ(QApplication::focusWidget(), e->cb_2);
        press(e, Qt::Key_Return);
        toButton(2);
        press(e, Qt::Key_Space);
        added = e->dw_1->rowcount() - rows;
        toButton(3);
        ASSERT_EQ(QApplication::focusWidget(), e->cb_4);
        rt::msgbox_script::answer(2);  // the new rows are not saved first
        press(e, Qt::Key_Space);
        press(e, Qt::Key_Tab);
        press(e, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), e->p_7);
        press(e, Qt::Key_Return);
        press(e, Qt::Key_Space);
        press(e, Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), e->cb_3);
        press(e, Qt::Key_Space);
        discarded = !alive || e->isClosed();
    });
    rt::open("w_setjfsp");
    EXPECT_EQ(added, 2);
    EXPECT_TRUE(deleteDialog);
    EXPECT_EQ(*exports, 2);
    EXPECT_TRUE(discarded);
    EXPECT_EQ(count("SELECT count(*) FROM jfsp"), stored);

    // Enter on the save button saves and leaves.
    bool saved = false;
    on("w_setjfsp", [&](rt::Window* rw) {
        auto* e = static_cast<w_setjfsp*>(rw);
        activate(e);
        QPointer<rt::Window> alive(e);
        clickFirstCell(e);
        press(e, Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), e->cb_1);
        press(e, Qt::Key_Return);
        saved = !alive || e->isClosed();
    });
    rt::msgbox_script::clear();
    rt::open("w_setjfsp");
    EXPECT_TRUE(saved);
    EXPECT_EQ(lastBox(), "提示信息|提交成功!");
}

}  // namespace settings_test
