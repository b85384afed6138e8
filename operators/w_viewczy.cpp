/*
 * Shows the d_oper list in a popup of fixed size, for reading only. The constructor just builds
 * the controls; the rows are fetched in onOpen after the administrator test, so a refused user's
 * window closes with an empty list.
 */
#include "operators/w_viewczy.h"

#include "app/globals.h"
#include "operators/access.h"
#include "app/look.h"
#include "runtime/layout.h"

namespace kestova {

static rt::WindowRegistrar reg("w_viewczy", [] { return new w_viewczy; });

w_viewczy::w_viewczy() : rt::Window("w_viewczy", rt::WindowKind::Popup)
{
    setWindowTitle(" :::查看操作员::: ");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setUnitsSize(2711, 1460);
    setFixedSize(size());
    useBackground(this);

    p_2 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_2, 1381, 1228, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_button.gif", this);
    p_1->setOriginalSize(true);
    place(p_1, 974, 1228, 297, 92);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject("d_oper");
    dw_1->setReadOnly(true);
    place(dw_1, 91, 88, 2542, 1044);
    gb_1 = new QGroupBox(this);
    gb_1->setFont(rt::font("新宋体", 10));
    place(gb_1, 46, 20, 2615, 1140);
    // The frame is made last and would otherwise be stacked above the list and the buttons.
    gb_1->lower();
    setTabOrder(dw_1, p_1);
    setTabOrder(p_1, p_2);
    // The window opens on its list, ahead of the pictures that were made before it.
    dw_1->setFocus();

    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    connect(p_2, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_viewczy::onOpen()
{
    // The list shows every operator: only an administrator may see it.
    if (!require_admin()) {
        closeWindow();
        return;
    }
    // The list needs its transaction before it can retrieve.
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    // Ends the read at once, so that no unit of work stays open as long as the window.
    sqlca().commit();
}

}  // namespace kestova
