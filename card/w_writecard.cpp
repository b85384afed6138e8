#include "card/w_writecard.h"

#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "runtime/controls.h"

namespace kestova {

static rt::WindowRegistrar regWritecard("w_writecard", [] { return new w_writecard; });

w_writecard::w_writecard() : rt::Window("w_writecard", rt::WindowKind::Response)
{
    setWindowTitle(" :::刷卡写磁:::");
    setUnitsSize(1600, 640);
    setFixedSize(size());
    useBackground(this);
    st_1 = rt::label(this, "请刷卡写磁", 40, 120, 1520, 320,
                     {.face = "Arial", .points = 24, .weight = 700, .text = kLabelYellow, .align = Qt::AlignCenter});
    centre();
}

void w_writecard::onOpen()
{
    // The card number is taken now: other windows' timers empty the mailbox while this one waits.
    m_cardno = rt::message().stringParm;
    timer(0.5);
}

void w_writecard::onTimer()
{
    // One write per opening, whatever the driver and its messages take.
    timer(0);
    m_written = true;
    vg_w_flag = write_card(m_cardno);
    closeWithReturn("sell_ok");
}

void w_writecard::onClose()
{
    // Closed before the write: the opener learns that the card is not written, as after a failed write.
    if (!m_written)
        vg_w_flag = kWriteNotDone;
}

}  // namespace kestova
