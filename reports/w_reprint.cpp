/*
 * Prints a stored receipt again from the serial the operator types. One window class is registered
 * under two names, and the Kind record given to the constructor supplies the title, the posting
 * codes, the receipt layout, the query head and the refusal text. A click on p_2 first has
 * find_serial turn the text into a serial that exists under those codes, and only then is the
 * receipt query bound, retrieved into the hidden dw_1 and printed. The SQL in this code only reads
 * lsz.
 */
#include "reports/w_reprint.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "backup/common.h"
#include "mainwin/journal_list.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "transactions/receipt.h"

namespace kestova {

namespace {

// The head stops right after "lsh = " because p_2_clicked appends the "?" that the serial is bound
// to. Text added after the serial's place would break that join.
const w_reprint::Kind kAddPoints{"w_reprint", " :::重打添加积分小票::: ", 2, 4, "该添加积分流水号不存在!", "d_printlsz",
                                 "select lsz.lsh,lsz.rq,lsz.tsncode,lsz.user_id,lsz.user_name,lsz.fse,lsz.ye,"
                                 "lsz.beiyong1,lsz.dgy,  lsz.StoredValue_fse, lsz.StoredValue from lsz where lsh = "};
const w_reprint::Kind kRedemption{"w_reprint1", " :::重打积分兑换小票::: ", 1, 3, "该兑换积分流水号不存在!", "d_print1",
                                  "SELECT  lsz.lsh, lsz.rq, lsz.tsncode, lsz.user_id, lsz.user_name,lsz.fse,  "
                                  "lsz.ye, lsz.beiyong1, lsz.jfsp   FROM  lsz   where lsh = "};

const rt::WindowRegistrar reg("w_reprint", [] { return new w_reprint(kAddPoints); });
const rt::WindowRegistrar reg1("w_reprint1", [] { return new w_reprint(kRedemption); });

}  // namespace

// m_kind keeps a reference, not a copy, so the Kind must outlive the window. Both records in use
// are namespace constants, which do.
w_reprint::w_reprint(const Kind& kind) : rt::Window(kind.name, rt::WindowKind::Response), m_kind(kind)
{
    setWindowTitle(kind.title);
    backup::paintWindow(this);
    setUnitsSize(1152, 672);
    gb_1 = new QGroupBox(this);
    place(gb_1, 37, 4, 1070, 540);
    st_1 = rt::label(this, "请输入重复打印的流水号", 183, 124, 823, 88,
                     {.face = "新宋体", .points = 11, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    sle_1 = new QLineEdit(this);
    sle_1->setFont(rt::font("Arial", 10));
    place(sle_1, 379, 232, 384, 88);
    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject(kind.dataObject);
    place(dw_1, 837, 236, 82, 68);
    // The control is never shown to the operator; it only holds the receipt's rows for printing.
    dw_1->hide();
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 247, 384, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 613, 384, 297, 92);
    setTabOrder(sle_1, p_2);
    setTabOrder(p_2, p_1);
    connect(p_2, &rt::PictureButton::clicked, this, &w_reprint::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_reprint::p_1_clicked);
    centre();
}

void w_reprint::onOpen()
{
    sle_1->setFocus();
}

std::optional<qint64> w_reprint::find_serial(const QString& text, bool& failed) const
{
    failed = false;
    // Only a whole number reaches the database, and only as a bound value.
    bool ok = false;
    // Surrounding blanks are dropped, so " 125 " gives 125, while an empty field or "12a" leaves
    // ok false and counts as not found without a database call.
    const qint64 serial = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    rt::Transaction& t = sqlca();
    QVariantList row;
    // The code is part of the condition, so in w_reprint a redemption's serial (code 1 or 3) finds
    // no row and gets the "not found" message rather than a receipt in the wrong layout.
    const int rc = t.selectInto("SELECT lsh FROM lsz WHERE lsh = ? AND (tsncode = ? OR tsncode = ?)",
                                {serial, m_kind.code, m_kind.reversal}, row);
    sql_error();
    t.commit();
    // A negative rc is a failed read, 0 a row, and any other value no row. Failure and absence
    // both return nullopt, so the caller must look at the flag first.
    failed = rc < 0;
    if (rc != 0)
        return std::nullopt;
    return row.value(0).toLongLong();
}

void w_reprint::p_2_clicked()
{
    bool failed = false;
    const std::optional<qint64> serial = find_serial(sle_1->text(), failed);
    if (failed)
        return;  // the failed read is told, and is no "not found"
    if (!serial) {
        rt::messagebox("提示：", m_kind.notFound);
        sle_1->setFocus();
        sle_1->selectAll();
        return;
    }
    ask_printer_ready();
    rt::DataView& dv = dw_1->view();
    dw_1->setdataobject(m_kind.dataObject);
    dv.settransobject(&sqlca());
    // For serial 125 the query ends in "lsh = ?" with 125 as its one argument.
    const QVariantList args = bind_select(dv, QString::fromUtf8(m_kind.head) + "?", {*serial});
    dv.retrieve(args);
    // The read is ended before printing starts, so the transaction does not stay open while the
    // printer works.
    sqlca().commit();
    print_loaded_receipt(dv, "错误 ：   打印交易清单出错！");
}

void w_reprint::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
