/*
 * Turns a data view's model and values into painter calls, either one band at a time or as a whole
 * report in pages. paintReport decides only the vertical positions and the page breaks; what it
 * places goes through paintBand, which asks for each object's properties with the row and draws
 * the object by its kind. Printing by job name ends, with or without a printer, in the overload
 * taking a QPrinter, which sets the scale and runs paintReport. Pen, brush and font stay set on
 * the painter from one object to the next, so each kind must set what it draws with.
 */
#include "runtime/dataview/render.h"

#include "runtime/dataview/dataview.h"
#include "runtime/dataview/format.h"
#include "runtime/layout.h"
#include "runtime/leftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QPrinterInfo>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace rt {

namespace {

// Text that is no whole number after trimming gives `def`: both "" and "12.5" do.
int toInt(const QString& s, int def = 0)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}

long toLong(const QString& s, long def)
{
    bool ok = false;
    const long v = s.trimmed().toLong(&ok);
    return ok ? v : def;
}

// Digits with the signs, separators and marks of figures, and nothing else.
bool isFigure(const QString& text)
{
    // The space is among the marks, so "10:30 - 12:00" is one figure.
    static const QString marks = QStringLiteral(" .,:/%+-()\u00a5$");
    bool digit = false;
    for (const QChar c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!marks.contains(c))
            return false;
    }
    // Marks alone, such as "--", and empty text are no figure.
    return digit;
}

}  // namespace

Qt::TextElideMode figureElision(const QString& text, Qt::Alignment alignment)
{
    // paintBand passes its drawing flags here with the word-wrap bit mixed in, which does no harm
    // because only the AlignRight bit is tested.
    if (!isFigure(text))
        return Qt::ElideNone;
    return alignment & Qt::AlignRight ? Qt::ElideLeft : Qt::ElideRight;
}

QFont objectFont(const DataView& dv, int object, int row)
{
    auto prop = [&](const char* name, const QString& def) {
        const QString v = dv.objectProperty(object, QString::fromLatin1(name), row);
        return v.isEmpty() ? def : v;
    };
    // The sign of the height is dropped: -12 and 12 both give 12, while 0 or unreadable text gives
    // 9.
    const int pts = std::abs(toInt(prop("font.height", "-9"), -9));
    const QString it = prop("font.italic", "0").toLower();
    const QString ul = prop("font.underline", "0").toLower();
    return rt::font(prop("font.face", QString::fromUtf8("宋体")), pts == 0 ? 9 : pts, toInt(prop("font.weight", "400"), 400),
                    it == "1" || it == "yes", ul == "1" || ul == "yes");
}

void paintButton(QPainter& p, const QRectF& r, const QString& text, const QFont& font, bool down, const QWidget* widget)
{
    QStyleOptionButton opt;
    // initFrom also fills in the widget's own rectangle, font metrics and state, so it must come
    // before the lines that set those for this button.
    if (widget)
        opt.initFrom(widget);
    opt.rect = r.toRect();
    opt.text = text;
    opt.fontMetrics = QFontMetrics(font);
    opt.state |= QStyle::State_Enabled;
    opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    // Focus and hover belong to the widget as a whole; left in, they would show on every button
    // painted in it.
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    QStyle* style = widget ? widget->style() : QApplication::style();
    p.save();
    p.setFont(font);
    style->drawControl(QStyle::CE_PushButton, &opt, &p, widget);
    p.restore();
}

// A negative height counts as 0, which paintReport's place() takes as nothing to paint.
double ReportPainter::bandHeight(const QString& band) const
{
    return std::max(0, m_dv.model().bandHeight(band)) * m_sy;
}

void ReportPainter::paintBand(QPainter& p, const QString& band, int row, const QPointF& origin) const
{
    const auto& m = m_dv.model();
    // Objects are painted in the model's order, so a later one covers an earlier one where they
    // overlap.
    for (int i = 0; i < int(m.objects.size()); ++i) {
        const auto& o = m.objects[size_t(i)];
        if (o.props.get("band", "detail").compare(band, Qt::CaseInsensitive) != 0)
            continue;
        auto prop = [&](const char* name, const QString& def = QString()) {
            const QString v = m_dv.objectProperty(i, QString::fromLatin1(name), row);
            return v.isEmpty() ? def : v;
        };
        // Only "0" hides an object; an empty property or any other text leaves it visible.
        if (prop("visible", "1").trimmed() == "0")
            continue;
        if (o.kind == "line") {
            const QPointF a(origin.x() + toInt(prop("x1")) * m_sx, origin.y() + toInt(prop("y1")) * m_sy);
            const QPointF b(origin.x() + toInt(prop("x2")) * m_sx, origin.y() + toInt(prop("y2")) * m_sy);
            QPen pen(rt::color(toLong(prop("pen.color", "0"), 0)));
            // At least one device unit wide, so that thin lines do not fade: at a vertical scale
            // of 0.25, a width of 1 would come to 0.25 and is raised to 1.
            pen.setWidthF(std::max(1.0, toInt(prop("pen.width", "1")) * m_sy));
            p.setPen(pen);
            p.drawLine(a, b);
            continue;
        }
        const QRectF r(origin.x() + toInt(prop("x")) * m_sx, origin.y() + toInt(prop("y")) * m_sy,
                       toInt(prop("width")) * m_sx, toInt(prop("height")) * m_sy);
        if (o.kind == "button") {
            // a control of the screen: paper does not show it
            if (m_buttons)
                paintButton(p, r, prop("text"), objectFont(m_dv, i, row), i == m_pressed && (m_pressedRow < 1 || row == m_pressedRow), m_buttons);
            continue;
        }
        if (o.kind == "rectangle" || o.kind == "roundrectangle" || o.kind == "ellipse") {
            QPen pen(rt::color(toLong(prop("pen.color", "0"), 0)));
            pen.setWidthF(std::max(1.0, toInt(prop("pen.width", "1")) * m_sy));
            p.setPen(pen);
            // A brush colour that is no number falls back to the transparent one, which leaves the
            // shape an outline.
            const long brush = toLong(prop("brush.color", "536870912"), rt::kColorTransparent);
            p.setBrush(rt::isTransparent(brush) ? QBrush(Qt::NoBrush) : QBrush(rt::color(brush)));
            if (o.kind == "ellipse")
                p.drawEllipse(r);
            else
                p.drawRect(r);
            // The border at the end of this loop is drawn with drawRect too; a brush left set here
            // would fill it over a later object's text.
            p.setBrush(Qt::NoBrush);
            continue;
        }
        if (o.kind != "text" && o.kind != "column" && o.kind != "compute")
            continue;
        if (prop("background.mode", "1") != "1") {
            const long bg = toLong(prop("background.color", "536870912"), rt::kColorTransparent);
            if (!rt::isTransparent(bg))
                p.fillRect(r, rt::color(bg));
        }
        QString text;
        if (o.kind == "text") {
            text = prop("text");
        } else if (o.kind == "column") {
            // `o.column` counts from 0, the data view's columns from 1.
            text = m_dv.getitemdisplay(row, o.column + 1);
        } else {
            const dv::Value v = m_dv.getitem(row, o.name);
            const QString f = prop("format");
            text = f.isEmpty() || f.compare("[general]", Qt::CaseInsensitive) == 0 ? v.toString() : dv::formatValue(v, f);
        }
        // The font must be set before the box is measured below, as p.fontMetrics() speaks of the
        // painter's current font.
        p.setFont(objectFont(m_dv, i, row));
        p.setPen(rt::color(toLong(prop("color", "0"), 0)));
        // A text too long for its box is cut at the box's edge, never shortened with an ellipsis; but a
        // figure is (figureElision).
        // It runs on to further lines only where the box is tall enough for them: a one-line box
        // keeps one line rather than showing the halves of two.
        int flags = Qt::AlignVCenter;
        // With a font 15 units high, a box of 29 keeps one line and a box of 30 wraps. A figure
        // without a space has nowhere to break between words, so it is elided below even in a tall
        // box.
        if (r.height() >= 2 * p.fontMetrics().height())
            flags |= Qt::TextWordWrap;
        switch (toInt(prop("alignment", "0"))) {
        case 1:
            flags |= Qt::AlignRight;
            break;
        case 2:
            flags |= Qt::AlignHCenter;
            break;
        case 3:
            flags |= Qt::AlignJustify;
            break;
        default:
            flags |= Qt::AlignLeft;
        }
        // A figure that wraps onto the lines of a tall box shows whole there.
        if (const Qt::TextElideMode elide = figureElision(text, Qt::Alignment(flags));
            elide != Qt::ElideNone && !((flags & Qt::TextWordWrap) && text.contains(' ')))
            text = p.fontMetrics().elidedText(text, elide, int(r.width()));
        if (o.kind == "column" && m.columns[size_t(o.column)].editStyle == "radiobuttons") {
            // every choice with its mark, the one of the value filled
            const auto& c = m.columns[size_t(o.column)];
            const QString data = m_dv.getitem(row, o.column + 1).toString();
            // A null fills no mark, not even that of a choice whose data is empty text.
            const bool isNull = m_dv.getitem(row, o.column + 1).isNull();
            const auto rects = radioChoiceRects(r, int(c.codes.size()), c.props.getInt("radiobuttons.columns", 1));
            for (size_t i = 0; i < rects.size(); ++i)
                paintRadioChoice(p, rects[i], c.codes[i].display, !isNull && c.codes[i].data == data);
        } else {
            p.drawText(r, flags, text);
        }
        // Any border number above 0 gives the same grey frame, drawn last so that it lies over the
        // contents.
        if (toInt(prop("border", "0")) > 0) {
            p.setPen(QPen(Qt::darkGray, 1));
            p.drawRect(r);
        }
    }
}

// `y` is the next free position on the page. Once newPage() returns false, the failure travels
// back through breakPage and place, and the report ends with the count of the pages begun so far.
int ReportPainter::paintReport(QPainter& p, const QRectF& page, const std::function<bool()>& newPage) const
{
    const int rows = m_dv.rowcount();
    const int groups = m_dv.groupCount();
    const auto& m = m_dv.model();
    const double headerH = bandHeight("header");
    const double footerH = bandHeight("footer");
    const double detailH = bandHeight("detail");
    // The footer's room is set aside on every page, so bands never run into it.
    const double bottom = page.bottom() - footerH;
    double y = page.top();
    int pages = 1;
    int lastRowOnPage = rows > 0 ? 1 : 0;

    auto startPage = [&]() {
        y = page.top();
        paintBand(p, "header", lastRowOnPage, QPointF(page.left(), y));
        y += headerH;
    };
    auto endPage = [&]() { paintBand(p, "footer", lastRowOnPage, QPointF(page.left(), bottom)); };
    auto breakPage = [&]() {
        // The footer must be painted before newPage(), after which the painter draws on the next
        // page.
        endPage();
        if (newPage && !newPage())
            return false;
        ++pages;
        startPage();
        return true;
    };
    auto place = [&](const QString& band, int row) {
        const double h = bandHeight(band);
        if (h <= 0)
            return true;
        // Half a unit of slack absorbs rounding in the scaled heights: with the bottom at 1000, a
        // band ending at 1000.3 stays and one ending at 1000.8 moves on. A page holding only its
        // header is not broken, since that would leave it blank; a band too tall for any page is
        // painted there and runs over.
        if (y + h > bottom + 0.5 && y > page.top() + headerH + 0.5)
            if (!breakPage())
                return false;
        paintBand(p, band, row, QPointF(page.left(), y));
        y += h;
        return true;
    };

    startPage();
    for (int r = 1; r <= rows; ++r) {
        lastRowOnPage = r;
        // Headers go from level 1 inwards and trailers below from the innermost level outwards, so
        // that the groups nest. A group begins at `r` when the search for a change starting from
        // `r` stops at `r` itself.
        for (int level = 1; level <= groups; ++level) {
            if (m_dv.findgroupchange(r, level) != r)
                continue;
            const bool newpage = m.groups[size_t(level - 1)].props.getBool("newpage");
            // No break before the first row or on a page with nothing below its header, as either
            // would only add a blank page.
            if (newpage && r > 1 && y > page.top() + headerH + 0.5)
                if (!breakPage())
                    return pages;
            if (!place(QString("header.%1").arg(level), r))
                return pages;
        }
        if (detailH > 0 && y + detailH > bottom + 0.5 && y > page.top() + headerH + 0.5)
            if (!breakPage())
                return pages;
        paintBand(p, "detail", r, QPointF(page.left(), y));
        y += detailH;
        for (int level = groups; level >= 1; --level) {
            // The last row closes every level, and testing it first keeps the search from starting
            // beyond the rows. The trailer is painted with the values of the group's last row.
            const bool ends = r == rows || m_dv.findgroupchange(r + 1, level) == r + 1;
            if (ends && !place(QString("trailer.%1").arg(level), r))
                return pages;
        }
    }
    if (!place("summary", rows))
        return pages;
    // breakPage paints the footers of the earlier pages only; the last page gets its own here.
    endPage();
    return pages;
}

QString printOutputDir()
{
    const QString env = qEnvironmentVariable("LOYALTY_PRINT_DIR");
    return env.isEmpty() ? QDir::current().filePath("print") : env;
}

int printDataView(const DataView& dv, QPrinter& printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return -1;
    // At 600 dots per inch, 457 units across and 400 units down both come to 625 dots.
    const double dpi = printer.resolution();
    // the screen scale of layout units at 96 dots per inch, carried to the printer's resolution
    ReportPainter rp(dv, dpi / (96.0 * 4.57), dpi / (96.0 * 4.0));
    // Only the size is taken: the painter's origin is already the corner of the printable area
    // unless the printer is set to full page.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    rp.paintReport(p, QRectF(0, 0, page.width(), page.height()), [&] { return printer.newPage(); });
    return p.end() ? 1 : -1;
}

bool pdfFileComplete(const QString& file)
{
    // A PDF ends with "startxref", the offset of its cross-reference table and "%%EOF"; a file cut short
    // by a full disk lacks the end, and a file that lost a piece in the middle has the table elsewhere.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    // Only the last 1024 bytes are searched for the end: a file of 5000 bytes is read from 3976
    // on.
    if (size < 64 || !f.seek(std::max<qint64>(0, size - 1024)))
        return false;
    const QByteArray tail = f.readAll();
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    const qsizetype start = tail.lastIndexOf("startxref");
    // Nothing but white space may follow "%%EOF", so a file with other bytes after its end is
    // refused.
    if (eof < 0 || start < 0 || start > eof || !tail.mid(eof + 5).trimmed().isEmpty())
        return false;
    bool ok = false;
    // The offset is the text between the two marks; 9 is the length of "startxref".
    const qint64 xref = tail.mid(start + 9, eof - start - 9).trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= size || !f.seek(xref))
        return false;
    // The offset must lead to the word "xref", so a PDF that keeps its cross-references in a
    // stream instead of a table does not pass.
    return f.read(4) == "xref" && f.seek(0) && f.read(5) == "%PDF-";
}

int printDataView(const DataView& dv, const QString& jobName, QString* pdfFile)
{
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (!def.isNull()) {
        QPrinter printer(def, QPrinter::HighResolution);
        printer.setDocName(jobName);
        return printDataView(dv, printer);
    }
    // No printer: a PDF file, owner-only (receipts and reports hold member data), written under a
    // temporary name, checked to be complete and on the disk, and only then given its name.
    QDir().mkpath(printOutputDir());
    // Only the file name is cleaned, "A/B:1" becoming "A_B_1"; the document's title keeps the job
    // name as given.
    QString base = jobName.trimmed();
    for (QChar& c : base)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    if (base.isEmpty())
        base = "print";
    // Unfinished files of prints that were killed midway (hidden, and those earlier versions left in view).
    rt::leftovers::sweep(
        QFile::encodeName(printOutputDir()).toStdString(),
        [](const std::string& n) { return n.size() > 9 && n.compare(n.size() - 9, 9, ".pdf.part") == 0; },
        rt::leftovers::kMinAgeSeconds, false);
    const QString file = base + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmsszzz") + ".pdf";
    const QString name = QDir(printOutputDir()).filePath(file);
    // The name must go on ending in ".pdf.part", which the sweep above looks for, and the file
    // lies in the folder of its final name, so that giving it that name is a mere rename.
    const QString tmp = QDir(printOutputDir()).filePath("." + file + ".part");
    const QByteArray tmpPath = QFile::encodeName(tmp);
    // held while this print writes it, so that no other run takes it for a leftover
    const int created = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes a file already there under this name a failure rather than something to write
    // over.
    if (created < 0)
        return -1;
    rt::leftovers::hold(created);
    // Closes the descriptor on every return, and only after the file has been renamed or removed.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } held{created};
    // Declared outside the block so that the printer is destroyed, and done with the file, before
    // the file is checked.
    int rc;
    {
        // the PDF engine truncates and fills the file that is there, keeping its owner-only mode
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(tmp);
        printer.setDocName(jobName);
        rc = printDataView(dv, printer);
    }
    bool ok = rc == 1 && pdfFileComplete(tmp);
    if (ok) {
        // fsync works on the file and not on one descriptor's writes, so a fresh read-only
        // descriptor also flushes what the printer wrote.
        const int fd = ::open(tmpPath.constData(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
    }
    // QFile::rename does not replace an existing file; it fails then, and the temporary file is
    // removed.
    if (!ok || !QFile::rename(tmp, name)) {
        QFile::remove(tmp);
        return -1;
    }
    if (pdfFile)
        *pdfFile = name;
    return 1;
}

std::vector<QRectF> radioChoiceRects(const QRectF& box, int count, int columns)
{
    std::vector<QRectF> out;
    if (count <= 0)
        return out;
    // The early return above guarantees a count of at least 1, without which the bounds of clamp
    // would be reversed.
    columns = std::clamp(columns, 1, count);
    // Rounded up: 5 choices in 2 columns take 3 rows. In a box of 100 by 60 each cell is then 50
    // by 20, and choice 3 stands at 50, 20 from the corner.
    const int rows = (count + columns - 1) / columns;
    const double w = box.width() / columns, h = box.height() / rows;
    for (int i = 0; i < count; ++i)
        out.emplace_back(box.left() + (i % columns) * w, box.top() + (i / columns) * h, w, h);
    return out;
}

void paintRadioChoice(QPainter& p, const QRectF& r, const QString& text, bool on)
{
    // The mark follows the smaller of cell and font: a cell 20 high with a font 15 high gives
    // min(14, 12) = 12.
    const double d = std::max(4.0, std::min(r.height() * 0.7, p.fontMetrics().height() * 0.8));
    const QRectF mark(r.left() + 1, r.center().y() - d / 2, d, d);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    if (on) {
        // The dot takes the pen's colour, so it matches the ring and the text. The inset of 27% on
        // each side leaves it 46% of the mark: about 5.5 for a mark of 12.
        p.setBrush(p.pen().color());
        p.drawEllipse(mark.adjusted(d * 0.27, d * 0.27, -d * 0.27, -d * 0.27));
    }
    p.restore();
    // In a cell narrower than its mark the width stops at 0 instead of turning negative.
    p.drawText(QRectF(mark.right() + d * 0.4, r.top(), std::max(0.0, r.right() - mark.right() - d * 0.4), r.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace rt
