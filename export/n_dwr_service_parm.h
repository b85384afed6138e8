// The options of one export. Whoever creates a record owns it; the driver and the bands only read it.
#pragma once
#include <QString>

struct n_dwr_service_parm {
    bool ib_header = true;             // export the header band
    bool ib_foreground = true;         // objects of the foreground layer go with the header band
    bool ib_background = false;        // objects of the background layer go with the header band
    bool ib_detail = true;
    bool ib_summary = true;
    bool ib_footer = true;
    bool ib_group_header = true;
    bool ib_group_trailer = true;
    bool ib_keep_band_height = true;   // a band's top and bottom are row boundaries
    bool ib_enable_merge_cells = true; // an object over several cells is written as a merged range
    bool ib_show_progress = true;      // run behind the progress window, which can cancel
    bool ib_hide_grid = false;         // hide the sheet's grid lines
    QString is_version = "97";         // "97": Excel 97 file; any other value: the older format
    QString is_sheet_name = "Sheet1";
};
