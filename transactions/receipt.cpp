/*
 * Turns one journal row into a printed receipt and tells the clerk how it went. Both print entry
 * points differ only in the query they build, by serial or by mark; the shared path then asks
 * about the printer, loads the row into the caller's data view, commits the read and prints. Each
 * failure shows its own message box before -1 is returned, so callers need not report it again.
 */
#include "transactions/receipt.h"

#include "runtime/dataview/render.h"
#include "runtime/msgbox.h"

#include <QDir>
#include <QPrinterInfo>

namespace kestova {

QString receipt_query(qint64 lsh)
{
    // The serial is a number of this program's own, never text typed by a person.
    return "select lsz.lsh,lsz.rq,lsz.tsncode,lsz.user_id,lsz.user_name,lsz.fse,lsz.ye,lsz.beiyong1,lsz.dgy,  "
           "lsz.StoredValue_fse, lsz.StoredValue from lsz where lsh = " +
           QString::number(lsh);
}

QString receipt_query_of_mark(qint64 mark)
{
    // The mark is a number of this program's own, never text typed by a person.
    const QString columns = "lsh, rq, tsncode, user_id, user_name, fse, ye, beiyong1, dgy, StoredValue_fse, StoredValue";
    const QString m = QString::number(mark);
    // The union is aliased lsz so the outer select list matches receipt_query column for column,
    // and one receipt layout serves both. With union all, a mark found in both tables gives two
    // rows, which printQuery rejects.
    return "select lsz.lsh,lsz.rq,lsz.tsncode,lsz.user_id,lsz.user_name,lsz.fse,lsz.ye,lsz.beiyong1,lsz.dgy,  "
           "lsz.StoredValue_fse, lsz.StoredValue from ( select " + columns + " from lsz where postmark = " + m +
           " union all select " + columns + " from his_lsz where postmark = " + m + " ) lsz";
}

namespace {
int retrieveQuery(rt::DataView& dv, rt::Transaction& t, const QString& query, const char* dataobject)
{
    if (dv.dataobject() != dataobject && dv.setdataobject(dataobject) != 1)
        return -1;
    // Set on every call, even when the definition is kept, because the view may still hold the
    // query of an earlier receipt.
    dv.setsqlselect(query);
    dv.settransobject(&t);
    const int n = dv.retrieve();
    // Runs even when the retrieve failed, so no read stays open while message boxes wait. It also
    // commits whatever else is pending on `t`.
    t.commit();
    return n;
}

int printQuery(rt::DataView& dv, rt::Transaction& t, const QString& query, QString* pdfFile, const char* dataobject)
{
    ask_printer_ready();
    // Exactly one row is required: 0 (no such row), -1 (failure) and 2 or more all end here, with
    // nothing printed.
    if (retrieveQuery(dv, t, query, dataobject) != 1) {
        rt::messagebox("打   印   出   错", "错误 ：   打印交易清单出错！", rt::Icon::StopSign);
        return -1;
    }
    return print_loaded_receipt(dv, "错误：   打印交易清单出错！可能是没有安装打印机。", pdfFile);
}
}  // namespace

int retrieve_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, const char* dataobject)
{
    return retrieveQuery(dv, t, receipt_query(lsh), dataobject);
}

int print_loaded_receipt(const rt::DataView& dv, const QString& printerFailure, QString* pdfFile)
{
    QString pdf;
    if (dv.print(kReceiptJob, &pdf) != 1) {
        // Without a printer the receipt goes to a PDF file; when even that could not be written, the
        // clerk learns where it should have gone.
        const QString why = QPrinterInfo::defaultPrinter().isNull()
                                ? "错误：   交易清单没有打印出来：没有找到打印机，PDF 文件也无法写入文件夹\n" +
                                      QDir::toNativeSeparators(rt::printOutputDir())
                                : printerFailure;
        rt::messagebox("打   印   出   错", why, rt::Icon::StopSign);
        return -1;
    }
    // Reached only on success: after a failure the caller's string is unchanged, and after a real
    // print it becomes empty.
    if (pdfFile)
        *pdfFile = pdf;
    if (!pdf.isEmpty())
        rt::messagebox("交易清单已保存", "没有找到打印机，交易清单已保存为 PDF 文件：\n" + QDir::toNativeSeparators(pdf));
    else
        rt::messagebox("打   印   完   成", "数据送入打印机结束！");
    return 1;
}

void ask_printer_ready()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        rt::messagebox("打印提示", "请准备好打印机，按确定后打印");
}

int print_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, QString* pdfFile, const char* dataobject)
{
    return printQuery(dv, t, receipt_query(lsh), pdfFile, dataobject);
}

int print_receipt_of_mark(rt::DataView& dv, rt::Transaction& t, qint64 mark, QString* pdfFile, const char* dataobject)
{
    return printQuery(dv, t, receipt_query_of_mark(mark), pdfFile, dataobject);
}

}  // namespace kestova
