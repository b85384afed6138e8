// The data view control that windows embed (`dw_1` ...): a grid definition shows as a table (row
// selection, header clicks, editing by each column's edit style), any other style is painted from its
// geometry with editors over the editable columns of the current row. Scrolling, paging, printing and
// print preview. Button objects are drawn where the definition places them (a grid shows those of
// its header in the heading row, those of its summary and footer in strips below the table) and run
// their built-in action when clicked; printing leaves them out.
#pragma once
#include "runtime/dataview/dataview.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QTableView;
class QStackedLayout;

namespace rt {

class GridModel;
class FormCanvas;
class GridHeader;
class BandStrip;

class DataViewControl : public QWidget {
    Q_OBJECT
public:
    explicit DataViewControl(QWidget* parent = nullptr);
    ~DataViewControl() override;

    DataView& view() { return m_view; }
    const DataView& view() const { return m_view; }
    DataView* operator->() { return &m_view; }

    // The common calls of the windows, passed to the engine.
    int setdataobject(const QString& name);
    QString dataobject() const { return m_view.dataobject(); }
    void settransobject(Transaction* t) { m_view.settransobject(t); }
    int retrieve(const QVariantList& args = {}) { return m_view.retrieve(args); }
    int rowcount() const { return m_view.rowcount(); }
    int getrow() const { return m_view.getrow(); }
    int scrolltorow(int row) { return m_view.scrolltorow(row); }
    // Takes the text of the open editor into the row; 1, or -1 when the value does not fit the column.
    int accepttext();
    // A grid: makes the cell of `row` in `column` current and opens its editor with its text selected,
    // as a refused value leaves the user in its cell.
    void editcell(int row, const QString& column);
    // Writes the changes (after accepttext), as DataView::update.
    int update(bool accept = true, bool resetflag = true);
    void setredraw(bool on);
    // Prints the rows as a report. Without a printer the report goes to a PDF file, and a message tells
    // the user where it was written; a report that could not be printed is reported too.
    int print(const QString& jobName = QString());
    int printpreview();
    // Scrolling by pages of the visible rows.
    void scrollnextpage();
    void scrollpriorpage();

    // Sort by a column when its heading is clicked (off by default: windows that sort do it themselves
    // in their clicked handler).
    void setHeaderSort(bool on) { m_headerSort = on; }
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    QTableView* table() const { return m_table; }

    // The window's answer to a typed value, asked before the value is taken into the row (the
    // legacy `itemchanged` return): 0 takes it, 1 refuses it and keeps the editor open with the typed
    // text, 2 refuses it and shows the previous value again. A refused value makes accepttext fail.
    std::function<int(int row, const QString& column, const QString& data)> itemcheck;

signals:
    // row 0 for a click outside the rows (a heading); `object` is the name of the object clicked
    void clicked(int row, const QString& object);
    void doubleclicked(int row, const QString& object);
    // an item was changed by editing: the row, the column name and the new data as text
    void itemchanged(int row, const QString& column, const QString& data);
    void rowfocuschanged(int row);
    // the pointer moved over the control: the row under it (0 over no row) and the object under it, with
    // the object's kind ("column", "compute", "text", "button" ...; empty over no object)
    void mousemove(int row, const QString& object, const QString& kind);
    // a button object was clicked (row 0 for one outside the detail band); its built-in action runs
    // after the signal: 4 and 5 page forward and back, 15 prints the data view, 16 previews it, any other
    // does nothing
    void buttonclicked(int row, const QString& object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FormCanvas;
    friend class GridModel;
    friend class GridHeader;
    friend class BandStrip;
    friend class EditStyleDelegate;
    void rebuild();
    void onHeaderClicked(int section);
    bool isGrid() const;
    void updateTabbing();
    void buttonClick(int row, int object);

    DataView m_view;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_gridPage = nullptr;
    QTableView* m_table = nullptr;
    GridHeader* m_header = nullptr;
    BandStrip* m_summaryStrip = nullptr;
    BandStrip* m_footerStrip = nullptr;
    GridModel* m_model = nullptr;
    FormCanvas* m_canvas = nullptr;
    bool m_headerSort = false;
    bool m_readOnly = false;
    bool m_refused = false;      // a typed value was refused since the last accepttext
    QString m_reopenText;        // the text a refused editor opens again with
    bool m_reopen = false;
    int m_reopenRow = 0, m_reopenColumn = 0;
    // Asks `itemcheck`; true when the value may be taken.
    bool checkItem(int row, int column, const QString& data, const std::function<void()>& reopen);
    QString m_sortColumn;
    bool m_sortDescending = false;
};

// Painted presentation of the non-grid styles.
class FormCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit FormCanvas(DataViewControl* owner);
    ~FormCanvas() override;
    void relayout();
    void updateEditors();
    int accept();
    int firstVisibleRow() const;
    int rowsPerPage() const;
    void scrollToRow(int row);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent*) override;

private:
    struct Hit {
        int row = 0;
        QString object;
        int index = -1;  // the object's index in the model, -1 for none
    };
    Hit hitTest(const QPoint& p) const;
    QRect objectRect(int object, int row) const;
    double rowTop(int row) const;  // viewport y of a detail row's top
    DataViewControl* m_owner;
    // The application's focus changes, watched while the canvas is whole.
    QMetaObject::Connection m_focusWatch;
    struct Editor {
        int object;
        int column;
        QPointer<QWidget> w;
    };
    std::vector<Editor> m_editors;
    int m_editorRow = 0;
    // the button object held down: its index and row, and whether the mouse is still over it
    int m_pressed = -1;
    int m_pressedRow = 0;
    bool m_down = false;
};

}  // namespace rt
