// Abstract worksheet of the spreadsheet writer: the one type through which the export writes cells,
// merged ranges, row heights and column widths. Rows and columns are 0-based. The writers' sheet classes
// implement the operations; the bodies here stand for a writer that supplies none: placeholders that do
// nothing, and five that convert UTF-16LE text to the system code page (or the name to UTF-16LE) and hand
// it on to the string form of the same sheet. A null format stands for the sheet's default format.
#pragma once
#include "xlswriter/calendar_values.h"
#include "xlswriter/n_xls_format.h"
#include "xlswriter/n_xls_subroutines.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class n_xls_worksheet {
public:
    using u16 = std::uint16_t;
    // Cell positions are taken wide so that a position past the sheet is refused, never wrapped.
    using u32 = std::uint32_t;
    using fmt = n_xls_format_ref;

    virtual ~n_xls_worksheet() = default;

    std::u16string is_worksheetname;
    n_xls_subroutines_v97 invo_sub;

    // Cells (rows 1-14 of the interface)
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, double /*adb_num*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const std::u16string& /*as_str*/) { return 0; }
    virtual int of_write(u32 ai_row, u32 ai_col, const xls::blob& ab_unicode_str)
    {
        return of_write(ai_row, ai_col, invo_sub.to_ansi(ab_unicode_str));
    }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::time& /*at_time*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::datetime& /*adt_datetime*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::date& /*ad_date*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, double /*adb_num*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const std::u16string& /*as_str*/, const fmt& /*anvo_format*/)
    {
        return 0;
    }
    virtual int of_write(u32 ai_row, u32 ai_col, const xls::blob& ab_unicode_str, const fmt& anvo_format)
    {
        return of_write(ai_row, ai_col, invo_sub.to_ansi(ab_unicode_str), anvo_format);
    }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::time& /*at_time*/, const fmt& /*anvo_format*/)
    {
        return 0;
    }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::datetime& /*adt_datetime*/,
                         const fmt& /*anvo_format*/)
    {
        return 0;
    }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const dwr::date& /*ad_date*/, const fmt& /*anvo_format*/)
    {
        return 0;
    }
    virtual int of_write(u32 /*ai_row*/, u32 /*ai_col*/, const fmt& /*anvo_format*/) { return 0; }

    // Rows and columns (rows 15-20)
    virtual int of_set_row_height(std::int32_t /*al_row*/, std::int32_t /*al_height*/) { return 0; }
    virtual int of_set_row_format(std::int32_t /*al_row*/, const fmt& /*anvo_format*/) { return 1; }
    virtual int of_set_row_hidden(std::int32_t /*al_row*/, std::optional<bool> /*ab_hidden*/) { return 0; }
    virtual int of_set_column_width(std::int32_t /*al_col*/, std::int32_t /*al_width*/) { return 0; }
    virtual int of_set_column_format(std::int32_t /*al_col*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_set_column_hidden(std::int32_t /*al_col*/, std::optional<bool> /*ab_hidden*/) { return 0; }

    // Merged ranges (rows 21-27)
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               double /*adb_num*/, const fmt& /*anvo_format*/)
    {
        return 0;
    }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const xls::blob& /*ab_unicode_str*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const std::u16string& /*as_str*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const dwr::time& /*at_time*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const dwr::datetime& /*adt_datetime*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const dwr::date& /*ad_date*/, const fmt& /*anvo_format*/) { return 0; }
    virtual int of_merge_write(u32 /*ai_first_row*/, u32 /*ai_first_col*/, u32 /*ai_last_row*/, u32 /*ai_last_col*/,
                               const fmt& /*anvo_format*/) { return 0; }

    // Name (rows 28-29)
    virtual std::u16string of_get_name() const { return std::u16string(); }
    virtual xls::blob of_get_name_unicode() const { return invo_sub.to_unicode(of_get_name()); }

    // Sheet structure (rows 30-67)
    virtual int of_select() { return 0; }
    virtual int of_activate() { return 0; }
    virtual int of_set_first_sheet() { return 0; }
    virtual int of_protect(const std::u16string& /*as_password*/) { return 0; }
    virtual int of_set_column(u16 /*ai_firstcol*/, u16 /*ai_lastcol*/, std::optional<double> /*ad_width*/,
                              const fmt& /*anvo_format*/, std::optional<bool> /*ab_hidden*/)
    {
        return 0;
    }
    virtual int of_set_selection(u16 /*ai_first_row*/, u16 /*ai_first_col*/, u16 /*ai_last_row*/, u16 /*ai_last_col*/)
    {
        return 0;
    }
    virtual int of_set_selection(u16 /*ai_row*/, u16 /*ai_col*/) { return 0; }
    virtual int of_thaw_panes(double /*ad_y*/, double /*ad_x*/, u16 /*ai_rowtop*/, u16 /*ai_colleft*/) { return 0; }
    virtual int of_freeze_panes(u16 /*ai_row*/, u16 /*ai_col*/, u16 /*ai_rowtop*/, u16 /*ai_colleft*/) { return 0; }
    virtual int of_set_portrait() { return 0; }
    virtual int of_set_landscape() { return 0; }
    virtual int of_set_paper(u16 /*ai_paper_size*/) { return 0; }
    virtual int of_set_paper() { return 0; }
    virtual int of_set_header(const std::u16string& /*as_header*/, double /*ad_margin_head*/) { return 0; }
    virtual int of_set_footer(const std::u16string& /*as_footer*/, double /*ad_margin_foot*/) { return 1; }
    virtual int of_set_header(const xls::blob& ab_header, double ad_margin_head)
    {
        return of_set_header(invo_sub.to_ansi(ab_header), ad_margin_head);
    }
    virtual int of_set_footer(const xls::blob& ab_footer, double ad_margin_foot)
    {
        return of_set_footer(invo_sub.to_ansi(ab_footer), ad_margin_foot);
    }
    virtual int of_center_horizontally() { return 0; }
    virtual int of_center_horizontally(bool /*ab_option*/) { return 0; }
    virtual int of_center_vertically() { return 0; }
    virtual int of_center_vertically(bool /*ab_option*/) { return 0; }
    virtual int of_set_margins(double /*ad_margin*/) { return 0; }
    virtual int of_set_margins_lr(double /*ad_margin*/) { return 0; }
    virtual int of_set_margins_tb(double /*ad_margin*/) { return 0; }
    virtual int of_set_margin_left(double /*ad_margin*/) { return 0; }
    virtual int of_set_margin_right(double /*ad_margin*/) { return 0; }
    virtual int of_set_margin_top(double /*ad_margin*/) { return 0; }
    virtual int of_set_margin_bottom(double /*ad_margin*/) { return 0; }
    virtual int of_repeat_rows(u16 /*ai_first_row*/, u16 /*ai_last_row*/) { return 0; }
    virtual int of_repeat_columns(u16 /*ai_first_col*/, u16 /*ai_last_col*/) { return 0; }
    virtual int of_print_area(u16 /*ai_first_row*/, u16 /*ai_first_col*/, u16 /*ai_last_row*/, u16 /*ai_last_col*/)
    {
        return 0;
    }
    virtual int of_hide_gridlines(u16 /*ai_option*/) { return 0; }
    virtual int of_print_row_col_headers(bool /*ab_print_headers*/) { return 0; }
    virtual int of_fit_to_pages(u16 /*ai_width*/, u16 /*ai_height*/) { return 0; }
    virtual int of_add_h_pagebreak(u16 /*ai_hbreak*/) { return 0; }
    virtual int of_add_v_pagebreak(u16 /*ai_vbreak*/) { return 0; }
    virtual int of_set_zoom(u16 /*ai_scale*/) { return 0; }
    virtual int of_set_print_scale(u16 /*ai_scale*/) { return 0; }
    virtual int of_set_row_height(std::int32_t /*al_row*/, double /*ad_height*/) { return 0; }
    virtual int of_set_column_width(std::int32_t /*al_col*/, double /*ad_width*/) { return 0; }

    // Pictures (rows 70-72)
    virtual int of_insert_bitmap(u16 /*ai_row*/, u16 /*ai_col*/, const std::u16string& /*as_bitmap_filename*/,
                                 u16 /*ai_x*/, u16 /*ai_y*/, double /*ad_scale_width*/, double /*ad_scale_height*/)
    {
        return 1;
    }
    virtual int of_insert_bitmap(u16 /*ai_row*/, u16 /*ai_col*/, const std::u16string& /*as_bitmap_filename*/)
    {
        return 1;
    }
    virtual int of_insert_bitmap(u16 /*ai_row*/, u16 /*ai_col*/, const std::u16string& /*as_bitmap_filename*/,
                                 u16 /*ai_x*/, u16 /*ai_y*/)
    {
        return 1;
    }
};

using n_xls_worksheet_ref = std::shared_ptr<n_xls_worksheet>;
