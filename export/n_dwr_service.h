// The export driver: one export of one data view into one worksheet. of_create checks the data view
// and sets the export up, of_process runs the row loop (behind the progress window when the options
// ask for it), of_close has the writer store the file.
#pragma once
#include "export/dwr_common.h"
#include "export/n_dwr_band.h"
#include "export/n_dwr_colors.h"
#include "export/n_dwr_grid.h"
#include "export/n_dwr_service_parm.h"
#include "export/n_dwr_sub.h"
#include "xlswriter/n_xls_workbook.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class w_dwr_service_progress;

class n_dwr_service : public QObject {
    Q_OBJECT
public:
    n_dwr_service();
    ~n_dwr_service() override;

    dwr::DataView idw_dw;
    int ii_band_count = 0;
    bool ib_show_progress = false;
    QPointer<w_dwr_service_progress> iw_progress;
    int ii_analyse_as_rowcount = 10;
    bool ib_cancel = false;
    int ii_rows_per_detail = 1;
    std::unique_ptr<n_dwr_grid> invo_global_vgrid;
    std::vector<bool> ib_group_newpage;  // element n-1: group level n starts a new page
    std::vector<std::unique_ptr<n_dwr_band>> invo_bands;
    n_xls_workbook* invo_writer = nullptr;
    n_xls_worksheet_ref invo_cur_sheet;
    const n_dwr_service_parm* invo_parm = nullptr;
    std::unique_ptr<n_dwr_sub> invo_sub;
    std::unique_ptr<n_dwr_colors> invo_colors;
    // The rows did not fit the sheet; the export stopped and no file is stored.
    bool ib_sheet_full = false;
    QString is_filename;
    // The chosen file existed when the export began: a cancelled run then stores nothing and the
    // existing file stays whole.
    bool ib_replaces_file = false;

    int of_create(rt::DataView* adw_dw, n_xls_workbook* anvo_writer, const QString& as_filename,
                  const n_dwr_service_parm* anvo_parm);
    int of_process();
    // Stores the file. 1, or -1 (with a message) when it could not be written.
    int of_close();
    int of_cancel();
    int of_set_col_width();
    int of_set_yield(bool ab_yield_status);
    int of_show_progress(int ai_progress);
    int of_getband(const QString& as_bandname, n_dwr_band*& anvo_band) const;
    bool of_is_newpage(long al_row) const;
    int of_analyse_dw(int ai_percent_of_analyse);
    int of_process_work();
    int of_addband(const QString& as_band_name, int ai_band_type, int ai_group_level);
    int of_addbands();
    int of_groupcount();

public slots:
    // Posted by the progress window once it is on screen: runs the export inside its modal loop.
    void ue_process_work();

private:
    void closeProgress();
    bool m_closed = false;
    int m_workResult = 0;  // what the run behind the progress window answered (0: it did not run)
};
