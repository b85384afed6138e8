// The writer an export asks for by its file-format option: "97" (the whole text) gives the Excel 97
// workbook, every other value (an empty or absent one included) the Excel 5 workbook. Either is held
// through the abstract workbook.
#pragma once
#include "xlswriter/n_xls_workbook.h"

#include <memory>
#include <optional>
#include <string>

std::unique_ptr<n_xls_workbook> uf_xls_new_workbook(const std::optional<std::u16string>& as_version);
