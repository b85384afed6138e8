// The control: a grid as a table (headings, code-table texts, row colours, header clicks, selection,
// editing by edit style) and a form painted from its geometry with editors for the current row.
#include "runtime/dataview/control.h"
#include "runtime/layout.h"
#include "tests/dataview/fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using rt::DataViewControl;

namespace {

TEST(Control, GridShowsHeadingsCodeTextsColoursAndSortsOnHeaderClick)
{
    dvtest::initDefinitions();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("d_lsz"), 1) << dw.view().lastError().toStdString();
    dw.resize(800, 400);
    dw.show();
    rt::DataView& v = dw.view();
    const std::vector<std::tuple<int, int, const char*>> rows = {{1, 1, "0"}, {2, 3, "-5"}, {3, 2, "7.5"}};
    for (const auto& [lsh, code, fse] : rows) {
        const int r = v.insertrow(0);
        v.setitem(r, "lsh", lsh);
        v.setitem(r, "tsncode", code);
        v.setitem(r, "fse", fse);
        v.setitem(r, "rq", "2012-03-01 10:20:30");
    }
    QTableView* t = dw.table();
    ASSERT_TRUE(t->isVisible());
    auto* m = t->model();
    ASSERT_EQ(m->rowCount(), 3);
    // columns in their order across the grid, headings from the "_t" texts
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("流水号"));
    EXPECT_EQ(m->headerData(7, Qt::Horizontal).toString(), QString::fromUtf8("储值发生额"));
    EXPECT_EQ(m->index(1, 3).data().toString(), QString::fromUtf8("使用积分冲正"));
    EXPECT_EQ(m->index(0, 4).data().toString(), "2012-03-01 10:20");
    EXPECT_EQ(m->index(2, 5).data().toString(), "7.50");
    // row-dependent colours: code 1 rows have the blue-green background, codes 3, 4, 7 a red serial
    EXPECT_EQ(m->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(120, 240, 233));
    EXPECT_EQ(m->index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(m->index(1, 5).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(m->index(2, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));

    QSignalSpy clicks(&dw, &DataViewControl::clicked);
    dw.setHeaderSort(true);
    emit t->horizontalHeader()->sectionClicked(5);  // 本次积分
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 0);
    EXPECT_EQ(clicks[0][1].toString(), "fse_t");
    EXPECT_EQ(v.getitemnumber(1, "lsh"), 2);
    emit t->horizontalHeader()->sectionClicked(5);
    EXPECT_EQ(v.getitemnumber(1, "lsh"), 3);

    // a click on a cell makes its row current; a selected row shows the highlight
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(m->index(2, 1)).center());
    EXPECT_EQ(v.getrow(), 3);
    ASSERT_GE(clicks.size(), 3);
    EXPECT_EQ(clicks.back()[1].toString(), "user_id");
    v.selectrow(2, true);
    EXPECT_EQ(m->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), rt::color(rt::kColorHighlight));

    // an editable column edits through its edit style: a code table becomes a list of its texts
    ASSERT_EQ(dw.view().modify("tsncode.tabsequence=10"), "");
    QSignalSpy changes(&dw, &DataViewControl::itemchanged);
    t->setCurrentIndex(m->index(0, 3));
    t->edit(m->index(0, 3));
    auto* combo = t->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 13);
    combo->setFocus();
    combo->setCurrentIndex(combo->findText(QString::fromUtf8("现金储值")));
    ASSERT_EQ(dw.accepttext(), 1);
    EXPECT_EQ(v.getitemnumber(1, "tsncode"), 10);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][1].toString(), "tsncode");
}

TEST(Control, GridScrolledToItsEndShowsAWholeRowAtTheTop)
{
    // Heights that hold no whole number of rows: the first visible row starts at the top edge all the same,
    // at the end of the rows as before it.
    dvtest::initDefinitions();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("d_lsz"), 1) << dw.view().lastError().toStdString();
    rt::DataView& v = dw.view();
    for (int i = 1; i <= 60; ++i)
        v.setitem(v.insertrow(0), "lsh", i);
    dw.show();
    QTableView* t = dw.table();
    const int rowHeight = t->rowHeight(0);
    ASSERT_GT(rowHeight, 4);
    for (int extra : {1, rowHeight / 3, rowHeight / 2, rowHeight - 1}) {
        dw.resize(800, 300 + extra);
        QCoreApplication::processEvents();
        for (int step = 0; step < 2; ++step) {
            if (step == 0)
                t->scrollToBottom();
            else
                v.scrolltorow(60);
            QCoreApplication::processEvents();
            ASSERT_EQ(t->verticalScrollBar()->value(), t->verticalScrollBar()->maximum());
            const int first = t->rowAt(0);
            EXPECT_EQ(t->rowViewportPosition(first), 0) << "extra " << extra << " step " << step;
            // The last row stays in sight, whole.
            EXPECT_LE(t->rowViewportPosition(59) + rowHeight, t->viewport()->height()) << extra;
        }
    }
}

TEST(Control, FormHasEditorsForTheCurrentRowInTabOrder)
{
    dvtest::initDefinitions();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("w_xtcs"), 1);
    dw.resize(700, 300);
    dw.show();
    rt::DataView& v = dw.view();
    const int r = v.insertrow(0);
    v.setitem(r, "name", QString::fromUtf8("旧名"));
    v.setitem(r, "jdbz", "3");
    v.setitem(r, "cardlen", 6);
    v.resetupdate();
    v.setrow(1);
    EXPECT_FALSE(dw.table()->isVisible());

    auto* name = dw.findChild<QLineEdit*>("name");
    auto* jdbz = dw.findChild<QComboBox*>("jdbz");
    auto* cardlen = dw.findChild<QComboBox*>("cardlen");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(jdbz, nullptr);
    ASSERT_NE(cardlen, nullptr);
    EXPECT_EQ(name->text(), QString::fromUtf8("旧名"));
    EXPECT_EQ(jdbz->count(), 9);
    EXPECT_EQ(jdbz->currentText(), QString::fromUtf8("3日"));
    EXPECT_EQ(cardlen->currentText(), QString::fromUtf8("6位"));
    EXPECT_EQ(name->nextInFocusChain(), jdbz);
    // the editors stand where the layout puts their columns
    EXPECT_EQ(name->geometry().x(), int(535 / 4.57));

    QSignalSpy changes(&dw, &DataViewControl::itemchanged);
    jdbz->setCurrentIndex(8);
    emit jdbz->activated(8);
    EXPECT_EQ(v.getitemstring(1, "jdbz"), "9");
    name->setText(QString::fromUtf8("新名"));
    // the typed text is still in the editor: update takes it into the row first
    EXPECT_EQ(v.getitemstring(1, "name"), QString::fromUtf8("旧名"));
    ASSERT_EQ(v.acceptHook(), 1);
    EXPECT_EQ(v.getitemstring(1, "name"), QString::fromUtf8("新名"));
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(v.modifiedcount(), 1);
}

}  // namespace

namespace {

const char* const kMasked = R"DV(dataview(processing=0 )
detail(height=400 )
table(retrieve="SELECT a FROM t" )
field(name=phone type=char(11) edit.style=editmask editmask.mask="###-####-####" )
field(name=code type=char(4) edit.style=editmask editmask.mask="!!^a" )
field(name=day type=date edit.style=editmask editmask.mask="yyyy/mm/dd" )
field(name=at type=time edit.style=editmask editmask.mask="hh:mm" )
field(name=amount type=decimal(2) edit.style=editmask editmask.mask="###,##0.00" )
field(name=sex type=char(1) edit.style=radiobuttons radiobuttons.columns=2 values="男~tM/女~tF/未知~tU/" )
column(band=detail id=1 name=phone x=0 y=0 width=600 height=60 tabsequence=10 )
column(band=detail id=2 name=code x=0 y=70 width=600 height=60 tabsequence=20 )
column(band=detail id=3 name=day x=0 y=140 width=600 height=60 tabsequence=30 )
column(band=detail id=4 name=at x=0 y=210 width=600 height=60 tabsequence=40 )
column(band=detail id=5 name=amount x=0 y=280 width=600 height=60 format="#,##0.00" tabsequence=50 )
column(band=detail id=6 name=sex x=700 y=0 width=800 height=200 tabsequence=60 )
)DV";

}  // namespace

// Masked columns show their values through the mask and take typed text back through it.
TEST(Control, EditMasksShapeWhatIsShownAndWhatIsTyped)
{
    DataViewControl dw;
    ASSERT_EQ(dw.view().loadSyntax(kMasked), 1) << dw.view().lastError().toStdString();
    dw.resize(600, 300);
    dw.show();
    rt::DataView& v = dw.view();
    const int r = v.insertrow(0);
    v.setitem(r, "phone", "13812345678");
    v.setitem(r, "code", "ABcd");
    v.setitem(r, "day", QDate(2012, 3, 1));
    v.setitem(r, "at", QTime(9, 5, 30));
    v.setitem(r, "amount", "1234.5");
    v.resetupdate();
    v.setrow(1);
    struct Case {
        const char* column;
        const char* shown;  // through the mask (amount: through its display format, which wins)
        const char* typed;  // keys typed into the emptied editor
        const char* stored; // the column's value afterwards as text, "" for null
    };
    const Case cases[] = {
        {"phone", "138-1234-5678", "13987654321", "13987654321"},
        {"code", "ABcd", "xyZQ", "XYzQ"},
        {"day", "2012/03/01", "20121231", "2012-12-31"},
        {"at", "09:05", "2347", "23:47:00"},
        {"amount", "1,234.50", "-77.125", "-77.12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(v.getitemdisplay(1, v.columnIndex(c.column)), QString::fromUtf8(c.shown));
        auto* le = dw.findChild<QLineEdit*>(c.column);
        ASSERT_NE(le, nullptr);
        // leaving an editor unchanged changes nothing, even where the mask hides part of the value
        ASSERT_EQ(dw.accepttext(), 1);
        EXPECT_EQ(v.modifiedcount(), 0);
        le->selectAll();
        le->del();
        le->home(false);
        QTest::keyClicks(le, QString::fromUtf8(c.typed));
        ASSERT_EQ(dw.accepttext(), 1);
        EXPECT_EQ(v.getitemstring(1, c.column), QString::fromUtf8(c.stored));
        v.resetupdate();
    }
    // a date the mask lets through that is no date is refused; nothing typed is null
    auto* day = dw.findChild<QLineEdit*>("day");
    day->setText("20121345");
    EXPECT_EQ(dw.accepttext(), -1);
    day->setText("");
    ASSERT_EQ(dw.accepttext(), 1);
    EXPECT_TRUE(v.isnull(1, "day"));
}

// Radio-button columns are a set of marked choices, `columns` across, in the form and in the grid.
TEST(Control, RadioButtonColumnsEditAsChoices)
{
    DataViewControl dw;
    ASSERT_EQ(dw.view().loadSyntax(kMasked), 1);
    dw.resize(600, 300);
    dw.show();
    rt::DataView& v = dw.view();
    v.insertrow(0);
    v.setitem(1, "sex", "F");
    v.resetupdate();
    v.setrow(1);
    auto* group = dw.findChild<QWidget*>("sex");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(dw.findChild<QComboBox*>("sex"), nullptr);
    const auto buttons = group->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons[1]->isChecked());
    // two across: the third choice starts the second line
    EXPECT_GT(buttons[1]->geometry().x(), buttons[0]->geometry().x());
    EXPECT_EQ(buttons[1]->geometry().y(), buttons[0]->geometry().y());
    EXPECT_GT(buttons[2]->geometry().y(), buttons[0]->geometry().y());
    EXPECT_EQ(buttons[2]->geometry().x(), buttons[0]->geometry().x());
    QSignalSpy changes(&dw, &DataViewControl::itemchanged);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(v.getitemstring(1, "sex"), "U");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][2].toString(), "U");

    // the grid: a click on the second choice of the cell chooses it
    DataViewControl grid;
    ASSERT_EQ(grid.view().loadSyntax(QString::fromUtf8(kMasked).replace("processing=0", "processing=1")), 1);
    grid.resize(900, 300);
    grid.show();
    grid.view().insertrow(0);
    grid.view().setitem(1, "sex", "M");
    QTableView* t = grid.table();
    ASSERT_TRUE(t->isVisible());
    int section = -1;
    for (int s = 0; s < t->model()->columnCount(); ++s)
        if (t->model()->headerData(s, Qt::Horizontal).toString() == "sex")
            section = s;
    ASSERT_GE(section, 0);
    const QModelIndex idx = t->model()->index(0, section);
    t->scrollTo(idx);
    const QRect cell = t->visualRect(idx);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + cell.width() * 3 / 4, cell.top() + cell.height() / 4));
    EXPECT_EQ(grid.view().getitemstring(1, "sex"), "F");
    EXPECT_FALSE(t->grab().isNull());  // the cell paints its marks
}

// Pointer moves are reported with the row and the object under the pointer and its kind: over the cells
// and the heading of a grid, and over the objects of a painted form.
TEST(Control, PointerMovesReportRowAndObject)
{
    dvtest::initDefinitions();
    auto move = [](QWidget* surface, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &e);
    };
    DataViewControl grid;
    ASSERT_EQ(grid.setdataobject("d_lsz"), 1);
    grid.resize(800, 400);
    grid.show();
    for (int i = 0; i < 2; ++i)
        grid.view().setitem(grid.view().insertrow(0), "lsh", i + 1);
    QApplication::processEvents();
    QSignalSpy spy(&grid, &DataViewControl::mousemove);
    QTableView* table = grid.table();
    move(table->viewport(), table->visualRect(table->model()->index(1, 0)).center());
    move(table->horizontalHeader(), QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    move(table->viewport(), QPoint(5, table->viewport()->height() - 3));  // below the rows
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy[0], (QVariantList{2, "lsh", "column"}));
    EXPECT_EQ(spy[1], (QVariantList{0, "lsh_t", "text"}));
    EXPECT_EQ(spy[2], (QVariantList{0, QString(), QString()}));

    DataViewControl form;
    ASSERT_EQ(form.setdataobject("w_xtcs"), 1);
    form.resize(700, 300);
    form.show();
    form.view().insertrow(0);
    QApplication::processEvents();
    QSignalSpy formSpy(&form, &DataViewControl::mousemove);
    auto* canvas = form.findChild<rt::FormCanvas*>();
    ASSERT_NE(canvas, nullptr);
    const rt::DataView& v = form.view();
    const QString first = v.describe("#1.Name");
    const QPoint at(int((v.describe(first + ".x").toInt() + 4) / 4.57), int((v.describe(first + ".y").toInt() + 4) / 4.0));
    move(canvas->viewport(), at);
    ASSERT_EQ(formSpy.size(), 1);
    EXPECT_EQ(formSpy[0], (QVariantList{1, first, "column"}));
}

// The style a grid paints its cells with, keeping the text of each cell it paints and how that text is
// shortened where it does not fit.
class CellRecorder : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option); element == CE_ItemViewItem && cell)
            shortened[cell->text] = cell->textElideMode;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QHash<QString, Qt::TextElideMode> shortened;
};

// A figure too wide for its cell is shortened with an ellipsis on the side the cell's edge cuts (before a
// figure aligned right); a text is cut at the edge as the paper shows it.
TEST(Control, AFigureTooWideForItsCellIsShortenedNeverCutIntoAnother)
{
    dvtest::initDefinitions();
    CellRecorder recorder;  // outlives the grid that paints with it
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("d_lsz"), 1) << dw.view().lastError().toStdString();
    dw.table()->setStyle(&recorder);
    dw.resize(800, 400);
    dw.show();
    rt::DataView& v = dw.view();
    const int r = v.insertrow(0);
    v.setitem(r, "lsh", 1234567890);
    v.setitem(r, "user_name", QString::fromUtf8("欧阳明月"));
    dw.table()->setColumnWidth(0, 30);
    dw.table()->setColumnWidth(2, 20);
    dw.table()->viewport()->grab();  // painted
    EXPECT_EQ(recorder.shortened.value("1234567890", Qt::ElideMiddle), Qt::ElideLeft);
    EXPECT_EQ(recorder.shortened.value(QString::fromUtf8("欧阳明月"), Qt::ElideMiddle), Qt::ElideNone);
}

// Every list of the program shows long values whole at its design width: full date-times, amounts up to
// 9,999,999.99, four-character names, ten-digit card numbers, 18-digit identity numbers, 11-digit mobiles,
// journal serials of ten digits.
TEST(DataViewControl, ListColumnsShowTheirLongestValuesWhole)
{
    dvtest::initDefinitions();
    const QStringList lists = QDir(":/dataviews").entryList({"*.dv"});
    ASSERT_FALSE(lists.isEmpty());
    for (const QString& file : lists) {
        DataViewControl c;
        ASSERT_EQ(c.setdataobject(file.chopped(3)), 1) << qPrintable(file);
        c.resize(1000, 600);
        c.show();
        rt::DataView& v = c.view();
        const int r = v.insertrow(0);
        for (int i = 0; i < v.columnCount(); ++i) {
            const auto& col = v.model().columns[size_t(i)];
            const QString n = col.name.toLower();
            QVariant longest;
            if (!col.codes.empty())
                continue;  // shown as the texts of its codes
            if (col.type == rt::dv::ColType::Date || col.type == rt::dv::ColType::DateTime)
                longest = QDateTime(QDate(2026, 12, 28), QTime(21, 38, 58));
            else if (col.type == rt::dv::ColType::Decimal || col.type == rt::dv::ColType::Number)
                longest = 9999999.99;
            else if (n == "lsh")  // a journal serial, as high as the server's integer goes
                longest = 2147483647;
            else if (n.contains("shouji"))
                longest = "13812345678";
            else if (n.contains("zjhm") || n.contains("sfz"))
                longest = "110101199001011234";
            else if ((n.contains("name") && !n.contains("unit")) || n == "dgy")
                longest = QString::fromUtf8("欧阳明月");
            else if ((n == "id" || n == "user_id") && col.size >= 25)  // a card number
                longest = "1234567890";
            if (longest.isValid())
                v.setitem(r, col.name, longest);
        }
        QTableView* t = c.table();
        if (!t->isVisible())
            continue;  // a form, not a list
        for (int s = 0; s < t->model()->columnCount(); ++s) {
            const QString text = t->model()->index(0, s).data().toString();
            if (t->isColumnHidden(s) || text.isEmpty())
                continue;
            EXPECT_GE(t->columnWidth(s), static_cast<QAbstractItemView*>(t)->sizeHintForColumn(s))
                << qPrintable(file) << " " << qPrintable(t->model()->headerData(s, Qt::Horizontal).toString()) << " '"
                << qPrintable(text) << "'";
        }
    }
}
