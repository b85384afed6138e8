/*
 * Registers a factory for the window under its name and lays out three buttons of equal size, all
 * children of the window.
 */
#include "transactions/w_chuzhi.h"

#include "runtime/layout.h"

#include <QApplication>
#include <QStyle>

namespace kestova {

static rt::WindowRegistrar regChuzhi("w_chuzhi", [] { return new w_chuzhi; });

w_chuzhi::w_chuzhi() : rt::Window("w_chuzhi", rt::WindowKind::Main)
{
    setWindowTitle("Untitled");
    setWindowIcon(QApplication::windowIcon());
    setUnitsSize(1856, 1156);
    auto button = [this](const QString& text, int x, int y) {
        auto* b = new QPushButton(text, this);
        b->setFont(rt::font("Tahoma", 12));
        place(b, x, y, 457, 132);
        return b;
    };
    cb_3 = button("储值卡统计", 1211, 568);
    cb_2 = button("储值卡支付", 1211, 340);
    cb_1 = button("现金充值", 1202, 120);
    // The buttons are created from the bottom one up, so the tab order is set here to run
    // downwards instead.
    QWidget::setTabOrder(cb_1, cb_2);
    QWidget::setTabOrder(cb_2, cb_3);
    centre();
}

}  // namespace kestova
