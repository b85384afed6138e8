#include "members/w_validalarm.h"

#include "app/globals.h"
#include "app/look.h"
#include "runtime/controls.h"
#include "runtime/layout.h"

#include <QStyle>

namespace kestova {

static rt::WindowRegistrar regValidalarm("w_validalarm", [] { return new w_validalarm; });

w_validalarm::w_validalarm() : rt::Window("w_validalarm", rt::WindowKind::Main)
{
    setWindowTitle("即将到期卡提醒");
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    setUnitsSize(4300, 1900);
    useBackground(this);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject("dw_valid");
    dw_1->setReadOnly(true);
    place(dw_1, 20, 20, 4210, 1540);
    st_1 = rt::label(this, "none", 40, 1610, 2400, 90, {.face = "Tahoma", .points = 10, .text = Qt::white});
    cb_1 = new QPushButton("确定", this);
    cb_1->setFont(rt::font("Tahoma", 10));
    place(cb_1, 3700, 1590, 420, 110);
    connect(cb_1, &QPushButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_validalarm::onOpen()
{
    st_1->setText("注：显示一个月以内积分到期的客户");
    const QString userfilter = " compute_djs <= 30  and  compute_djs >= 0 ";
    dw_1->settransobject(&sqlca());
    dw_1->view().setfilter(userfilter);
    dw_1->setredraw(false);
    dw_1->view().filter();
    dw_1->view().setsort("valid A");
    dw_1->view().sort();
    dw_1->setredraw(true);
    dw_1->retrieve();
    sqlca().commit();
}

}  // namespace kestova
