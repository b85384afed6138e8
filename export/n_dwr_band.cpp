/*
 * Turns one band of a data view into sheet rows. of_register and then of_init prepare the band,
 * of_add_field places its objects as splits on a column grid and a row grid, and
 * of_check_process_row is then offered the rows in rising order, up to one past the last. When the
 * band is due, of_process_row resolves each field's splits to cells and writes value and format. A
 * detail band lays out its row grid while writing; the others do it once, as fields are added.
 * Cancelling and a full sheet are reported through flags, not through the returned row count.
 */
#include "export/n_dwr_band.h"

#include "export/n_dwr_colors.h"
#include "export/n_dwr_service_parm.h"
#include "xlswriter/n_xls_workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>

namespace {
// Lets the pending window events run (the progress window's cancel button among them). Asked after
// every written field; it runs the events at most every few milliseconds, which keeps the window
// responsive without spending the export's time in the event loop.
void yieldToUser()
{
    // One timer serves all bands. It restarts after the events have run, so time spent in them
    // does not count towards the 10 ms.
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < 10)
        return;
    QCoreApplication::processEvents();
    last.start();
}
}  // namespace

// id_conv must be set before of_init, which already builds grids here; at its default of 0 the
// rounding ratio would be 0.
std::unique_ptr<n_dwr_grid> n_dwr_band::newGrid() const
{
    auto g = std::make_unique<n_dwr_grid>();
    g->ii_round_ratio = int(std::trunc(g->ii_round_init_ratio * id_conv));
    return g;
}

// Must run before of_init, which reads the data view and the parameters. The raw pointers are
// borrowed and have to outlive the band. The row count is taken once here, and all later tests for
// the last row rest on it.
int n_dwr_band::of_register(dwr::DataView* adw_dw, n_xls_workbook* anvo_writer, n_xls_worksheet_ref anvo_sheet,
                            const n_dwr_service_parm* anvo_parm, n_dwr_colors* anvo_colors, int ai_rows_per_detail)
{
    idw_dw = adw_dw;
    invo_writer = anvo_writer;
    invo_cur_sheet = std::move(anvo_sheet);
    il_dw_row_count = idw_dw->rowcount();
    invo_parm = anvo_parm;
    invo_colors = anvo_colors;
    ii_rows_per_detail = ai_rows_per_detail;
    return 1;
}

int n_dwr_band::of_init(const QString& as_band_name, int ai_band_type, int ai_group_level, bool ab_newpage,
                        n_dwr_grid* anvo_vgrid)
{
    is_band_name = as_band_name;
    ii_band_type = ai_band_type;
    ii_group_level = ai_group_level;
    ib_newpage = ab_newpage;
    // The detail band gets no row grid here; of_dynamic_horisontal_layout builds it when a row is
    // written.
    if (ii_band_type == 3)
        ib_variable_band_height = true;
    ii_dw_processing = dwr::toInt(idw_dw->describe("Dataview.Processing"));
    if (anvo_vgrid) {
        invo_vgrid = anvo_vgrid;
    } else {
        m_ownVgrid = newGrid();
        invo_vgrid = m_ownVgrid.get();
    }
    if (ai_band_type == 3 && ii_rows_per_detail > 1)
        of_find_row_in_detail();
    if (!ib_variable_band_height) {
        invo_hgrid = newGrid();
        ii_band_height = dwr::toInt(idw_dw->describe("dataview." + is_band_name + ".height"));
        if (ii_band_height > 0) {
            ib_enabled = true;
            if (invo_parm->ib_keep_band_height) {
                il_ysplit_ind_from = invo_hgrid->of_add_split(0);
                il_ysplit_ind_to = invo_hgrid->of_add_split(ii_band_height);
            }
            // Sheet rows lie between neighbouring splits, so three splits make two rows. The lower
            // bound keeps a grid without splits from giving -1.
            il_row_cnt = std::max(0, invo_hgrid->of_get_split_count() - 1);
        } else {
            // A band of height 0 is switched off: of_add_field then accepts its objects without
            // storing them.
            ib_enabled = false;
        }
    } else {
        ib_enabled = true;
    }
    return 1;
}

// Reads the row_in_detail of each column out of the data view's syntax text. A line holding
// "name=qty row_in_detail=2 " stores 2 under qty, which of_add_field looks up later. Columns
// lacking either entry are left out.
void n_dwr_band::of_find_row_in_detail()
{
    const QString syntax = idw_dw->describe("dataview.syntax");
    invo_row_in_detail = std::make_unique<n_cst_hash_long>();
    const QString marker = QStringLiteral("\r\ncolumn(");
    qsizetype from = 0;
    while (true) {
        const qsizetype start = syntax.indexOf(marker, from);
        if (start < 0)
            break;
        // The search starts behind the line's own leading line break. The break found here also
        // opens the next marker, so the following search must begin at it and not after it.
        qsizetype end = syntax.indexOf(QLatin1String("\r\n"), start + 2);
        const bool last = end < 0;
        if (last)
            end = syntax.size();
        const QString line = syntax.mid(start, end - start);
        from = end;
        auto valueOf = [&line](const QString& key, QString& out) {
            const qsizetype p = line.indexOf(key);
            if (p < 0)
                return false;
            // A value ends at the next blank; one that runs to the end of the line without a blank
            // counts as not found.
            const qsizetype b = line.indexOf(' ', p + key.size());
            if (b < 0)
                return false;
            out = line.mid(p + key.size(), b - p - key.size());
            return true;
        };
        QString name, rid;
        if (valueOf("name=", name) && valueOf("row_in_detail=", rid))
            invo_row_in_detail->of_set_value(dwr::u16(name), dwr::toLong(rid));
        if (last)
            break;
    }
}

int n_dwr_band::of_add_field(const QString& as_name)
{
    if (!ib_enabled)
        return 1;
    // Only the plain answer "0" drops an object for good. Visibility on a given row is asked again
    // in of_process_row.
    if (idw_dw->describe(as_name + ".visible") == "0")
        return 1;
    const QString kind = idw_dw->describe(as_name + ".type");
    int type = 0;
    if (kind == "column")
        type = 1;
    else if (kind == "compute")
        type = 2;
    else if (kind == "text")
        type = 3;
    else
        return -1;
    auto f = std::make_unique<n_dwr_field>();
    f->of_register(idw_dw, invo_writer, invo_colors);
    f->of_init(as_name, type);
    n_dwr_field* field = f.get();
    if (!ib_variable_band_height) {
        // A field starting below the band by more than the rounding ratio is refused and freed
        // here. With height 80 and ratio 5, a top edge at 85 is still taken and 86 is not.
        if (field->of_get_y1() > ii_band_height + invo_hgrid->ii_round_ratio)
            return -1;
        invo_fields.push_back(std::move(f));
        ii_fields_count = int(invo_fields.size());
        // The field keeps split indexes, not cell numbers; of_process_row asks the grids for the
        // cells at each write.
        field->il_xsplit_ind_from = invo_vgrid->of_add_split(field->of_get_x1());
        field->il_xsplit_ind_to = invo_vgrid->of_add_split(field->of_get_x2());
        field->il_ysplit_ind_from = invo_hgrid->of_add_split(field->of_get_y1());
        field->il_ysplit_ind_to = invo_hgrid->of_add_split(field->of_get_y2());
        il_row_cnt = std::max(0, invo_hgrid->of_get_split_count() - 1);
    } else {
        invo_fields.push_back(std::move(f));
        ii_fields_count = int(invo_fields.size());
        field->il_xsplit_ind_from = invo_vgrid->of_add_split(field->of_get_x1());
        field->il_xsplit_ind_to = invo_vgrid->of_add_split(field->of_get_x2());
    }
    if (ii_band_type == 3 && ii_rows_per_detail > 1 && invo_row_in_detail) {
        const auto v = invo_row_in_detail->of_get_value(dwr::u16(as_name));
        if (v && *v > 0)
            field->ii_row_in_detail = int(*v);
    }
    return 1;
}

// Returns the number of sheet rows used, 0 when the band is not due. A disabled group header still
// passes this test, so that its next group change is kept up to date.
int n_dwr_band::of_check_process_row(long al_row, long al_writer_row, bool ab_newpage)
{
    if (!ib_enabled && ii_band_type != 2)
        return 0;
    const long groupRow = il_groupchangerow;
    int result = 0;
    switch (ii_band_type) {
    case 1:
        if (al_row == 1 || ab_newpage)
            result = of_process_row(al_row, al_writer_row);
        break;
    case 2: {
        const bool change = al_row == groupRow && il_dw_row_count > 0;
        if (ib_enabled && (change || ab_newpage))
            result = of_process_row(al_row, al_writer_row);
        // The start value 1 makes the first row open a group. With groups starting at rows 1 and
        // 4, the search from row 2 moves the mark to 4.
        if (change)
            il_groupchangerow = idw_dw->findgroupchange(groupRow + 1, ii_group_level);
        break;
    }
    case 3:
        if (al_row <= il_dw_row_count)
            result = of_process_row(al_row, al_writer_row);
        break;
    case 4:
        // A trailer closes the group before al_row, so it takes its values from the row above. At
        // row 1 no group has ended yet, and only the mark moves on.
        if (al_row > 1 && (al_row == groupRow || ab_newpage))
            result = of_process_row(al_row - 1, al_writer_row);
        if (al_row == groupRow) {
            il_groupchangerow = idw_dw->findgroupchange(groupRow + 1, ii_group_level);
            // No further change means the last group runs to the end: with 6 rows its trailer is
            // written when row 7 is offered.
            if (il_groupchangerow <= 0)
                il_groupchangerow = il_dw_row_count + 1;
        }
        break;
    case 5:
        // The summary is due one past the last row and is evaluated on the last row itself.
        if (al_row == il_dw_row_count + 1)
            result = of_process_row(al_row - 1, al_writer_row);
        break;
    case 6:
        if (al_row == il_dw_row_count + 1 || ab_newpage)
            result = of_process_row(al_row - 1, al_writer_row);
        break;
    default:
        break;
    }
    return result;
}

int n_dwr_band::of_dynamic_horisontal_layout(long al_row)
{
    // A row's height is the detail band's height on every row of the data view (rowheight() does not
    // depend on the row), so it is evaluated once per band.
    if (m_rowHeightValue < 0)
        m_rowHeightValue = dwr::toInt(idw_dw->evaluate(m_rowHeight, QStringLiteral("rowheight()"), al_row));
    const int height = m_rowHeightValue;
    // Found out once, on the first row laid out, so fields must all be added before writing
    // starts. A single field that moves from row to row turns reuse of the grid off.
    if (m_fixedRows < 0) {
        m_fixedRows = 1;
        for (auto& f : invo_fields)
            if (!f->of_fixed_rows())
                m_fixedRows = 0;
    }
    if (m_fixedRows == 1 && height > 0 && height == m_laidOutHeight && invo_hgrid) {
        // Laid out for this height already; the objects do not move from row to row. Only fields of
        // rows past the last have no place.
        if (al_row <= il_dw_row_count && al_row + ii_rows_per_detail - 1 <= il_dw_row_count)
            return 1;
    }
    // Cleared first, so that leaving early on a height of 0 does not let a later row reuse the
    // empty grid.
    m_laidOutHeight = 0;
    invo_hgrid = newGrid();
    ii_band_height = height;
    if (ii_band_height <= 0) {
        // Nothing of this row has a place: no rows, and no field is placed on stale split indexes.
        il_row_cnt = 0;
        for (auto& f : invo_fields)
            f->il_ysplit_ind_from = f->il_ysplit_ind_to = 0;
        return 1;
    }
    // Splits at both band edges keep blank space above and below the fields. Either branch sets
    // il_ysplit_ind_to, which the loop below needs when processing is 1, where every field reaches
    // down to the band's bottom.
    if (invo_parm->ib_keep_band_height) {
        il_ysplit_ind_from = invo_hgrid->of_add_split(0);
        il_ysplit_ind_to = invo_hgrid->of_add_split(ii_band_height);
    } else if (ii_dw_processing == 1) {
        il_ysplit_ind_to = invo_hgrid->of_add_split(ii_band_height);
    }
    for (auto& fp : invo_fields) {
        n_dwr_field& f = *fp;
        if (f.of_get_y1() > ii_band_height + invo_hgrid->ii_round_ratio) {
            f.il_ysplit_ind_from = f.il_ysplit_ind_to = 0;  // not placed on this row
            continue;
        }
        f.il_ysplit_ind_from = invo_hgrid->of_add_split(f.of_get_y1(al_row));
        if (ii_dw_processing == 1)
            f.il_ysplit_ind_to = il_ysplit_ind_to;
        else
            f.il_ysplit_ind_to = invo_hgrid->of_add_split(f.of_get_y2(al_row));
    }
    il_row_cnt = std::max(0, invo_hgrid->of_get_split_count() - 1);
    m_laidOutHeight = ii_band_height;
    return 1;
}

void n_dwr_band::writeField(const dwr_value& v, long r1, long c1, long r2, long c2, bool merge,
                            const n_xls_format_ref& fmt)
{
    // The value's type selects the cell type. Without merging only the top left cell is written
    // and r2 and c2 go unused; a value of no listed type writes the format alone.
    n_xls_worksheet& s = *invo_cur_sheet;
    const auto R1 = std::uint32_t(r1), C1 = std::uint32_t(c1), R2 = std::uint32_t(r2), C2 = std::uint32_t(c2);
    if (const auto* d = std::get_if<double>(&v)) {
        merge ? s.of_merge_write(R1, C1, R2, C2, *d, fmt) : s.of_write(R1, C1, *d, fmt);
    } else if (const auto* t = std::get_if<QString>(&v)) {
        m_text.assign(reinterpret_cast<const char16_t*>(t->utf16()), std::size_t(t->size()));
        merge ? s.of_merge_write(R1, C1, R2, C2, m_text, fmt) : s.of_write(R1, C1, m_text, fmt);
    } else if (const auto* dt = std::get_if<dwr::date>(&v)) {
        merge ? s.of_merge_write(R1, C1, R2, C2, *dt, fmt) : s.of_write(R1, C1, *dt, fmt);
    } else if (const auto* dtt = std::get_if<dwr::datetime>(&v)) {
        merge ? s.of_merge_write(R1, C1, R2, C2, *dtt, fmt) : s.of_write(R1, C1, *dtt, fmt);
    } else if (const auto* tm = std::get_if<dwr::time>(&v)) {
        merge ? s.of_merge_write(R1, C1, R2, C2, *tm, fmt) : s.of_write(R1, C1, *tm, fmt);
    } else {
        merge ? s.of_merge_write(R1, C1, R2, C2, fmt) : s.of_write(R1, C1, fmt);
    }
}

int n_dwr_band::of_process_row(long al_row, long al_writer_row)
{
    int li_ret = 1;
    if (ib_variable_band_height)
        of_dynamic_horisontal_layout(al_row);
    // A band whose rows would run past the sheet's last row writes nothing; the driver stops the export
    // with a message instead of letting rows wrap over the top of the sheet.
    if (al_writer_row + il_row_cnt - 1 > kLastSheetRow) {
        // Two rows starting at 65534 end on 65535 and fit; starting at 65535 they would not.
        ib_sheet_full = true;
        return int(il_row_cnt);
    }
    for (auto& fp : invo_fields) {
        n_dwr_field& f = *fp;
        if (f.of_get_visible(al_row) != 1)
            continue;
        long bandCol = 0, bandRow = 0;
        int mergeCol = 0, mergeRow = 0;
        // Positions count from 1 and sheet cells from 0, while the merge numbers are extra cells.
        // Position 3 with 2 extra covers columns 2 to 4.
        if (invo_vgrid->of_get_pos(f.il_xsplit_ind_from, f.il_xsplit_ind_to, bandCol, mergeCol) != 1)
            continue;
        if (invo_hgrid->of_get_pos(f.il_ysplit_ind_from, f.il_ysplit_ind_to, bandRow, mergeRow) != 1)
            continue;
        // An object whose two edges lie on one split covers the one cell at its position.
        mergeCol = std::max(mergeCol, 0);
        mergeRow = std::max(mergeRow, 0);
        const dwr_value v = f.of_getvalue(al_row);
        const long r1 = al_writer_row + bandRow - 1;
        const long c1 = bandCol - 1;
        const bool merge = (mergeCol > 0 || mergeRow > 0) && invo_parm->ib_enable_merge_cells;
        const n_xls_format_ref fmt = f.of_get_format(al_row);
        writeField(v, r1, c1, r1 + mergeRow, c1 + mergeCol, merge, fmt);
        // A format whose look another format registered first is looked up by its key at every write;
        // it keeps the index it was given, as a format registered first does.
        if (fmt && fmt->ii_xf_index == 0)
            fmt->ii_xf_index = invo_writer->of_get_xf(fmt);
        if (ib_yield_enable)
            yieldToUser();
        // Tested right after the events ran, as they may have set it. The fields written so far
        // stay in the sheet and the row heights are not set.
        if (ib_cancel) {
            li_ret = -1;
            break;
        }
    }
    if (li_ret == 1)
        of_set_row_height(al_writer_row);
    // The count comes back after a cancel as well, so the caller has to look at ib_cancel.
    return int(il_row_cnt);
}

int n_dwr_band::of_set_row_height(long al_writer_row)
{
    // Without a positive scale the heights are left alone, which also avoids dividing by 0.
    if (id_y_coef <= 0)
        return 1;
    for (long k = 1; k <= il_row_cnt; ++k) {
        // The row grid is of the same class as the column grid, so its column width is a row's
        // height here. A gap of 80 with a coefficient of 4 gives 20.
        const double h = double(invo_hgrid->of_get_col_width(k)) / id_y_coef;
        invo_cur_sheet->of_set_row_height(std::int32_t(al_writer_row + k - 1), h);
    }
    return 1;
}
