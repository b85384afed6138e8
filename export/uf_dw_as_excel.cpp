#include "export/uf_dw_as_excel.h"
#include "xlswriter/uf_xls_new_workbook.h"

#include "export/n_dwr_service.h"
#include "runtime/msgbox.h"
#include "xlswriter/n_xls_workbook_v97.h"

std::unique_ptr<n_xls_workbook> uf_create_writer(const QString& as_version)
{
    // "97" writes an Excel 97 workbook; any other version the Excel 5 one.
    return uf_xls_new_workbook(as_version.toStdU16String());
}

int uf_dw_as_excel(rt::DataView* adw_dw, const QString& as_filename)
{
    std::unique_ptr<n_dwr_service_parm> parm = std::make_unique<n_dwr_service_parm>();
    return uf_dw_as_excel_parm(adw_dw, as_filename, parm);
}

int uf_dw_as_excel_parm(rt::DataView* adw_dw, const QString& as_filename, std::unique_ptr<n_dwr_service_parm>& anvo_parm)
{
    if (!anvo_parm)
        anvo_parm = std::make_unique<n_dwr_service_parm>();
    auto driver = std::make_unique<n_dwr_service>();
    std::unique_ptr<n_xls_workbook> writer = uf_create_writer(anvo_parm->is_version);
    if (!writer)
        return -1;
    int result = driver->of_create(adw_dw, writer.get(), as_filename, anvo_parm.get());
    if (result == 1)
        result = driver->of_process();
    // The file is stored only after a run that reached its end; a failed store is a failed export.
    if (result == 1)
        result = driver->of_close();
    writer.reset();
    driver.reset();
    return result;
}
