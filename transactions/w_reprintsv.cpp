/*
 * Prints the receipt of a stored-value posting again from a typed journal serial.
 * storedvalue_serial turns the text into a serial found in the journal or a negative code, and
 * p_2_clicked either tells the clerk or passes the serial to print_receipt with the view of the
 * hidden dw_1.
 */
#include "transactions/w_reprintsv.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/look.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "transactions/receipt.h"
#include "ledger/storedvalue.h"

#include <QApplication>
#include <QStyle>

namespace kestova {

static rt::WindowRegistrar regReprintsv("w_reprintsv", [] { return new w_reprintsv; });

qint64 storedvalue_serial(const QString& text)
{
    bool ok = false;
    const qint64 lsh = text.trimmed().toLongLong(&ok);
    // Zero and negative numbers stop here, which keeps -1 and -2 free as result codes. A typed 42
    // with blanks around it is looked up; 42a or -2 gives -1 without a read.
    if (!ok || lsh <= 0)
        return -1;
    rt::Transaction& t = sqlca();
    QVariantList r;
    // The code filter makes the serial of any other kind of posting count as not found.
    const int rc = t.selectInto("select lsh from lsz where lsh = ? and ( tsncode = ? or tsncode = ? )",
                                {lsh, journal::TopUp, journal::TopUpReversal}, r);
    sql_error();
    t.commit();
    return rc == 0 ? lsh : rc == 100 ? -1 : -2;
}

w_reprintsv::w_reprintsv() : rt::Window("w_reprintsv", rt::WindowKind::Response)
{
    setWindowTitle(" :::重打现金储值小票::: ");
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    setUnitsSize(1152, 672);
    setFixedSize(size());
    useBackground(this);

    dw_1 = new rt::DataViewControl(this);
    dw_1->setdataobject("d_printsv");
    dw_1->setFocusPolicy(Qt::NoFocus);
    place(dw_1, 837, 236, 82, 68);
    // The control is never shown; it only supplies the view for printing.
    dw_1->setVisible(false);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setCursor(Qt::PointingHandCursor);
    place(p_2, 247, 384, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setCursor(Qt::PointingHandCursor);
    place(p_1, 613, 384, 297, 92);
    sle_1 = new QLineEdit(this);
    sle_1->setFont(rt::font("Arial", 10));
    place(sle_1, 379, 232, 384, 88);
    st_1 = rt::label(this, "请输入重复打印的流水号", 183, 124, 823, 88,
                     {.face = "新宋体", .points = 11, .text = kLabelYellow, .align = Qt::AlignCenter});
    gb_1 = new QGroupBox(this);
    gb_1->setFont(rt::font("新宋体", 11));
    place(gb_1, 37, 4, 1070, 540);
    gb_1->lower();

    connect(p_2, &rt::PictureButton::clicked, this, [this] { p_2_clicked(); });
    connect(p_1, &rt::PictureButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_reprintsv::onOpen()
{
    sle_1->setFocus();
}

int w_reprintsv::p_2_clicked()
{
    const qint64 lsh = storedvalue_serial(sle_1->text());
    // Tested before the general negative check, which would also catch -2 and call a failed read a
    // missing serial.
    if (lsh == -2)
        return -1;  // the failed read is told, and is no "not found"
    if (lsh < 0) {
        rt::messagebox("提示：", "该现金储值流水号不存在!");
        sle_1->setFocus();
        sle_1->selectAll();
        return -1;
    }
    return print_receipt(dw_1->view(), sqlca(), lsh, nullptr, "d_printsv");
}

}  // namespace kestova
