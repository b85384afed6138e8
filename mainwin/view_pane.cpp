/*
 * Paints a data view's bands straight onto the viewport and turns clicks back into row and object
 * names. Signals of the view recompute the scroll bars and repaint; painting and hit testing both
 * read the bar positions and the band heights, so the two must keep the same geometry. The
 * horizontal bar counts pixels, the vertical one whole rows.
 */
#include "mainwin/view_pane.h"

#include "runtime/dataview/render.h"
#include "runtime/layout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace kestova {

namespace {
// For example, x 457 falls on pixel 100 and a height of 76 units takes 19 pixels.
constexpr double kSx = 1 / 4.57;  // pixels per layout unit, as the run time converts them
constexpr double kSy = 1 / 4.0;
}  // namespace

ViewPane::ViewPane(rt::DataView* dv, QWidget* parent) : QAbstractScrollArea(parent), m_dv(dv)
{
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    auto refresh = [this] {
        updateBars();
        viewport()->update();
    };
    connect(dv, &rt::DataView::rowsReset, this, refresh);
    connect(dv, &rt::DataView::layoutChanged, this, refresh);
    connect(dv, &rt::DataView::rowInserted, this, refresh);
    connect(dv, &rt::DataView::rowDeleted, this, refresh);
    // A changed value leaves the row count and the layout as they were, so the bars need no
    // update.
    connect(dv, &rt::DataView::itemChanged, this, [this] { viewport()->update(); });
    connect(dv, &rt::DataView::scrollRequested, this, [this](int row) {
        // The range must be current first, because setValue clamps to it. With 10 rows visible,
        // row 30 gives value 20, so rows 21 to 30 show and the requested row is the last.
        updateBars();
        const int visible = std::max(1, int((viewport()->height() - headerHeight()) / std::max(1.0, rowHeight())));
        verticalScrollBar()->setValue(std::max(0, row - visible));
    });
}

bool ViewPane::freeForm() const
{
    // A definition without the property counts as "1", that is, as a list of rows.
    return m_dv->model().dw.get("processing", "1") == "0";
}

double ViewPane::headerHeight() const
{
    return std::max(0, m_dv->model().bandHeight("header")) * kSy;
}

double ViewPane::rowHeight() const
{
    // At least one unit, so that the divisions by the row height never meet zero.
    return std::max(1, m_dv->model().bandHeight("detail")) * kSy;
}

void ViewPane::updateBars()
{
    int width = 0;
    for (const auto& o : m_dv->model().objects)
        width = std::max(width, o.props.getInt("x") + o.props.getInt("width"));
    horizontalScrollBar()->setRange(0, std::max(0, int(width * kSx) - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    const int rows = freeForm() ? 1 : m_dv->rowcount();
    // Only whole rows count: 420 pixels less a header of 20, at 20 a row, show 20, so 25 rows give
    // the range 0 to 5.
    const int visible = std::max(1, int((viewport()->height() - headerHeight()) / rowHeight()));
    verticalScrollBar()->setRange(0, std::max(0, rows - visible));
    verticalScrollBar()->setPageStep(visible);
}

void ViewPane::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void ViewPane::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::TextAntialiasing);
    rt::ReportPainter rp(*m_dv, kSx, kSy);
    const double x0 = -horizontalScrollBar()->value();
    const double hh = headerHeight();
    const double rh = rowHeight();
    if (freeForm()) {
        rp.paintBand(p, "header", 1, QPointF(x0, 0));
        // An empty view passes row 0 instead of a row that does not exist.
        rp.paintBand(p, "detail", std::min(1, m_dv->rowcount()), QPointF(x0, hh));
        return;
    }
    // The bar counts from 0, rows from 1.
    const int first = verticalScrollBar()->value() + 1;
    double y = hh;
    for (int row = first; row <= m_dv->rowcount() && y < viewport()->height(); ++row, y += rh)
        rp.paintBand(p, "detail", row, QPointF(x0, y));
    // The header stays in place over the rows.
    p.fillRect(QRectF(0, 0, viewport()->width(), hh), palette().color(QPalette::Button));
    rp.paintBand(p, "header", 0, QPointF(x0, 0));
}

// Expects pos relative to the band's top left corner, with horizontal scrolling already added. The
// first hit in model order wins; lines and objects hidden in this row are passed over, and no hit
// gives an empty name.
QString ViewPane::objectAt(const QString& band, int row, const QPointF& pos) const
{
    const auto& m = m_dv->model();
    for (int i = 0; i < int(m.objects.size()); ++i) {
        const auto& o = m.objects[size_t(i)];
        if (o.props.get("band", "detail").compare(band, Qt::CaseInsensitive) != 0 || o.kind == "line")
            continue;
        if (m_dv->objectProperty(i, "visible", row).trimmed() == "0")
            continue;
        const QRectF r(o.props.getInt("x") * kSx, o.props.getInt("y") * kSy, o.props.getInt("width") * kSx,
                       o.props.getInt("height") * kSy);
        if (r.contains(pos))
            return o.name;
    }
    return {};
}

void ViewPane::mouseReleaseEvent(QMouseEvent* e)
{
    QAbstractScrollArea::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    // Only the horizontal offset is added here; the vertical one is in rows and enters with the
    // row number.
    const QPointF pos = e->position() + QPointF(horizontalScrollBar()->value(), 0);
    const double hh = headerHeight();
    if (pos.y() < hh) {
        emit clicked(0, objectAt("header", 0, pos));
        return;
    }
    // With header and rows 20 pixels high and the bar at 5, a click at y 65 gives 5 + 1 + 2 = row
    // 8, and 5 pixels remain as the position inside it.
    const int row = freeForm() ? 1 : verticalScrollBar()->value() + 1 + int((pos.y() - hh) / rowHeight());
    if (row < 1 || row > m_dv->rowcount()) {
        emit clicked(0, QString());
        return;
    }
    // The row becomes current before the signal, so receivers already find it set; clicks outside
    // the rows leave it alone.
    m_dv->setrow(row);
    emit clicked(row, objectAt("detail", row, QPointF(pos.x(), pos.y() - hh - (row - 1 - verticalScrollBar()->value()) * rowHeight())));
}

}  // namespace kestova
