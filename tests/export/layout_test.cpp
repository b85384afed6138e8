// The layout analysis on its own: the split grid, the colour map, the display-format conversion, the
// property descriptions of a field, the band list of a report with groups, a detail band that shows
// several rows side by side, and the data view requests the export relies on.
#include "export/n_dwr_colors.h"
#include "export/n_dwr_field.h"
#include "export/n_dwr_grid.h"
#include "export/n_dwr_service.h"
#include "export/n_dwr_sub.h"
#include "export/uf_dw_as_excel.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "tests/export/fixtures.h"
#include "tests/support/testdb.h"
#include "xlswriter/n_xls_workbook_v97.h"
#include "tests/support/fixturedoor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace exporttest;

namespace {

TEST(SplitGrid, SnapsOrdersAndPlaces)
{
    n_dwr_grid g;
    long pos = 99;
    int merge = 99;
    EXPECT_EQ(g.of_find_split(5), -1);
    EXPECT_EQ(g.of_find_min_split(), -1);
    EXPECT_EQ(g.of_get_col_width(1), -1);
    EXPECT_EQ(g.of_get_pos(1, 1, pos, merge), -1);
    EXPECT_EQ(pos, 99);
    // 100 and 115 are one split; 120 (exactly the tolerance away) is another
    EXPECT_EQ(g.of_add_split(100), 1);
    EXPECT_EQ(g.of_add_split(115), 1);
    EXPECT_EQ(g.of_add_split(120), 2);
    // the first split in index order within the tolerance wins, even when a later one is nearer
    n_dwr_grid h;
    h.of_add_split(0);
    h.of_add_split(30);
    EXPECT_EQ(h.of_add_split(15), 1);
    EXPECT_EQ(h.of_add_split(16), 1);
    // out of order: indexes stay, positions follow the values
    n_dwr_grid o;
    EXPECT_EQ(o.of_add_split(300), 1);
    EXPECT_EQ(o.of_add_split(100), 2);
    EXPECT_EQ(o.of_add_split(200), 3);
    EXPECT_EQ(o.of_get_col_width(1), 100);
    EXPECT_EQ(o.of_get_col_width(2), 100);
    EXPECT_EQ(o.of_get_col_width(3), -1);
    EXPECT_EQ(o.of_get_col_width(0), -1);
    EXPECT_EQ(o.of_get_pos(2, 1, pos, merge), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(merge, 1);
    EXPECT_EQ(o.of_get_pos(1, 2, pos, merge), -1);
    EXPECT_EQ(o.of_get_pos(3, 3, pos, merge), 1);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(merge, -1);
    EXPECT_EQ(o.of_get_pos(0, 3, pos, merge), -1);
    EXPECT_EQ(o.of_get_pos(2, 4, pos, merge), -1);
    EXPECT_EQ(o.of_get_splits_between(2, 1), 2);
    EXPECT_EQ(o.of_get_splits_between(1, 2), -1);
    EXPECT_EQ(o.of_get_splits_between(3, 3), 0);
    EXPECT_EQ(o.of_find_min_split(), 2);
    EXPECT_EQ(o.of_find_max_split(), 1);
    // negative values snap by distance; a tolerance of 0 snaps nothing
    n_dwr_grid n;
    n.of_add_split(-10);
    EXPECT_EQ(n.of_add_split(5), 1);
    n_dwr_grid z;
    z.ii_round_ratio = 0;
    EXPECT_EQ(z.of_add_split(50), 1);
    EXPECT_EQ(z.of_add_split(50), 2);
    EXPECT_EQ(z.of_get_col_width(1), 0);
}

TEST(Units, CoefficientsAndTemporaryFolder)
{
    n_dwr_sub u;
    for (int units : {0, 4, -1, 7}) {
        EXPECT_EQ(u.of_get_coef_x(units), 32.0) << units;
        EXPECT_EQ(u.of_get_coef_y(units), 5.1) << units;
        u.of_set_cur_units(units);
        EXPECT_EQ(u.of_get_cur_coef_x(), 32.0);
        EXPECT_EQ(u.of_get_cur_coef_y(), 5.1);
        EXPECT_EQ(u.of_get_conv_x(), 1.0);
        EXPECT_EQ(u.of_get_conv_y(), 1.0);
    }
    // pixels, thousandths of an inch and of a centimetre have coefficients of their own
    for (int units : {1, 2, 3}) {
        u.of_set_cur_units(units);
        EXPECT_GT(u.of_get_cur_coef_x(), 0.0) << units;
        EXPECT_GT(u.of_get_cur_coef_y(), 0.0) << units;
        EXPECT_DOUBLE_EQ(u.of_get_conv_x(), u.of_get_cur_coef_x() / 32.0);
    }
    const QString temp = u.of_gettemppath();
    EXPECT_TRUE(temp.endsWith('/'));
    EXPECT_TRUE(QFileInfo(temp).isDir());
}

// A workbook that records the custom colours it is given.
struct RecordingWorkbook : n_xls_workbook_v97 {
    std::vector<std::array<int, 4>> custom;
    int of_set_custom_color(int i, int r, int g, int b) override
    {
        custom.push_back({i, r, g, b});
        return n_xls_workbook_v97::of_set_custom_color(i, r, g, b);
    }
};

TEST(ColourMap, FixedColoursSlotsAndTheFullPalette)
{
    RecordingWorkbook wb;
    n_dwr_colors c;
    c.invo_writer = &wb;
    for (auto [colour, index] : std::vector<std::pair<long, int>>{
             {536870912, 65}, {0, 8}, {0xFFFFFF, 9}, {0xFF, 10}, {0xFF00, 11}, {0xFF0000, 12}})
        EXPECT_EQ(c.of_get_custom_color_index(colour), index) << colour;
    EXPECT_TRUE(wb.custom.empty());
    EXPECT_EQ(c.of_get_custom_color_index(0x123456), 63);
    ASSERT_EQ(wb.custom.size(), 1u);
    EXPECT_EQ(wb.custom[0], (std::array<int, 4>{63, 0x56, 0x34, 0x12}));
    EXPECT_EQ(c.of_get_custom_color_index(0x123456), 63);
    EXPECT_EQ(wb.custom.size(), 1u);
    EXPECT_EQ(c.of_get_custom_color_index(0x010203), 62);
    // slots run down to 13; black, white, red, green and blue keep theirs
    for (long k = 3; k <= 51; ++k)
        EXPECT_EQ(c.of_get_custom_color_index(0x100000 + k * 7), 64 - int(k)) << k;
    EXPECT_EQ(wb.custom.size(), 51u);
    // the 52nd new colour takes the nearest palette colour and overwrites nothing
    EXPECT_EQ(c.of_get_custom_color_index(0x0000FE), 10);  // nearly red
    EXPECT_EQ(c.of_get_custom_color_index(0x123457), 63);  // nearly the first custom colour
    EXPECT_EQ(wb.custom.size(), 51u);
    for (const auto& e : wb.custom)
        EXPECT_GE(e[0], 13);
}

TEST(ColourMap, SystemColoursThroughTheRunTimeTable)
{
    n_dwr_colors c;
    EXPECT_EQ(c.of_get_color(255), 255);
    EXPECT_EQ(c.of_get_color(536870912), 536870912);
    EXPECT_EQ(c.of_get_color(-5), -5);
    EXPECT_EQ(c.of_get_color(67108864), n_dwr_colors::getsyscolor(15));
    EXPECT_EQ(c.of_get_color(268435456), n_dwr_colors::getsyscolor(12));
    EXPECT_EQ(c.of_get_color(134217733), n_dwr_colors::getsyscolor(5));
    // window text and window background are no index of their own: the run time's table answers
    EXPECT_EQ(c.of_get_color(rt::kColorWindowText), rt::colorCode(rt::color(rt::kColorWindowText)));
    EXPECT_EQ(c.of_get_color(rt::kColorWindowBackground), rt::colorCode(rt::color(rt::kColorWindowBackground)));
    EXPECT_LE(c.of_get_color(rt::kColorWindowText), 0xFFFFFF);
}

TEST(FieldFormat, DisplayFormatConversion)
{
    struct Case {
        const char* format;
        const char* coltype;
        int colsize;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"[General]", "n", 0, "@"},
        {"[GENERAL]", "s", 0, "@"},
        {"[general]", "d", 0, "yyyy-mm-dd"},
        {"[general]", "dt", 0, "yyyy-mm-dd hh:mm"},
        {"[general]", "t", 0, "hh:mm"},
        {"@@@-@@@@", "s", 0, "@"},
        {"@@@-@@@@", "d", 0, "yyyy-mm-dd"},
        {"[shortdate] [time]", "dt", 0, "yyyy-mm-dd hh:mm"},
        {"[currency]", "s", 0, "$#,##0.00"},
        {"#,##0.00", "n", 0, "#,##0.00"},
        {"mm/dd/yyyy", "d", 0, "mm/dd/yyyy"},
        {"#,##0;(#,##0);0;n/a", "n", 0, "#,##0;(#,##0);0"},
        {"#,##0;(#,##0);0;n/a", "s", 0, "#,##0;(#,##0);0;n/a"},
        {"0.00;[general]", "n", 0, "0.00;General"},
        {"0;'none'", "n", 0, "0;\"none\""},
        {"'none'", "s", 0, "'none'"},
        {"0.00;;0", "n", 0, "0.00;0"},
        {"0.00;", "n", 0, "0.00"},
        {"[date] - [date]", "d", 0, "yyyy-mm-dd - yyyy-mm-dd"},
        {"[general]", "s", 256, ""},
        {"[general]", "s", 255, "@"},
    };
    for (const Case& c : cases) {
        n_dwr_field f;
        f.is_coltype = c.coltype;
        f.ii_colsize = c.colsize;
        QString fmt = c.format;
        EXPECT_EQ(f.of_change_format(fmt, c.coltype), c.expected) << c.format << " " << c.coltype;
        EXPECT_EQ(fmt, c.expected);
    }
    EXPECT_EQ(n_dwr_field::of_unquote("\"标题\""), "\"标题\"");
    EXPECT_EQ(n_dwr_field::of_unquote("\"第一行\r\n第二行\""), "第一行\r\n第二行");
    EXPECT_EQ(n_dwr_field::of_unquote("a~\"b~~\"c"), "a\"b\"c");
    EXPECT_EQ(n_dwr_field::of_unquote("\""), "\"");
}

const char* const kProps = R"DV(dataview(units=0 processing=0 )
header(height=0 )
detail(height=80 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a, b, c, d, e, f FROM t" )
field(name=a type=char(20) dbname="t.a" )
field(name=b type=decimal(10,2) dbname="t.b" )
field(name=c type=char(1) dbname="t.c" edit.style=checkbox checkbox.on=Y checkbox.off=N values="是~tY/否~tN/" )
field(name=d type=long dbname="t.d" edit.style=radiobuttons radiobuttons.columns=2 values="甲~t1/乙~t2/" )
field(name=e type=long dbname="t.e" values="甲~t1/乙~t2/" )
field(name=f type=timestamp dbname="t.f" )
column(band=detail id=1 name=a x=0 y=0 width=100 height=60 font.height=-12 font.weight=700 font.italic=yes alignment=3 color="255~tif(b > 1, rgb(0, 0, 255), 255)" font.face="黑体" background.mode=1 background.color="0~tif(b > 1, 1, 2)" )
column(band=detail id=2 name=b x=100 y=0 width=100 height=60 font.height=10 font.weight=800 font.underline=1 alignment="0~tif(b > 1, 2, 3)" background.mode=2 background.color=65280 )
column(band=detail id=3 name=c x=200 y=0 width=100 height=60 )
column(band=detail id=4 name=d x=300 y=0 width=100 height=60 )
column(band=detail id=5 name=e x=400 y=0 width=100 height=60 )
column(band=detail id=6 name=f x=500 y=0 width=100 height=60 )
compute(band=detail name=k expression="b * 2" x=600 y=0 width=100 height=60 )
text(band=detail name=t text="说明" x=700 y=0 width=100 height=60 )
)DV";

TEST(FieldFormat, DescriptionsTypesAndDisplayKinds)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(kProps), 1) << dv.lastError().toStdString();
    const int r = dv.insertrow(0);
    dv.setitem(r, "b", QVariant(2.5));
    dwr::DataView dw(&dv);
    n_xls_workbook_v97 wb;
    n_dwr_colors colours;
    colours.invo_writer = &wb;
    auto field = [&](const QString& name, int type) {
        auto f = std::make_unique<n_dwr_field>();
        f->of_register(&dw, &wb, &colours);
        EXPECT_EQ(f->of_init(name, type), 1);
        return f;
    };
    auto a = field("a", 1);
    EXPECT_EQ(a->is_coltype, "s");
    EXPECT_EQ(a->ii_colsize, 20);
    EXPECT_EQ(a->of_descr_font_height(), 12);
    EXPECT_TRUE(a->of_descr_font_weight());
    EXPECT_TRUE(a->of_descr_font_italic());
    EXPECT_EQ(a->of_descr_alignment(), "justified");
    EXPECT_EQ(a->of_descr_font_face(), "黑体");
    EXPECT_TRUE(a->ib_color_expr);
    EXPECT_EQ(a->is_color_expr, "if(b > 1, rgb(0, 0, 255), 255)");
    EXPECT_EQ(a->of_descr_color(), 10);                        // the value before the tab: red
    EXPECT_EQ(a->of_descr_bg_color(), -1);                     // transparent: the expression is not read
    EXPECT_FALSE(a->ib_bg_color_expr);
    EXPECT_TRUE(a->ib_custom_format);
    const n_xls_format_ref perRow = a->of_get_format(1);
    EXPECT_NE(perRow, a->invo_format);
    EXPECT_EQ(a->of_get_format(2), a->invo_format);            // past the last row: the static format

    auto b = field("b", 1);
    EXPECT_EQ(b->is_coltype, "n");
    EXPECT_EQ(b->ii_colsize, 10);
    EXPECT_FALSE(b->of_descr_font_weight());                   // 800 is not bold
    EXPECT_EQ(b->of_descr_font_underline(), 1);
    EXPECT_EQ(b->of_descr_bg_color(), 11);
    EXPECT_TRUE(b->ib_alignment_expr);
    EXPECT_EQ(std::get<double>(b->of_getvalue(1)), 2.5);

    EXPECT_EQ(field("c", 1)->ii_column_display_type, 2);       // check box
    EXPECT_EQ(field("d", 1)->ii_column_display_type, 1);       // radio buttons export the stored value
    EXPECT_EQ(field("e", 1)->ii_column_display_type, 5);       // code table
    EXPECT_EQ(field("f", 1)->is_coltype, "dt");
    auto k = field("k", 2);
    EXPECT_EQ(k->ii_column_display_type, 1);
    EXPECT_EQ(std::get<double>(k->of_getvalue(1)), 5.0);
    auto t = field("t", 3);
    EXPECT_EQ(std::get<QString>(t->of_getvalue(1)), "说明");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t->of_getvalue(2)));
    // a NULL item has no value: its cell stays blank
    EXPECT_TRUE(std::holds_alternative<std::monostate>(field("d", 1)->of_getvalue(1)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(field("a", 1)->of_getvalue(1)));

    // per-row alignment: code 3 is "justify" for the writer, other codes by the column type
    n_dwr_field probe;
    probe.idw_dw = &dw;
    probe.il_dw_row_count = 1;
    probe.is_coltype = "n";
    for (auto [expr, word] : std::vector<std::pair<const char*, const char*>>{
             {"'2'", "center"}, {"' 3 '", "justify"}, {"'n'", "right"}, {"'x'", "left"}}) {
        probe.is_alignment_expr = expr;
        auto f1 = wb.of_addformat();
        auto f2 = wb.of_addformat();
        EXPECT_EQ(probe.of_eval_alignment(f1, 1), 1);
        f2->of_set_align(dwr::u16(word));
        EXPECT_EQ(f1->of_get_format_key(), f2->of_get_format_key()) << expr;
    }
    EXPECT_EQ(probe.of_eval_alignment(wb.of_addformat(), 2), -1);
}

TEST(DriverAnalysis, BandListOfAReportWithGroups)
{
    initDefinitions();
    rt::Transaction t;
    // The data views of these tests read and update the journal's layout as a sample table of their own.
    testsupport::FixtureDoor door{t};
    ASSERT_TRUE(testsupport::freshDatabase("sqlite", t));
    ASSERT_TRUE(createTables(t));
    struct Case {
        bool footer, trailer;
        QStringList bands;
    };
    const std::vector<Case> cases{
        {true, true, {"trailer.2", "trailer.1", "footer", "header", "header.1", "header.2", "detail", "summary"}},
        {false, false, {"header", "header.1", "header.2", "detail", "summary"}},
    };
    for (const Case& c : cases) {
        rt::DataView dv;
        ASSERT_EQ(dv.loadSyntax(kGroupReport), 1);
        dv.settransobject(&t);
        ASSERT_EQ(dv.retrieve(), 4);
        n_dwr_service_parm parm;
        parm.ib_show_progress = false;
        parm.ib_footer = c.footer;
        parm.ib_group_trailer = c.trailer;
        n_xls_workbook_v97 wb;
        n_dwr_service d;
        ASSERT_EQ(d.of_create(&dv, &wb, testsupport::tempDir() + "/bands.xls", &parm), 1);
        ASSERT_EQ(d.of_analyse_dw(0), 1);
        QStringList names;
        for (const auto& b : d.invo_bands)
            names << b->is_band_name;
        EXPECT_EQ(names, c.bands);
        // the mixed-case newpage setting of level 1 is found; level 2 does not start a page
        ASSERT_EQ(d.ib_group_newpage.size(), 2u);
        EXPECT_TRUE(d.ib_group_newpage[0]);
        EXPECT_FALSE(d.ib_group_newpage[1]);
        EXPECT_FALSE(d.of_is_newpage(1));
        n_dwr_band* band = nullptr;
        EXPECT_EQ(d.of_getband("foreground", band), 1);
        EXPECT_EQ(band->is_band_name, "header");
        EXPECT_EQ(d.of_getband("background", band), -1);
        EXPECT_EQ(d.of_getband("nothing", band), -1);
    }
}

TEST(DriverAnalysis, SeveralRowsPerDetail)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(R"DV(dataview(units=0 processing=0 rows_per_detail=3 )
header(height=0 )
detail(height=60 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a FROM t" )
field(name=a type=char(10) dbname="t.a" )
column(band=detail id=1 name=a x=0 y=0 width=300 height=60 row_in_detail=1 )
column(band=detail id=1 name=a_2 x=300 y=0 width=300 height=60 row_in_detail=2 )
column(band=detail id=1 name=a_3 x=600 y=0 width=300 height=60 row_in_detail=3 )
)DV"),
              1)
        << dv.lastError().toStdString();
    for (int i = 1; i <= 7; ++i)
        dv.setitem(dv.insertrow(0), "a", QVariant(QString("r%1").arg(i)));
    auto parm = std::make_unique<n_dwr_service_parm>();
    parm->ib_show_progress = false;
    const QString file = testsupport::tempDir() + "/nup.xls";
    ASSERT_EQ(uf_dw_as_excel_parm(&dv, file, parm), 1);
    const QJsonObject s = readBack(file);
    // steps 1, 4, 7 and the closing offer: three sheet rows, three data rows side by side
    EXPECT_EQ(columnTexts(s, 0), (QStringList{"r1", "r4", "r7"}));
    EXPECT_EQ(columnTexts(s, 1), (QStringList{"r2", "r5", ""}));
    EXPECT_EQ(columnTexts(s, 2), (QStringList{"r3", "r6", ""}));
}

TEST(DriverAnalysis, RowColoursWithTwoRowsPerDetail)
{
    // Only r2 is red. The second column of a sheet row shows the data row after the first column's, so
    // its look must follow that row: sheet row 0 shows r1 (black) and r2 (red), sheet row 1 shows r3 and
    // r4 (both black), although r1 and r3 look alike.
    initDefinitions();
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(R"DV(dataview(units=0 processing=0 rows_per_detail=2 )
header(height=0 )
detail(height=60 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a FROM t" )
field(name=a type=char(10) dbname="t.a" )
column(band=detail id=1 name=a x=0 y=0 width=300 height=60 row_in_detail=1 color="0~tif(a = 'r2', rgb(255, 0, 0), rgb(0, 0, 0))" )
column(band=detail id=1 name=a_2 x=300 y=0 width=300 height=60 row_in_detail=2 color="0~tif(a = 'r2', rgb(255, 0, 0), rgb(0, 0, 0))" )
)DV"),
              1)
        << dv.lastError().toStdString();
    for (int i = 1; i <= 4; ++i)
        dv.setitem(dv.insertrow(0), "a", QVariant(QString("r%1").arg(i)));
    auto parm = std::make_unique<n_dwr_service_parm>();
    parm->ib_show_progress = false;
    const QString file = testsupport::tempDir() + "/nup_colours.xls";
    ASSERT_EQ(uf_dw_as_excel_parm(&dv, file, parm), 1);
    const QJsonObject s = readBack(file);
    const struct {
        int row, col;
        const char* text;
        QJsonArray color;
    } cases[] = {{0, 0, "r1", {0, 0, 0}}, {0, 1, "r2", {255, 0, 0}}, {1, 0, "r3", {0, 0, 0}}, {1, 1, "r4", {0, 0, 0}}};
    for (const auto& c : cases) {
        EXPECT_EQ(cell(s, c.row, c.col)["v"].toString(), c.text) << c.row << "," << c.col;
        EXPECT_EQ(cell(s, c.row, c.col)["color"].toArray(), c.color) << c.row << "," << c.col;
    }
}

TEST(DataViewRequests, EvaluationAndSyntaxAsTheExportAsks)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(R"DV(dataview(units=0 processing=0 )
header(height=60 )
detail(height=60 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a FROM t" )
field(name=a type=char(10) dbname="t.a" )
group(header.height=40 by=("a" ) NewPage=Yes Level=1 )
group(header.height=30 by=("a" ) )
text(band=Header name=t1 text="A" x=0 y=0 width=100 height=60 visible=No )
column(band=DETAIL id=1 name=a x=0 y=0 width=100 height=60 )
)DV"),
              1);
    dv.setitem(dv.insertrow(0), "a", QVariant("x)y"));
    // an evaluation whose quoted text holds blanks and a closing parenthesis is one request
    EXPECT_EQ(dv.describe("evaluate(\"if(a = 'x)y', 'a )b', 'no')\", 1)"), "a )b");
    EXPECT_EQ(dv.describe("evaluate('rowheight()',1)"), "60");
    // the syntax names the group level first; band names and visibility in one spelling
    EXPECT_TRUE(dv.describe("DataView.Syntax").contains("group(level=1 "));
    EXPECT_TRUE(dv.describe("DataView.Syntax").contains("group(level=2 "));
    EXPECT_EQ(dv.describe("t1.band"), "header");
    EXPECT_EQ(dv.describe("a.band"), "detail");
    EXPECT_EQ(dv.describe("t1.visible"), "0");
    EXPECT_EQ(dv.describe("DataView.Objects"), "t1\ta");
}

}  // namespace
