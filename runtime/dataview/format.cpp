/*
 * Turns a value and a display pattern into text. formatValue expands bracketed keywords into plain
 * patterns, splits the result at semicolons, picks a section by the value's kind and, for numbers,
 * its sign, strips tags and hands the rest to the section formatter for numbers, dates or strings.
 * An empty or general pattern bypasses these and gives the value's own text. No state is kept
 * between calls; the order that matters lies inside formatValue, where keywords must expand before
 * the split and before tags are removed.
 */
#include "runtime/dataview/format.h"

#include <QStringList>
#include <cmath>

namespace rt::dv {

namespace {

// The search restarts at the beginning after a replacement, so `by` must not contain kw itself or
// the loop would never end.
QString replaceKeyword(QString f, const char* kw, const QString& by)
{
    const QString k = QString::fromLatin1(kw);
    int p;
    while ((p = f.indexOf(k, 0, Qt::CaseInsensitive)) >= 0)
        f.replace(p, k.size(), by);
    return f;
}

// Splits at ";" outside quotes.
QStringList sections(const QString& f)
{
    QStringList out;
    QString cur;
    // Null while the scan is outside quoted text; otherwise the character that opened it, so an
    // apostrophe inside double quotes closes nothing.
    QChar quote;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            cur += c;
        } else if (c == '\\' && i + 1 < f.size()) {
            // The backslash stays with its character because the section formatters interpret it
            // later; an escaped semicolon does not split.
            cur += c;
            cur += f[++i];
        } else if (c == ';') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is added even when empty, so sec[0] exists for an empty format.
    out << cur;
    return out;
}

// Removes colour tags ("[red]") that only tint the text.
QString stripTags(const QString& s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '[') {
            // A bracket that is never closed stays as text. A [general] tag is removed like a
            // colour, which leaves an empty pattern that formatValue reads as general.
            const int e = s.indexOf(']', i);
            if (e > i) {
                i = e;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Collects the one run of digit places in pat, keeps the text around it as prefix and suffix, then
// builds integer and fraction text separately. `absolute` suppresses the minus sign for a section
// meant for negatives: -5 under "0;(0)" gives (5).
QString formatNumberSection(const Value& v, bool absolute, const QString& pat)
{
    // Split literal text from the digit pattern.
    QString prefix, suffix, digits;
    bool inDigits = false, doneDigits = false, percent = false;
    for (int i = 0; i < pat.size(); ++i) {
        const QChar c = pat[i];
        if (c == '"' || c == '\'') {
            const int e = pat.indexOf(c, i + 1);
            // Without a closing quote the literal runs to the end of the pattern.
            const QString lit = pat.mid(i + 1, (e < 0 ? pat.size() : e) - i - 1);
            (inDigits || doneDigits ? suffix : prefix) += lit;
            if (inDigits)
                doneDigits = true, inDigits = false;
            i = e < 0 ? pat.size() : e;
            continue;
        }
        if (c == '\\' && i + 1 < pat.size()) {
            (inDigits || doneDigits ? suffix : prefix) += pat[++i];
            if (inDigits)
                doneDigits = true, inDigits = false;
            continue;
        }
        // A comma is a digit place only inside the run; before it, it is prefix text. Once the run
        // has ended, further digit places land in the suffix as text, so 5 under "0-0" gives 5-0.
        const bool dch = c == '0' || c == '#' || c == '.' || (c == ',' && inDigits);
        if (dch && !doneDigits) {
            inDigits = true;
            digits += c;
        } else {
            // The sign itself is still copied as text; the flag only scales the value, so 0.25
            // under "0%" gives 25%.
            if (c == '%')
                percent = true;
            if (inDigits) {
                doneDigits = true;
                inDigits = false;
            }
            (doneDigits ? suffix : prefix) += c;
        }
    }
    // A section without digit places shows its text alone, which lets a zero section be a word.
    if (digits.isEmpty())
        return prefix + suffix;
    const int dot = digits.indexOf('.');
    const QString ip = dot >= 0 ? digits.left(dot) : digits;
    const QString fp = dot >= 0 ? digits.mid(dot + 1) : QString();
    const bool thousands = ip.contains(',');
    // For "#,##0.0#" minInt is 1, reqFrac 1 and maxFrac 2.
    const int minInt = ip.count('0');
    const int reqFrac = fp.count('0');
    const int maxFrac = reqFrac + fp.count('#');

    QString intText, fracText;
    bool negative = false;
    if (v.kind() == Value::Double) {
        double d = v.toDouble() * (percent ? 100.0 : 1.0);
        negative = d < 0;
        d = std::fabs(d);
        // std::round takes halves away from zero: 0.125 at two places becomes 12.5, then 13, then
        // 0.13.
        const double scale = std::pow(10.0, maxFrac);
        d = std::round(d * scale) / scale;
        QString t = QString::number(d, 'f', maxFrac);
        const int p = t.indexOf('.');
        intText = p >= 0 ? t.left(p) : t;
        fracText = p >= 0 ? t.mid(p + 1) : QString();
    } else {
        rt::Decimal d = v.toDecimal();
        if (percent)
            d = d * rt::Decimal(100);
        negative = d < rt::Decimal();
        if (negative)
            d = -d;
        // At most four places are asked of the decimal; the loop below pads with zeros when the
        // pattern wants more.
        const QString t = d.toString(std::min(maxFrac, 4));
        const int p = t.indexOf('.');
        intText = p >= 0 ? t.left(p) : t;
        fracText = p >= 0 ? t.mid(p + 1) : QString();
        while (fracText.size() < maxFrac)
            fracText += '0';
    }
    // optional fraction places
    while (fracText.size() > reqFrac && fracText.endsWith('0'))
        fracText.chop(1);
    // With no 0 before the point a lone zero vanishes: 0.5 under "#.##" gives .5.
    if (intText == "0" && minInt == 0)
        intText.clear();
    while (intText.size() < minInt)
        intText.prepend('0');
    if (thousands && intText.size() > 3) {
        QString g;
        const int n = intText.size();
        for (int i = 0; i < n; ++i) {
            g += intText[i];
            // Counts the digits still to come; a comma follows where that is a multiple of three,
            // so 1234567 gets one after the 1 and one after the 4.
            const int left = n - 1 - i;
            if (left > 0 && left % 3 == 0)
                g += ',';
        }
        intText = g;
    }
    QString num = intText;
    // The point goes when every optional place fell away: 5 under "0.##" gives 5, without a
    // trailing point.
    if (!fracText.isEmpty())
        num += '.' + fracText;
    else if (dot >= 0 && maxFrac == 0 && digits.endsWith('.'))
        num += '.';
    // Zero under "#" has lost all its digits by now; one is put back so that the value still
    // shows.
    if (num.isEmpty())
        num = "0";
    // A value rounded to zero does not keep its sign.
    bool allZero = true;
    for (QChar c : num)
        if (c.isDigit() && c != '0')
            allZero = false;
    if (negative && !absolute && !allZero)
        num.prepend('-');
    return prefix + num + suffix;
}

// Walks the pattern from left to right, turning each run of a known letter into one date or time
// part. Letters are matched in a lower-case copy, while literal text is taken from pat to keep its
// case.
QString formatDateSection(const Value& v, const QString& pat)
{
    // The code below needs a full date and time, so a bare time borrows a fixed date.
    const QDateTime dt = v.kind() == Value::Time ? QDateTime(QDate(1900, 1, 1), v.toTime()) : v.toDateTime();
    if (!dt.isValid())
        return v.toString();
    const QDate d = dt.date();
    const QTime t = dt.time();
    static const char* const monthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const monthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    // QDate::dayOfWeek counts from 1 for Monday, so both day tables begin there and are indexed by
    // one less.
    static const char* const dayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const dayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    QString out;
    const QString low = pat.toLower();
    // Separators leave this set, so the colon in "hh:mm" does not stop mm from being read as
    // minutes.
    bool lastWasHour = false;
    auto two = [](int n) { return QString::number(n).rightJustified(2, '0'); };
    for (int i = 0; i < pat.size();) {
        const QChar c = low[i];
        auto run = [&](QChar ch) {
            int n = 0;
            while (i + n < low.size() && low[i + n] == ch)
                ++n;
            return n;
        };
        if (c == '"' || c == '\'') {
            const int e = pat.indexOf(pat[i], i + 1);
            out += pat.mid(i + 1, (e < 0 ? pat.size() : e) - i - 1);
            i = e < 0 ? pat.size() : e + 1;
            continue;
        }
        if (c == '\\' && i + 1 < pat.size()) {
            out += pat[i + 1];
            i += 2;
            continue;
        }
        // Both markers must be tested before the letter runs, or the m of am/pm would be taken for
        // a month.
        if (low.mid(i, 5) == "am/pm") {
            out += t.hour() < 12 ? "AM" : "PM";
            i += 5;
            continue;
        }
        if (low.mid(i, 3) == "a/p") {
            out += t.hour() < 12 ? "A" : "P";
            i += 3;
            continue;
        }
        // Looks at the whole pattern because the hour usually comes before its marker.
        const bool twelve = low.contains("am/pm") || low.contains("a/p");
        if (c == 'y') {
            const int n = run('y');
            out += n >= 3 ? QString::number(d.year()).rightJustified(4, '0') : two(d.year() % 100);
            i += n;
            lastWasHour = false;
        } else if (c == 'm') {
            const int n = run('m');
            // minutes when it follows an hour or precedes seconds
            bool minutes = lastWasHour;
            if (!minutes && n <= 2) {
                // Looks past separators to the next letter: in "mm:ss" it is s, so mm means
                // minutes; in "mm-dd" it is d, so mm means the month.
                int k = i + n;
                while (k < low.size() && !low[k].isLetter())
                    ++k;
                minutes = k < low.size() && low[k] == 's';
            }
            if (minutes)
                out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
            else if (n >= 4)
                out += monthLong[d.month() - 1];
            else if (n == 3)
                out += monthShort[d.month() - 1];
            else
                out += n == 2 ? two(d.month()) : QString::number(d.month());
            i += n;
            lastWasHour = false;
        } else if (c == 'n') {
            const int n = run('n');
            out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
            i += n;
        } else if (c == 'd') {
            const int n = run('d');
            if (n >= 4)
                out += dayLong[d.dayOfWeek() - 1];
            else if (n == 3)
                out += dayShort[d.dayOfWeek() - 1];
            else
                out += n == 2 ? two(d.day()) : QString::number(d.day());
            i += n;
            lastWasHour = false;
        } else if (c == 'h') {
            const int n = run('h');
            int h = t.hour();
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n >= 2 ? two(h) : QString::number(h);
            i += n;
            lastWasHour = true;
        } else if (c == 's') {
            const int n = run('s');
            out += n >= 2 ? two(t.second()) : QString::number(t.second());
            i += n;
            lastWasHour = false;
        } else if (c == 'f') {
            const int n = run('f');
            // Digits are cut, not rounded: 45 milliseconds are "045", so "ff" gives 04.
            out += QString::number(t.msec()).rightJustified(3, '0').left(n);
            i += n;
        } else {
            out += pat[i];
            ++i;
        }
    }
    return out;
}

// Each @ consumes one character of s. Places past its end become spaces and characters left over
// are dropped: "abc" under "@@-@@" gives "ab-c" and a space. Without an @ the pattern is ignored.
QString formatStringSection(const QString& s, const QString& pat)
{
    if (!pat.contains('@'))
        return pat.isEmpty() ? s : s;
    QString out;
    int k = 0;
    for (QChar c : pat) {
        if (c == '@')
            out += k < s.size() ? s[k++] : QChar(' ');
        else
            out += c;
    }
    return out;
}

}  // namespace

QString generalText(const Value& v)
{
    return v.toString();
}

QString formatValue(const Value& v, const QString& format)
{
    QString f = format;
    // Must run before stripTags, which would delete these keywords as tags. The brackets belong to
    // the search text, so [date] does not match inside [shortdate].
    f = replaceKeyword(f, "[currency]", QString::fromUtf8("￥#,##0.00"));
    f = replaceKeyword(f, "[shortdate]", "yyyy-mm-dd");
    f = replaceKeyword(f, "[longdate]", QString::fromUtf8("yyyy年m月d日"));
    f = replaceKeyword(f, "[date]", "yyyy-mm-dd");
    f = replaceKeyword(f, "[time]", "hh:mm:ss");
    const QStringList sec = sections(f);
    auto isGeneral = [](const QString& s) {
        const QString t = s.trimmed().toLower();
        return t.isEmpty() || t == "[general]" || t == "general";
    };

    if (v.isNumeric()) {
        const bool neg = Value::compare(v, Value::fromLong(0)) < 0;
        const bool zero = Value::compare(v, Value::fromLong(0)) == 0;
        QString pat = sec[0];
        bool absolute = false;
        // An empty second section counts as absent: the first pattern is used and the minus sign
        // stays. A filled one has to mark the negative itself.
        if (neg && sec.size() >= 2 && !sec[1].isEmpty()) {
            pat = sec[1];
            absolute = true;
        } else if (zero && sec.size() >= 3 && !sec[2].isEmpty()) {
            pat = sec[2];
        }
        pat = stripTags(pat.trimmed().compare("[general]", Qt::CaseInsensitive) == 0 ? QString() : pat);
        if (isGeneral(pat))
            return generalText(v);
        return formatNumberSection(v, absolute, pat);
    }
    if (v.isNull()) {
        // the last section serves null: the fourth of a number format, the second of others
        if (sec.size() >= 4)
            return stripTags(sec[3]).remove('"').remove('\'');
        return QString();
    }
    if (v.kind() == Value::String) {
        const QString pat = stripTags(sec[0]);
        if (isGeneral(pat))
            return v.stringRef();
        return formatStringSection(v.stringRef(), pat);
    }
    // dates and times
    const QString pat = stripTags(sec[0]);
    if (isGeneral(pat))
        return generalText(v);
    return formatDateSection(v, pat);
}

}  // namespace rt::dv
