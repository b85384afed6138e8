// A plain on-screen pane for a data view: the header band fixed at the top, the detail rows below it
// scrolled by the scroll bars, and the name of the object under a click reported.
#pragma once
#include "runtime/dataview/dataview.h"

#include <QAbstractScrollArea>

namespace kestova {

class ViewPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    ViewPane(rt::DataView* dv, QWidget* parent = nullptr);
    rt::DataView* dataView() const { return m_dv; }

signals:
    // A click, with the row under the pointer (0 in the header) and the name of the object there.
    void clicked(int row, const QString& objectName);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateBars();
    double headerHeight() const;
    double rowHeight() const;
    bool freeForm() const;
    QString objectAt(const QString& band, int row, const QPointF& pos) const;
    rt::DataView* m_dv;
};

}  // namespace kestova
