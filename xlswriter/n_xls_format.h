// Abstract cell format of the spreadsheet writer. The writers' format classes implement every operation;
// the bodies here stand for a writer that supplies none: setters do nothing and answer 0, the two UTF-16
// forms convert the text to the system code page and hand it to the string form, and the format key is
// empty. ii_xf_index is the XF index under which the workbook registered the format (0: not yet).
#pragma once
#include "xlswriter/n_xls_subroutines.h"

#include <cstdint>
#include <memory>
#include <string>

class n_xls_format {
public:
    virtual ~n_xls_format() = default;

    n_xls_subroutines_v97 invo_sub;
    std::int32_t ii_xf_index = 0;

    virtual int of_set_font(const std::u16string& /*as_fontname*/) { return 0; }
    virtual int of_set_font(const xls::blob& ab_fontname) { return of_set_font(invo_sub.to_ansi(ab_fontname)); }
    virtual int of_set_size(int /*ai_size*/) { return 0; }
    virtual int of_set_color(std::int32_t /*al_colorindex*/) { return 0; }
    virtual int of_set_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_bold(bool /*ab_bold*/) { return 0; }
    virtual int of_set_italic(bool /*ab_italic*/) { return 0; }
    virtual int of_set_num_format(int /*ai_builtin_format*/) { return 0; }
    virtual int of_set_num_format(const std::u16string& /*as_num_format*/) { return 0; }
    virtual int of_set_num_format(const xls::blob& ab_num_format)
    {
        return of_set_num_format(invo_sub.to_ansi(ab_num_format));
    }
    virtual int of_set_align(const std::u16string& /*as_align*/) { return 0; }
    virtual int of_set_text_wrap(bool /*ab_text_wrap*/) { return 0; }
    virtual int of_set_bg_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_bg_color(std::int32_t /*al_colorindex*/) { return 0; }
    virtual int of_set_border(int /*ai_border_style*/) { return 0; }
    virtual int of_set_border_color(std::int32_t /*al_color_index*/) { return 0; }
    virtual int of_set_border_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_bottom(int /*ai_border_style*/) { return 0; }
    virtual int of_set_right(int /*ai_border_style*/) { return 0; }
    virtual int of_set_left(int /*ai_border_style*/) { return 0; }
    virtual int of_set_top(int /*ai_border_style*/) { return 0; }
    virtual int of_set_bottom_color(std::int32_t /*al_color_index*/) { return 0; }
    virtual int of_set_bottom_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_left_color(std::int32_t /*al_color_index*/) { return 0; }
    virtual int of_set_left_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_right_color(std::int32_t /*al_color_index*/) { return 0; }
    virtual int of_set_right_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_top_color(std::int32_t /*al_color_index*/) { return 0; }
    virtual int of_set_top_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_underline(int /*ai_style*/) { return 0; }
    virtual int of_set_rotation(int /*ai_rotation*/) { return 0; }
    virtual int of_set_script(int /*ai_script*/) { return 0; }
    virtual int of_set_outline(bool /*ab_option*/) { return 0; }
    virtual int of_set_hidden(bool /*ab_option*/) { return 0; }
    virtual int of_set_locked(bool /*ab_option*/) { return 0; }
    virtual int of_set_strikeout(bool /*ab_option*/) { return 0; }
    virtual int of_set_text_justlast() { return 0; }
    virtual int of_set_pattern(int /*ai_pattern*/) { return 0; }
    virtual int of_set_fg_color(const std::u16string& /*as_color*/) { return 0; }
    virtual int of_set_fg_color(std::int32_t /*al_colorindex*/) { return 0; }
    virtual int of_set_merge() { return 0; }
    // Copies every formatting property of the argument; ii_xf_index stays as it is.
    virtual int of_copy(const n_xls_format& /*anvo_format*/) { return 0; }
    // Equal for two formats exactly when they would give the same XF record.
    virtual std::u16string of_get_format_key() const { return std::u16string(); }
};

using n_xls_format_ref = std::shared_ptr<n_xls_format>;
