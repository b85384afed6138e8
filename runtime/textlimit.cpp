#include "runtime/textlimit.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <algorithm>

namespace rt {

qsizetype charCount(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

namespace {
// The UTF-16 index after the first `n` characters of `text` (its size when it has fewer).
qsizetype indexAfterChars(const QString& text, qsizetype n)
{
    qsizetype i = 0;
    for (; i < text.size() && n > 0; ++i, --n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return i;
}

// The UTF-16 index `n` characters before `end` in `text` (0 when it has fewer before it).
qsizetype indexCharsBefore(const QString& text, qsizetype end, qsizetype n)
{
    qsizetype i = end;
    for (; i > 0 && n > 0; --n) {
        --i;
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
            --i;
    }
    return i;
}

// Keeps the field's text within its bound. What was just typed or pasted ends at the cursor, so the
// characters over the bound are taken from just before it: the leading part of the insertion stays.
class CharLimit : public QValidator {
public:
    CharLimit(int n, const QValidator* inner, QObject* parent) : QValidator(parent), m_n(n), m_inner(inner) {}

    State validate(QString& input, int& pos) const override
    {
        const qsizetype over = charCount(input) - m_n;
        if (over > 0) {
            const qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
            const qsizetype from = indexCharsBefore(input, end, over);
            input.remove(from, end - from);
            pos = int(from);
            // More than the characters before the cursor (a text set whole): the end goes.
            input.truncate(indexAfterChars(input, m_n));
            pos = qMin(pos, int(input.size()));
        }
        return m_inner ? m_inner->validate(input, pos) : Acceptable;
    }

    void fixup(QString& input) const override
    {
        if (m_inner)
            m_inner->fixup(input);
    }

private:
    const int m_n;
    QPointer<const QValidator> m_inner;
};
}  // namespace

QString leftChars(const QString& text, qsizetype n)
{
    // No text has more characters than UTF-16 units.
    if (n < 0 || text.size() <= n)
        return text;
    return text.left(indexAfterChars(text, n));
}

void limitChars(QLineEdit* field, int n)
{
    if (n <= 0)
        return;
    field->setMaxLength(32767);
    field->setValidator(new CharLimit(n, field->validator(), field));
}

}  // namespace rt
