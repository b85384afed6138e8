// The receipt of a posting: one journal row printed through the data view d_printlsz.
//
//   print_receipt(dw_1->view(), sqlca(), lsh);
// asks the operator to get the printer ready ("打印提示") when there is a printer, retrieves the row `lsh`
// (the serial the posting got back from its own insert, never the largest serial), prints it as the job
// "交易清单打印" and shows the outcome ("打   印   完   成" or "打   印   出   错"). Without a printer the
// run time writes the receipt to a PDF file, nothing is asked about a printer, and the outcome, titled
// "交易清单已保存", names that file. Returns 1 when printed or saved, -1 otherwise.
#pragma once
#include "runtime/dataview/dataview.h"
#include "runtime/transaction.h"

#include <QString>

namespace kestova {

inline const char* const kReceiptDataView = "d_printlsz";
inline const char* const kReceiptJob = "交易清单打印";

// Asks the operator to get the printer ready before a print, when the system has a printer.
void ask_printer_ready();
// The query of d_printlsz for one journal row.
QString receipt_query(qint64 lsh);
// Loads the row into the data view (`dataobject`, d_printlsz unless another receipt layout with the
// same columns is named, is set when the view has another definition); the number of rows retrieved (1),
// 0 when there is no such row, -1 on failure. The read is committed.
int retrieve_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, const char* dataobject = kReceiptDataView);
// Prints the receipt loaded in `dv` and tells the outcome: sent to the printer, saved as the PDF file it
// names, or not printed (`printerFailure` when a printer refused it; the PDF folder when there is none).
int print_loaded_receipt(const rt::DataView& dv, const QString& printerFailure, QString* pdfFile = nullptr);
// The whole print of a receipt with its messages. `pdfFile` receives the file when one was written.
int print_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, QString* pdfFile = nullptr,
                  const char* dataobject = kReceiptDataView);
// The query of d_printlsz for the journal row a posting marked with `mark` (PostingKey::mark) wrote: in
// the journal, or in the history journal once the journal was cleared (its serial is no longer its own).
QString receipt_query_of_mark(qint64 mark);
// The whole print of the receipt of the posting marked with `mark`, as print_receipt.
int print_receipt_of_mark(rt::DataView& dv, rt::Transaction& t, qint64 mark, QString* pdfFile = nullptr,
                          const char* dataobject = kReceiptDataView);

}  // namespace kestova
