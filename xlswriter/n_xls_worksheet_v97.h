// Worksheet of the Excel 97 writer. Cell, row, merge and picture calls append their records at once to
// the data buffer, in call order; every other setting is only stored and becomes records when the
// workbook closes the sheet (of_close): the header buffer then receives BOF, column information, print
// options, page breaks, page setup, protection and DIMENSIONS, and the data buffer, behind the cells,
// margins, centring, header and footer, WINDOW2, zoom, panes, selection and EOF. The sheet's part of the
// workbook stream is the header buffer followed by the data buffer.
//
// Rows are 0 to 65535 and columns 0 to 255: a cell or row outside the sheet is refused with -2 and
// writes nothing (a row number never wraps round to the top of the sheet). Per-row and per-column
// settings are kept in hash maps, so writing a sheet costs time linear in its cells.
//
// The implementation lies in two files: n_xls_worksheet_v97_cells.cpp (cells, merges, rows,
// columns, pictures) and n_xls_worksheet_v97_sheet.cpp (buffers, closing, sheet-level records).
#pragma once
#include "xlswriter/n_xls_data.h"
#include "xlswriter/n_xls_format_v97.h"
#include "xlswriter/n_xls_sheet_holders.h"
#include "xlswriter/n_xls_worksheet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class n_xls_workbook;

// The texts of a refused bitmap, each shown after the file name; the Excel 5 writer words them its own way.
struct n_xls_bitmap_messages {
    const char* incomplete;   // 54 bytes or fewer
    const char* not_bitmap;   // no "BM" signature
    const char* too_wide;     // width above 65535
    const char* too_high;     // height above 65535
    const char* not_24bit;    // bits per pixel other than 24
    const char* not_flat;     // more than one plane
    const char* compressed;   // compression other than none
};

class n_xls_worksheet_v97 : public n_xls_worksheet {
public:
    n_xls_worksheet_v97();
    explicit n_xls_worksheet_v97(std::uint32_t record_limit);

    // Set by the workbook when it adds the sheet.
    std::uint16_t ii_index = 0;        // position in the workbook, from 1
    xls::blob ib_worksheetname;        // the name as UTF-16LE, written into BOUNDSHEET
    n_xls_format_ref invo_url_format;  // the workbook's hyperlink format
    n_xls_workbook* invo_workbook = nullptr;

    // Read and written by the workbook when it assembles the stream.
    bool ib_selected = false;
    std::uint32_t il_offset = 0;    // stream offset of the sheet's BOF record
    std::uint32_t il_datasize = 0;  // bytes in both buffers, CONTINUE headers included

    // Print area and print titles, read by the workbook's NAME records; unset until given.
    std::optional<std::uint16_t> ii_print_rowmin, ii_print_rowmax, ii_title_rowmin, ii_title_rowmax;
    std::optional<std::int16_t> ii_print_colmin, ii_print_colmax, ii_title_colmin, ii_title_colmax;

    static constexpr std::uint32_t il_xls_rowmax = 65536;
    static constexpr std::uint32_t il_xls_colmax = 256;
    static constexpr std::uint32_t il_xls_strmax = 255;  // not consulted: texts are never shortened
    static constexpr int kOutOfSheet = -2;
    // What the records hold: row heights are clamped to 0..409.5 points, column widths to 0..255
    // characters; a height or width that is not a finite number is refused with -1.
    static constexpr double kMaxRowHeight = 409.5;
    static constexpr double kMaxColumnWidth = 255.0;

    // ---- cells ----
    using n_xls_worksheet::of_write;
    int of_write(u32 ai_row, u32 ai_col, double adb_num) override;
    int of_write(u32 ai_row, u32 ai_col, const std::u16string& as_str) override;
    int of_write(u32 ai_row, u32 ai_col, const xls::blob& ab_unicode_str) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::time& at_time) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::datetime& adt_datetime) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::date& ad_date) override;
    int of_write(u32 ai_row, u32 ai_col) override;
    int of_write(u32 ai_row, u32 ai_col, double adb_num, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const std::u16string& as_str, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const xls::blob& ab_unicode_str, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::time& at_time, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::datetime& adt_datetime, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const dwr::date& ad_date, const fmt& anvo_format) override;
    int of_write(u32 ai_row, u32 ai_col, const fmt& anvo_format) override;

    // ---- rows and columns ----
    int of_set_row_height(std::int32_t al_row, std::int32_t al_height) override;
    int of_set_row_format(std::int32_t al_row, const fmt& anvo_format) override;
    int of_set_row_hidden(std::int32_t al_row, std::optional<bool> ab_hidden) override;
    int of_set_row_height(std::int32_t al_row, double ad_height) override;
    int of_set_column_width(std::int32_t al_col, std::int32_t al_width) override;
    int of_set_column_format(std::int32_t al_col, const fmt& anvo_format) override;
    int of_set_column_hidden(std::int32_t al_col, std::optional<bool> ab_hidden) override;
    int of_set_column_width(std::int32_t al_col, double ad_width) override;
    int of_set_column(u16 ai_firstcol, u16 ai_lastcol, std::optional<double> ad_width, const fmt& anvo_format,
                      std::optional<bool> ab_hidden) override;

    // ---- merged ranges ----
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, double adb_num, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const xls::blob& ab_unicode_str, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const std::u16string& as_str, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::time& at_time, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::datetime& adt_datetime, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const dwr::date& ad_date, const fmt& anvo_format) override;
    int of_merge_write(u32 fr, u32 fc, u32 lr, u32 lc, const fmt& anvo_format) override;

    // ---- name ----
    std::u16string of_get_name() const override { return is_worksheetname; }
    xls::blob of_get_name_unicode() const override { return ib_worksheetname; }

    // ---- window, panes, page setup, protection, print titles ----
    int of_select() override;
    int of_activate() override;
    int of_set_first_sheet() override;
    int of_protect(const std::u16string& as_password) override;
    int of_set_selection(u16 ai_first_row, u16 ai_first_col, u16 ai_last_row, u16 ai_last_col) override;
    int of_set_selection(u16 ai_row, u16 ai_col) override;
    int of_thaw_panes(double ad_y, double ad_x, u16 ai_rowtop, u16 ai_colleft) override;
    int of_freeze_panes(u16 ai_row, u16 ai_col, u16 ai_rowtop, u16 ai_colleft) override;
    int of_set_portrait() override;
    int of_set_landscape() override;
    int of_set_paper(u16 ai_paper_size) override;
    int of_set_paper() override;
    int of_set_header(const std::u16string& as_header, double ad_margin_head) override;
    int of_set_footer(const std::u16string& as_footer, double ad_margin_foot) override;
    int of_set_header(const xls::blob& ab_header, double ad_margin_head) override;
    int of_set_footer(const xls::blob& ab_footer, double ad_margin_foot) override;
    int of_center_horizontally() override;
    int of_center_horizontally(bool ab_option) override;
    int of_center_vertically() override;
    int of_center_vertically(bool ab_option) override;
    int of_set_margins(double ad_margin) override;
    int of_set_margins_lr(double ad_margin) override;
    int of_set_margins_tb(double ad_margin) override;
    int of_set_margin_left(double ad_margin) override;
    int of_set_margin_right(double ad_margin) override;
    int of_set_margin_top(double ad_margin) override;
    int of_set_margin_bottom(double ad_margin) override;
    int of_repeat_rows(u16 ai_first_row, u16 ai_last_row) override;
    int of_repeat_columns(u16 ai_first_col, u16 ai_last_col) override;
    int of_print_area(u16 ai_first_row, u16 ai_first_col, u16 ai_last_row, u16 ai_last_col) override;
    int of_hide_gridlines(u16 ai_option) override;
    int of_print_row_col_headers(bool ab_print_headers) override;
    int of_fit_to_pages(u16 ai_width, u16 ai_height) override;
    int of_add_h_pagebreak(u16 ai_hbreak) override;
    int of_add_v_pagebreak(u16 ai_vbreak) override;
    int of_set_zoom(u16 ai_scale) override;
    int of_set_print_scale(u16 ai_scale) override;

    // ---- pictures ----
    int of_insert_bitmap(u16 ai_row, u16 ai_col, const std::u16string& as_bitmap_filename, u16 ai_x, u16 ai_y,
                         double ad_scale_width, double ad_scale_height) override;
    int of_insert_bitmap(u16 ai_row, u16 ai_col, const std::u16string& as_bitmap_filename) override;
    int of_insert_bitmap(u16 ai_row, u16 ai_col, const std::u16string& as_bitmap_filename, u16 ai_x,
                         u16 ai_y) override;

    // ---- used by the workbook ----
    // Builds all the sheet's records into its two buffers; il_datasize is final afterwards. Returns 1.
    int of_close();
    // The sheet's written name (UTF-16LE here, 8-bit in the Excel 5 writer), as its workbook keeps it.
    const xls::blob& written_name() const { return ib_worksheetname; }
    // Writes the header buffer, then the data buffer, to the stream. Returns 1; a failed write is
    // reported by the storage when the workbook closes it.
    int of_write_data(rt::olestream& astr_book);

    // ---- own operations offered to callers ----
    int of_set_row(std::uint32_t ai_row, std::optional<double> ad_height, const fmt& anvo_format,
                   std::optional<bool> ab_hidden);
    int of_size_row(std::uint16_t ai_row) const;  // height in pixels
    std::optional<int> of_size_col(std::uint16_t ai_col) const;  // width in pixels; unset for an unset width
    static std::uint16_t of_get_excel_height(double ad_value);  // points to twips, in quarter points
    static std::optional<std::uint16_t> of_get_excel_width(std::optional<double> ad_value);  // COLINFO width
    int of_merge_cells(u16 fr, u16 fc, u16 lr, u16 lc);
    std::uint32_t of_encode_password(const std::optional<std::u16string>& as_password) const;
    int of_store_externcount(std::uint16_t ai_count);
    int of_store_externsheet(const std::optional<std::u16string>& as_sheetname);
    xls::blob of_get_data();

    // Read access for tests and the workbook.
    const n_xls_data& header_buffer() const { return invo_header; }
    const n_xls_data& data_buffer() const { return invo_data; }
    const std::vector<n_xls_colinfo>& colinfo() const { return invo_colinfo; }

protected:
    friend class n_xls_workbook_v97;

    // ---- what the Excel 5 sheet writes differently ----
    // A text cell: the text's UTF-16LE bytes (lone surrogates already replaced), or the text itself.
    virtual int write_text(std::uint32_t row, std::uint32_t col, const xls::blob& text, const fmt& format);
    virtual int write_string(std::uint32_t row, std::uint32_t col, const std::u16string& text, const fmt& format);
    virtual int of_store_bof(std::uint16_t ai_type);
    virtual int of_store_dimensions();
    virtual int of_store_window2();
    std::uint32_t window2_flags() const;
    // DIMENSIONS: first used row, last used row + 1, first used column, last used column + 1.
    struct used_range {
        std::uint32_t row0, row1, col0, col1;
    };
    used_range of_used_range() const;
    // HEADER or FOOTER with the stored text.
    virtual int of_store_text(std::uint16_t id, const xls::blob& text);
    // Length of a header or footer text as its record counts it (characters here).
    virtual std::size_t text_length(const xls::blob& utf16) const { return utf16.size() / 2; }
    // The references to the workbook's sheets that the Excel 5 sheet carries; none here.
    virtual int of_store_extern_refs() { return 1; }
    const n_xls_bitmap_messages* ibitmap_messages;
    const char* is_header_message = "头注区必须少于255个字符!";
    const char* is_footer_message = "脚注区必须少于255个字符!";
    bool ib_break_ranges = true;  // a page-break entry carries the range it cuts (Excel 97), or only its place

    // Records into the buffers (longer ones split into CONTINUE records).
    int of_append_data(const xls::blob& ab_data);
    int of_append_header(const xls::blob& ab_data);
    void append_record(n_xls_data& buffer, const xls::blob& record);
    void append_record(n_xls_data& buffer, std::string&& record);
    // A record shorter than every record limit, into the data buffer.
    template <class Record>
    void append_small(const Record& record)
    {
        il_datasize += static_cast<std::uint32_t>(record.size());
        invo_data.append_short(record.bytes(), record.size());
    }

    // True once the workbook was closed: cells and row, column and picture settings are then refused (-1).
    bool closed() const;
    int of_check_dimensions(std::uint32_t al_row, std::uint32_t al_col);
    // Before a cell: its XF index into `xf` and 1, or the refusal (-1 closed, -2 outside the sheet).
    int begin_cell(std::uint32_t row, std::uint32_t col, const fmt& format, std::uint16_t& xf);
    std::uint16_t of_xf(std::uint32_t ai_row, std::uint32_t ai_col, const fmt& anvo_format);
    int write_number(std::uint32_t row, std::uint32_t col, double value, const fmt& format);
    int write_blank(std::uint32_t row, std::uint32_t col, const fmt& format);
    xls::blob cell_text(const std::u16string& text) const;
    int merge_fill(u32 fr, u32 fc, u32 lr, u32 lc, const fmt& format, int kind, double num, const xls::blob* text);
    int set_row_checked(std::int64_t row, std::optional<double> height, const fmt& format, std::optional<bool> hidden);

    // Pictures.
    int of_process_bitmap(const std::u16string& file, std::int32_t& width, std::int32_t& height, std::uint32_t& size,
                          xls::blob& data);
    int of_position_image(u16 col_start, u16 row_start, u16 x1, u16 y1, u16 width, u16 height);
    int of_store_obj_picture(u16 col_start, u16 x1, u16 row_start, u16 y1, u16 col_end, u16 x2, u16 row_end, u16 y2);

    // Closing records.
    int of_store_eof();
    int of_store_defcol();
    int of_store_colinfo(const n_xls_colinfo& info);
    int of_store_print_headers();
    int of_store_print_gridlines();
    int of_store_gridset();
    int of_store_wsbool();
    int of_store_hbreak();
    int of_store_vbreak();
    int store_breaks(const std::vector<std::uint16_t>& breaks, std::uint16_t id, std::uint16_t last);
    int of_store_setup();
    int of_store_protect();
    int of_store_password();
    int of_store_margin(std::uint16_t id, double value);
    int of_store_center(std::uint16_t id, std::uint16_t value);
    int of_store_zoom();
    int of_store_panes(const n_xls_panes& panes);
    int of_store_selection(const n_xls_selection& selection);
    static std::vector<std::uint16_t> of_sort_pagebreaks(const std::vector<std::uint16_t>& breaks);

    n_xls_data invo_header;
    n_xls_data invo_data;
    xls::blob rec_;       // record being built; reused so that a row costs no allocation
    xls::blob text_buf_;  // a text cell's UTF-16LE bytes; reused so that a text cell costs no allocation
    std::uint32_t ii_limit = 8224;  // longest record, header included; longer ones continue

    // Used range of the accepted cells.
    std::uint32_t il_dim_rowmin = il_xls_rowmax + 1;
    std::uint32_t il_dim_colmin = il_xls_colmax + 1;
    std::uint32_t il_dim_rowmax = 0;
    std::uint32_t il_dim_colmax = 0;
    bool ib_dim_changed = false;

    // Per-row and per-column settings.
    std::unordered_map<std::uint32_t, double> id_row_sizes;
    std::unordered_map<std::uint32_t, n_xls_format_ref> invo_row_formats;
    std::unordered_map<std::uint32_t, bool> ib_row_hiddens;
    std::unordered_map<std::uint32_t, std::optional<double>> id_col_sizes;
    std::unordered_map<std::uint32_t, n_xls_format_ref> invo_col_formats;
    std::unordered_map<std::uint32_t, bool> ib_col_hiddens;
    std::vector<n_xls_colinfo> invo_colinfo;

    // Window, panes and selection.
    std::int16_t ii_active_pane = 3;
    bool ib_frozen = false;
    bool ib_screen_gridlines = true;
    std::int16_t ii_zoom = 100;
    n_xls_selection invo_selection;
    std::unique_ptr<n_xls_panes> invo_panes;

    // Page setup and print options.
    std::uint16_t ii_paper_size = 0;
    std::int16_t ii_orientation = 1;
    bool ib_print_gridlines = true;
    bool ib_print_headers = false;
    bool ib_fit_page = false;
    std::uint16_t ii_fit_width = 0;
    std::uint16_t ii_fit_height = 0;
    std::int16_t ii_print_scale = 100;
    std::vector<std::uint16_t> ii_hbreaks;
    std::vector<std::uint16_t> ii_vbreaks;

    // Header, footer, centring and margins.
    xls::blob ib_header;
    xls::blob ib_footer;
    std::uint16_t ii_vcenter = 0;
    std::uint16_t ii_hcenter = 0;
    double id_margin_head = 0.5;
    double id_margin_foot = 0.5;
    double id_margin_left = 0.75;
    double id_margin_right = 0.75;
    double id_margin_top = 1.0;
    double id_margin_bottom = 1.0;

    // Protection.
    bool ib_protect = false;
    std::u16string is_password;

    std::optional<xls::blob> ib_data = xls::blob();
};

using n_xls_worksheet_v97_ref = std::shared_ptr<n_xls_worksheet_v97>;
