// Cell format of the Excel 97 writer: every font, number-format, alignment, border, fill and protection
// property of a cell, with the FONT and XF records it becomes and the two keys by which the workbook
// de-duplicates them (the font key decides FONT records, the format key, which ends with the font key,
// decides XF indexes).
//
// Colour indexes are palette indexes: 8 to 63 the palette entries, 64 and 65 the system's window text
// and window background, 32767 the automatic font colour. The index setters add 8 to an index below 8
// and turn one above 63 into -1, which the XF record writes as the automatic colour.
#pragma once
#include "xlswriter/n_xls_format.h"

#include <cstdint>
#include <memory>
#include <string>

class n_xls_format_v97 : public n_xls_format {
public:
    n_xls_format_v97();

    std::uint16_t ii_font_index = 0;  // set by the workbook's font pass at close
    std::int16_t ii_num_format = 0;   // built-in index, or the FORMAT index the workbook gives the text
    xls::blob ib_num_format;          // number-format text, UTF-16LE; empty: none
    std::u16string is_num_format;     // the same text, for the format key
    std::u16string is_font = u"Arial";
    xls::blob ib_font;  // face name, UTF-16LE
    std::int16_t ii_size = 10;
    std::uint16_t ii_bold = 400;
    std::int16_t ii_italic = 0;
    std::uint16_t ii_color = 0x7FFF;
    std::int16_t ii_underline = 0;
    std::int16_t ii_font_strikeout = 0;
    std::int16_t ii_font_outline = 0;
    std::int16_t ii_font_shadow = 0;
    std::int16_t ii_font_script = 0;
    std::int16_t ii_font_family = 0;
    std::int16_t ii_font_charset = 0;
    std::int16_t ii_hidden = 0;
    std::int16_t ii_locked = 1;
    std::int16_t ii_text_h_align = 0;
    std::int16_t ii_text_wrap = 0;
    std::int16_t ii_text_v_align = 2;
    std::int16_t ii_text_justlast = 0;
    std::int16_t ii_rotation = 0;
    std::int16_t ii_fg_color = 64;
    std::int16_t ii_bg_color = 65;
    std::int16_t ii_pattern = 0;
    std::int16_t ii_bottom = 0;
    std::int16_t ii_top = 0;
    std::int16_t ii_left = 0;
    std::int16_t ii_right = 0;
    std::int16_t ii_bottom_color = 64;
    std::int16_t ii_top_color = 64;
    std::int16_t ii_left_color = 64;
    std::int16_t ii_right_color = 64;
    std::int16_t ii_merge_range = 0;

    using n_xls_format::of_set_font;
    using n_xls_format::of_set_num_format;
    int of_set_font(const std::u16string& as_fontname) override;
    int of_set_font(const xls::blob& ab_fontname) override;
    int of_set_size(int ai_size) override;
    int of_set_color(std::int32_t al_colorindex) override;
    int of_set_color(const std::u16string& as_color) override;
    int of_set_bold(bool ab_bold) override;
    int of_set_italic(bool ab_italic) override;
    int of_set_num_format(int ai_builtin_format) override;
    int of_set_num_format(const std::u16string& as_num_format) override;
    int of_set_num_format(const xls::blob& ab_num_format) override;
    int of_set_align(const std::u16string& as_align) override;
    int of_set_text_wrap(bool ab_text_wrap) override;
    int of_set_bg_color(const std::u16string& as_color) override;
    int of_set_bg_color(std::int32_t al_colorindex) override;
    int of_set_border(int ai_border_style) override;
    int of_set_border_color(std::int32_t al_color_index) override;
    int of_set_border_color(const std::u16string& as_color) override;
    int of_set_bottom(int ai_border_style) override;
    int of_set_right(int ai_border_style) override;
    int of_set_left(int ai_border_style) override;
    int of_set_top(int ai_border_style) override;
    int of_set_bottom_color(std::int32_t al_color_index) override;
    int of_set_bottom_color(const std::u16string& as_color) override;
    int of_set_left_color(std::int32_t al_color_index) override;
    int of_set_left_color(const std::u16string& as_color) override;
    int of_set_right_color(std::int32_t al_color_index) override;
    int of_set_right_color(const std::u16string& as_color) override;
    int of_set_top_color(std::int32_t al_color_index) override;
    int of_set_top_color(const std::u16string& as_color) override;
    int of_set_underline(int ai_style) override;
    int of_set_rotation(int ai_rotation) override;
    int of_set_script(int ai_script) override;
    int of_set_outline(bool ab_option) override;
    int of_set_hidden(bool ab_option) override;
    int of_set_locked(bool ab_option) override;
    int of_set_strikeout(bool ab_option) override;
    int of_set_text_justlast() override;
    int of_set_pattern(int ai_pattern) override;
    int of_set_fg_color(const std::u16string& as_color) override;
    int of_set_fg_color(std::int32_t al_colorindex) override;
    int of_set_merge() override;
    // Copies every property; a format of another writer is refused with -1.
    int of_copy(const n_xls_format& anvo_format) override;
    std::u16string of_get_format_key() const override;

    int of_set_text_v_align(std::uint16_t ai_align);
    int of_set_text_h_align(std::uint16_t ai_align);
    // The complete FONT record of the format's font, header included.
    virtual xls::blob of_get_font() const;
    std::u16string of_get_font_key() const;
    // Marks the format as used for merged ranges (changes the format key only).
    int of_set_merge_range();
    std::uint16_t of_get_xf_index() const { return static_cast<std::uint16_t>(ii_xf_index); }
    // Palette index of a colour name; -1 for an unknown name.
    std::int16_t of_get_color(const std::u16string& as_color) const;
    // The complete XF record: a style XF for "style", a cell XF otherwise. Normalises the format's fill
    // and border colours in place (automatic colours, a background without a pattern becomes solid).
    virtual xls::blob of_get_xf(const std::u16string& as_style);

protected:
    // What both XF layouts take from a format: the type-and-protection word, the six used-attribute
    // flags (bit 0 number format to bit 5 protection) and the alignment byte. Normalises the colours first.
    struct xf_words {
        std::uint32_t type, used, align;
    };
    xf_words prepare_xf(const std::u16string& as_style);
    // A FONT record up to its name's length byte (the fields both layouts share).
    std::string font_head(std::uint32_t body_length, std::size_t name_length) const;
};

using n_xls_format_v97_ref = std::shared_ptr<n_xls_format_v97>;
