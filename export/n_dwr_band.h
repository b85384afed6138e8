// One exported band: its fields, its row grid, and for every data row on offer the choice whether it
// is written now and the cells, merged ranges and row heights it writes.
#pragma once
#include "export/dwr_common.h"
#include "export/n_dwr_field.h"
#include "export/n_dwr_grid.h"
#include "xlswriter/n_cst_hash.h"
#include "xlswriter/n_xls_worksheet.h"

#include <memory>
#include <vector>

class n_xls_workbook;
class n_dwr_colors;
struct n_dwr_service_parm;

class n_dwr_band {
public:
    // The sheet's last row (rows count from 0).
    static constexpr long kLastSheetRow = 65535;

    bool ib_variable_band_height = false;
    long il_row_cnt = 0;
    QString is_band_name;
    int ii_band_type = 0;  // 1 header, 2 group header, 3 detail, 4 group trailer, 5 summary, 6 footer
    int ii_group_level = 0;
    bool ib_newpage = false;
    long il_ysplit_ind_from = 0;
    long il_ysplit_ind_to = 0;
    bool ib_enabled = true;
    dwr::DataView* idw_dw = nullptr;
    int ii_fields_count = 0;
    long il_groupchangerow = 1;
    long il_dw_row_count = 0;
    int ii_band_height = 0;
    bool ib_yield_enable = false;
    bool ib_cancel = false;
    // Set when the band's rows would run past the sheet's last row; nothing is then written.
    bool ib_sheet_full = false;
    double id_x_coef = 0;
    double id_y_coef = 0;
    double id_conv = 0;
    std::unique_ptr<n_dwr_grid> invo_hgrid;
    n_dwr_grid* invo_vgrid = nullptr;
    std::vector<std::unique_ptr<n_dwr_field>> invo_fields;
    n_xls_workbook* invo_writer = nullptr;
    n_xls_worksheet_ref invo_cur_sheet;
    const n_dwr_service_parm* invo_parm = nullptr;
    n_dwr_colors* invo_colors = nullptr;
    std::unique_ptr<n_cst_hash_long> invo_row_in_detail;
    int ii_rows_per_detail = 1;
    int ii_dw_processing = 0;

    int of_add_field(const QString& as_name);
    int of_dynamic_horisontal_layout(long al_row);
    int of_process_row(long al_row, long al_writer_row);
    int of_set_row_height(long al_writer_row);
    void of_find_row_in_detail();
    int of_register(dwr::DataView* adw_dw, n_xls_workbook* anvo_writer, n_xls_worksheet_ref anvo_sheet,
                    const n_dwr_service_parm* anvo_parm, n_dwr_colors* anvo_colors, int ai_rows_per_detail);
    int of_init(const QString& as_band_name, int ai_band_type, int ai_group_level, bool ab_newpage,
                n_dwr_grid* anvo_vgrid);
    int of_check_process_row(long al_row, long al_writer_row, bool ab_newpage);

private:
    std::unique_ptr<n_dwr_grid> newGrid() const;
    std::unique_ptr<n_dwr_grid> m_ownVgrid;  // a column grid of its own when none was handed in
    // The height the row grid was last laid out for, when no object's place depends on the row: a row
    // of that height has the same grid (0: none laid out yet).
    int m_laidOutHeight = 0;
    int m_fixedRows = -1;
    dwr::Expr m_rowHeight;  // -1 not known yet, 0 some object moves from row to row, 1 none does
    int m_rowHeightValue = -1;  // the answer of rowheight(), once evaluated
    std::u16string m_text;      // a text cell's characters, in a buffer kept from cell to cell
    void writeField(const dwr_value& v, long r1, long c1, long r2, long c2, bool merge, const n_xls_format_ref& fmt);
};
