// Button objects of the control (drawn where the definition places them, a click signals and runs the
// button's action, paper leaves them out), long texts cut rather than shortened, and Tab in a list
// that is only read.
#include "runtime/dataview/control.h"
#include "runtime/msgbox.h"
#include "tests/dataview/fixtures.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using rt::DataViewControl;

namespace {

constexpr double kSx = 1 / 4.57, kSy = 1 / 4.0;  // screen pixels per layout unit

// A paint device that keeps the texts drawn on it and where they were drawn (device coordinates),
// to tell what a widget shows without reading pixels.
class TextCapture : public QPaintDevice {
public:
    struct Item {
        QString text;
        QPointF at;
    };
    explicit TextCapture(QSize size) : m_size(size), m_engine(this) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Item> items;

    // The texts a widget paints.
    static std::vector<Item> of(QWidget* w)
    {
        TextCapture dev(w->size());
        QPainter p(&dev);
        w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        return dev.items;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextCapture* dev) : QPaintEngine(AllFeatures), m_dev(dev) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& s) override
        {
            if (s.state() & DirtyTransform)
                m_transform = s.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& ti) override { m_dev->items.push_back({ti.text(), m_transform.map(p)}); }
        Type type() const override { return User; }

    private:
        TextCapture* m_dev;
        QTransform m_transform;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// The PDF files in a folder.
QStringList pdfs(const QString& dir)
{
    QStringList out;
    for (const QString& f : QDir(dir).entryList({"*.pdf"}, QDir::Files))
        out << QDir(dir).filePath(f);
    return out;
}

// The print button of the birthday list stands in its heading row, right of the columns; that of the
// statistics sheet at the top right of the painted report. A click signals, then prints the data
// view (to a PDF file here: this machine has no printer) without the button.
TEST(Buttons, PrintButtonsStandInPlaceAndPrintWithoutThemselves)
{
    dvtest::initDefinitions();
    struct Case {
        const char* dataobject;
        const char* buttonText;
        int row;  // of the click: 0 in the heading row
        std::function<void(rt::DataView&)> fill;
        // the surface the button is on, and where it must stand there
        std::function<QWidget*(DataViewControl&)> surface;
        std::function<QRect(DataViewControl&)> expected;
        const char* printed;  // a text the printed report carries
    };
    const Case cases[] = {
        {"d_birthdaybooknew", "打印", 0,
         [](rt::DataView& v) {
             for (int i = 1; i <= 3; ++i) {
                 const int r = v.insertrow(0);
                 v.setitem(r, "id", QString("CARD%1").arg(i));
                 v.setitem(r, "name", QString("Name%1").arg(i));
                 v.setitem(r, "syts", i);
             }
         },
         [](DataViewControl& dw) { return dw.table()->horizontalHeader()->viewport(); },
         [](DataViewControl& dw) {
             // measured from the left edge of the last column (srlx, x 3070)
             QHeaderView* h = dw.table()->horizontalHeader();
             const int last = h->logicalIndex(h->count() - 1);
             return QRectF(h->sectionViewportPosition(last) + (3280 - 3070) * kSx, 4 * kSy, 250 * kSx, 72 * kSy).toRect();
         },
         "CARD"},
        {"dw_tongji", "打  印", 1,
         [](rt::DataView& v) {
             const int r = v.insertrow(0);
             v.setitem(r, "jffse_all", 1234.5);
             v.setitem(r, "czy", "Somebody");
         },
         [](DataViewControl& dw) { return dw.findChild<rt::FormCanvas*>()->viewport(); },
         [](DataViewControl&) { return QRectF(2258 * kSx, 0, 320 * kSx, 96 * kSy).toRect(); },
         "1,234.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataobject);
        const QString dir = testsupport::tempDir() + "/buttons-" + c.dataobject;
        qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
        DataViewControl dw;
        ASSERT_EQ(dw.setdataobject(c.dataobject), 1);
        EXPECT_EQ(dw.view().describe("b_print.type"), "button");
        EXPECT_EQ(dw.view().describe("b_print.action"), "15");
        EXPECT_EQ(dw.view().describe("b_print.text"), QString::fromUtf8(c.buttonText));
        c.fill(dw.view());
        dw.resize(900, 500);
        dw.show();
        QWidget* surface = c.surface(dw);
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(surface->isVisible());
        const QRect place = c.expected(dw);
        ASSERT_TRUE(surface->rect().contains(place)) << "the button is off its surface";

        // drawn there, with its text
        bool drawn = false;
        for (const auto& item : TextCapture::of(surface))
            drawn = drawn || (item.text.simplified() == QString::fromUtf8(c.buttonText).simplified() && place.contains(item.at.toPoint()));
        EXPECT_TRUE(drawn);

        // a click beside the button is no button click; on it, it signals and prints
        QSignalSpy buttons(&dw, &DataViewControl::buttonclicked);
        QSignalSpy clicks(&dw, &DataViewControl::clicked);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(place.left() - 3, place.center().y()));
        EXPECT_EQ(buttons.size(), 0);
        EXPECT_TRUE(pdfs(dir).isEmpty());
        QTest::mouseClick(surface, Qt::LeftButton, {}, place.center());
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0][0].toInt(), c.row);
        EXPECT_EQ(buttons[0][1].toString(), "b_print");
        ASSERT_FALSE(clicks.isEmpty());
        EXPECT_EQ(clicks.back()[1].toString(), "b_print");
        const QStringList files = pdfs(dir);
        ASSERT_EQ(files.size(), 1);
        // the user is told where the report went
        ASSERT_FALSE(rt::msgbox_script::log().empty());
        EXPECT_EQ(rt::msgbox_script::log().back().title, "打印");
        EXPECT_NE(QString::fromStdString(rt::msgbox_script::log().back().text).indexOf(QDir::toNativeSeparators(files[0])), -1);
        const QString text = dvtest::pdfText(files[0]);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.printed))) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromUtf8("打"))) << text.toStdString();
    }
}

const char* const kActions = R"DV(dataview(processing=1 )
header(height=80 )
detail(height=72 )
summary(height=100 )
table(retrieve="SELECT id FROM t" )
field(name=id type=long )
text(band=header name=id_t text="编号" x=9 y=8 width=200 height=64 )
column(band=detail id=1 name=id x=9 y=4 width=200 height=64 )
button(band=summary name=b_own text="Own" x=9 y=10 width=300 height=80 )
button(band=summary name=b_odd text="Odd" action=99 x=400 y=10 width=300 height=80 )
button(band=summary name=b_gone text="Gone" action=15 x=800 y=10 width=300 height=80 visible=0 )
)DV";

// A button without an action, or with one that no definition uses, only signals; a hidden button
// takes no click. The summary's buttons stand in a strip below the grid's table.
TEST(Buttons, OtherActionsOnlySignal)
{
    const QString dir = testsupport::tempDir() + "/buttons-actions";
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    DataViewControl dw;
    ASSERT_EQ(dw.view().loadSyntax(kActions, "d_actions"), 1) << dw.view().lastError().toStdString();
    EXPECT_EQ(dw.view().describe("b_own.action"), "0");
    EXPECT_EQ(dw.view().describe("b_own.font.face"), QString::fromUtf8("宋体"));
    dw.view().insertrow(0);
    dw.resize(400, 300);
    dw.show();
    QTableView* t = dw.table();
    ASSERT_TRUE(t->isVisible());
    // the strip: the widget right under the table's bottom edge
    const QPoint below = t->mapTo(&dw, QPoint(0, t->height()));
    QWidget* strip = dw.childAt(below + QPoint(9 * kSx + 5, 10 * kSy + 5));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), int(100 * kSy));
    QSignalSpy buttons(&dw, &DataViewControl::buttonclicked);
    for (int x : {9, 400, 800})
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int((x + 150) * kSx), int(50 * kSy)));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0][1].toString(), "b_own");
    EXPECT_EQ(buttons[1][1].toString(), "b_odd");
    EXPECT_EQ(buttons[0][0].toInt(), 0);
    EXPECT_TRUE(pdfs(dir).isEmpty());
}

const char* const kLong = R"DV(dataview(processing=1 )
header(height=80 )
detail(height=72 )
table(retrieve="SELECT id, note FROM t" )
field(name=id type=long )
field(name=note type=char(80) )
text(band=header name=note_t text="Remarks written out at length" x=218 y=8 width=200 height=64 )
column(band=detail id=1 name=id x=9 y=4 width=200 height=64 )
column(band=detail id=2 name=note x=218 y=4 width=200 height=64 )
)DV";

// A text wider than its box is cut at the box's edge: the whole text is drawn, on one line, and
// nothing is shortened with an ellipsis, in the grid and in the painted form alike.
TEST(Control, LongTextsAreCutAtTheEdgeNotShortened)
{
    const QString note = "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta";
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "grid" : "form");
        DataViewControl dw;
        ASSERT_EQ(dw.view().loadSyntax(grid ? QString(kLong) : QString(kLong).replace("processing=1", "processing=0")), 1);
        const int r = dw.view().insertrow(0);
        dw.view().setitem(r, "id", 1);
        dw.view().setitem(r, "note", note);
        dw.resize(600, 300);
        dw.show();
        QWidget* surface = grid ? static_cast<QWidget*>(dw.table()) : static_cast<QWidget*>(dw.findChild<rt::FormCanvas*>());
        ASSERT_TRUE(surface && surface->isVisible());
        QStringList drawn;
        for (const auto& item : TextCapture::of(surface))
            drawn << item.text;
        EXPECT_TRUE(drawn.contains(note)) << drawn.join(" | ").toStdString();
        EXPECT_TRUE(drawn.contains("Remarks written out at length")) << drawn.join(" | ").toStdString();
        EXPECT_FALSE(drawn.join("").contains(QChar(0x2026))) << drawn.join(" | ").toStdString();
    }
}

// Tab moves between the cells of a grid only when it has a column to edit; from a list that is only
// read (no column in the tab order, or read-only) it goes on to the window's next control.
TEST(Control, TabLeavesAListThatIsOnlyRead)
{
    struct Case {
        const char* change;  // a modify request, "" for none
        bool readOnly;
        bool leaves;
    };
    const Case cases[] = {{"", false, true}, {"note.tabsequence=10", false, false}, {"note.tabsequence=10", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + (c.readOnly ? " read-only" : ""));
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        auto* dw = new DataViewControl(&window);
        auto* next = new QLineEdit(&window);
        lay->addWidget(dw);
        lay->addWidget(next);
        ASSERT_EQ(dw->view().loadSyntax(kLong), 1);
        ASSERT_EQ(dw->view().modify(c.change), "");
        dw->setReadOnly(c.readOnly);
        for (int i = 1; i <= 2; ++i)
            dw->view().setitem(dw->view().insertrow(0), "id", i);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        dw->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), dw->table());
        dw->table()->setCurrentIndex(dw->table()->model()->index(0, 0));
        QTest::keyClick(dw->table(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget() == next, c.leaves);
    }
}

}  // namespace

// Without a printer and without a folder the PDF file can go to, the user is told that nothing was
// printed, and where it should have gone.
TEST(DataViewButtons, PrintThatCannotWriteItsFileSaysSo)
{
    const QString blocker = testsupport::tempDir() + "/not-a-folder";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("LOYALTY_PRINT_DIR", (blocker + "/print").toUtf8());
    rt::msgbox_script::clear();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("d_birthdaybooknew"), 1);
    EXPECT_EQ(dw.print(), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].icon, rt::Icon::StopSign);
    EXPECT_NE(QString::fromStdString(rt::msgbox_script::log()[0].text).indexOf(QDir::toNativeSeparators(blocker + "/print")), -1);
}
