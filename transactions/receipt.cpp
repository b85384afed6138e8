#include "transactions/receipt.h"

#include "runtime/msgbox.h"

namespace kestova {

QString receipt_query(qint64 lsh)
{
    // The serial is a number of this program's own, never text typed by a person.
    return "select lsz.lsh,lsz.rq,lsz.tsncode,lsz.user_id,lsz.user_name,lsz.fse,lsz.ye,lsz.beiyong1,lsz.dgy,  "
           "lsz.StoredValue_fse, lsz.StoredValue from lsz where lsh = " +
           QString::number(lsh);
}

int retrieve_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, const char* dataobject)
{
    if (dv.dataobject() != dataobject && dv.setdataobject(dataobject) != 1)
        return -1;
    dv.setsqlselect(receipt_query(lsh));
    dv.settransobject(&t);
    const int n = dv.retrieve();
    t.commit();
    return n;
}

int print_receipt(rt::DataView& dv, rt::Transaction& t, qint64 lsh, QString* pdfFile, const char* dataobject)
{
    rt::messagebox("打印提示", "请准备好打印机，按确定后打印");
    if (retrieve_receipt(dv, t, lsh, dataobject) != 1) {
        rt::messagebox("打   印   出   错", "错误 ：   打印交易清单出错！", rt::Icon::StopSign);
        return -1;
    }
    if (dv.print(kReceiptJob, pdfFile) != 1) {
        rt::messagebox("打   印   出   错", "错误：   打印交易清单出错！可能是没有安装打印机。", rt::Icon::StopSign);
        return -1;
    }
    rt::messagebox("打   印   完   成", "数据送入打印机结束！");
    return 1;
}

}  // namespace kestova
