// Building blocks of the card windows: yellow labels, fields and the tab order on the blue form.
#pragma once
#include "app/card.h"
#include "app/digits.h"
#include "app/globals.h"
#include "app/look.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/window.h"
#include "transactions/counter_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <initializer_list>

namespace kestova::cardform {

inline QLabel* label(rt::Window* w, const QString& text, int x, int y, int width, int height, int points = 12,
                     const QColor& colour = kLabelYellow, const QString& face = "Arial")
{
    return rt::label(w, text, x, y, width, height, {.face = face, .points = points, .text = colour});
}

// A card window's frame: title, fixed size in layout units and the blue background.
inline void setUpWindow(rt::Window* w, const QString& title, int unitsWidth, int unitsHeight)
{
    w->setWindowTitle(title);
    w->setUnitsSize(unitsWidth, unitsHeight);
    w->setFixedSize(w->size());
    useBackground(w);
}

// Why a typed card number is refused before it is looked up (not the configured length, or not all
// digits); empty when it passes.
inline QString cardNumberRefusal(const QString& cardno)
{
    if (cardno.size() != g_cardlen)
        return "卡号必须为" + QString::number(g_cardlen) + "位!";
    if (!all_digits(cardno))
        return "卡号必须为数字!";
    return {};
}

// The group box that frames a form, its title in white Arial 9, lying under the form's controls.
inline QGroupBox* groupBox(rt::Window* w, const QString& title, int x, int y, int width, int height)
{
    QGroupBox* g = counter_form::Builder{w}.group(title, x, y, width, height);
    g->lower();
    return g;
}

// A picture used as a button: a Tab stop that acts on Enter and Space as on a click.
inline rt::PictureButton* pictureButton(rt::Window* w, const QString& picture, int x, int y, int width, int height)
{
    auto* b = new rt::PictureButton(picture, w);
    w->place(b, x, y, width, height);
    return b;
}

// Refuses a typed card number: says why, selects the number for retyping and puts the focus on `focus`.
inline void refuseNumber(QLineEdit* number, const QString& why, QWidget* focus)
{
    rt::messagebox("错误!", why, rt::Icon::StopSign);
    number->setSelection(0, 10);
    focus->setFocus();
}

// Takes the outcome of a stripe write that the write prompt left in `vg_w_flag`, once: the open work is
// committed after a written stripe or rolled back after a failure, and the outcome told in a message box.
// Returns whether the stripe was written.
inline bool takeWriteOutcome(const QString& written, const QString& failed)
{
    const bool ok = vg_w_flag == kWriteOk;
    vg_w_flag = 0;
    if (ok) {
        sqlca().commit();
        rt::messagebox("写卡信息", written);
    } else {
        sqlca().rollback();
        rt::messagebox("错误!", failed, rt::Icon::StopSign);
    }
    return ok;
}

// A label of a form: its text, its place in layout units and its size in points.
struct LabelRow {
    const char* text;
    int x, y, width, height;
    int points = 12;
};

// The form's yellow labels in Arial, made in the order given.
inline void labels(rt::Window* w, std::initializer_list<LabelRow> rows)
{
    for (const LabelRow& r : rows)
        label(w, r.text, r.x, r.y, r.width, r.height, r.points);
}

inline QLineEdit* field(rt::Window* w, int x, int y, int width, int height, int points = 12,
                        const QString& face = "Arial")
{
    auto* e = new QLineEdit(w);
    e->setFont(rt::font(face, points));
    w->place(e, x, y, width, height);
    return e;
}

// A drop-down list; an editable one accepts typed text without adding it to the items.
inline QComboBox* dropDown(rt::Window* w, const QStringList& items, bool editable, int x, int y, int width,
                           int height, const QString& face = "Arial", int points = 10)
{
    auto* c = new QComboBox(w);
    c->setFont(rt::font(face, points));
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(-1);
    w->place(c, x, y, width, height);
    return c;
}

// The numbers 1 to `last` as texts: the items of a month or day list.
inline QStringList numbers(int last)
{
    QStringList n;
    for (int i = 1; i <= last; ++i)
        n << QString::number(i);
    return n;
}

using counter_form::tabOrder;

}  // namespace kestova::cardform
