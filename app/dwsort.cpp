/*
 * Turns a click on a header into a sort: the header's tag tells the direction, is switched for the
 * next click, and the arrows are redrawn before the rows are sorted.
 */
#include "app/dwsort.h"

namespace kestova {

namespace {
QString dropMark(QString s)
{
    if (s.endsWith(QChar(0x25BC)) || s.endsWith(QChar(0x25B2)))
        s.chop(1);
    return s;
}
// A property answer without a value ("?" none, "!" unknown) reads as empty text.
QString answer(const QString& s)
{
    return (s == "?" || s == "!") ? QString() : s;
}
}  // namespace

void f_dwsort(rt::DataView& dw, const QString& ls_clicked_pos)
{
    const qsizetype ll_pos = ls_clicked_pos.indexOf("_t");
    if (ll_pos < 0)
        return;
    const QString ls_col = ls_clicked_pos.left(ll_pos);
    const QString ls_tag = answer(dw.describe(ls_clicked_pos + ".tag"));
    QString ls_format;
    // For the header `name_t`, a first click finds neither tag, stores `nameD` and sorts by `name
    // A`; the second finds `nameD`, stores `nameA` and sorts by `name D`.
    if (ls_tag == ls_col + "A") {
        dw.modify(ls_clicked_pos + ".tag='" + ls_col + "D'");
        ls_format = ls_col + " A";
    } else if (ls_tag == ls_col + "D") {
        dw.modify(ls_clicked_pos + ".tag='" + ls_col + "A'");
        ls_format = ls_col + " D";
    } else {
        dw.modify(ls_clicked_pos + ".tag='" + ls_col + "D'");
        ls_format = ls_col + " A";
    }
    const int count = dw.describe("dataview.column.count").toInt();
    // Takes the arrow off the column sorted before, so that two headers don't both show one;
    // column numbers start at 1.
    for (int li_i = 1; li_i <= count; ++li_i) {
        const QString column = dw.describe("#" + QString::number(li_i) + ".Name");
        const QString header = dw.describe(column + "_t.text");
        if (header == "!")
            continue;  // a column without a header of its name
        dw.modify(column + "_t.text='" + dropMark(header) + "'");
    }
    // Read after the loop, which has changed this text if the header belongs to a column.
    const QString ls_text = dropMark(answer(dw.describe(ls_clicked_pos + ".text")));
    if (ls_format.endsWith('A'))
        dw.modify(ls_clicked_pos + ".text='" + ls_text + QChar(0x25B2) + "'");
    else
        dw.modify(ls_clicked_pos + ".text='" + ls_text + QChar(0x25BC) + "'");
    dw.setsort(ls_format);
    dw.sort();
}

}  // namespace kestova
