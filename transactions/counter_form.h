// Small pieces of the counter windows (using points, older use-points window): field colours, list
// queries on the main transaction and the default shopping guide.
#pragma once
#include "runtime/transaction.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <QString>
#include <QVariantList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;
namespace rt {
class PictureButton;
class Window;
}

namespace kestova {

namespace counter_form {
inline const QColor kLight(227, 227, 227);  // the system's 3D light colour of the display fields
inline const QColor kWhite(255, 255, 255);
// Sets the background of a field.
void setBase(QWidget* w, const QColor& c);
// A counter window's frame: title, icon, fixed size in layout units and the blue background.
void setUpWindow(rt::Window* w, const QString& title, int unitsWidth, int unitsHeight);
// The rows of a list query on the main transaction; a failed statement is reported and ends the list
// with the rows read so far. The read is committed.
QList<QVariantList> listRows(const QString& sql, const QVariantList& params = {});

// The controls the counter windows are built of, placed on `window` in layout units.
struct Builder {
    rt::Window* window;
    // A label in Arial on the window's background.
    QLabel* label(const QString& text, int x, int y, int w, int h, int points = 12,
                  const QColor& colour = QColor(255, 255, 0), int weight = 400) const;
    // A member field: shows the card's data, can take the focus by click and be selected, not typed into.
    QLineEdit* display(int x, int y, int w, int h, int points = 12) const;
    // A member field that is typed into to look a member up.
    QLineEdit* lookupField(int x, int y, int w, int h) const;
    // An entry field in bold Arial.
    QLineEdit* entry(int x, int y, int w, int h) const;
    // A picture shown as it is drawn.
    QLabel* picture(const QString& name, int x, int y, int w, int h) const;
    // A white check box in Tahoma 9.
    QCheckBox* checkBox(const QString& text, int x, int y, int w, int h) const;
    // A picture button that takes the focus by Tab and click (OK, exit).
    rt::PictureButton* button(const QString& picture, int x, int y, int w, int h) const;
    // A small picture (96 x 80 units) that acts on a click and never takes the focus, with its tip.
    rt::PictureButton* tool(const QString& picture, int x, int y, const QString& tip = {}) const;
    // A drop-down list in Arial, one line high; an editable one accepts typed text without adding it to
    // the items.
    QComboBox* list(bool editable, int x, int y, int w, int points = 9, Qt::FocusPolicy focus = Qt::WheelFocus) const;
    // A group box with its title in white Arial 9.
    QGroupBox* group(const QString& title, int x, int y, int w, int h) const;
};

// The OK and exit pictures of a counter window: their focus pictures, clicks and keys. Enter on either acts
// as its click, or as `okByKey` / `exitByKey` where given; the arrow keys named move the focus from one to
// the other.
void okAndExit(rt::PictureButton* ok, rt::PictureButton* exit, const std::function<void()>& onOk,
               const std::function<void()>& onExit, std::initializer_list<Qt::Key> okToExit,
               std::initializer_list<Qt::Key> exitToOk, const std::function<void()>& okByKey = {},
               const std::function<void()>& exitByKey = {});
// Sets the Tab order to the order given.
void tabOrder(const QList<QWidget*>& order);
// Whether a key went to a single-line field or a list (the line of a combo box counts as its list), or,
// with `checkBoxes`, to a check box: the controls where Enter moves on.
bool movesOnWithEnter(QObject* o, bool checkBoxes = false);
}  // namespace counter_form

// One posting at a time (Enter held on OK must not start a second one): marks `running` for the scope of a
// posting and clears it at the end, unless the window, and the mark with it, went meanwhile.
class PostingMark {
public:
    PostingMark(QObject* window, bool& running) : m_window(window), m_running(running) { m_running = true; }
    ~PostingMark()
    {
        if (m_window)
            m_running = false;
    }
    PostingMark(const PostingMark&) = delete;
    PostingMark& operator=(const PostingMark&) = delete;

private:
    QPointer<QObject> m_window;
    bool& m_running;
};

// Makes `choice` the one default shopping guide (dgy.frist 1), adding it when it is new; an entry longer
// than the list's column is kept as its leading part. One unit of work, reported and rolled back on
// failure. Returns whether it was saved.
bool choose_default_guide(rt::Transaction& t, const QString& choice);
// Makes `goods` the default points goods of the unit (jfsp.frist 1); one unit of work, reported and rolled
// back on failure, so that a failure leaves the unit's default as it was. Returns whether it was saved.
bool choose_default_goods(rt::Transaction& t, const QString& goods, int unit);

}  // namespace kestova
