/*
 * Creates the chosen workbook, owned by the caller.
 */
#include "xlswriter/uf_xls_new_workbook.h"

#include "xlswriter/n_xls_workbook_v5.h"
#include "xlswriter/n_xls_workbook_v97.h"

std::unique_ptr<n_xls_workbook> uf_xls_new_workbook(const std::optional<std::u16string>& version)
{
    // Dereferencing an empty optional is undefined, so presence is tested first.
    if (version && *version == u"97")
        return std::make_unique<n_xls_workbook_v97>();
    return std::make_unique<n_xls_workbook_v5>();
}
