// What holds while a box waits for the clerk. While a BoxProbe lives, every box is answered once `probe` has
// run in it, as another counter would act while this one's box is up (its statement limit scaled down, say):
// with the next of `answers`, or its default button when none is left. A box that the probe itself brings is
// answered with its default at once and noted, not probed.
#pragma once
#include "runtime/msgbox.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace testsupport {

class BoxProbe {
public:
    explicit BoxProbe(std::function<QString()> probe) : m_probe(std::move(probe)), m_shown(rt::messagebox_handler())
    {
        current() = this;
        rt::msgbox_script::enable(false);
        rt::set_messagebox_handler(&BoxProbe::box);
    }
    ~BoxProbe()
    {
        rt::set_messagebox_handler(m_shown);
        rt::msgbox_script::enable(true);
        current() = nullptr;
    }
    BoxProbe(const BoxProbe&) = delete;
    BoxProbe& operator=(const BoxProbe&) = delete;

    // Per box: "title|text", then what the probe returned in it (or "probe's box: title|text").
    QStringList seen;
    QList<int> answers;

private:
    static BoxProbe*& current()
    {
        static BoxProbe* p = nullptr;
        return p;
    }
    static int box(const std::string& title, const std::string& text, rt::Icon, rt::Buttons, int defaultButton,
                   const std::string&)
    {
        BoxProbe* p = current();
        const QString told = QString::fromStdString(title + "|" + text);
        if (p->m_probing) {
            p->seen << "probe's box: " + told;
            return defaultButton;
        }
        p->seen << told;
        p->m_probing = true;
        p->seen << p->m_probe();
        p->m_probing = false;
        return p->answers.isEmpty() ? defaultButton : p->answers.takeFirst();
    }

    std::function<QString()> m_probe;
    rt::MessageBoxHandler m_shown;
    bool m_probing = false;
};

}  // namespace testsupport
