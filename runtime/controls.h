// Small controls of the run time that plain Qt widgets do not give as such.
#pragma once
#include <QColor>
#include <QLabel>
#include <QPainter>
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

// The focus ring of a control that the style leaves unmarked (a picture, a list painted by the run time):
// two pixels in the dark highlight colour of `palette` just inside `r`, as the style marks a focused
// command button or drop-down list.
void drawFocusRing(QPainter& p, const QRect& r, const QPalette& palette);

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
// While the control holds its window's focus it shows one focus mark: its focus picture when it has one
// (set by setFocusPicture, or set by a handler of gotFocus), otherwise a frame drawn over the picture.
// The mark goes when the focus goes to another control of the window, also when the focus moved while
// the window was inactive; a picture that a gotFocus handler set goes with it, unless another handler
// changed the picture meanwhile.
// Focus changes are those within the window: the window losing and regaining the activation (a
// message box, another window in front) neither reports them nor takes the mark away, so what the
// window's own handlers set stays. A focus given while the window was inactive is reported when the
// window is active again.
class PictureButton : public QLabel {
    Q_OBJECT
public:
    explicit PictureButton(const QString& picture, QWidget* parent = nullptr);
    ~PictureButton() override;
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
    void paintEvent(QPaintEvent* e) override;

private:
    void fitPicture();
    void showPicture();
    void takeFocus();
    void leaveFocus();
    void focusMoved(QWidget* now);
    QString m_picture;
    QString m_focusPicture;
    bool m_originalSize = false;
    // The control holds its window's focus (kept while the window is inactive).
    bool m_holdsFocus = false;
    // The picture a gotFocus handler set, and the one it replaced.
    QString m_handlerPicture;
    QString m_beforeHandler;
    // The application's focus changes, watched while the control is whole.
    QMetaObject::Connection m_focusWatch;
};

}  // namespace rt
