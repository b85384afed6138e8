/*
 * Makes the main connection from a timer tick instead of on opening, and leaves the outcome in
 * g_links: "1" when connected, "0" when not. After a failure it shows the reason, closes itself
 * and opens w_setdbs.
 */
#include "app/w_linkdbs.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

static rt::WindowRegistrar reg("w_linkdbs", [] { return new w_linkdbs; });

w_linkdbs::w_linkdbs() : rt::Window("w_linkdbs", rt::WindowKind::Response)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setUnitsSize(1737, 268);
    p_1 = new QLabel(this);
    p_1->setPixmap(rt::picture("image\\loadingbg.jpg"));
    // The picture keeps its own size; the window shows its top left part.
    place(p_1, 0, 0, 1966, 440);
    st_1 = rt::label(this, "正在连接数据库，请稍候......", 494, 84, 722, 76,
                     {.face = "Tahoma", .points = 9, .text = rt::color(rt::kColorHighlight)});
    // Transparent background: the text is drawn straight over the picture.
    st_1->setAttribute(Qt::WA_TranslucentBackground);
    centre();
}

void w_linkdbs::onOpen()
{
    // The short delay returns control to the event loop, so the window can be painted before
    // connect_dbs holds the thread.
    timer(0.1);
}

void w_linkdbs::onTimer()
{
    // The flag is never cleared: a further tick, such as one arriving while the message box is up,
    // must not start a second connection.
    if (flg_connecting == 1)
        return;
    flg_connecting = 1;
    if (connect_dbs() != 1) {
        rt::messagebox_with_details("数据库连接失败",
                                    "请检查数据库是否配置正确，网络是否连接！\r\n\r\n错误原因:" + sqlca().sqlErrText,
                                    sqlca().sqlErrDetail, rt::Icon::Information);
        g_links = "0";
        closeWindow();
        rt::open("w_setdbs");
        return;
    }
    g_links = "1";
    closeWindow();
}

}  // namespace kestova
