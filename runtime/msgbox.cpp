#include "runtime/msgbox.h"
#include "runtime/transaction.h"
#include "runtime/window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace rt {
namespace {
std::vector<QString> captions(Buttons b)
{
    switch (b) {
    case Buttons::OK: return {"确定"};
    case Buttons::OKCancel: return {"确定", "取消"};
    case Buttons::YesNo: return {"是", "否"};
    case Buttons::YesNoCancel: return {"是", "否", "取消"};
    case Buttons::RetryCancel: return {"重试", "取消"};
    case Buttons::AbortRetryIgnore: return {"中止", "重试", "忽略"};
    }
    return {"确定"};
}

int showBox(const std::string& title, const std::string& text, Icon icon, Buttons buttons, int def,
            const std::string& details)
{
    if (!qApp)
        return def;
    // The box belongs to the window the user works in: the window manager keeps it above that window,
    // and the window gets the focus back when the box closes.
    QWidget* owner = QApplication::activeWindow();
    if (Window* top = topWindow(); top && (!owner || !qobject_cast<QMessageBox*>(owner)))
        owner = top;
    const QPointer<QWidget> opener(owner);
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    if (!details.empty())
        box.setDetailedText(QString::fromStdString(details));
    switch (icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::StopSign: box.setIcon(QMessageBox::Critical); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    // The box is at least as wide as its title needs in the title bar: the icon, the title in the bold
    // face window managers use, and the close and size boxes.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 140;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());
    std::vector<QPushButton*> pressed;
    for (const QString& c : captions(buttons))
        pressed.push_back(box.addButton(c, QMessageBox::ActionRole));
    if (def >= 1 && def <= int(pressed.size()))
        box.setDefaultButton(pressed[def - 1]);
    // The close box and Esc answer with the button that changes nothing, the last one: 否 or 取消 (确定
    // when it stands alone, as Enter does). A box that asks Abort, Retry or Ignore must be answered by a
    // button.
    if (buttons != Buttons::AbortRetryIgnore)
        box.setEscapeButton(pressed.back());
    // A box has no resizable border: no minimise or maximise box either. Where that takes a window the
    // window manager does not focus by itself, the box asks for the focus once it is shown.
    if (hideSizeBoxes(&box))
        QTimer::singleShot(0, &box, [&box] { box.activateWindow(); });
    // The wait pointer says that the program is busy; over a box it waits for the user, who gets the plain
    // pointer until the box is answered.
    endHeldDatabasePointer();
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    if (opener && opener->isVisible())
        opener->activateWindow();
    for (size_t i = 0; i < pressed.size(); ++i)
        if (box.clickedButton() == pressed[i])
            return int(i) + 1;
    // Closed without a button: the last button (Cancel / No) when there are several, else OK.
    return int(pressed.size());
}

// Installed when the run time is loaded: from then on every box that is not scripted is shown.
const bool kInstalled = (set_messagebox_handler(&showBox), true);
}  // namespace

}  // namespace rt
