/*
 * Builds an editor input mask from a column's edit mask and converts in both directions between
 * values and the text seen through the mask. `of` picks the kind from the column type, `display`
 * and `editText` turn a value into text, and `data` turns typed text back into data text. Reading
 * a date or time splits the mask again with the same function that built the input mask, so the
 * field positions in the text agree with it. Text that does not read is handed back unchanged with
 * *ok false.
 */
#include "runtime/dataview/editmask.h"

#include "runtime/dataview/format.h"

#include <QDateTime>

namespace rt::dv {

namespace {

// These five characters must stay the same as those translated in the switch of `of`: `display`
// and `data` count places with this test, and a placeholder known to one side alone would shift
// the characters after it.
bool isTextPlaceholder(QChar c)
{
    return c == u'#' || c == u'!' || c == u'^' || c == u'a' || c == u'x';
}

// Characters the editor's input mask gives a meaning to; literals of ours that are one of them are
// escaped.
bool isInputMaskSpecial(QChar c)
{
    static const QString special = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    return special.contains(c);
}

// A literal that the input mask would take for a placeholder gets a backslash: the text mask "A-#"
// becomes "\A-0", so the A stays fixed and the digit is typed.
void appendLiteral(QString& out, QChar c)
{
    if (isInputMaskSpecial(c))
        out += u'\\';
    out += c;
}

// A temporal mask's fields in order: 'y' year, 'M' month, 'd' day, 'h' hour, 'm' minute, 's' second,
// each with its width; literals between them.
struct Field {
    QChar f;
    int width;
};

// Cuts the mask into runs of one letter, ignoring case, the length of a run being the field's
// width. An m means month until an hour field has been seen and minute after it; a year or day
// field switches it back. So "yyyy-mm-dd hh:mm" gives y4 M2 d2 h2 m2 and the input mask
// "9999-99-99 99:99". With a null `inputMask` the literals are merely skipped.
QList<Field> temporalFields(const QString& mask, QString* inputMask)
{
    QList<Field> out;
    bool afterHour = false;
    for (int i = 0; i < mask.size();) {
        const QChar c = mask[i].toLower();
        int n = 1;
        while (i + n < mask.size() && mask[i + n].toLower() == c)
            ++n;
        if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's' || c == u'n') {
            QChar f = c;
            if (c == u'm')
                f = afterHour ? u'm' : u'M';
            else if (c == u'n')
                f = u'm';
            if (c == u'h')
                afterHour = true;
            else if (c == u'y' || c == u'd')
                afterHour = false;
            out.append({f, n});
            if (inputMask)
                *inputMask += QString(n, u'9');
        } else if (inputMask) {
            for (int k = 0; k < n; ++k)
                appendLiteral(*inputMask, mask[i + k]);
        }
        i += n;
    }
    return out;
}

}  // namespace

EditMask EditMask::of(const QString& mask, ColType t)
{
    EditMask m;
    if (mask.trimmed().isEmpty())
        return m;
    m.mask = mask;
    switch (t) {
    case ColType::Date:
    case ColType::DateTime:
    case ColType::Time:
        m.kind = Temporal;
        temporalFields(mask, &m.inputMask);
        break;
    case ColType::Long:
    case ColType::Decimal:
    case ColType::Number: {
        m.kind = Number;
        const int point = mask.indexOf(u'.');
        // Counting stops at the first character that is not a digit place: "###,##0.00" gives 2. A
        // Long column keeps 0 whatever its mask says.
        if (point >= 0 && t != ColType::Long)
            for (int i = point + 1; i < mask.size() && (mask[i] == u'#' || mask[i] == u'0'); ++i)
                ++m.decimals;
        break;
    }
    case ColType::String:
        m.kind = Text;
        for (QChar c : mask) {
            switch (c.unicode()) {
            case u'#':
                m.inputMask += u'0';
                break;
            case u'!':
                // The case switch is turned off again by "!" right after the one character;
                // otherwise it would apply to the places that follow too.
                m.inputMask += QStringLiteral(">x!");
                break;
            case u'^':
                m.inputMask += QStringLiteral("<x!");
                break;
            case u'a':
                m.inputMask += u'n';
                break;
            case u'x':
                m.inputMask += u'x';
                break;
            default:
                appendLiteral(m.inputMask, c);
            }
        }
        break;
    }
    return m;
}

QString EditMask::display(const Value& v) const
{
    if (kind == None || v.isNull())
        return v.toString();
    if (kind == Number || kind == Temporal)
        return formatValue(v, mask);
    // text: the characters go into the placeholders in turn; text that is already longer than the
    // placeholders (stored with its literals) shows as it is
    const QString s = v.toString();
    int places = 0;
    for (QChar c : mask)
        places += isTextPlaceholder(c) ? 1 : 0;
    // With the mask "##-##", a stored "12-34" has 5 characters for 4 places, so it is returned
    // whole instead of getting a second dash.
    if (s.size() > places)
        return s;
    QString out;
    int k = 0;
    for (QChar c : mask) {
        if (!isTextPlaceholder(c)) {
            out += c;
            continue;
        }
        // Missing characters show as blanks so that the later literals keep their places: "123456"
        // through "###-####" gives "123-456" and one blank.
        const QChar ch = k < s.size() ? s[k++] : QChar(u' ');
        out += c == u'!' ? ch.toUpper() : (c == u'^' ? ch.toLower() : ch);
    }
    return out;
}

QString EditMask::editText(const Value& v) const
{
    if (v.isNull())
        return QString();
    if (kind == Temporal)
        return formatValue(v, mask);
    if (kind == Number)
        return v.toString();
    return display(v);
}

QString EditMask::data(const QString& text, bool* ok) const
{
    if (ok)
        *ok = true;
    switch (kind) {
    case None:
        return text;
    case Text: {
        // the characters at the placeholders, without the literals and the trailing blanks
        QString out;
        int k = 0;
        for (QChar c : mask) {
            if (k >= text.size())
                break;
            // The text index moves over literals as well, so the text must still contain them:
            // "123-4567" through "###-####" gives "1234567".
            const QChar ch = text[k++];
            if (isTextPlaceholder(c))
                out += ch;
        }
        while (!out.isEmpty() && out.back() == u' ')
            out.chop(1);
        return out;
    }
    case Number: {
        QString t = text.trimmed();
        t.remove(u',');
        if (t.isEmpty())
            return t;
        bool good = false;
        // The conversion is a check alone; the returned text keeps its digits as typed, "1,234.50"
        // becoming "1234.50". A blank entry is returned before this with *ok true.
        t.toDouble(&good);
        if (ok)
            *ok = good;
        return t;  // text that is no number is refused by the column
    }
    case Temporal: {
        // read each field from its place; all blank is nothing typed
        const QList<Field> fields = temporalFields(mask, nullptr);
        int y = 1900, mo = 1, d = 1, h = 0, mi = 0, s = 0;
        bool any = false, bad = false, hasDate = false, hasTime = false;
        int pos = 0;
        int fi = 0;
        // Mask and text advance together, a literal by one character and a field by its width.
        for (int i = 0; i < mask.size() && fi < fields.size();) {
            const QChar c = mask[i].toLower();
            const bool fieldChar = c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's' || c == u'n';
            if (!fieldChar) {
                ++i;
                ++pos;
                continue;
            }
            const Field f = fields[fi++];
            const QString part = text.mid(pos, f.width).trimmed();
            i += f.width;
            pos += f.width;
            if (part.isEmpty()) {
                // A blank field does not end the loop, because whether anything was typed is known
                // only after the last field: all blank means no value, while "2024-  -05" is
                // refused.
                bad = true;
                continue;
            }
            any = true;
            bool good = false;
            const int n = part.toInt(&good);
            if (!good) {
                bad = true;
                continue;
            }
            switch (f.f.unicode()) {
            case u'y':
                // Two-digit years split at 50: 49 is read as 2049 and 50 as 1950.
                y = f.width <= 2 ? (n < 50 ? 2000 + n : 1900 + n) : n;
                hasDate = true;
                break;
            case u'M':
                mo = n;
                hasDate = true;
                break;
            case u'd':
                d = n;
                hasDate = true;
                break;
            case u'h':
                h = n;
                hasTime = true;
                break;
            case u'm':
                mi = n;
                hasTime = true;
                break;
            default:
                s = n;
                hasTime = true;
            }
        }
        if (!any)
            return QString();
        // Fields absent from the mask keep their starting values, so a lone "yyyy" gives January 1
        // of that year and "hh:mm" gives seconds 00. The date or the time is judged only when one
        // of its fields was read.
        const QDate date(y, mo, d);
        const QTime time(h, mi, s);
        if (bad || (hasDate && !date.isValid()) || (hasTime && !time.isValid())) {
            if (ok)
                *ok = false;
            return text;  // refused by the column as it stands
        }
        if (!hasDate)
            return time.toString("hh:mm:ss");
        if (!hasTime)
            return date.toString("yyyy-MM-dd");
        return date.toString("yyyy-MM-dd") + u' ' + time.toString("hh:mm:ss");
    }
    }
    return text;
}

}  // namespace rt::dv
