// One complete export of a data view into a spreadsheet file, with the default options or with the
// caller's, and the entry of the application (`f_dw2excel`).
#pragma once
#include "export/n_dwr_service_parm.h"

#include <QString>
#include <functional>
#include <memory>

class n_xls_workbook;
namespace rt {
class DataView;
}

// 1 when the export ran to its end and the file was stored; -1 when the data view was refused, the
// file could not be created or written, the rows did not fit the sheet, or the user cancelled. Every
// failure has been told to the user already.
int uf_dw_as_excel(rt::DataView* adw_dw, const QString& as_filename);
// A null record is replaced by a default one, which the caller then holds.
int uf_dw_as_excel_parm(rt::DataView* adw_dw, const QString& as_filename, std::unique_ptr<n_dwr_service_parm>& anvo_parm);

// The writer for a file format: "97" the Excel 97 workbook; every other version the older format.
// Null (after telling the user) when the format cannot be written.
std::unique_ptr<n_xls_workbook> uf_create_writer(const QString& as_version);

namespace points {
// Asks for the file, guards an existing one, exports, and offers to open the result.
void f_dw2excel(rt::DataView* adw_data);
// How a finished file is opened: by default the desktop's application for the file, with the path as
// its one argument. Tests replace it to record the call. Returns false when nothing could open it.
using OpenFileHook = std::function<bool(const QString& path)>;
void setOpenFileHook(OpenFileHook hook);
// Registers `f_dw2excel` with the run time's function table: the application reaches it by name with
// the data view to export (or the control that shows it) as its one argument.
void registerExport();
// The folder the program started in; the export entry makes it current again after its dialog.
void setStartFolder(const QString& folder);
}  // namespace points
