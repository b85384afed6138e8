// Small controls of the run time that plain Qt widgets do not give as such.
#pragma once
#include <QColor>
#include <QLabel>
#include <QString>

namespace rt {

class Window;

// How a label looks. An empty face leaves the label's font as it is; an invalid colour leaves the
// palette's; a valid background is painted behind the text, otherwise the parent shows through.
struct LabelStyle {
    QString face = {};
    int points = 12;
    int weight = 400;  // 400 normal, 700 bold
    QColor text = {};
    QColor background = {};
    bool underline = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

// Gives `l` the style; returns `l`.
QLabel* styleLabel(QLabel* l, const LabelStyle& s);
// A new label in the style on `parent`.
QLabel* label(QWidget* parent, const QString& text, const LabelStyle& s);
// A new label in the style placed on `w` in layout units; its parent is `parent`, or `w` when null.
QLabel* label(Window* w, const QString& text, int x, int y, int width, int height, const LabelStyle& s,
              QWidget* parent = nullptr);

// The wait pointer while the object lives: shown on construction, restored on destruction, whichever way
// the scope is left. release() restores it earlier (before a message box); it is restored once only.
// Without a GUI application (a console tool) it does nothing.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void release();

private:
    bool m_on = false;
};

// A picture used as a button: shows a picture by its legacy name, takes the focus, and reports clicks.
// When `focusPicture` is set the picture is swapped for it while the control has the focus.
// Focus changes are those within the window: the window losing and regaining the activation (a
// message box, another window in front) neither reports them nor swaps the picture, so what the
// window's own handlers set stays.
class PictureButton : public QLabel {
    Q_OBJECT
public:
    explicit PictureButton(const QString& picture, QWidget* parent = nullptr);
    void setPicture(const QString& legacyName);
    void setFocusPicture(const QString& legacyName);
    // Shows the picture at its own size, never stretched or cut: the control takes the picture's size.
    void setOriginalSize(bool on);
    bool originalSize() const { return m_originalSize; }
    const QString& pictureName() const { return m_picture; }
    // Fires the clicked signal as a mouse click would.
    void click() { emit clicked(); }

signals:
    void clicked();
    void gotFocus();
    void lostFocus();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void fitPicture();
    QString m_picture;
    QString m_focusPicture;
    bool m_originalSize = false;
};

}  // namespace rt
