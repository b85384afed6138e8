// Abstract workbook of the spreadsheet writer and its format registry. The export driver holds a
// workbook only through this class: it creates a writer's workbook, calls of_create, of_addworksheet,
// of_addformat and the format setters, writes cells through the sheets, and ends with of_close.
//
// The registry gives every distinct cell format one XF index: the first registered format gets 15, the
// next new one 16, and so on (0 to 14 belong to the built-in style XFs). Formats with equal format keys
// share the index of the first of them; a registered format answers at once from its ii_xf_index.
// Spreadsheet programs read only about 4,000 cell formats (beyond that fonts and number formats of the
// cells are dropped), so once kMaxXf is given out every further new format gets the default index.
#pragma once
#include "xlswriter/n_cst_hash.h"
#include "xlswriter/n_xls_format.h"
#include "xlswriter/n_xls_subroutines.h"
#include "xlswriter/n_xls_worksheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class n_xls_workbook {
public:
    virtual ~n_xls_workbook() = default;

    std::u16string is_filename;
    std::int32_t il_formatindex = 0;
    std::int32_t il_worksheetindex = 0;
    std::int16_t ii_activesheet = 0;
    std::int16_t ii_firstsheet = 0;
    std::uint16_t ii_biff_version = 0x0500;
    std::uint16_t ii_xf_index = 14;
    // Set once of_close has assembled the file: sheets, cells and formats given after it are refused.
    bool ib_closed = false;
    std::vector<n_xls_worksheet_ref> invo_worksheets;  // element i-1 is sheet i
    std::vector<n_xls_format_ref> invo_formats;        // element k-1 is the k-th registered format
    n_cst_hash_long invo_xfs;
    n_xls_subroutines_v97 invo_sub;

    // Shared string table entry points of the Excel 97 writer.
    virtual std::uint32_t ue_add_string(const std::u16string& /*as_value*/) { return 1; }
    virtual std::uint32_t ue_add_unicode(const xls::blob& /*ab_string*/) { return 1; }

    virtual n_xls_worksheet_ref of_add_worksheet() { return nullptr; }
    virtual n_xls_worksheet_ref of_add_worksheet(const xls::blob& ab_worksheetname)
    {
        return of_add_worksheet(invo_sub.to_ansi(ab_worksheetname));
    }
    virtual n_xls_worksheet_ref of_add_worksheet(const std::u16string& /*as_worksheetname*/) { return nullptr; }

    // The names the export driver uses; they return what of_add_format / of_add_worksheet return.
    n_xls_format_ref of_addformat() { return of_add_format(); }
    n_xls_worksheet_ref of_addworksheet() { return of_add_worksheet(); }
    n_xls_worksheet_ref of_addworksheet(const xls::blob& ab_worksheetname)
    {
        return of_add_worksheet(ab_worksheetname);
    }
    n_xls_worksheet_ref of_addworksheet(const std::u16string& as_worksheetname)
    {
        return of_add_worksheet(as_worksheetname);
    }

    virtual int of_close() { return 0; }
    virtual int of_create(const std::u16string& /*as_filename*/) { return 0; }

    // The XF index of a format, registering nothing: its own index when registered, else the index
    // registered under its key, else 15 (the default format).
    std::int32_t of_get_xf(const n_xls_format_ref& anvo_format);
    static constexpr std::uint16_t kMaxXf = 3999;  // last XF index given out: 4,000 XF records in all
    // The XF index of a format, registering it when its key is new.
    std::int32_t of_reg_format(const n_xls_format_ref& anvo_format);

    virtual int of_set_codepage(std::uint16_t /*aui_codepage*/) { return 0; }
    virtual int of_set_custom_color(int /*ai_index*/, int /*ai_red*/, int /*ai_green*/, int /*ai_blue*/) { return 0; }
    virtual int of_set_palette_xl97() { return 0; }
    // The folder for temporary files: neither checked nor kept.
    int of_set_temp_dir(const std::u16string& /*as_tempdir*/) { return 0; }
    virtual n_xls_format_ref of_add_format() { return nullptr; }
};
