/*
 * Holds the properties of one cell format and turns them into the Excel 97 FONT and XF records.
 * Index setters for colours pass through colour_index, and keywords and colour names are matched
 * after trimming and lower-casing. The key methods serialise the fields as text, so that formats
 * can be compared without building records. prepare_xf normalises colours and pattern in place
 * before the XF words are packed, so a key taken after of_get_xf can differ from one taken before.
 * Font name and number format are each kept twice, as text for the keys and as bytes for the
 * records.
 */
#include "xlswriter/n_xls_format_v97.h"

#include "xlswriter/biff8_record.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A number written with at least `width` digits, zero-padded on the left; a negative number keeps its
// sign in front, so distinct values always give distinct texts.
void put_num(std::u16string& s, long v, int width)
{
    if (v < 0)
        s.push_back(u'-');
    unsigned long a = v < 0 ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are pushed in reverse below; the do-while makes 0 yield one
    // digit. With width 3, 64 becomes 064 and -1 becomes -001, the sign not counting towards the
    // width.
    do {
        digits[n++] = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a);
    for (int i = n; i < width; ++i)
        s.push_back(u'0');
    while (n)
        s.push_back(static_cast<char16_t>(digits[--n]));
}

void blanks_to_underscores(std::u16string& s) { std::replace(s.begin(), s.end(), u' ', u'_'); }

// Lower-cased and trimmed of blanks, for the keyword and colour-name tests.
std::u16string keyword(const std::u16string& text)
{
    // Only the blank character is trimmed and only A to Z are lowered, so "  Red " becomes "red".
    // A text of blanks alone becomes empty, which matches no keyword or colour name.
    std::size_t b = text.find_first_not_of(u' ');
    if (b == std::u16string::npos)
        return std::u16string();
    std::size_t e = text.find_last_not_of(u' ');
    std::u16string k = text.substr(b, e - b + 1);
    for (auto& c : k)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return k;
}

// The colour index rule of every index setter.
std::int16_t colour_index(std::int32_t index)
{
    // 0 to 7 are moved onto 8 to 15, so 2 and 10 mean the same colour, and 8 to 63 stay as they
    // are. Anything higher becomes -1, which prepare_xf replaces by 64 or 65 for fill and border
    // colours.
    if (index < 8)
        index += 8;
    if (index > 63)
        index = -1;
    return static_cast<std::int16_t>(index);
}

}  // namespace

// Derives the record bytes from the default name, so that the FONT record and the font key agree
// even when of_set_font is never called.
n_xls_format_v97::n_xls_format_v97() { ib_font = n_cst_unicode::utf16le(is_font); }

int n_xls_format_v97::of_set_font(const std::u16string& name)
{
    is_font = name;
    ib_font = invo_sub.to_unicode(name);
    return 1;
}

int n_xls_format_v97::of_set_font(const xls::blob& name)
{
    // The bytes go into the FONT record, while the converted text feeds the keys.
    ib_font = invo_sub.valid_unicode(name);
    is_font = invo_sub.to_ansi(name);
    return 1;
}

int n_xls_format_v97::of_set_size(int size)
{
    // Kept in points; font_head multiplies by 20, so 10 is written as 200.
    ii_size = static_cast<std::int16_t>(size);
    return 1;
}

int n_xls_format_v97::of_set_color(std::int32_t index)
{
    ii_color = static_cast<std::uint16_t>(colour_index(index));
    return 1;
}

int n_xls_format_v97::of_set_color(const std::u16string& name)
{
    of_set_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_bold(bool bold)
{
    // Stored as the weight the FONT record carries, not as a flag.
    ii_bold = bold ? 700 : 400;
    return 1;
}

int n_xls_format_v97::of_set_italic(bool italic)
{
    ii_italic = italic ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_num_format(int builtin)
{
    ii_num_format = static_cast<std::int16_t>(builtin);
    ib_num_format.clear();
    return 1;
}

int n_xls_format_v97::of_set_num_format(const std::u16string& text)
{
    ib_num_format = invo_sub.to_unicode(text);
    is_num_format = text;
    // A text replaces any built-in number chosen before it.
    ii_num_format = 0;
    return 1;
}

int n_xls_format_v97::of_set_num_format(const xls::blob& text)
{
    ib_num_format = invo_sub.valid_unicode(text);
    is_num_format = invo_sub.to_ansi(text);
    ii_num_format = 0;
    return 1;
}

int n_xls_format_v97::of_set_align(const std::u16string& align)
{
    // Each keyword sets one axis and leaves the other alone, so "center" followed by "vcenter"
    // centres both ways. An unknown keyword returns -1 and changes nothing.
    std::u16string k = keyword(align);
    if (k == u"left")
        of_set_text_h_align(1);
    else if (k == u"centre" || k == u"center")
        of_set_text_h_align(2);
    else if (k == u"right")
        of_set_text_h_align(3);
    else if (k == u"fill")
        of_set_text_h_align(4);
    else if (k == u"justify")
        of_set_text_h_align(5);
    else if (k == u"merge")
        of_set_text_h_align(6);
    else if (k == u"equal_space")
        of_set_text_h_align(7);
    else if (k == u"top")
        of_set_text_v_align(0);
    else if (k == u"vcentre" || k == u"vcenter")
        of_set_text_v_align(1);
    else if (k == u"bottom")
        of_set_text_v_align(2);
    else if (k == u"vjustify")
        of_set_text_v_align(3);
    else if (k == u"vequal_space")
        of_set_text_v_align(4);
    else
        return -1;
    return 1;
}

int n_xls_format_v97::of_set_text_wrap(bool wrap)
{
    ii_text_wrap = wrap ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_bg_color(const std::u16string& name)
{
    of_set_bg_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_bg_color(std::int32_t index)
{
    ii_bg_color = colour_index(index);
    return 1;
}

int n_xls_format_v97::of_set_border(int style)
{
    of_set_left(style);
    of_set_right(style);
    of_set_top(style);
    of_set_bottom(style);
    return 1;
}

int n_xls_format_v97::of_set_border_color(std::int32_t index)
{
    of_set_left_color(index);
    of_set_right_color(index);
    of_set_top_color(index);
    of_set_bottom_color(index);
    return 1;
}

int n_xls_format_v97::of_set_border_color(const std::u16string& name)
{
    of_set_left_color(name);
    of_set_right_color(name);
    of_set_top_color(name);
    of_set_bottom_color(name);
    return 1;
}

int n_xls_format_v97::of_set_bottom(int style)
{
    ii_bottom = static_cast<std::int16_t>(style);
    return 1;
}

int n_xls_format_v97::of_set_right(int style)
{
    ii_right = static_cast<std::int16_t>(style);
    return 1;
}

int n_xls_format_v97::of_set_left(int style)
{
    ii_left = static_cast<std::int16_t>(style);
    return 1;
}

int n_xls_format_v97::of_set_top(int style)
{
    ii_top = static_cast<std::int16_t>(style);
    return 1;
}

int n_xls_format_v97::of_set_bottom_color(std::int32_t index)
{
    ii_bottom_color = colour_index(index);
    return 1;
}

int n_xls_format_v97::of_set_bottom_color(const std::u16string& name)
{
    of_set_bottom_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_left_color(std::int32_t index)
{
    ii_left_color = colour_index(index);
    return 1;
}

int n_xls_format_v97::of_set_left_color(const std::u16string& name)
{
    of_set_left_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_right_color(std::int32_t index)
{
    ii_right_color = colour_index(index);
    return 1;
}

int n_xls_format_v97::of_set_right_color(const std::u16string& name)
{
    of_set_right_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_top_color(std::int32_t index)
{
    ii_top_color = colour_index(index);
    return 1;
}

int n_xls_format_v97::of_set_top_color(const std::u16string& name)
{
    of_set_top_color(static_cast<std::int32_t>(of_get_color(name)));
    return 1;
}

int n_xls_format_v97::of_set_underline(int style)
{
    ii_underline = static_cast<std::int16_t>(style);
    return 1;
}

int n_xls_format_v97::of_set_rotation(int rotation)
{
    if (!((rotation >= 0 && rotation <= 180) || rotation == 255))
        return -1;
    ii_rotation = static_cast<std::int16_t>(rotation);
    return 1;
}

int n_xls_format_v97::of_set_script(int script)
{
    // A value outside 0 to 2 is refused and the earlier one stays.
    if (script < 0 || script > 2)
        return -1;
    ii_font_script = static_cast<std::int16_t>(script);
    return 1;
}

int n_xls_format_v97::of_set_outline(bool on)
{
    ii_font_outline = on ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_hidden(bool on)
{
    ii_hidden = on ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_locked(bool on)
{
    ii_locked = on ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_strikeout(bool on)
{
    ii_font_strikeout = on ? 1 : 0;
    return 1;
}

int n_xls_format_v97::of_set_text_justlast()
{
    ii_text_justlast = 1;
    return 1;
}

int n_xls_format_v97::of_set_pattern(int pattern)
{
    // Out of range is refused with the stored pattern unchanged; the XF record has only six bits
    // for it.
    if (pattern < 0 || pattern > 18)
        return -1;
    ii_pattern = static_cast<std::int16_t>(pattern);
    return 1;
}

int n_xls_format_v97::of_set_fg_color(const std::u16string& name)
{
    return of_set_fg_color(static_cast<std::int32_t>(of_get_color(name)));
}

int n_xls_format_v97::of_set_fg_color(std::int32_t index)
{
    ii_fg_color = colour_index(index);
    return 1;
}

// Stores the same value as the "merge" keyword of of_set_align.
int n_xls_format_v97::of_set_merge() { return of_set_text_h_align(6); }

int n_xls_format_v97::of_copy(const n_xls_format& other)
{
    // The cast also accepts the Excel 5 format, which derives from this class, so properties can
    // be copied between the two. Any other format returns -1 before a field is touched.
    const auto* f = dynamic_cast<const n_xls_format_v97*>(&other);
    if (!f)
        return -1;
    // A field that enters a key or a record has to appear in this list; a new one left out would
    // be lost from copies without any error. The Excel 5 format inherits this method, so its text
    // encoder is not replaced by a copy.
    ii_font_index = f->ii_font_index;
    is_num_format = f->is_num_format;
    ii_num_format = f->ii_num_format;
    ib_num_format = f->ib_num_format;
    is_font = f->is_font;
    ib_font = f->ib_font;
    ii_size = f->ii_size;
    ii_bold = f->ii_bold;
    ii_italic = f->ii_italic;
    ii_color = f->ii_color;
    ii_underline = f->ii_underline;
    ii_font_strikeout = f->ii_font_strikeout;
    ii_font_outline = f->ii_font_outline;
    ii_font_shadow = f->ii_font_shadow;
    ii_font_script = f->ii_font_script;
    ii_font_family = f->ii_font_family;
    ii_font_charset = f->ii_font_charset;
    ii_hidden = f->ii_hidden;
    ii_locked = f->ii_locked;
    ii_text_h_align = f->ii_text_h_align;
    ii_text_wrap = f->ii_text_wrap;
    ii_text_v_align = f->ii_text_v_align;
    ii_text_justlast = f->ii_text_justlast;
    ii_rotation = f->ii_rotation;
    ii_fg_color = f->ii_fg_color;
    ii_bg_color = f->ii_bg_color;
    ii_pattern = f->ii_pattern;
    ii_bottom = f->ii_bottom;
    ii_top = f->ii_top;
    ii_left = f->ii_left;
    ii_right = f->ii_right;
    ii_bottom_color = f->ii_bottom_color;
    ii_top_color = f->ii_top_color;
    ii_left_color = f->ii_left_color;
    ii_right_color = f->ii_right_color;
    ii_merge_range = f->ii_merge_range;
    return 1;
}

std::u16string n_xls_format_v97::of_get_font_key() const
{
    std::u16string k;
    k.reserve(48 + is_font.size());
    // The length in front of the name marks where it ends, even if it ends in digits: Arial at
    // size 10 starts 005Arial0010. A field added to the FONT record belongs in this key too, or
    // fonts differing only in it would look equal.
    put_num(k, static_cast<long>(is_font.size()), 3);
    k += is_font;
    put_num(k, ii_size, 4);
    put_num(k, ii_font_script, 2);
    put_num(k, ii_underline, 2);
    put_num(k, ii_font_strikeout, 2);
    put_num(k, ii_bold, 3);
    put_num(k, ii_font_outline, 2);
    put_num(k, ii_font_family, 4);
    put_num(k, ii_font_charset, 6);
    put_num(k, ii_font_shadow, 2);
    put_num(k, ii_color, 3);
    put_num(k, ii_italic, 1);
    blanks_to_underscores(k);
    return k;
}

std::u16string n_xls_format_v97::of_get_format_key() const
{
    std::u16string k;
    k.reserve(110 + is_num_format.size() + is_font.size());
    put_num(k, ii_num_format, 5);
    // The length prefix separates the format text from the digits that follow it, as in the font
    // key.
    put_num(k, static_cast<long>(is_num_format.size()), 3);
    k += is_num_format;
    put_num(k, ii_hidden, 1);
    put_num(k, ii_locked, 1);
    put_num(k, ii_text_h_align, 2);
    put_num(k, ii_text_wrap, 1);
    put_num(k, ii_text_v_align, 2);
    put_num(k, ii_text_justlast, 2);
    put_num(k, ii_rotation, 3);
    put_num(k, ii_fg_color, 3);
    put_num(k, ii_bg_color, 3);
    put_num(k, ii_pattern, 3);
    put_num(k, ii_bottom, 3);
    put_num(k, ii_top, 3);
    put_num(k, ii_left, 3);
    put_num(k, ii_right, 3);
    put_num(k, ii_bottom_color, 3);
    put_num(k, ii_top_color, 3);
    put_num(k, ii_left_color, 3);
    put_num(k, ii_right_color, 3);
    put_num(k, ii_merge_range, 1);
    // The font enters through its properties, not through ii_font_index, so the key does not
    // depend on whether an index has been assigned yet.
    k += of_get_font_key();
    blanks_to_underscores(k);
    return k;
}

int n_xls_format_v97::of_set_text_v_align(std::uint16_t align)
{
    ii_text_v_align = static_cast<std::int16_t>(align);
    return 1;
}

int n_xls_format_v97::of_set_text_h_align(std::uint16_t align)
{
    ii_text_h_align = static_cast<std::int16_t>(align);
    return 1;
}

xls::blob n_xls_format_v97::of_get_font() const
{
    // The record counts the face name in one byte: a longer name is cut to 255 characters, and a stray
    // odd byte is dropped, so that the length fields always match the bytes that follow.
    std::size_t cch = std::min<std::size_t>(ib_font.size() / 2, 255);
    // 16 is the 15 fixed bytes plus the flag byte: "Arial" gives 16 + 10 = 26. The second argument
    // counts characters, not bytes.
    std::string r = font_head(static_cast<std::uint32_t>(16 + 2 * cch), cch);
    biff8::put8(r, 1);  // the name in UTF-16
    r.append(ib_font.data(), 2 * cch);
    return xls::blob(std::move(r));
}

// Writes the header and the 15 fixed bytes that both layouts share; the caller appends the name.
// body_length goes into the header before the name is there, so it must already count the name's
// bytes and any flag byte. name_length is in the unit the record counts: characters here, bytes in
// the Excel 5 format.
std::string n_xls_format_v97::font_head(std::uint32_t body_length, std::size_t name_length) const
{
    // One bit per attribute: italic with strikeout gives 2 + 8 = 10.
    std::uint32_t grbit = ii_italic * 2 + ii_font_strikeout * 8 + ii_font_outline * 16 + ii_font_shadow * 32;
    std::string r;
    r.reserve(4 + body_length);
    biff8::header(r, 0x0031, body_length);
    biff8::put16(r, static_cast<std::uint32_t>(ii_size * 20));
    biff8::put16(r, grbit);
    biff8::put16(r, ii_color);
    biff8::put16(r, ii_bold);
    biff8::put16(r, static_cast<std::uint32_t>(ii_font_script));
    biff8::put8(r, static_cast<std::uint32_t>(ii_underline));
    biff8::put8(r, static_cast<std::uint32_t>(ii_font_family));
    biff8::put8(r, static_cast<std::uint32_t>(ii_font_charset));
    biff8::put8(r, 0);
    biff8::put8(r, static_cast<std::uint32_t>(name_length));
    return r;
}

int n_xls_format_v97::of_set_merge_range()
{
    // Enters the format key, so this format's key differs from that of an otherwise equal one; the
    // XF words are packed without it.
    ii_merge_range = 1;
    return 1;
}

// Looks up the trimmed, lower-cased name in a fixed table where some colours have two names, such
// as aqua and cyan. The listed indexes all lie between 8 and 63, so colour_index passes them
// unchanged. A name not listed answers -1.
std::int16_t n_xls_format_v97::of_get_color(const std::u16string& name) const
{
    static const struct {
        const char16_t* name;
        std::int16_t index;
    } table[] = {{u"aqua", 15},   {u"cyan", 15},  {u"black", 8},    {u"blue", 12},   {u"brown", 16},  {u"magenta", 14},
                 {u"fuchsia", 14}, {u"gray", 23},  {u"grey", 23},    {u"green", 17},  {u"lime", 11},   {u"navy", 18},
                 {u"orange", 53}, {u"purple", 20}, {u"red", 10},     {u"silver", 22}, {u"white", 9},   {u"yellow", 13}};
    std::u16string k = keyword(name);
    for (const auto& e : table)
        if (k == e.name)
            return e.index;
    return -1;
}

// Computes the words both XF layouts share and rewrites the object's colours and pattern on the
// way, so callers must read those fields only after it returns. The order matters: the used flags
// are taken first, then -1 is resolved, and only then are the fill colours compared with 64 and
// 65.
n_xls_format_v97::xf_words n_xls_format_v97::prepare_xf(const std::u16string& style)
{
    // For a cell this word carries the protection bits: locked alone gives 1, locked and hidden 3.
    // The Excel 5 format puts its own value in place of the style one.
    std::uint32_t type = style == u"style" ? 0xFFFF : static_cast<std::uint32_t>(ii_locked + 2 * ii_hidden);

    // Used attributes, from the values as they are on entry.
    int atr_num = ii_num_format != 0;
    int atr_fnt = ii_font_index != 0;
    // An attribute counts as used when it departs from the plain state: number format and font
    // index 0, bottom alignment (2) without wrap, no lines, colours 64 and 65 without pattern,
    // locked and not hidden. A fill colour of -1 therefore counts as used, although it is turned
    // into 64 or 65 below.
    int atr_alc = ii_text_h_align != 0 || ii_text_v_align != 2 || ii_text_wrap != 0;
    int atr_bdr = ii_bottom != 0 || ii_top != 0 || ii_left != 0 || ii_right != 0;
    int atr_pat = ii_fg_color != 64 || ii_bg_color != 65 || ii_pattern != 0;
    int atr_prot = ii_hidden != 0 || ii_locked != 1;

    // Automatic colours, border colours of absent lines, and a fill colour without a pattern.
    if (ii_fg_color == -1)
        ii_fg_color = 64;
    if (ii_bg_color == -1)
        ii_bg_color = 65;
    for (std::int16_t* c : {&ii_bottom_color, &ii_top_color, &ii_left_color, &ii_right_color})
        if (*c == -1)
            *c = 64;
    // Has to follow the loop above, so that a side without a line ends with colour 0 even when its
    // colour was -1 and has just become 64.
    if (ii_bottom == 0)
        ii_bottom_color = 0;
    if (ii_top == 0)
        ii_top_color = 0;
    if (ii_left == 0)
        ii_left_color = 0;
    if (ii_right == 0)
        ii_right_color = 0;
    // A solid pattern is painted in the foreground colour, so a background given alone moves
    // there: background 10, foreground 64 and pattern 0 become foreground 10, background 64 and
    // pattern 1. A second call finds foreground 10 and does not swap back.
    if (ii_pattern <= 1 && ii_bg_color != 65 && ii_fg_color == 64) {
        ii_fg_color = ii_bg_color;
        ii_bg_color = 64;
        ii_pattern = 1;
    }
    // A foreground given alone becomes a solid fill as well. The step above leaves the background
    // at 64, not 65, so both never apply to one format.
    if (ii_pattern <= 1 && ii_bg_color == 65 && ii_fg_color != 64) {
        ii_bg_color = 64;
        ii_pattern = 1;
    }
    // Six flags, lowest bit first: a number format with a border gives 1 + 8 = 9. Each layout
    // shifts the sum to its own place.
    std::uint32_t used = static_cast<std::uint32_t>(atr_num + 2 * atr_fnt + 4 * atr_alc + 8 * atr_bdr + 16 * atr_pat +
                                                    32 * atr_prot);
    // Horizontal alignment takes bits 0 to 2, wrap bit 3, vertical alignment bits 4 to 6 and the
    // last flag bit 7. Centred both ways with wrap gives 2 + 8 + 16 = 26.
    std::uint32_t align = static_cast<std::uint32_t>(ii_text_h_align + 8 * ii_text_wrap + 16 * ii_text_v_align +
                                                     128 * ii_text_justlast);
    return {type, used, align};
}

xls::blob n_xls_format_v97::of_get_xf(const std::u16string& style)
{
    // Runs before any field is packed, because it settles the colours and pattern used below.
    const xf_words w = prepare_xf(style);
    std::uint32_t rotation = 0;
    switch (ii_rotation) {
    case 1: rotation = 255; break;
    case 2: rotation = 90; break;
    case 3: rotation = 180; break;
    default: rotation = 0; break;
    }
    // Four bits per line style, then seven per colour from bit 16 and bit 23. Style 1 on all sides
    // with colour 64 gives 0x20401111.
    std::uint32_t border1 = static_cast<std::uint32_t>(ii_left + 16 * ii_right + 256 * ii_top + 4096 * ii_bottom +
                                                       65536 * ii_left_color) +
                            static_cast<std::uint32_t>(ii_right_color) * 8388608u;
    // Top colour in bits 0 to 6, bottom colour from bit 7, pattern from bit 26: a solid fill
    // without lines gives 0x04000000.
    std::uint32_t border2 = static_cast<std::uint32_t>(ii_top_color + 128 * ii_bottom_color) +
                            static_cast<std::uint32_t>(ii_pattern) * 67108864u;
    // Foreground in the low seven bits, background above: 10 on 64 gives 10 + 8192 = 8202.
    std::uint32_t pcolor = static_cast<std::uint32_t>(ii_fg_color + 128 * ii_bg_color);

    std::string r;
    r.reserve(24);
    // The length must equal the sum of the fields put below: four words, four bytes and two double
    // words make 20.
    biff8::header(r, 0x00E0, 20);
    // Written as it stands, so the font index has to be assigned before this call.
    biff8::put16(r, ii_font_index);
    biff8::put16(r, static_cast<std::uint32_t>(ii_num_format));
    biff8::put16(r, w.type);
    biff8::put8(r, w.align);
    biff8::put8(r, rotation);
    biff8::put8(r, 0);
    // Moves the six flags to bits 2 to 7; with all set, 4 * 63 = 252 still fits the byte.
    biff8::put8(r, 4 * w.used);
    biff8::put32(r, border1);
    biff8::put32(r, border2);
    biff8::put16(r, pcolor);
    return xls::blob(std::move(r));
}
