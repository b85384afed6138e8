/*
 * Builds the FONT and XF records of the Excel 5 layout from the fields inherited from the Excel 97
 * format. Texts pass through the shared encoder, while font_head and prepare_xf supply the parts
 * both layouts have in common.
 */
#include "xlswriter/n_xls_format_v5.h"

#include "xlswriter/biff8_record.h"

n_xls_format_v5::n_xls_format_v5(std::shared_ptr<n_xls_narrow_text> text) : invo_text(std::move(text)) {}

xls::blob n_xls_format_v5::of_get_font() const
{
    // The name's length is one byte and counts the bytes written: at most 255.
    std::string name = invo_text->encode(ib_font, '?', 255);
    // The fixed fields take 15 bytes, with no flag byte before the name: a five-byte name makes a
    // body of 20.
    std::string r = font_head(static_cast<std::uint32_t>(15 + name.size()), name.size());
    r += name;
    return xls::blob(std::move(r));
}

xls::blob n_xls_format_v5::of_get_xf(const std::u16string& style)
{
    // Must come first, since it rewrites the colours and pattern packed below.
    const xf_words w = prepare_xf(style);
    // A style XF: locked, the style flag, parent 0xFFF.
    const std::uint32_t type = style == u"style" ? 0xFFF5 : w.type;
    const std::uint32_t align = w.align + 256u * static_cast<std::uint32_t>(ii_rotation) + 1024u * w.used;
    const std::uint32_t icv = static_cast<std::uint32_t>(ii_fg_color + 128 * ii_bg_color);
    const std::uint32_t fill = static_cast<std::uint32_t>(ii_pattern + 64 * ii_bottom + 512 * ii_bottom_color);
    // Line styles take three bits each: style 1 on three sides with top colour 64 gives 1 + 8 + 64
    // + 32768 = 32841.
    const std::uint32_t border1 = static_cast<std::uint32_t>(ii_top + 8 * ii_left + 64 * ii_right + 512 * ii_top_color);
    const std::uint32_t border2 = static_cast<std::uint32_t>(ii_left_color + 128 * ii_right_color);
    std::string r;
    r.reserve(20);
    biff8::header(r, 0x00E0, 16);
    for (std::uint32_t word : {static_cast<std::uint32_t>(ii_font_index), static_cast<std::uint32_t>(ii_num_format),
                               type, align, icv, fill, border1, border2})
        biff8::put16(r, word);
    return xls::blob(std::move(r));
}

std::string n_xls_format_v5::of_get_num_format_bytes() const { return invo_text->encode(ib_num_format, '?', 255); }
