// The property interface as the spreadsheet export uses it: every request form it makes against a
// definition of known geometry, evaluation requests, groups, and code-table display values.
#include "runtime/dataview/dataview.h"
#include "tests/dataview/fixtures.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using rt::DataView;
using rt::Decimal;

namespace {

// Loads the shared layout with five rows and a filled drop-down list, without a database: the rows
// are inserted by hand in both the view and its child.
class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // the drop-down data view of the unit column is read from a folder of definitions
        const QString dir = testsupport::tempDir() + "/defs";
        QDir().mkpath(dir);
        QFile f(dir + "/dv_units.dv");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dataview(processing=1 )\ndetail(height=60 )\ntable(retrieve=\"SELECT id, name FROM unit\" )\n"
                "field(name=id type=long )\nfield(name=name type=char(50) )\n");
        f.close();
        // Registered before the fixture is loaded, so that dv_units can be found by the time the
        // unit column needs it.
        DataView::addSearchPath(dir);

        ASSERT_EQ(dv.loadSyntax(dvtest::kLayoutFixture, "d_fixture"), 1) << dv.lastError().toStdString();
        struct R {
            int id;
            const char* region;
            const char* shop;
            int qty;
            const char* price;
            const char* flag;
            int kind;
            int unit;
            const char* note;
        };
        // The rows stand in group order already, as no sort is made: region N in rows 1 to 3 and S
        // in 4 and 5. Their qty sums are 5 + 12 + 0 = 17 and -1 + 7 = 6, together 23, which the
        // evaluation test expects.
        const R rows[] = {{1, "N", "E", 5, "2.5", "Y", 1, 10, "g"},
                          {2, "N", "E", 12, "1", "N", 2, 20, "b"},
                          {3, "N", "W", 0, "3", "Y", 1, 10, "g"},
                          {4, "S", "W", -1, "4", "N", 2, 30, "b"},
                          {5, "S", "W", 7, "5", "Y", 1, 10, "g"}};
        for (const R& r : rows) {
            const int n = dv.insertrow(0);
            dv.setitem(n, "id", r.id);
            dv.setitem(n, "region", r.region);
            dv.setitem(n, "shop", r.shop);
            dv.setitem(n, "qty", r.qty);
            dv.setitem(n, "price", r.price);
            // arg() replaces both `%1` marks, so id 1 gives 2012-03-01 10:01:00. The zeros written
            // in front suit ids of one digit only.
            dv.setitem(n, "sold", QString("2012-03-0%1 10:0%1:00").arg(r.id));
            dv.setitem(n, "flag", r.flag);
            dv.setitem(n, "kind", r.kind);
            dv.setitem(n, "unit", r.unit);
            dv.setitem(n, "note", r.note);
        }
        dv.resetupdate();
        DataView* units = dv.getchild("unit");
        ASSERT_NE(units, nullptr);
        // Only units 10 and 20 get a name. Row 4 holds 30, which leaves one lookup without a
        // match.
        for (auto [id, name] : {std::pair{10, "总部"}, {20, "一分店"}}) {
            const int n = units->insertrow(0);
            units->setitem(n, "id", id);
            units->setitem(n, "name", QString::fromUtf8(name));
        }
    }
    DataView dv;
};

// Requests are matched without regard to case. An exclamation mark answers an unknown object, band
// or property, and a question mark a property that exists but is not set or does not fit the
// column's edit style.
TEST_F(Layout, DescribeAnswersTheExportRequests)
{
    const QString tab = "\t";
    // Bands are listed from top to bottom, so the trailers come innermost first, and header.3
    // fails because there are two groups. A property with an expression comes back in quotes as
    // value, tab and expression. The width of l_total is derived from its ends: 900 - 9 = 891. The
    // edit-style probes work by elimination: kind answers `no` for DDLB.Required where id answers
    // with a question mark, which tells a drop-down list from a plain edit.
    const std::vector<std::pair<QString, QString>> cases = {
        {"DataView.Objects",
         QStringList{"id_t", "qty_t", "price_t", "region_h", "region", "id", "qty", "price", "sold", "flag", "kind",
                     "unit", "note", "shop", "amount", "label", "region_sum", "shop_sum", "total", "l_total", "t_foot",
                     "p_logo", "t_fg"}
             .join(tab)},
        {"dataview.bands", "header\theader.1\theader.2\tdetail\ttrailer.2\ttrailer.1\tsummary\tfooter"},
        {"DataView.Processing", "1"},
        {"Dataview.Units", "0"},
        {"DataView.rows_per_detail", "1"},
        {"dataview.header.1.Height", "70"},
        {"dataview.header.2.Height", "0"},
        {"dataview.header.3.Height", "!"},
        {"dataview.trailer.2.height", "50"},
        {"dataview.header.height", "120"},
        {"dataview.detail.height", "76"},
        {"dataview.summary.height", "90"},
        {"dataview.footer.height", "40"},
        {"dataview.column.count", "10"},
        {"dataview.nosuch", "!"},
        // geometry and kind
        {"id.x", "9"}, {"id.y", "4"}, {"id.width", "200"}, {"id.height", "64"}, {"id.band", "detail"},
        {"id.type", "column"}, {"id.visible", "1"}, {"id.coltype", "long"}, {"id.id", "1"}, {"id.format", "[general]"},
        {"id.alignment", "1"}, {"id.border", "0"}, {"id.background.mode", "2"},
        {"id.color", "\"0\tif(qty > 10, rgb(255, 0, 0), rgb(0, 0, 0))\""},
        {"id.Background.Color", "\"16777215\tif(mod(getrow(), 2) = 0, rgb(246, 246, 246), rgb(255, 255, 255))\""},
        {"id.font.face", QString::fromUtf8("宋体")}, {"id.Font.Height", "-9"}, {"id.font.weight", "400"},
        {"id.Font.Italic", "0"}, {"id.font.underline", "0"},
        {"qty.border", "2"}, {"qty.visible", "\"1\tif(qty = 0, 0, 1)\""}, {"qty.alignment", "\"1\tif(qty < 0, 0, 1)\""},
        {"price.format", "#,##0.00"}, {"price.coltype", "decimal(2)"}, {"sold.coltype", "datetime"},
        {"sold.Font.Face", "Tahoma"}, {"sold.font.height", "-8"}, {"shop.coltype", "char(300)"},
        {"region.band", "header.1"}, {"#2.Name", "region"}, {"#2.x", "318"},
        // computed fields and texts
        {"amount.type", "compute"}, {"amount.coltype", "decimal(4)"}, {"amount.id", "!"},
        {"amount.expression", "qty * price"}, {"amount.format", "0.00"}, {"label.coltype", "char(255)"},
        {"total.band", "summary"}, {"region_sum.band", "trailer.1"},
        {"id_t.text", QString::fromUtf8("编号")}, {"id_t.type", "text"}, {"id_t.band", "header"},
        {"id_t.font.weight", "700"}, {"id_t.background.color", "67108864"}, {"id_t.color", "33554432"},
        {"qty_t.text", QString::fromUtf8("\"数量\r\n(件)\"")}, {"price_t.text", QString::fromUtf8("单价 ~\"含税~\"")},
        {"price_t.font.italic", "1"}, {"price_t.font.underline", "1"}, {"price_t.background.mode", "1"},
        {"id_t.coltype", "!"}, {"id_t.id", "!"}, {"id_t.tag", "?"}, {"t_foot.visible", "0"},
        {"l_total.type", "line"}, {"l_total.band", "summary"}, {"l_total.x", "9"}, {"l_total.width", "891"},
        {"p_logo.type", "bitmap"}, {"t_fg.band", "foreground"},
        {"nosuch.x", "!"}, {"id.nosuchproperty", "!"},
        // edit-style probes, in the order the export asks them
        {"flag.CheckBox.On", "Y"}, {"id.CheckBox.On", "?"}, {"unit.DDDW.Name", "dv_units"},
        {"kind.DDLB.Required", "no"}, {"id.DDLB.Required", "?"}, {"shop.RadioButtons.Columns", "2"},
        {"id.RadioButtons.Columns", "?"}, {"note.Edit.CodeTable", "yes"}, {"id.Edit.CodeTable", "no"},
        {"kind.Edit.CodeTable", "?"}, {"kind.values", QString::fromUtf8("甲\t1/乙\t2/")},
    };
    for (const auto& [req, want] : cases)
        EXPECT_EQ(dv.describe(req), want) << req.toStdString();
    // several requests at once answer one line each
    EXPECT_EQ(dv.describe("id.x qty.x"), "9\n218");
    // a data view without a definition has an empty source text, which the export takes for no layout
    DataView none;
    // The two requests fail differently: the source text is empty, while an ordinary property
    // gives the exclamation mark.
    EXPECT_EQ(none.describe("DataView.Syntax"), "");
    EXPECT_EQ(none.describe("DataView.Processing"), "!");
}

// An evaluation request is passed through describe() as text, with the expression in single or
// double quotes and then the row. The answers are text by the same rules as evaluate().
TEST_F(Layout, EvaluationRequestsAnswerPerRow)
{
    // shop_sum is a plain `sum(qty)` with no range, and takes its range from the band it stands
    // in: in trailer.2 it covers one shop, 5 + 12 = 17 for row 1 and 0 for row 3. The running sum
    // over group 1 starts afresh at row 4, so row 5 gives -1 + 7 = 6. rowheight() is the detail
    // band's 76.
    const std::vector<std::tuple<QString, QString>> cases = {
        {"evaluate('rowheight()',3)", "76"},
        {"evaluate(\"if(qty > 10, rgb(255, 0, 0), rgb(0, 0, 0))\", 2)", "255"},
        {"evaluate(\"if(qty > 10, rgb(255, 0, 0), rgb(0, 0, 0))\", 1)", "0"},
        {"evaluate(\"if(qty = 0, 0, 1)\", 3)", "0"},
        {"evaluate(\"mod(getrow(), 2) = 0\", 2)", "1"},
        {"Evaluate('LookUpDisplay(flag)', 1)", QString::fromUtf8("是")},
        {"Evaluate('LookUpDisplay(kind)', 2)", QString::fromUtf8("乙")},
        {"Evaluate('LookUpDisplay(note)', 2)", QString::fromUtf8("坏")},
        {"Evaluate('LookUpDisplay(shop)', 1)", QString::fromUtf8("东")},
        {"Evaluate('LookUpDisplay(unit)', 2)", QString::fromUtf8("一分店")},
        {"Evaluate('LookUpDisplay(unit)', 4)", "30"},  // no unit 30: the stored value
        {"Evaluate('label', 2)", "N-2"},
        {"Evaluate('amount', 1)", "12.5"},
        {"Evaluate('region_sum', 2)", "17"},
        {"Evaluate('region_sum', 4)", "6"},
        {"Evaluate('shop_sum', 1)", "17"},
        {"Evaluate('shop_sum', 3)", "0"},
        {"Evaluate('total', 5)", "23"},
        {"evaluate('cumulativeSum(qty for group 1)', 5)", "6"},
        {"evaluate(\"qty + \", 1)", "!"},
        {"evaluate(\"no_such_column\", 1)", "!"},
        // an expression holding double quotes still reads to its last quote
        {"evaluate(\"region + \"x\"\", 1)", "Nx"},
    };
    for (const auto& [req, want] : cases)
        EXPECT_EQ(dv.describe(req), want) << req.toStdString();
    // The computed field is also readable as a typed value: 5 * 2.5 = 12.5, or 125000
    // ten-thousandths.
    EXPECT_EQ(dv.getitemdecimal(1, "amount"), Decimal::fromUnits(125000));
    // The display text follows the column's own format, so the stored 2.5 gains a second decimal.
    EXPECT_EQ(dv.getitemdisplay(1, dv.columnIndex("price")), "2.50");
    EXPECT_EQ(dv.getitemdisplay(1, dv.columnIndex("sold")), "2012-03-01 10:01:00");
}

TEST_F(Layout, GroupsAndTheSyntaxTheExportReads)
{
    // groups: level 1 by region (rows 1 and 4), level 2 by shop within region (rows 1, 3 and 4)
    const std::vector<std::tuple<int, int, int>> cases = {
        {1, 1, 1}, {2, 1, 4}, {4, 1, 4}, {5, 1, 0}, {2, 2, 3}, {4, 2, 4}, {5, 2, 0}, {6, 1, 0}, {1, 3, -1}, {1, 0, -1}};
    // The answer is the first row at or after the given one that starts a group of that level, 0
    // if none follows and -1 for a level that does not exist. Row 4 starts a level 2 group
    // although its shop is W like row 3, because a new region also begins a new shop group.
    for (const auto& [row, level, want] : cases)
        EXPECT_EQ(dv.findgroupchange(row, level), want) << row << "/" << level;

    const QString syntax = dv.describe("DataView.Syntax");
    // the export finds a group's newpage setting between "group(level=n" and the parenthesis after by=(...)
    const int p1 = syntax.indexOf("group(level=1");
    ASSERT_GE(p1, 0);
    int p2 = syntax.indexOf("by=(", p1);
    ASSERT_GT(p2, 0);
    // The first parenthesis closes by=(...) and the second closes the group itself, so the slice
    // holds this group's settings and nothing of the next one.
    p2 = syntax.indexOf(')', p2 + 3);
    p2 = syntax.indexOf(')', p2 + 1);
    EXPECT_TRUE(syntax.mid(p1, p2 - p1 + 1).toLower().contains("newpage=y"));
    EXPECT_TRUE(syntax.contains("\r\ncolumn(band=detail id=1 name=id "));
    // the text form reads back into the same definition
    DataView copy;
    ASSERT_EQ(copy.loadSyntax(syntax), 1) << copy.lastError().toStdString();
    // Comparing the text written by the copy with the text it was read from shows that nothing is
    // lost or reordered on the way.
    EXPECT_EQ(copy.describe("DataView.Syntax"), syntax);

    // modify: texts, visibility, expressions; the answers follow
    EXPECT_EQ(dv.modify("id_t.text='编号▲' qty.visible = false"), "");
    EXPECT_EQ(dv.describe("id_t.text"), QString::fromUtf8("编号▲"));
    // The word false is stored as 0, and the plain value replaces the expression the property had
    // before.
    EXPECT_EQ(dv.describe("qty.visible"), "0");
    EXPECT_EQ(dv.modify("id_t.tag='idA'"), "");
    EXPECT_EQ(dv.describe("id_t.tag"), "idA");
    EXPECT_EQ(dv.modify("amount.expression='qty * 2'"), "");
    // Row 2 has qty 12 and price 1, so the old expression would give 12 and only the new one gives
    // 24.
    EXPECT_EQ(dv.describe("Evaluate('amount', 2)"), "24");
    // modify() reports success with an empty string, so a text of some kind is expected for an
    // unknown object.
    EXPECT_NE(dv.modify("nosuch.text='x'"), "");
    // The setting is accepted although this definition has no crosstab part.
    EXPECT_EQ(dv.modify("DataView.Crosstab.StaticMode=Yes"), "");
}

}  // namespace
