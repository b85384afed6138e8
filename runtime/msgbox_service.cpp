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
    bool held = false;
    std::vector<MessageBoxRecord> heldBoxes;  // boxes that only tell, to be shown once the hold ends
};
// Built on the first call, so a handler installed by another file's static initialiser finds it
// ready.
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
    return messagebox_with_details(title, text, std::string(), icon, buttons, defaultButton);
}

// The hold is tested first, then scripted mode, and the installed handler comes last.
int messagebox_with_details(const std::string& title, const std::string& text, const std::string& details, Icon icon,
                            Buttons buttons, int defaultButton)
{
    ScriptState& s = state();
    if (s.held) {
        if (buttons == Buttons::OK)
            s.heldBoxes.push_back({title, text, icon, buttons, defaultButton, 1, details});
        return defaultButton;
    }
    if (!s.on)
        return s.handler ? s.handler(title, text, icon, buttons, defaultButton, details) : defaultButton;
    int answer = defaultButton;
    // Answers are used in the order queued: after answer(2) and answer(1), three boxes return 2, 1
    // and the third one's default.
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    s.log.push_back({title, text, icon, buttons, defaultButton, answer, details});
    return answer;
}

// Ending the hold shows nothing by itself; kept boxes stay until show_held_messageboxes().
void hold_messageboxes(bool on) { state().held = on; }

std::size_t held_messageboxes() { return state().heldBoxes.size(); }

void show_held_messageboxes()
{
    std::vector<MessageBoxRecord> boxes;
    // The list is emptied before the loop because a box shown during a hold is appended to it
    // again, which would upset a walk over the same vector.
    boxes.swap(state().heldBoxes);
    for (const MessageBoxRecord& b : boxes)
        messagebox_with_details(b.title, b.text, b.details, b.icon, b.buttons, b.defaultButton);
}

namespace msgbox_script {
void enable(bool on) { state().on = on; }
bool enabled() { return state().on; }
void answer(int button) { state().answers.push_back(button); }
// Mode, handler and kept boxes survive this.
void clear()
{
    state().answers.clear();
    state().log.clear();
}
// The reference is to the live log: later scripted boxes and clear() change what the caller sees.
const std::vector<MessageBoxRecord>& log() { return state().log; }
}  // namespace msgbox_script

}  // namespace rt
