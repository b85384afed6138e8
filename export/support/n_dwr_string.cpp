/*
 * Implements text operations on UTF-16 strings by way of small file-local helpers for finding,
 * case mapping, character classes and trimming. Shorter overloads fill in defaults and hand on to
 * the fullest one, so behaviour is changed there. Searches that ignore case look in a case-mapped
 * copy and cut the original at the positions found, which works because the mapping keeps the
 * length. Splitting into a vector consumes its working text token by token, and escaping is a
 * chain of global replacements through which a null passes unchanged. No call depends on an
 * earlier one; results leave through return values and reference arguments.
 */
#include "export/support/n_dwr_string.h"

#include <algorithm>

using u16 = std::u16string;

namespace {

// First occurrence of t in s at or after the 1-based position start; 0 when none (an empty target, or a
// start beyond the end, finds nothing).
long pos(const u16& s, const u16& t, long start = 1)
{
    // The empty target has to be refused here because find would match it at once without moving
    // on, and the splitting loop would never advance. With this test an empty delimiter counts as
    // not found.
    if (t.empty() || start < 1 || start > static_cast<long>(s.size()))
        return 0;
    auto p = s.find(t, static_cast<std::size_t>(start - 1));
    return p == u16::npos ? 0 : static_cast<long>(p) + 1;
}

// Maps by fixed offsets, independent of the locale: ASCII, Latin-1, Greek, Cyrillic and full-width
// letters. U+0416 plus 0x20 gives U+0436, while U+0401 lies in the block that needs 0x50 and gives
// U+0451. The excluded 0x00D7 is the multiplication sign and 0x03A2 is no assigned letter. One
// unit must always give one unit, since callers reuse positions found in the mapped text on the
// original.
char16_t lower1(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F)
        return static_cast<char16_t>(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A)
        return static_cast<char16_t>(c + 0x20);
    return c;
}

// Mirrors lower1 range by range, so a range added to one belongs in the other too. The final sigma
// 0x03C2 and the division sign 0x00F7 stay as they are; so do 0x00DF and 0x00FF, which have no
// capital within these ranges.
char16_t upper1(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) ||
        (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) || (c >= 0x0430 && c <= 0x044F))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F)
        return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

// Only ASCII passes: tabs, line breaks and letters such as Cyrillic ones count as not printable,
// and the cleaning and trimming methods that use this test drop them.
bool printable(char16_t c) { return c >= 32 && c <= 126; }
// Takes backspace (8) through carriage return (13) and the blank; the no-break space is not
// included.
bool whitespace(char16_t c) { return (c >= 8 && c <= 13) || c == 32; }
bool alpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

u16 trim_blanks_left(const u16& s)
{
    auto p = s.find_first_not_of(u' ');
    return p == u16::npos ? u16() : s.substr(p);
}
u16 trim_blanks_right(const u16& s)
{
    auto p = s.find_last_not_of(u' ');
    return p == u16::npos ? u16() : s.substr(0, p + 1);
}
u16 trim_blanks(const u16& s) { return trim_blanks_left(trim_blanks_right(s)); }

// The index counts from 1 and must be at least 1. The vector grows when needed but never shrinks,
// so elements beyond the last one written keep their former content.
void set_element(n_dwr_string::array& a, long i, const u16& v)
{
    if (static_cast<long>(a.size()) < i)
        a.resize(static_cast<std::size_t>(i));
    a[static_cast<std::size_t>(i - 1)] = v;
}

// Shared body of the character tests: null gives null, an empty text gives false although no
// character fails, and otherwise the first character outside the class decides.
template <class Pred>
n_dwr_string::nbool class_test(const n_dwr_string::nstring& s, Pred in)
{
    if (!s)
        return std::nullopt;
    if (s->empty())
        return false;
    for (char16_t c : *s)
        if (!in(c))
            return false;
    return true;
}

// The three-argument trims at one end. `left` chooses the start of the text.
n_dwr_string::nstring trim_end(const n_dwr_string::nstring& s, n_dwr_string::nbool spaces,
                               n_dwr_string::nbool nonprint, bool left)
{
    if (!s || !spaces || !nonprint)
        return std::nullopt;
    if (!*spaces && !*nonprint)
        return s;
    // Blanks alone means the character U+0020 only; a tab or line break at the end stops this
    // trim.
    if (*spaces && !*nonprint)
        return left ? trim_blanks_left(*s) : trim_blanks_right(*s);
    // Remove end characters that are not printable (and, with spaces, blanks as well).
    auto keep = [&](char16_t c) { return printable(c) && !(*spaces && c == u' '); };
    const u16& t = *s;
    // With nonprint alone a blank is kept and ends the scan: a tab, a blank and "x" trimmed on the
    // left give a blank and "x", but just "x" when spaces is set too. If nothing is kept, the
    // index reaches the size and substr gives an empty text.
    if (left) {
        std::size_t i = 0;
        while (i < t.size() && !keep(t[i]))
            ++i;
        return t.substr(i);
    }
    std::size_t n = t.size();
    while (n > 0 && !keep(t[n - 1]))
        --n;
    return t.substr(0, n);
}

}  // namespace

u16 n_dwr_string::lower(u16 s)
{
    for (auto& c : s)
        c = lower1(c);
    return s;
}

u16 n_dwr_string::upper(u16 s)
{
    for (auto& c : s)
        c = upper1(c);
    return s;
}

// ---- splitting, joining and key values -------------------------------------

n_dwr_string::nlong n_dwr_string::of_parsetoarray(const nstring& src, const nstring& delim, array& out) const
{
    if (!src || !delim)
        return std::nullopt;
    // A source of blanks counts as no elements, and the output array is left untouched.
    if (trim_blanks(*src).empty())
        return 0;
    // Delimiters match regardless of case. Only the search uses these copies; the pieces are cut
    // from the original and keep their case.
    const u16 us = upper(*src), ud = upper(*delim);
    long p = pos(us, ud);
    if (p == 0) {
        // Elements left from an earlier use stay behind the new ones, so a caller must go by the
        // returned count and not by the size of the array.
        set_element(out, 1, *src);
        return 1;
    }
    long count = 0, start = 1;
    while (p > 0) {
        // Two delimiters in a row give an empty element: "a,,b" yields three elements.
        set_element(out, ++count, src->substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(p - start)));
        start = p + static_cast<long>(ud.size());
        p = pos(us, ud, start);
    }
    // Text after the last delimiter is the final element. For "a,b" the loop stops with start at
    // 3, and 2 is below the size 3, so "b" is added. For "a,b," start ends at 5, and 4 is not
    // below 4, so no empty element follows.
    if (start - 1 < static_cast<long>(src->size())) {
        u16 last = src->substr(static_cast<std::size_t>(start - 1));
        if (!last.empty())
            set_element(out, ++count, last);
    }
    return count;
}

// Takes the first token off the front of the source and leaves the rest in it: "a;b;c" returns "a"
// and leaves "b;c". The separator is matched with its case. Without a match the whole text is the
// token and the source becomes empty, not null.
n_dwr_string::nstring n_dwr_string::of_gettoken(nstring& src, const nstring& sep) const
{
    if (!src || !sep)
        return std::nullopt;
    long p = pos(*src, *sep);
    if (p == 0) {
        u16 all = *src;
        src = u16();
        return all;
    }
    // The token must be copied before the source is overwritten by its own remainder.
    u16 token = src->substr(0, static_cast<std::size_t>(p - 1));
    *src = src->substr(static_cast<std::size_t>(p - 1) + sep->size());
    return token;
}

long n_dwr_string::of_stringtoarray(const nstring& src, const nstring& sep, array& out) const
{
    out.clear();
    if (!src)
        return 0;
    nstring work = *src;
    // Every round either removes a separator or empties the text, so the loop ends. A separator at
    // the very end adds no empty piece, whereas one at the start or two in a row do.
    while (!work->empty()) {
        nstring token = of_gettoken(work, sep);
        if (!token) {  // no separator to split at: the rest is one piece
            out.push_back(*work);
            break;
        }
        out.push_back(*token);
    }
    return static_cast<long>(out.size());
}

// Empty elements are left out together with their delimiter, so "a", "" and "b" joined by ";" give
// "a;b", and splitting that again does not restore the positions. On -1 the output is not touched;
// an array of only empty elements succeeds with an empty text.
long n_dwr_string::of_arraytostring(const array& src, const nstring& delim, nstring& out) const
{
    if (!delim || src.empty())
        return -1;
    u16 joined;
    for (const auto& e : src) {
        if (e.empty())
            continue;
        if (!joined.empty())
            joined += *delim;
        joined += e;
    }
    out = joined;
    return 1;
}

// Steps through the occurrences of the keyword, ignoring case, until one follows a separator or
// starts the text and is followed by "=", with blanks allowed before the "=". In "a=1;b=2" the
// keyword "b" is found at 5, position 4 holds ";", and the remainder "=2" gives "2".
n_dwr_string::nstring n_dwr_string::of_getkeyvalue(const nstring& src, const nstring& kw, const nstring& sep) const
{
    if (!src || !kw || !sep)
        return std::nullopt;
    const u16 lkw = lower(*kw);
    const long seplen = static_cast<long>(sep->size());
    u16 w = *src;
    for (;;) {
        long k = pos(lower(w), lkw);
        // A missing keyword gives an empty text, the same as a key whose value is empty; null is
        // kept for null arguments.
        if (k <= 0)
            return u16();
        // The text before the cut is kept because the separator check looks in front of the
        // keyword, which is no longer in w.
        const u16 p = w;
        w = trim_blanks_left(p.substr(static_cast<std::size_t>(k - 1) + kw->size()));
        if (k - seplen > 0 && p.compare(static_cast<std::size_t>(k - seplen - 1), sep->size(), *sep) != 0)
            continue;
        if (w.empty() || w[0] != u'=')
            continue;
        // The search starts behind the "=". For "=1;b=2" the separator is at 3, so one character
        // from index 1 is taken: "1". Without a separator the value runs to the end.
        long s = pos(w, *sep, 2);
        u16 value = s > 0 ? w.substr(1, static_cast<std::size_t>(s - 2)) : w.substr(1);
        return trim_blanks(value);
    }
}

// Replaces the value at each "keyword=" it meets, not just the first, and edits the source in
// place. A keyword that is not there is not added: the result stays -1 and the source is
// unchanged.
std::optional<int> n_dwr_string::of_setkeyvalue(nstring& src, const nstring& kw, const nstring& val,
                                                 const nstring& sep) const
{
    if (!src || !kw || !val || !sep)
        return std::nullopt;
    const u16 lkw = lower(*kw);
    int result = -1;
    long from = 0;
    long k;
    do {
        // The source is mapped anew each round because a replacement may have changed it.
        k = pos(lower(*src), lkw, from + 1);
        from = k;
        if (k > 0) {
            u16 t = trim_blanks_left(src->substr(static_cast<std::size_t>(k - 1) + kw->size()));
            if (!t.empty() && t[0] == u'=') {
                // For "a=1;b=2", keyword "a" and value "9", the "=" is at 2 and the separator at
                // 4. The head "a=", the new value and the rest from the separator on give
                // "a=9;b=2", and the search resumes at 4.
                long e = pos(*src, u"=", k + 1);
                long s = pos(*src, *sep, e + 1);
                u16 head = src->substr(0, static_cast<std::size_t>(e));
                *src = s > 0 ? head + *val + src->substr(static_cast<std::size_t>(s - 1)) : head + *val;
                result = 1;
                // Go on after the new value, so that a value holding "keyword=" is not replaced again
                // and again.
                from = e + static_cast<long>(val->size());
            }
        }
    } while (k > 0);
    return result;
}

// ---- search, replace and count ----------------------------------------------

n_dwr_string::nlong n_dwr_string::of_lastpos(const nstring& src, const nstring& tgt, nlong start) const
{
    if (!src || !tgt || !start)
        return std::nullopt;
    if (src->empty() || tgt->empty())
        return 0;
    long n = static_cast<long>(src->size());
    // The start is the rightmost position at which a match may begin, and 0 means the end of the
    // text. In "abcabc" the target "bc" from 4 gives 2, because the later match begins at 5. A
    // negative start finds nothing.
    long from = *start == 0 ? n : std::min(*start, n);
    for (long c = from; c >= 1; --c)
        if (c - 1 + static_cast<long>(tgt->size()) <= n && src->compare(static_cast<std::size_t>(c - 1), tgt->size(), *tgt) == 0)
            return c;
    return 0;
}

n_dwr_string::nlong n_dwr_string::of_lastpos(const nstring& src, const nstring& tgt) const
{
    if (!src || !tgt)
        return std::nullopt;
    return of_lastpos(src, tgt, static_cast<long>(src->size()));
}

n_dwr_string::nstring n_dwr_string::of_globalreplace(const nstring& src, const nstring& old_, const nstring& new_,
                                                     nbool ignorecase) const
{
    if (!src || !old_ || !new_ || !ignorecase)
        return std::nullopt;
    // An empty search text would match at every round without moving forward, so the loop below
    // would not end.
    if (old_->empty())
        return src;
    // Replacing left to right and resuming after the inserted text is the same as scanning the source
    // once for non-overlapping occurrences; case folding maps character for character.
    const u16 hay = *ignorecase ? lower(*src) : *src;
    const u16 needle = *ignorecase ? lower(*old_) : *old_;
    u16 out;
    std::size_t at = 0;
    for (;;) {
        auto p = hay.find(needle, at);
        if (p == u16::npos)
            break;
        // The stretch between matches comes from the source, not from the mapped copy, so its case
        // survives.
        out.append(*src, at, p - at);
        out += *new_;
        at = p + needle.size();
    }
    out.append(*src, at, u16::npos);
    return out;
}

n_dwr_string::nstring n_dwr_string::of_globalreplace(const nstring& src, const nstring& old_, const nstring& new_) const
{
    if (!src || !old_ || !new_)
        return std::nullopt;
    // Case is ignored unless the caller says otherwise; the two-argument count has the same
    // default.
    return of_globalreplace(src, old_, new_, true);
}

n_dwr_string::nlong n_dwr_string::of_countoccurrences(const nstring& src, const nstring& tgt) const
{
    if (!src || !tgt)
        return std::nullopt;
    return of_countoccurrences(src, tgt, true);
}

n_dwr_string::nlong n_dwr_string::of_countoccurrences(const nstring& src, const nstring& tgt, nbool ignorecase) const
{
    if (!src || !tgt || !ignorecase)
        return std::nullopt;
    // An empty target would be found again at the same place for ever.
    if (tgt->empty())
        return 0;
    const u16 hay = *ignorecase ? lower(*src) : *src;
    const u16 needle = *ignorecase ? lower(*tgt) : *tgt;
    long count = 0;
    // Counting resumes behind each match, so matches do not overlap: "aaaa" holds "aa" twice.
    for (auto p = hay.find(needle); p != u16::npos; p = hay.find(needle, p + needle.size()))
        ++count;
    return count;
}

// ---- padding, trimming and cleaning -----------------------------------------

n_dwr_string::nstring n_dwr_string::of_padleft(const nstring& src, nlong len) const
{
    if (!src || !len)
        return std::nullopt;
    // A longer text is returned whole, never cut. The signed comparison also catches a zero or
    // negative length before the conversion to size_t, which would turn a negative one into a huge
    // count.
    if (static_cast<long>(src->size()) >= *len)
        return src;
    return u16(static_cast<std::size_t>(*len) - src->size(), u' ') + *src;
}

n_dwr_string::nstring n_dwr_string::of_padright(const nstring& src, nlong len) const
{
    if (!src || !len)
        return std::nullopt;
    if (static_cast<long>(src->size()) >= *len)
        return src;
    return *src + u16(static_cast<std::size_t>(*len) - src->size(), u' ');
}

n_dwr_string::nstring n_dwr_string::of_lefttrim(const nstring& s) const
{
    // By default only blanks go; characters that are not printable stay unless the third argument
    // asks for their removal.
    return s ? of_lefttrim(s, true, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_lefttrim(const nstring& s, nbool spaces) const
{
    return (s && spaces) ? of_lefttrim(s, spaces, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_lefttrim(const nstring& s, nbool spaces, nbool nonprint) const
{
    return trim_end(s, spaces, nonprint, true);
}
n_dwr_string::nstring n_dwr_string::of_righttrim(const nstring& s) const
{
    return s ? of_righttrim(s, true, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_righttrim(const nstring& s, nbool spaces) const
{
    return (s && spaces) ? of_righttrim(s, spaces, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_righttrim(const nstring& s, nbool spaces, nbool nonprint) const
{
    return trim_end(s, spaces, nonprint, false);
}
n_dwr_string::nstring n_dwr_string::of_trim(const nstring& s) const
{
    return s ? of_trim(s, true, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_trim(const nstring& s, nbool spaces) const
{
    return (s && spaces) ? of_trim(s, spaces, false) : std::nullopt;
}
n_dwr_string::nstring n_dwr_string::of_trim(const nstring& s, nbool spaces, nbool nonprint) const
{
    if (!s || !spaces || !nonprint)
        return std::nullopt;
    if (*nonprint)
        return of_righttrim(of_lefttrim(s, spaces, nonprint), spaces, nonprint);
    if (*spaces)
        return trim_blanks(*s);
    return s;
}

// Works on the whole text, not just its ends: line breaks vanish without a replacement, so two
// lines run together.
n_dwr_string::nstring n_dwr_string::of_removenonprint(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    u16 out;
    for (char16_t c : *s)
        if (printable(c))
            out.push_back(c);
    return out;
}

n_dwr_string::nstring n_dwr_string::of_removewhitespace(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    u16 out;
    for (char16_t c : *s)
        if (!whitespace(c))
            out.push_back(c);
    return out;
}

u16 n_dwr_string::of_remove_last_spaces_and_empty_rows(const nstring& s) const
{
    array lines;
    nlong n = of_parsetoarray(s, u16(u"\r\n"), lines);
    if (!n)
        return u16();
    // Walks from the last line up. While only empty lines have been seen the count shrinks; the
    // first line with text ends that, so empty rows further up stay. Lines "a  ", "", "b " and "
    // " give a count of 3 and the text "a", an empty row and "b". Blanks at the start of a line
    // are kept.
    long count = *n;
    bool allEmpty = true;
    for (long i = *n; i >= 1; --i) {
        auto& line = lines[static_cast<std::size_t>(i - 1)];
        line = trim_blanks_right(line);
        if (allEmpty && line.empty())
            --count;
        else
            allEmpty = false;
    }
    u16 out;
    for (long i = 1; i <= count; ++i) {
        if (i > 1)
            out += u"\r\n";
        out += lines[static_cast<std::size_t>(i - 1)];
    }
    return out;
}

u16 n_dwr_string::of_remove_last_spaces_empty_rows(const nstring& s) const
{
    return of_remove_last_spaces_and_empty_rows(s);
}

// ---- character tests, quoting and word capitals -----------------------------

n_dwr_string::nbool n_dwr_string::of_islower(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    // True when the mapping changes nothing, so an empty text or one of digits is both lower and
    // upper case, unlike the class tests, where empty gives false.
    return *s == lower(*s);
}
n_dwr_string::nbool n_dwr_string::of_isupper(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    return *s == upper(*s);
}
n_dwr_string::nbool n_dwr_string::of_iswhitespace(const nstring& s) const { return class_test(s, whitespace); }
n_dwr_string::nbool n_dwr_string::of_isalpha(const nstring& s) const { return class_test(s, alpha); }
n_dwr_string::nbool n_dwr_string::of_isalphanum(const nstring& s) const
{
    return class_test(s, [](char16_t c) { return alpha(c) || digit(c); });
}
n_dwr_string::nstring n_dwr_string::of_quote(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    // Quotes already inside the text are not escaped.
    return u"\"" + *s + u"\"";
}
n_dwr_string::nbool n_dwr_string::of_isspace(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    if (s->empty())
        return false;
    // Only blanks count here, whereas of_iswhitespace accepts tabs and line breaks too.
    return trim_blanks(*s).empty();
}
n_dwr_string::nbool n_dwr_string::of_ispunctuation(const nstring& s) const
{
    return class_test(s, [](char16_t c) { return u16(u"!\"',.:;?").find(c) != u16::npos; });
}
n_dwr_string::nstring n_dwr_string::of_wordcap(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    u16 out = lower(*s);
    bool capnext = true;
    for (auto& c : out) {
        // An apostrophe keeps the next letter small, while any other character outside the ASCII
        // letters makes the next one a capital: "o'neil john" becomes "O'neil John".
        if (c == u'\'') {
            capnext = false;
        } else if (!alpha(c)) {
            capnext = true;
        } else if (capnext) {
            c = upper1(c);
            capnext = false;
        }
    }
    return out;
}
bool n_dwr_string::of_isempty(const nstring& s) const { return !s || s->empty(); }
n_dwr_string::nbool n_dwr_string::of_isprintable(const nstring& s) const { return class_test(s, printable); }
n_dwr_string::nbool n_dwr_string::of_isformat(const nstring& s) const
{
    return class_test(s, [](char16_t c) { return printable(c) && c != u' ' && !alpha(c) && !digit(c); });
}
n_dwr_string::nbool n_dwr_string::of_iscomparisonoperator(const nstring& s) const
{
    return class_test(s, [](char16_t c) { return c == u'<' || c == u'=' || c == u'>'; });
}
n_dwr_string::nbool n_dwr_string::of_isarithmeticoperator(const nstring& s) const
{
    return class_test(s, [](char16_t c) { return u16(u"()+-*/^").find(c) != u16::npos; });
}
// Digits only: a sign or a decimal point makes the answer false.
n_dwr_string::nbool n_dwr_string::of_isnum(const nstring& s) const { return class_test(s, digit); }

// ---- expression text and code-page letters ----------------------------------

u16 n_dwr_string::of_text_for_expression(const nstring& s) const
{
    // The tilde must be doubled first. Done after the quotes, it would also double the tildes that
    // escape them: a"b has to end as a~"b, not a~~"b. A null source ends as an empty text.
    nstring r = of_globalreplace(s, u16(u"~"), u16(u"~~"));
    r = of_globalreplace(r, u16(u"\""), u16(u"~\""));
    r = of_globalreplace(r, u16(u"'"), u16(u"~'"));
    return r ? *r : u16();
}

n_dwr_string::nstring n_dwr_string::of_text_for_text(const nstring& s) const
{
    // Also doubles the ampersand, leaves single quotes alone and keeps null as null. As above,
    // tildes come before the quotes.
    nstring r = of_globalreplace(s, u16(u"&"), u16(u"&&"));
    r = of_globalreplace(r, u16(u"~"), u16(u"~~"));
    return of_globalreplace(r, u16(u"\""), u16(u"~\""));
}

n_dwr_string::nstring n_dwr_string::of_win2dos(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    u16 out = *s;
    for (auto& c : out) {
        // Each unit holds a code-page value, not a Unicode Cyrillic letter. The 64 values from 192
        // land in two separate blocks: 192 to 239 become 128 to 175, and 240 to 255 become 224 to
        // 239. Everything else passes unchanged.
        if (c >= 192 && c <= 239)
            c = static_cast<char16_t>(c - 64);
        else if (c >= 240 && c <= 255)
            c = static_cast<char16_t>(c - 16);
    }
    return out;
}

n_dwr_string::nstring n_dwr_string::of_dos2win(const nstring& s) const
{
    if (!s)
        return std::nullopt;
    u16 out = *s;
    for (auto& c : out) {
        // Reverses of_win2dos for those two blocks. The else matters: 160 becomes 224, which lies
        // in the second range and would otherwise be moved on to 240.
        if (c >= 128 && c <= 175)
            c = static_cast<char16_t>(c + 64);
        else if (c >= 224 && c <= 239)
            c = static_cast<char16_t>(c + 16);
    }
    return out;
}
