#include "card/w_readcard.h"

#include "app/globals.h"
#include "app/card.h"
#include "runtime/devices/card_reader.h"
#include "runtime/layout.h"

namespace kestova {

static rt::WindowRegistrar regReadcard("w_readcard", [] { return new w_readcard; });

SwipeAnimation::SwipeAnimation(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setScaledContents(false);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_frame + 1 >= kFrames && !m_loop) {
            m_timer.stop();
            return;
        }
        show((m_frame + 1) % kFrames);
    });
    show(0);
}

void SwipeAnimation::show(int frame)
{
    m_frame = frame;
    setPixmap(rt::picture(QString("image\\swipe_%1.png").arg(frame + 1)));
}

void SwipeAnimation::play()
{
    show(0);
    m_timer.start(150);
}

w_readcard::w_readcard() : rt::Window("w_readcard", rt::WindowKind::Popup)
{
    setWindowTitle(":::请刷卡:::");
    setWindowIcon(QIcon(rt::picture("image\\logo.ico")));
    setUnitsSize(1696, 1108);
    setFixedSize(size());
    QPalette p = palette();
    // The colour of the animation's lower edge, so that window and animation read as one.
    p.setColor(QPalette::Window, QColor(214, 228, 246));
    setPalette(p);
    setAutoFillBackground(true);
    ole_1 = new SwipeAnimation(this);
    place(ole_1, 0, 0, 1691, 1032);
    centre();
}

void w_readcard::onOpen()
{
    ole_1->setLoop(true);
    ole_1->play();
    timer(1.2);
}

QString w_readcard::targetOf(const QString& openFlag)
{
    if (openFlag == "w_addvalue")
        return "w_addvalue";
    if (openFlag == "w_post")
        return "w_usepoint";
    if (openFlag == "w_testcard")
        return "w_testcard";
    return {};
}

void w_readcard::onTimer()
{
    // One read per opening: no second tick, whatever the read and the messages take.
    timer(0);
    vg_cardno.clear();
    QString swiped;
    if (g_hkbz == "0" || vg_open_flag == "w_testcard") {
        v_set = get_port();
        swiped = read_card();
    }
    // The prompt goes before the check's message and the target; only globals are used from here on.
    closeWindow();
    // A wait ended by Escape is a swipe that did not come, and the clerk knows it: no card number, no
    // message, no target (a window that waits for the card keeps its card number to be typed).
    if (rt::devices::swipeCancelled())
        return;
    if (check_card(swiped) != 0) {
        vg_cardno = kBadRead;
        return;
    }
    vg_cardno = track_cardno(swiped);
    const QString target = targetOf(vg_open_flag);
    if (!target.isEmpty())
        open_card_window(target);
}

}  // namespace kestova
