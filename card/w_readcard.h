// The swipe prompt `w_readcard`: plays the swipe animation, reads one card after 1.2 s, checks it and
// hands the card number to the window named in vg_open_flag (see app/card.h).
#pragma once
#include "runtime/window.h"

#include <QLabel>
#include <QTimer>

namespace kestova {

// The looping swipe animation: frames drawn into the program's resources ("image\swipe_1.png" ...).
class SwipeAnimation : public QLabel {
    Q_OBJECT
public:
    static constexpr int kFrames = 8;
    explicit SwipeAnimation(QWidget* parent = nullptr);
    void setLoop(bool on) { m_loop = on; }
    void play();
    void stop() { m_timer.stop(); }
    bool playing() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }

private:
    void show(int frame);
    QTimer m_timer;
    int m_frame = 0;
    bool m_loop = true;
};

class w_readcard : public rt::Window {
    Q_OBJECT
public:
    w_readcard();
    void onOpen() override;
    void onTimer() override;

    // The window that a valid swipe opens for a value of vg_open_flag; empty for none.
    static QString targetOf(const QString& openFlag);

    SwipeAnimation* ole_1;
};

}  // namespace kestova
