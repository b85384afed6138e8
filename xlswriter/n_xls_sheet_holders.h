// Plain value holders of a worksheet writer: a range of columns with its settings, the selected range,
// and frozen or split panes. Both worksheet writers use them.
#pragma once
#include "xlswriter/n_xls_format.h"

#include <cstdint>
#include <memory>
#include <optional>

struct n_xls_colinfo {
    std::uint16_t ii_firstcol = 0;
    std::uint16_t ii_lastcol = 0;
    std::optional<double> id_width = 8.43;  // in characters of the default font; unset when none was given
    n_xls_format_ref invo_format;           // a registered copy of the caller's format, or none
    std::optional<bool> ib_hidden = false;
};

struct n_xls_selection {
    std::uint16_t ii_first_row = 0;  // also the active cell's row
    std::int16_t ii_first_col = 0;   // also the active cell's column
    std::uint16_t ii_last_row = 0;
    std::int16_t ii_last_col = 0;
};

struct n_xls_panes {
    double id_x = 0;  // frozen: columns left of the split; split: horizontal position
    double id_y = 0;  // frozen: rows above the split; split: vertical position
    std::optional<std::uint16_t> ii_rowtop = 0;   // first row of the lower pane
    std::optional<std::uint16_t> ii_colleft = 0;  // first column of the right pane
};
