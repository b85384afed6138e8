/*
 * Makes the controls of the counter windows, wires their OK and exit pictures, and reads or saves
 * the lists behind them. A Builder method creates its control as a child of `window`, so Qt
 * deletes it with the window, and then places it in layout units. The database functions end their
 * unit of work before they return, whether it succeeded or failed; listRows does so on the main
 * transaction, so its commit also covers work a caller has left open there.
 */
#include "transactions/counter_form.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/events.h"
#include "app/look.h"
#include "app/schema.h"
#include "runtime/controls.h"
#include "runtime/keystate.h"
#include "runtime/layout.h"
#include "runtime/window.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace kestova {

void counter_form::okAndExit(rt::PictureButton* ok, rt::PictureButton* exit, const std::function<void()>& onOk,
                             const std::function<void()>& onExit, std::initializer_list<Qt::Key> okToExit,
                             std::initializer_list<Qt::Key> exitToOk, const std::function<void()>& okByKey,
                             const std::function<void()>& exitByKey)
{
    // The two pictures are wired alike, each with itself as the context of its connection, so a
    // click handler goes when its button goes.
    ok->setFocusPicture("image\\lt_button1.gif");
    exit->setFocusPicture("image\\lt_exit1.gif");
    QObject::connect(ok, &rt::PictureButton::clicked, ok, onOk);
    QObject::connect(exit, &rt::PictureButton::clicked, exit, onExit);
    // The handler outlives this call, so it holds its own copies of the action and of the key
    // list. Enter is tested before the moves, and nothing is touched after `act`, which may close
    // the window.
    auto keys = [](rt::PictureButton* from, const std::function<void()>& act, const QList<Qt::Key>& moves,
                   rt::PictureButton* to) {
        onKeyDown(from, [act, moves, to] {
            // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both
            // are tested.
            if (rt::keyDown(Qt::Key_Return) || rt::keyDown(Qt::Key_Enter)) {
                act();
                return;
            }
            for (Qt::Key k : moves)
                if (rt::keyDown(k)) {
                    to->setFocus();
                    return;
                }
        });
    };
    // An empty `okByKey` or `exitByKey` falls back to the click action. The key lists are copied
    // into a QList because the array behind an initializer_list ends with the caller's statement.
    keys(ok, okByKey ? okByKey : onOk, QList<Qt::Key>(okToExit), exit);
    keys(exit, exitByKey ? exitByKey : onExit, QList<Qt::Key>(exitToOk), ok);
}

// Qt links widgets in pairs: a, b, c gives a to b, then b to c. A list of one or none changes
// nothing.
void counter_form::tabOrder(const QList<QWidget*>& order)
{
    QWidget* prev = nullptr;
    for (QWidget* w : order) {
        if (prev)
            QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

bool counter_form::movesOnWithEnter(QObject* o, bool checkBoxes)
{
    QWidget* w = qobject_cast<QWidget*>(o);
    // An editable combo box hands its typing to a line edit that is its child, so a direct child
    // stands for the combo box itself. A null or non-widget object ends up as false.
    if (w && w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || (checkBoxes && qobject_cast<QCheckBox*>(w));
}

void counter_form::setUpWindow(rt::Window* w, const QString& title, int unitsWidth, int unitsHeight)
{
    w->setWindowTitle(title);
    w->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    w->setUnitsSize(unitsWidth, unitsHeight);
    // Fixes the size that the units were just converted to, so this must follow setUnitsSize.
    w->setFixedSize(w->size());
    useBackground(w);
}

void counter_form::setBase(QWidget* w, const QColor& c)
{
    // Works on a copy of the field's palette, so its other colours stay as they are.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

QLabel* counter_form::Builder::label(const QString& text, int x, int y, int w, int h, int points,
                                     const QColor& colour, int weight) const
{
    return rt::label(window, text, x, y, w, h, {.face = "Arial", .points = points, .weight = weight, .text = colour});
}

QLineEdit* counter_form::Builder::display(int x, int y, int w, int h, int points) const
{
    auto* e = new QLineEdit(window);
    e->setFont(rt::font("Arial", points));
    // A field that is only read takes no focus: nothing can be typed there, and the focus mark belongs
    // where the keys work.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    setBase(e, kLight);
    window->place(e, x, y, w, h);
    return e;
}

QLineEdit* counter_form::Builder::lookupField(int x, int y, int w, int h) const
{
    // Starts as a display field and keeps its font and light background; only the read-only state
    // and the focus are undone. Focus comes by click alone, so Tab passes the field by.
    QLineEdit* e = display(x, y, w, h);
    e->setReadOnly(false);
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

QLineEdit* counter_form::Builder::entry(int x, int y, int w, int h) const
{
    auto* e = new QLineEdit(window);
    e->setFont(rt::font("Arial", 12, 700));
    window->place(e, x, y, w, h);
    return e;
}

QLabel* counter_form::Builder::picture(const QString& name, int x, int y, int w, int h) const
{
    auto* p = new QLabel(window);
    p->setPixmap(rt::picture(name));
    window->place(p, x, y, w, h);
    return p;
}

namespace {
// A control with its text in white at 9 points on the window's background.
template <class Control>
Control* whiteText(rt::Window* window, const QString& text, const char* face, int x, int y, int w, int h)
{
    // `Control` needs a constructor taking text and parent, as QCheckBox and QGroupBox have.
    auto* c = new Control(text, window);
    c->setFont(rt::font(face, 9));
    useTextColour(c, Qt::white);
    window->place(c, x, y, w, h);
    return c;
}
}  // namespace

QCheckBox* counter_form::Builder::checkBox(const QString& text, int x, int y, int w, int h) const
{
    return whiteText<QCheckBox>(window, text, "Tahoma", x, y, w, h);
}

rt::PictureButton* counter_form::Builder::button(const QString& picture, int x, int y, int w, int h) const
{
    auto* b = new rt::PictureButton(picture, window);
    b->setFocusPolicy(Qt::StrongFocus);
    window->place(b, x, y, w, h);
    return b;
}

rt::PictureButton* counter_form::Builder::tool(const QString& picture, int x, int y, const QString& tip) const
{
    auto* p = new rt::PictureButton(picture, window);
    // A click here leaves the focus in the field the clerk was using.
    p->setFocusPolicy(Qt::NoFocus);
    p->setToolTip(tip);
    window->place(p, x, y, 96, 80);
    return p;
}

QComboBox* counter_form::Builder::list(bool editable, int x, int y, int w, int points, Qt::FocusPolicy focus) const
{
    auto* c = new QComboBox(window);
    c->setFont(rt::font("Arial", points));
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    c->setFocusPolicy(focus);
    // The closed list is one line high; the design height is that of the open list.
    window->place(c, x, y, w, 100);
    return c;
}

QGroupBox* counter_form::Builder::group(const QString& title, int x, int y, int w, int h) const
{
    return whiteText<QGroupBox>(window, title, "Arial", x, y, w, h);
}

QList<QVariantList> counter_form::listRows(const QString& sql, const QVariantList& params)
{
    QList<QVariantList> rows;
    rt::Transaction& t = sqlca();
    auto cur = t.declare(sql, params);
    // A failed open skips the loop, and a fetch other than 0 ends it, whether the rows ran out or
    // the read failed. Only a negative sqlCode is reported afterwards, before close and commit run
    // on the same transaction.
    if (cur->open() == 0) {
        QVariantList r;
        while (cur->fetch(r) == 0)
            rows << r;
    }
    if (t.sqlCode < 0)
        sql_error();
    cur->close();
    t.commit();
    return rows;
}

// The insert adds the guide with flag 0 if it is missing, then one update rewrites the flag of
// every row. With A at 1 and B at 0, choosing C adds C at 0 and leaves A 0, B 0, C 1. Both
// statements must use the same cut text: an update matching no row would set every guide to 0.
bool choose_default_guide(rt::Transaction& t, const QString& choice)
{
    // An entry longer than the list's column (a staff entry with a long name) is kept as its leading part,
    // the same text for the insert and the flag on both engines; its staff code stays whole.
    const QString guide = cut_to_width(choice, text_width("dgy", "dgy"));
    // A new guide is added by one statement, so that two counters choosing it at once do not both insert it.
    if (t.execute("insert into dgy ( dgy , frist ) select cast( ? as varchar(20) ) , 0 where not exists "
                  "( select 1 from dgy where dgy = ? )",
                  {guide, guide}) == 0 &&
        t.execute("update dgy set frist = case when dgy = ? then 1 else 0 end", {guide}) == 0 && t.commit() == 0)
        return true;
    // Reached when either statement or the commit fails, as the chain stops at the first failure.
    // The work is given up before the error is reported.
    give_up_work(t);
    sql_error();
    return false;
}

// Clears the unit's flags first and then sets the chosen one; the other way round would wipe the
// new flag too. With A at 1 and B at 0 in unit 2, choosing B gives 0 and 0, then 0 and 1, while
// other units keep their defaults.
bool choose_default_goods(rt::Transaction& t, const QString& goods, int unit)
{
    if (t.execute("update jfsp set frist = 0 where unit = ?", {unit}) == 0 &&
        t.execute("update jfsp set frist = 1 where jfsp = ? and unit = ?", {goods, unit}) == 0 && t.commit() == 0)
        return true;
    give_up_work(t);
    sql_error();
    return false;
}

}  // namespace kestova
