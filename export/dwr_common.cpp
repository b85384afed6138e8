/*
 * Number parsing for the export, plus a wrapper that remembers what a data view answers. Texts go
 * through isNumber before toLong converts them, and toInt builds on toLong. The wrapper's calls
 * answer "!" when the data view is gone, so callers get a text and not a crash. Kept answers last
 * until modify is called.
 */
#include "export/dwr_common.h"

#include <cmath>

namespace dwr {

bool isNumber(const QString& text)
{
    const QString s = text.trimmed();
    int i = 0;
    const int n = int(s.size());
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Digits before and after the point are counted together, so "5." and ".5" pass while "." and
    // "+" fail.
    int digits = 0;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        int exp = 0;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            ++i;
            ++exp;
        }
        if (exp == 0)
            return false;
    }
    return i == n;
}

long toLong(const QString& s)
{
    bool whole = false;
    const long quick = s.toLong(&whole);  // plain whole numbers, the usual answer
    if (whole)
        return quick;
    if (!isNumber(s))
        return 0;
    const double d = s.trimmed().toDouble();
    // Clamped before the cast, because converting a double outside the range of long is undefined.
    // In range, "12.9" gives 12 and "-3.7" gives -3.
    if (d >= 2147483647.0)
        return 2147483647L;
    if (d <= -2147483648.0)
        return -2147483647L - 1;
    return long(std::trunc(d));
}

int toInt(const QString& s)
{
    return int(toLong(s));
}

long roundHalfUp(double v)
{
    return long(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

QString DataView::describe(const QString& request)
{
    if (!m_dv)
        return QStringLiteral("!");
    if (request.startsWith(QLatin1String("evaluate("), Qt::CaseInsensitive))
        return m_dv->describe(request);
    auto it = m_answers.constFind(request);
    if (it != m_answers.constEnd())
        return *it;
    const QString a = m_dv->describe(request);
    m_answers.insert(request, a);
    return a;
}

QString DataView::evaluate(const QString& expr, long row)
{
    if (!m_dv)
        return QStringLiteral("!");
    return m_dv->evaluate(expr, int(row));
}

const rt::dv::Node* DataView::compiled(Expr& expr, const QString& text)
{
    if (!m_dv)
        return nullptr;
    // A failed compile is remembered too: the node stays null and is not tried again until the
    // text changes. The returned pointer belongs to expr and lasts until then.
    if (!expr.compiled || expr.text != text) {
        expr.text = text;
        expr.node = m_dv->compileExpression(text);
        expr.compiled = true;
    }
    return expr.node.get();
}

QString DataView::evaluate(Expr& expr, const QString& text, long row)
{
    const rt::dv::Node* node = compiled(expr, text);
    if (!node)
        return QStringLiteral("!");
    return m_dv->evaluate(*node, int(row));
}

QString DataView::modify(const QString& request)
{
    if (!m_dv)
        return QStringLiteral("!");
    // A change can alter any property, so every kept answer is dropped.
    m_answers.clear();
    return m_dv->modify(request);
}

}  // namespace dwr
