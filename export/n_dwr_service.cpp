/*
 * Drives an export from the first checks to the stored file. of_create has to succeed first, as it
 * sets up the writer, grid, units and sheet that the rest uses. of_process then runs
 * of_process_work directly or behind the progress window; that builds the bands, hands them their
 * objects, sets column widths from the grid and feeds rows to the bands. Cancelling and a full
 * sheet travel as flags that the loops poll, and of_close stores the result.
 */
#include "export/n_dwr_service.h"

#include "export/support/n_dwr_string.h"
#include "export/w_dwr_service_progress.h"
#include "runtime/msgbox.h"

#include <QFileInfo>
#include <cmath>

namespace {
void refuse(const char* text)
{
    rt::messagebox("错误", text, rt::Icon::StopSign);
}
}  // namespace

n_dwr_service::n_dwr_service() = default;

n_dwr_service::~n_dwr_service() = default;

int n_dwr_service::of_create(rt::DataView* adw_dw, n_xls_workbook* anvo_writer, const QString& as_filename,
                             const n_dwr_service_parm* anvo_parm)
{
    dwr::DataView dw(adw_dw);
    if (!dw.exists() || dw.describe("Dataview.Syntax").isEmpty()) {
        refuse("报表为空");
        return -1;
    }
    const QString processing = dw.describe("Dataview.Processing");
    switch (dwr::isNumber(processing) ? dwr::toInt(processing) : -1) {
    case 0:
    case 1: break;
    case 2: refuse("标签风格没有提供!"); return -1;
    case 3: refuse("图像风格没有提供!"); return -1;
    case 4: dw.modify("DataView.Crosstab.StaticMode=Yes"); break;
    case 5: refuse("交叉报表没有提供!"); return -1;
    default: refuse("当前报表没有提供"); return -1;
    }
    if (dw.rowcount() < 1) {
        refuse("列没有发现");
        return -1;
    }
    idw_dw = dw;
    invo_writer = anvo_writer;
    is_filename = as_filename;
    ib_replaces_file = QFileInfo::exists(as_filename);
    invo_sub = std::make_unique<n_dwr_sub>();
    invo_sub->of_set_cur_units(dwr::toInt(idw_dw.describe("Dataview.Units")));
    const QString temp = invo_sub->of_gettemppath();
    if (!temp.isEmpty())
        invo_writer->of_set_temp_dir(dwr::u16(temp));
    invo_global_vgrid = std::make_unique<n_dwr_grid>();
    // The units have to be set before this, since the tolerance is scaled by them: for pixels 20 *
    // 7 / 32 = 4.375, cut to 4.
    invo_global_vgrid->ii_round_ratio =
        int(std::trunc(invo_global_vgrid->ii_round_init_ratio * invo_sub->of_get_conv_x()));
    const int result = invo_writer->of_create(dwr::u16(as_filename));
    if (result != 1)
        return result;
    // The pointer is kept, not a copy, so the caller's record has to outlive the export.
    invo_parm = anvo_parm;
    invo_cur_sheet = invo_writer->of_addworksheet(dwr::u16(invo_parm->is_sheet_name));
    if (!invo_cur_sheet)
        return -1;  // the writer has told the user why the sheet name was refused
    invo_colors = std::make_unique<n_dwr_colors>();
    invo_colors->invo_writer = invo_writer;
    return 1;
}

int n_dwr_service::of_process()
{
    int result = 1;
    if (invo_parm->ib_show_progress) {
        ib_show_progress = true;
        points::registerProgressWindow();
        // m_workResult starts at 0, so a window that closes without having run the export also
        // counts as a failure.
        rt::openWithParm("w_dwr_service_progress", this);
        // A run that failed behind the window (a report without objects) is no success either.
        if (ib_cancel || m_workResult != 1)
            result = -1;
    } else {
        result = of_process_work();
    }
    // Both ways of running meet here, so the message appears once, after the window's modal loop
    // has ended.
    if (ib_sheet_full) {
        rt::messagebox("错误",
                       "报表行数超过了Excel工作表的最大行数65536行,无法导出!\r\n请缩小查询范围后分批导出。",
                       rt::Icon::StopSign);
        result = -1;
    }
    return result;
}

void n_dwr_service::ue_process_work()
{
    if (ib_cancel) {
        closeProgress();
        return;
    }
    // A run that is cancelled keeps what it wrote so far: the file is stored now, unless it would
    // replace a file that was there before (a part never takes the place of a whole file). A run that
    // met the end of the sheet stores nothing.
    m_workResult = of_process_work();
    if (m_workResult == -1 && ib_cancel && !ib_sheet_full && !ib_replaces_file)
        of_close();
}

int n_dwr_service::of_close()
{
    // ue_process_work may have stored a partial file already; a repeated call does not reach the
    // writer again and answers 1.
    if (m_closed || !invo_writer)
        return 1;
    m_closed = true;
    if (invo_writer->of_close() != 1) {
        rt::messagebox("错误", "文件 " + is_filename + " 保存失败!\r\n请检查磁盘空间和写入权限。", rt::Icon::StopSign);
        return -1;
    }
    return 1;
}

int n_dwr_service::of_cancel()
{
    // Nothing stops at once: the analysis and row loops test ib_cancel, and the bands get their
    // own flag. Clearing iw_progress makes further progress reports do nothing.
    ib_cancel = true;
    ib_show_progress = false;
    iw_progress = nullptr;
    of_set_yield(false);
    for (auto& b : invo_bands)
        b->ib_cancel = true;
    return 1;
}

int n_dwr_service::of_set_col_width()
{
    const int n = invo_global_vgrid->of_get_split_count() - 1;
    const double coef = invo_sub->of_get_cur_coef_x();
    if (coef <= 0)
        return 1;
    // Grid columns count from 1 and sheet columns from 0. A gap of 320 in unit 0 becomes 320 / 32
    // = 10 characters.
    for (int i = 1; i <= n; ++i)
        invo_cur_sheet->of_set_column_width(std::int32_t(i - 1), double(invo_global_vgrid->of_get_col_width(i)) / coef);
    return 1;
}

int n_dwr_service::of_set_yield(bool ab_yield_status)
{
    for (auto& b : invo_bands)
        b->ib_yield_enable = ab_yield_status;
    return 1;
}

int n_dwr_service::of_show_progress(int ai_progress)
{
    if (ib_show_progress && iw_progress)
        iw_progress->ue_show_progress(ai_progress);
    return 1;
}

int n_dwr_service::of_getband(const QString& as_bandname, n_dwr_band*& anvo_band) const
{
    // Both layers are looked up as the header band, so their objects are dropped too when the
    // header is not exported.
    QString name = as_bandname;
    if (name == "foreground") {
        if (!invo_parm->ib_foreground)
            return -1;
        name = "header";
    } else if (name == "background") {
        if (!invo_parm->ib_background)
            return -1;
        name = "header";
    }
    for (const auto& b : invo_bands)
        if (b->is_band_name == name) {
            anvo_band = b.get();
            return 1;
        }
    return -1;
}

bool n_dwr_service::of_is_newpage(long al_row) const
{
    bool result = false;
    // Row 1 is excluded, so the first group does not open with a page break.
    for (const auto& b : invo_bands)
        if (b->ii_band_type == 2 && al_row == b->il_groupchangerow && al_row > 1 && b->ib_newpage)
            result = true;
    return result;
}

int n_dwr_service::of_groupcount()
{
    // Group levels are found by probing their header heights from 1 upwards; the first answer that
    // is no number ends the count.
    int count = 0;
    while (dwr::isNumber(idw_dw.describe("dataview.header." + QString::number(count + 1) + ".Height")))
        ++count;
    if (count == 0)
        return 0;
    const QString syntax = idw_dw.describe("DataView.Syntax");
    if (int(ib_group_newpage.size()) < count)
        ib_group_newpage.resize(size_t(count), false);
    for (int n = 1; n <= count; ++n) {
        bool newpage = false;
        const qsizetype p1 = syntax.indexOf("group(level=" + QString::number(n));
        if (p1 >= 0) {
            // The clause is cut from "group(level=n" to the second ')' after "by=(": the first
            // closes the by list, the next the group itself. In group(level=1 by=("dept")
            // newpage=yes) the option after the list is thus still inside.
            qsizetype p2 = syntax.indexOf(QLatin1String("by=("), p1);
            if (p2 >= 0) {
                p2 = syntax.indexOf(')', p2 + 3);
                if (p2 >= 0)
                    p2 = syntax.indexOf(')', p2 + 1);
            }
            if (p2 >= 0)
                newpage = syntax.mid(p1, p2 - p1 + 1).toLower().contains(QLatin1String("newpage=y"));
        }
        ib_group_newpage[size_t(n - 1)] = newpage;
    }
    return count;
}

int n_dwr_service::of_addband(const QString& as_band_name, int ai_band_type, int ai_group_level)
{
    auto band = std::make_unique<n_dwr_band>();
    band->id_x_coef = invo_sub->of_get_cur_coef_x();
    band->id_y_coef = invo_sub->of_get_cur_coef_y();
    band->id_conv = invo_sub->of_get_conv_x();
    int result = band->of_register(&idw_dw, invo_writer, invo_cur_sheet, invo_parm, invo_colors.get(),
                                   ii_rows_per_detail);
    if (result == 1) {
        bool newpage = false;
        if (ai_group_level > 0 && ai_group_level <= int(ib_group_newpage.size()))
            newpage = ib_group_newpage[size_t(ai_group_level - 1)];
        result = band->of_init(as_band_name, ai_band_type, ai_group_level, newpage, invo_global_vgrid.get());
        if (result == 1) {
            // Ownership moves to invo_bands once both calls have succeeded; otherwise the band is
            // destroyed on return and its objects find no band later.
            invo_bands.push_back(std::move(band));
            ii_band_count = int(invo_bands.size());
        }
    }
    return result;
}

int n_dwr_service::of_addbands()
{
    const int groups = of_groupcount();
    n_dwr_string str;
    n_dwr_string::array names;
    str.of_stringtoarray(dwr::u16(idw_dw.describe("dataview.bands")), u"\t", names);
    // The row loop visits bands in the order added here: trailers from the innermost level
    // outwards, then footer, header, group headers from the outermost level inwards, detail and
    // summary. A band that fails to register is left out without stopping the others.
    if (invo_parm->ib_group_trailer)
        for (int n = groups; n >= 1; --n)
            of_addband("trailer." + QString::number(n), 4, n);
    if (invo_parm->ib_footer)
        of_addband("footer", 6, 0);
    for (const auto& u : names) {
        const QString name = QString::fromStdU16String(u);
        if (name.left(6) == "header" && name.left(7) != "header." && invo_parm->ib_header)
            of_addband(name, 1, 0);
    }
    if (invo_parm->ib_group_header)
        for (int n = 1; n <= groups; ++n)
            of_addband("header." + QString::number(n), 2, n);
    if (invo_parm->ib_detail)
        of_addband("detail", 3, 0);
    if (invo_parm->ib_summary)
        of_addband("summary", 5, 0);
    // The flag is set on existing bands, so this has to follow the additions.
    if (ib_show_progress)
        of_set_yield(true);
    return 1;
}

int n_dwr_service::of_analyse_dw(int ai_percent_of_analyse)
{
    int result = 1;
    if (ib_show_progress)
        of_show_progress(0);
    const QString rpd = idw_dw.describe("DataView.rows_per_detail");
    ii_rows_per_detail = dwr::isNumber(rpd) ? dwr::toInt(rpd) : 1;
    // The row loop steps by this number, and with a step of 0 it would not end.
    if (ii_rows_per_detail < 1)
        ii_rows_per_detail = 1;
    result = of_addbands();
    if (result != 1)
        return result;
    n_dwr_string str;
    n_dwr_string::array objects;
    const auto count = str.of_parsetoarray(dwr::u16(idw_dw.describe("DataView.Objects")), u"\t", objects);
    const long o = count ? *count : 0;
    if (o <= 0)
        return -1;
    long interval = 0;
    // 200 objects with a share of 40 percent give a report after each 5 accepted objects. When few
    // objects round this to 0, each accepted one reports.
    if (ib_show_progress)
        interval = ai_percent_of_analyse > 0 ? dwr::roundHalfUp(double(o) / ai_percent_of_analyse) : o;
    long accepted = 0;
    for (long i = 1; i <= o; ++i) {
        const QString name = QString::fromStdU16String(objects[size_t(i - 1)]);
        n_dwr_band* band = nullptr;
        if (of_getband(idw_dw.describe(name + ".band"), band) != 1)
            continue;
        if (band->of_add_field(name) != 1)
            continue;
        if (ib_show_progress) {
            ++accepted;
            if (accepted >= interval) {
                of_show_progress(int(dwr::roundHalfUp(double(i) / o * ai_percent_of_analyse)));
                accepted = 0;
            }
        }
        if (ib_cancel) {
            result = -1;
            break;
        }
    }
    if (ib_show_progress)
        of_show_progress(ai_percent_of_analyse);
    return result;
}

void n_dwr_service::closeProgress()
{
    // The members are cleared before the window closes, so a handler that runs during closing
    // finds no progress window; the local pointer still reaches it.
    if (w_dwr_service_progress* w = iw_progress.data()) {
        ib_show_progress = false;
        iw_progress = nullptr;
        w->closeWindow();
    }
}

int n_dwr_service::of_process_work()
{
    long ll_writer_row = 0;
    // One more than the number of data rows, so the bands get a pass after the last row.
    const long ll_dw_row_cnt = idw_dw.rowcount() + 1;
    int li_ret = 1;
    int a = 0, p = 0;
    long e = 0, sinceUpdate = 0;
    if (ib_show_progress) {
        // The analysis is weighed as ii_analyse_as_rowcount rows. With 90 data rows, 10 * 100 /
        // 101 rounds to a = 10, p is 90, and e = 91 / 90 rounds to 1, a report on each pass.
        a = int(dwr::roundHalfUp(double(ii_analyse_as_rowcount) * 100.0 / double(ll_dw_row_cnt + ii_analyse_as_rowcount)));
        p = 100 - a;
        e = p > 0 ? dwr::roundHalfUp(double(ll_dw_row_cnt) / p) : ll_dw_row_cnt;
    }
    li_ret = of_analyse_dw(a);
    if (li_ret != 1) {
        // The progress window closes on every end of the run, a failed analysis included.
        closeProgress();
        return li_ret;
    }
    // Needs the finished analysis: the bands hold the grid, and its splits give the widths.
    of_set_col_width();
    long ll_dw_row = 1;
    while (ll_dw_row <= ll_dw_row_cnt) {
        const bool newpage = of_is_newpage(ll_dw_row);
        for (auto& band : invo_bands) {
            ll_writer_row += band->of_check_process_row(ll_dw_row, ll_writer_row, newpage);
            if (band->ib_sheet_full)
                ib_sheet_full = true;
            if (ib_cancel || ib_sheet_full) {
                li_ret = -1;
                break;
            }
        }
        if (ib_show_progress) {
            if (++sinceUpdate >= e) {
                of_show_progress(a + int(dwr::roundHalfUp(double(ll_dw_row) / double(ll_dw_row_cnt) * p)));
                sinceUpdate = 0;
            }
        }
        if (li_ret != 1)
            break;
        const long previous = ll_dw_row;
        ll_dw_row += ii_rows_per_detail;
        // A step may jump over the final pass. With 10 data rows and 3 per detail the passes are
        // 1, 4, 7 and 10; the next would be 13, so it is pulled back to 11.
        if (ii_rows_per_detail > 1 && ll_dw_row > ll_dw_row_cnt && previous < ll_dw_row_cnt)
            ll_dw_row = ll_dw_row_cnt;
    }
    // Also reached after a cancel, since the partial sheet may still be stored.
    if (invo_parm->ib_hide_grid)
        invo_cur_sheet->of_hide_gridlines(3);
    if (ib_show_progress)
        of_show_progress(100);
    closeProgress();
    return li_ret;
}
