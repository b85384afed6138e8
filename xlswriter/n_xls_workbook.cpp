/*
 * Hands out XF indexes by format key: of_reg_format records each new key in invo_xfs, and
 * of_get_xf looks there without adding anything.
 */
#include "xlswriter/n_xls_workbook.h"

namespace {
// The default format's XF index: the first format a workbook registers.
constexpr std::int32_t kDefaultXf = 15;
}  // namespace

std::int32_t n_xls_workbook::of_get_xf(const n_xls_format_ref& format)
{
    if (format->ii_xf_index > 0)
        return format->ii_xf_index;
    std::u16string key = format->of_get_format_key();
    if (invo_xfs.of_key_exists(key))
        return static_cast<std::int32_t>(*invo_xfs.of_get_value(key));
    return kDefaultXf;
}

std::int32_t n_xls_workbook::of_reg_format(const n_xls_format_ref& format)
{
    if (format->ii_xf_index > 0)
        return format->ii_xf_index;
    std::u16string key = format->of_get_format_key();
    if (invo_xfs.of_key_exists(key))
        return static_cast<std::int32_t>(*invo_xfs.of_get_value(key));
    // Checked after the key lookup, so a known format keeps its index even when the table is full
    // or closed. Indexes 15 to 3999 leave room for 3985 distinct formats.
    if (ii_xf_index >= kMaxXf || ib_closed)
        return kDefaultXf;
    ++ii_xf_index;
    ++il_formatindex;
    invo_formats.push_back(format);
    invo_xfs.of_set_value(key, ii_xf_index);
    format->ii_xf_index = ii_xf_index;
    return ii_xf_index;
}
