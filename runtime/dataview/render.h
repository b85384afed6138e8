// Paints a data view from its geometry: one band of one row at a time (screen), or the whole report
// in pages (print). Layout units become device units through the scale factors; on screen these are
// the run time's unit conversion, on paper the printer's resolution.
#pragma once
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace rt {

class DataView;

class ReportPainter {
public:
    // sx, sy: device units per layout unit.
    ReportPainter(const DataView& dv, double sx, double sy) : m_dv(dv), m_sx(sx), m_sy(sy) {}

    // Paints the objects of `band` ("header", "detail", "header.1", "trailer.1", "summary", "footer")
    // with the values of `row`, the band's top-left corner at `origin` (device units).
    void paintBand(QPainter& p, const QString& band, int row, const QPointF& origin) const;
    // Height of the band in device units.
    double bandHeight(const QString& band) const;
    // On screen, button objects are drawn as push buttons in the style of `widget`, the one at
    // object index `pressed` held down (in `pressedRow`, or in any row when it is below 1). Without
    // this (printing) they are left out.
    void showButtons(const QWidget* widget, int pressed = -1, int pressedRow = 0)
    {
        m_buttons = widget;
        m_pressed = pressed;
        m_pressedRow = pressedRow;
    }

    // Lays the whole report out on pages of `page` (device units): header and footer on every page,
    // group headers and trailers, detail rows, the summary after the last row; groups marked newpage
    // start a new page. Calls newPage() between pages; returns the page count.
    int paintReport(QPainter& p, const QRectF& page, const std::function<bool()>& newPage) const;

private:
    const DataView& m_dv;
    double m_sx, m_sy;
    const QWidget* m_buttons = nullptr;
    int m_pressed = -1;
    int m_pressedRow = 0;
};

// How a text too wide for its box is shortened where it is a figure (digits with the signs, separators and
// marks of numbers, dates, times and phone numbers, and no letters), which cut at the box's edge would read
// as another figure (1234519 as 234519): an ellipsis where the edge would cut it, before a figure aligned
// right and after one aligned otherwise. Qt::ElideNone for any other text, which is cut at the edge.
Qt::TextElideMode figureElision(const QString& text, Qt::Alignment alignment);

// The font of an object for a row, from its font properties.
QFont objectFont(const DataView& dv, int object, int row);
// Paints a button object: a push button in the style of `widget` (the application's style when
// null), sunken while `down`.
void paintButton(QPainter& p, const QRectF& r, const QString& text, const QFont& font, bool down, const QWidget* widget);

// Where the choices of a radio-button column stand in the column's box: `count` choices laid out
// `columns` across, row by row.
std::vector<QRectF> radioChoiceRects(const QRectF& box, int count, int columns);
// Paints one choice of a radio-button column: the round mark (filled when `on`) and its text.
void paintRadioChoice(QPainter& p, const QRectF& r, const QString& text, bool on);

// Prints the data view as a report: to the default printer, or, when the system has none, to a PDF
// file in printOutputDir() named after the job. Returns 1, or -1 when nothing could be printed.
// `pdfFile` receives the file written, when it was a file.
int printDataView(const DataView& dv, const QString& jobName, QString* pdfFile = nullptr);
// Prints into a printer set up by the caller (a PDF printer in tests).
int printDataView(const DataView& dv, QPrinter& printer);
// True when `file` is a whole PDF file: its header, and its end pointing at its cross-reference table.
bool pdfFileComplete(const QString& file);
// Folder for the PDF files of printing without a printer: $LOYALTY_PRINT_DIR, else "print" under the
// current folder.
QString printOutputDir();

}  // namespace rt
