// Small controls of the run time that plain Qt widgets do not give as such.
#pragma once
#include <QLabel>
#include <QString>

namespace rt {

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
