// Message-box service of the run time: one entry point for every box the system shows.
// Tests switch it to scripted mode: answers come from a queue (the default button when the queue is
// empty) and every box is logged. The service itself is plain C++ (library rtcore, no Qt), so that the
// spreadsheet writer can use it without a GUI; the run time installs the handler that shows a real box
// when it is loaded. Without a handler an unscripted box answers its default button.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace rt {

enum class Icon { Information, StopSign, Exclamation, Question, None };
enum class Buttons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// Shows a box and returns the 1-based number of the button pressed (1 = OK or Yes).
int messagebox(const std::string& title, const std::string& text, Icon icon = Icon::Information,
               Buttons buttons = Buttons::OK, int defaultButton = 1);
// The same with `details` (a server's own text, for the administrator) kept out of the box's text: the box
// shows them on a button's press.
int messagebox_with_details(const std::string& title, const std::string& text, const std::string& details,
                            Icon icon = Icon::StopSign, Buttons buttons = Buttons::OK, int defaultButton = 1);

struct MessageBoxRecord {
    std::string title;
    std::string text;
    Icon icon;
    Buttons buttons;
    int defaultButton;
    int answer;
    std::string details;  // empty: none
};

// Shows one box and returns the 1-based button pressed. Installed by the run time's GUI layer.
using MessageBoxHandler = int (*)(const std::string& title, const std::string& text, Icon icon, Buttons buttons,
                                  int defaultButton, const std::string& details);
void set_messagebox_handler(MessageBoxHandler handler);
MessageBoxHandler messagebox_handler();  // the installed handler; null while no GUI layer is loaded

// While boxes are held (the program waits for the server), a box that only tells (OK alone) is kept and
// answered OK, and a question is answered with its default button; neither is shown or logged.
// show_held_messageboxes shows the kept ones in their order.
void hold_messageboxes(bool on);
std::size_t held_messageboxes();
void show_held_messageboxes();

namespace msgbox_script {
void enable(bool on = true);       // scripted mode on or off
bool enabled();
void answer(int button);            // queue the answer of the next box
void clear();                       // empty the answer queue and the log
const std::vector<MessageBoxRecord>& log();
}  // namespace msgbox_script

}  // namespace rt

#if defined(QT_CORE_LIB)
#include <QString>
namespace rt {
inline int messagebox(const QString& title, const QString& text, Icon icon = Icon::Information,
                      Buttons buttons = Buttons::OK, int defaultButton = 1)
{
    return messagebox(title.toStdString(), text.toStdString(), icon, buttons, defaultButton);
}
inline int messagebox(const char* title, const QString& text, Icon icon = Icon::Information,
                      Buttons buttons = Buttons::OK, int defaultButton = 1)
{
    return messagebox(std::string(title), text.toStdString(), icon, buttons, defaultButton);
}
inline int messagebox_with_details(const QString& title, const QString& text, const QString& details,
                                   Icon icon = Icon::StopSign, Buttons buttons = Buttons::OK, int defaultButton = 1)
{
    return messagebox_with_details(title.toStdString(), text.toStdString(), details.toStdString(), icon, buttons,
                                   defaultButton);
}
}  // namespace rt
#endif
