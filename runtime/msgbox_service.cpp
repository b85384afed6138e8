// The message-box service without a GUI: scripted answers, the log, and the installed handler.
#include "runtime/msgbox.h"

#include <deque>

namespace rt {
namespace {
struct ScriptState {
    bool on = false;
    std::deque<int> answers;
    std::vector<MessageBoxRecord> log;
    MessageBoxHandler handler = nullptr;
};
ScriptState& state()
{
    static ScriptState s;
    return s;
}
}  // namespace

void set_messagebox_handler(MessageBoxHandler handler) { state().handler = handler; }

MessageBoxHandler messagebox_handler() { return state().handler; }

int messagebox(const std::string& title, const std::string& text, Icon icon, Buttons buttons, int defaultButton)
{
    ScriptState& s = state();
    if (!s.on)
        return s.handler ? s.handler(title, text, icon, buttons, defaultButton) : defaultButton;
    int answer = defaultButton;
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    s.log.push_back({title, text, icon, buttons, defaultButton, answer});
    return answer;
}

namespace msgbox_script {
void enable(bool on) { state().on = on; }
bool enabled() { return state().on; }
void answer(int button) { state().answers.push_back(button); }
void clear()
{
    state().answers.clear();
    state().log.clear();
}
const std::vector<MessageBoxRecord>& log() { return state().log; }
}  // namespace msgbox_script

}  // namespace rt
