/*
 * Supplies the export tests with known data, report definitions and a way to read a written
 * workbook back. createTables fills the tables, the definition texts select from them, and a test
 * loads a definition, retrieves and exports it. readBack then turns the file into one JSON object,
 * which cell and columnTexts query by zero-based row and column. memoryList is the shortcut for
 * tests that need rows but no database. The expected values in the tests are tied to the rows,
 * positions and formats here, so a change to either side has to be carried to the other.
 */
#include "tests/export/fixtures.h"
#include "tests/support/fixturedoor.h"

#include "tests/dataview/fixtures.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace exporttest {

// Has to run before any definition is loaded: the list tests call it in their SetUp, the others as
// their first statement.
void initDefinitions()
{
    dvtest::initDefinitions();
}

// Builds the tables in the order schema, further tables, rows, commit, and gives false at the
// first step that fails. Nothing is rolled back or dropped here on failure, so the caller must
// treat the database as unusable then; the list tests assert on the result.
bool createTables(rt::Transaction& t)
{
    // The dialect supplies the column types for money and for date with time, so the same
    // statements run on each engine the tests are instantiated for.
    const auto& d = t.dialect();
    const QStringList ddl{
        "CREATE TABLE sell_user (id VARCHAR(25) NOT NULL PRIMARY KEY, name VARCHAR(10), xb VARCHAR(2), nl INTEGER, "
            "zz VARCHAR(50), shengri " + d.datetime() + ", srlx VARCHAR(4), qtxx VARCHAR(500), scye " + d.money() +
            ", ye " + d.money() + ", bz CHAR(1), khrq " + d.datetime() + ", valid " + d.datetime() +
            ", khjg INTEGER)",
        "CREATE TABLE dgtj (dgy VARCHAR(20), khs INTEGER, ffjfcs INTEGER, ffjfe " + d.money() +
            ", syjfcs INTEGER, syjfe " + d.money() + ")",
        "CREATE TABLE jfsp (id INTEGER NOT NULL, jfsp VARCHAR(50), unit INTEGER NOT NULL)",
        "CREATE TABLE jfdhsp (id INTEGER NOT NULL PRIMARY KEY, jfdhsp VARCHAR(50), points " + d.money() +
            ", limter INTEGER, used INTEGER, unitid INTEGER)",
        "CREATE TABLE sales (seq INTEGER, region VARCHAR(10), shop VARCHAR(10), item VARCHAR(20), qty INTEGER, amount " +
            d.money() + ")",
    };
    // Comes first because the rows below also go into lsz and unit, which the statements in ddl do
    // not create.
    if (!dvtest::createSchema(t))
        return false;
    // execute gives 0 on success; any other result ends the set-up.
    for (const QString& s : ddl)
        if (t.execute(s) != 0)
            return false;
    // Fourteen columns and fourteen placeholders, bound by position. The number lsh is not among
    // the columns; the journal test sorts by it and expects 1 for the first row, so the order of
    // the journal rows below is part of the fixture.
    static const char* const kJournal =
        "INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, unit, "
        "StoredValue_fse, StoredValue) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // One insert with its values. The list must hold as many values as the statement has question
    // marks, in the same order.
    struct Row {
        const char* sql;
        QVariantList v;
    };
    // Each row serves a check. Customer 800001 has a lunar birthday and a validity that has
    // passed, which turns both red; 800002 has the birthday 1900-01-01, which the definitions show
    // as unknown, and state 2, shown as 挂失. The units come in because the card definitions join
    // sell_user.khjg to unit.id, and a card without its unit would drop out of the list. The sales
    // rows are stored with seq 2 before seq 1, so 牛奶 precedes 面包 only through the ORDER BY. Their
    // amounts add up to 10 + 5.5 + 20 + 30 = 65.5, the grand total expected.
    const QList<Row> rows{
        {"INSERT INTO unit (id, name) VALUES (?, ?)", {0, "总部"}},
        {"INSERT INTO unit (id, name) VALUES (?, ?)", {1, "东门店"}},
        // the journal: an award, a use that is reversed, a row without points (NULL), a stored value
        {kJournal,
         {"2026-03-01 09:15:00", 2, "800001", "张三", "120.5000", "120.5000", 0, "面包", "李四", "0001", "", 0, "0",
          "0"}},
        {kJournal,
         {"2026-03-02 10:30:00", 3, "800001", "张三", "-20.0000", "100.5000", 1, "", "", "0001", "冲正", 1, "0", "0"}},
        {kJournal,
         {"2026-03-03 11:45:00", 6, "800002", "王五", QVariant(), "0.0000", 0, "", "", "0002", "", 0, "0", "0"}},
        {kJournal,
         {"2026-03-04 16:00:00", 10, "800002", "王五", "0.0000", "0.0000", 0, "", "", "0002", "", 0, "50.0000",
          "50.0000"}},
        {"INSERT INTO sell_user VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {"800001", "张三", "男", 35, "幸福路1号", "1990-05-06 00:00:00", "农历", "常客", "1200.0000", "100.5000", "0",
          "2025-01-02 08:00:00", "2020-12-31 00:00:00", 1}},
        {"INSERT INTO sell_user VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {"800002", "王五", "女", 28, "和平街2号", "1900-01-01 00:00:00", "公历", "", "0.0000", "0.0000", "2",
          "2025-06-07 09:30:00", "2099-12-31 00:00:00", 0}},
        {"INSERT INTO dgtj VALUES (?, ?, ?, ?, ?, ?)", {"李四", 3, 5, "250.5000", 2, "80.0000"}},
        {"INSERT INTO dgtj VALUES (?, ?, ?, ?, ?, ?)", {"赵六", 1, 0, "0.0000", 1, "10.2500"}},
        {"INSERT INTO jfsp VALUES (?, ?, ?)", {1, "面包", 0}},
        {"INSERT INTO jfsp VALUES (?, ?, ?)", {2, "牛奶", 1}},
        {"INSERT INTO jfdhsp VALUES (?, ?, ?, ?, ?, ?)", {1, "雨伞", "500.0000", 10, 3, 1}},
        {"INSERT INTO jfdhsp VALUES (?, ?, ?, ?, ?, ?)", {2, "水杯", "200.0000", 0, 0, 0}},
        {"INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?)", {2, "东区", "一店", "面包", 2, "10.0000"}},
        {"INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?)", {1, "东区", "一店", "牛奶", 1, "5.5000"}},
        {"INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?)", {3, "东区", "二店", "面包", 4, "20.0000"}},
        {"INSERT INTO sales VALUES (?, ?, ?, ?, ?, ?)", {4, "西区", "三店", "雨伞", 1, "30.0000"}},
    };
    for (const Row& r : rows)
        if (testsupport::FixtureDoor(t).execute(r.sql, r.v) != 0)
            return false;
    // The result of the commit is the result of the whole set-up, so a failed commit counts as a
    // failure too.
    return t.commit() == 0;
}

// A free-form page: each card takes four lines, at y = 0, 70, 140 and 210. A label ends 10 units
// before its field starts (200 + 300 = 500, then 510), and the export must treat such near edges
// as one column line, giving four sheet columns. The title runs from 200 to 1600, exactly over
// these four, so it becomes one merged range. The id of a column is the 1-based position of its
// field in the table block: id=8 is bz. A colour holds blue in its high byte, so 16711680 reads
// back as 0, 0, 255. Text before ~t is the fixed value, after it the expression per row.
const char* const kCardPage = R"DV(dataview(units=0 processing=0 rows_per_detail=1 color=16777215 )
header(height=150 color="536870912" )
detail(height=400 color="536870912" )
summary(height=0 color="536870912" )
footer(height=0 color="536870912" )
table(retrieve="SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.nl, sell_user.ye, sell_user.shengri, sell_user.srlx, sell_user.bz, sell_user.khrq, sell_user.valid, unit.name FROM sell_user, unit WHERE sell_user.khjg = unit.id ORDER BY sell_user.id" )
field(name=id type=char(25) dbname="sell_user.id" )
field(name=name type=char(10) dbname="sell_user.name" )
field(name=xb type=char(2) dbname="sell_user.xb" )
field(name=nl type=long dbname="sell_user.nl" )
field(name=ye type=decimal(4) dbname="sell_user.ye" )
field(name=shengri type=datetime dbname="sell_user.shengri" )
field(name=srlx type=char(4) dbname="sell_user.srlx" )
field(name=bz type=char(1) dbname="sell_user.bz" values="正常~t0/冻结~t1/挂失~t2/销户~t3/卡状态错~t4/" )
field(name=khrq type=datetime dbname="sell_user.khrq" )
field(name=valid type=datetime dbname="sell_user.valid" )
field(name=unit_name type=char(50) dbname="unit.name" )
text(band=header name=t_title text="客户信息查询结果" x=200 y=10 width=1400 height=130 alignment=2 font.face="宋体" font.height=-16 font.weight=700 )
text(band=detail name=id_t text="用户号" x=200 y=0 width=300 height=70 alignment=1 )
column(band=detail id=1 name=id x=510 y=0 width=500 height=70 )
text(band=detail name=name_t text="姓    名" x=1020 y=0 width=300 height=70 alignment=1 )
column(band=detail id=2 name=name x=1330 y=0 width=270 height=70 )
text(band=detail name=ye_t text="积分余额" x=200 y=70 width=300 height=70 alignment=1 )
column(band=detail id=5 name=ye x=510 y=70 width=500 height=70 format="0.00" color=16711680 )
text(band=detail name=t_sr text="生日" x=1020 y=70 width=300 height=70 alignment=1 color="0~tif(srlx = '农历', rgb(255, 0, 0), rgb(0, 0, 0))" )
compute(band=detail name=c_sr expression="if(string(shengri, 'yyyy-mm-dd') <> '1900-01-01', string(shengri, 'mm月dd日'), '无 ')" x=1330 y=70 width=270 height=70 )
text(band=detail name=bz_t text="卡状态" x=200 y=140 width=300 height=70 alignment=1 )
column(band=detail id=8 name=bz x=510 y=140 width=500 height=70 )
text(band=detail name=khrq_t text="开户日期" x=1020 y=140 width=300 height=70 alignment=1 )
column(band=detail id=9 name=khrq x=1330 y=140 width=270 height=70 format="[shortdate] [time]" )
text(band=detail name=valid_t text="卡有效期" x=200 y=210 width=300 height=70 alignment=1 )
column(band=detail id=10 name=valid x=510 y=210 width=500 height=70 format="[shortdate]" color="0~tif(valid < today(), rgb(255, 0, 0), rgb(0, 0, 0))" )
text(band=detail name=unit_t text="开户机构" x=1020 y=210 width=300 height=70 alignment=1 )
column(band=detail id=11 name=unit_name x=1330 y=210 width=270 height=70 )
line(band=detail name=l_1 x1=200 y1=340 x2=1600 y2=340 )
)DV";

// A grid of eleven columns, with 9 units between neighbours (9 + 400 = 409, then 418). The
// birthday is computed from two fields that have no column of their own: 1990-05-06 with 农历 gives
// 05月06日(农历), and 1900-01-01 gives 无 with a trailing blank. Only the first two columns carry the
// alternating background: on row 2 mod(getrow(), 2) is 0, hence grey 246. The length 32766 makes
// qtxx the long text column, for which the test expects the format General instead of the text
// format. scye sets its own number format, ye none.
const char* const kCardGrid = R"DV(dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
header(height=72 color="536870912" )
detail(height=68 color="536870912" )
summary(height=0 color="536870912" )
footer(height=0 color="536870912" )
table(retrieve="SELECT sell_user.id, sell_user.name, sell_user.xb, sell_user.nl, sell_user.shengri, sell_user.srlx, sell_user.qtxx, sell_user.scye, sell_user.ye, sell_user.bz, sell_user.valid, unit.name FROM sell_user, unit WHERE sell_user.khjg = unit.id ORDER BY sell_user.id" )
field(name=id type=char(25) dbname="sell_user.id" )
field(name=name type=char(10) dbname="sell_user.name" )
field(name=xb type=char(2) dbname="sell_user.xb" )
field(name=nl type=long dbname="sell_user.nl" )
field(name=shengri type=datetime dbname="sell_user.shengri" )
field(name=srlx type=char(4) dbname="sell_user.srlx" )
field(name=qtxx type=char(32766) dbname="sell_user.qtxx" )
field(name=scye type=decimal(4) dbname="sell_user.scye" )
field(name=ye type=decimal(4) dbname="sell_user.ye" )
field(name=bz type=char(1) dbname="sell_user.bz" values="正常~t0/冻结~t1/挂失~t2/销户~t3/" )
field(name=valid type=datetime dbname="sell_user.valid" )
field(name=unit_name type=char(50) dbname="unit.name" )
text(band=header name=id_t text="卡号" x=9 y=4 width=400 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=name_t text="姓名" x=418 y=4 width=240 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=xb_t text="性别" x=667 y=4 width=120 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=nl_t text="年龄" x=796 y=4 width=120 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=shengri_t text="生日" x=925 y=4 width=300 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=qtxx_t text="其他信息" x=1234 y=4 width=400 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=scye_t text="累计积分" x=1643 y=4 width=300 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=ye_t text="积分余额" x=1952 y=4 width=300 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=bz_t text="标志" x=2261 y=4 width=160 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=valid_t text="卡有效期" x=2430 y=4 width=300 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
text(band=header name=unit_name_t text="开户机构" x=2739 y=4 width=400 height=64 alignment=2 border=6 background.mode=2 background.color=67108864 )
column(band=detail id=1 name=id x=9 y=4 width=400 height=60 background.mode=2 background.color="16777215~tif(mod(getrow(), 2) = 0, rgb(246, 246, 246), rgb(255, 255, 255))" )
column(band=detail id=2 name=name x=418 y=4 width=240 height=60 background.mode=2 background.color="16777215~tif(mod(getrow(), 2) = 0, rgb(246, 246, 246), rgb(255, 255, 255))" )
column(band=detail id=3 name=xb x=667 y=4 width=120 height=60 )
column(band=detail id=4 name=nl x=796 y=4 width=120 height=60 alignment=1 )
compute(band=detail name=c_birthday expression="if(string(shengri, 'yyyy-mm-dd') <> '1900-01-01', if(srlx = '农历', string(shengri, 'mm月dd日') + '(农历)', string(shengri, 'mm月dd日')), '无 ')" x=925 y=4 width=300 height=60 )
column(band=detail id=7 name=qtxx x=1234 y=4 width=400 height=60 format="[general]" )
column(band=detail id=8 name=scye x=1643 y=4 width=300 height=60 format="#,##0.00" alignment=1 )
column(band=detail id=9 name=ye x=1952 y=4 width=300 height=60 alignment=1 )
column(band=detail id=10 name=bz x=2261 y=4 width=160 height=60 )
column(band=detail id=11 name=valid x=2430 y=4 width=300 height=60 format="[shortdate]" color="0~tif(valid < today(), rgb(255, 0, 0), rgb(0, 0, 0))" )
column(band=detail id=12 name=unit_name x=2739 y=4 width=400 height=60 )
)DV";

// The two amounts differ in one point: ffjfe has the format 0.00, syjfe none. The format changes
// how a cell is shown and not what it holds, so 250.5000 reads back as 250.5 and 0.0000 as 0. The
// alternating background sits on the first column alone.
const char* const kGuideStats = R"DV(dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
header(height=72 color="536870912" )
detail(height=68 color="536870912" )
summary(height=0 color="536870912" )
footer(height=0 color="536870912" )
table(retrieve="SELECT dgy, khs, ffjfcs, ffjfe, syjfcs, syjfe FROM dgtj" )
field(name=dgy type=char(20) dbname="dgtj.dgy" key=yes )
field(name=khs type=long dbname="dgtj.khs" )
field(name=ffjfcs type=long dbname="dgtj.ffjfcs" )
field(name=ffjfe type=decimal(4) dbname="dgtj.ffjfe" )
field(name=syjfcs type=long dbname="dgtj.syjfcs" )
field(name=syjfe type=decimal(4) dbname="dgtj.syjfe" )
text(band=header name=dgy_t text="导购员" x=9 y=4 width=300 height=64 alignment=2 border=6 )
text(band=header name=khs_t text="开卡数" x=318 y=4 width=240 height=64 alignment=2 border=6 )
text(band=header name=ffjfcs_t text="发放积分次数" x=567 y=4 width=300 height=64 alignment=2 border=6 )
text(band=header name=ffjfe_t text="发放积分额" x=876 y=4 width=300 height=64 alignment=2 border=6 )
text(band=header name=syjfcs_t text="使用积分次数" x=1185 y=4 width=300 height=64 alignment=2 border=6 )
text(band=header name=syjfe_t text="使用积分额" x=1494 y=4 width=300 height=64 alignment=2 border=6 )
column(band=detail id=1 name=dgy x=9 y=4 width=300 height=60 background.mode=2 background.color="16777215~tif(mod(getrow(), 2) = 0, rgb(246, 246, 246), rgb(255, 255, 255))" )
column(band=detail id=2 name=khs x=318 y=4 width=240 height=60 alignment=1 )
column(band=detail id=3 name=ffjfcs x=567 y=4 width=300 height=60 alignment=1 )
column(band=detail id=4 name=ffjfe x=876 y=4 width=300 height=60 format="0.00" alignment=1 )
column(band=detail id=5 name=syjfcs x=1185 y=4 width=300 height=60 alignment=1 )
column(band=detail id=6 name=syjfe x=1494 y=4 width=300 height=60 alignment=1 )
)DV";

// There is no join here: the unit's name comes from the code table in values, so 牛奶 with unit 1 is
// exported as 东门店. The pairs repeat the unit rows stored by createTables and must be changed
// together with them.
const char* const kPointsGoods = R"DV(dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
header(height=72 color="536870912" )
detail(height=68 color="536870912" )
summary(height=0 color="536870912" )
footer(height=0 color="536870912" )
table(update=jfsp updatewhere=0 retrieve="SELECT id, jfsp, unit FROM jfsp ORDER BY id" )
field(name=id type=long dbname="jfsp.id" key=yes update=yes )
field(name=jfsp type=char(50) dbname="jfsp.jfsp" update=yes )
field(name=unit type=long dbname="jfsp.unit" key=yes update=yes edit.style=ddlb values="总部~t0/东门店~t1/" )
text(band=header name=id_t text="序号" x=9 y=4 width=200 height=64 alignment=2 border=6 )
text(band=header name=jfsp_t text="积分商品名称" x=218 y=4 width=700 height=64 alignment=2 border=6 )
text(band=header name=unit_t text="所属机构" x=927 y=4 width=500 height=64 alignment=2 border=6 )
column(band=detail id=1 name=id x=9 y=4 width=200 height=60 format="[general]" alignment=1 )
column(band=detail id=2 name=jfsp x=218 y=4 width=700 height=60 format="[general]" )
column(band=detail id=3 name=unit x=927 y=4 width=500 height=60 )
)DV";

// The columns stand on the page in another order than their fields: unitid is field 6 but lies
// fourth at x = 1136, before limter (field 4) at 1545. Sheet columns follow the position x and not
// the id, so the test finds the unit in sheet column 3 and used in column 5. As with the points
// goods, the unit's name comes from the code table.
const char* const kGifts = R"DV(dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
header(height=72 color="536870912" )
detail(height=68 color="536870912" )
summary(height=0 color="536870912" )
footer(height=0 color="536870912" )
table(update=jfdhsp updatewhere=0 retrieve="SELECT id, jfdhsp, points, limter, used, unitid FROM jfdhsp ORDER BY id" )
field(name=id type=long dbname="jfdhsp.id" key=yes update=yes )
field(name=jfdhsp type=char(50) dbname="jfdhsp.jfdhsp" update=yes )
field(name=points type=decimal(4) dbname="jfdhsp.points" update=yes )
field(name=limter type=long dbname="jfdhsp.limter" update=yes )
field(name=used type=long dbname="jfdhsp.used" update=yes )
field(name=unitid type=long dbname="jfdhsp.unitid" update=yes edit.style=ddlb values="总部~t0/东门店~t1/" )
text(band=header name=id_t text="序号" x=9 y=4 width=200 height=64 alignment=2 border=6 )
text(band=header name=jfdhsp_t text="兑换商品名称" x=218 y=4 width=600 height=64 alignment=2 border=6 )
text(band=header name=points_t text="所需积分" x=827 y=4 width=300 height=64 alignment=2 border=6 )
text(band=header name=unitid_t text="所属机构" x=1136 y=4 width=400 height=64 alignment=2 border=6 )
text(band=header name=limter_t text="限量" x=1545 y=4 width=200 height=64 alignment=2 border=6 )
text(band=header name=used_t text="已兑换" x=1754 y=4 width=200 height=64 alignment=2 border=6 )
column(band=detail id=1 name=id x=9 y=4 width=200 height=60 alignment=1 )
column(band=detail id=2 name=jfdhsp x=218 y=4 width=600 height=60 format="[general]" )
column(band=detail id=3 name=points x=827 y=4 width=300 height=60 alignment=1 )
column(band=detail id=6 name=unitid x=1136 y=4 width=400 height=60 )
column(band=detail id=4 name=limter x=1545 y=4 width=200 height=60 format="[general]" alignment=1 )
column(band=detail id=5 name=used x=1754 y=4 width=200 height=60 alignment=1 )
)DV";

// Two nested groups, region and shop, with a new page for each region. The four sales rows become
// 14 sheet rows: title, 东区, its two shops with three items, subtotal 1 + 2 + 4 = 7; then the title
// again in row 8, 西区, one shop, one item, subtotal 1; at the end the total 65.5. The title covers
// x 0 to 800, two sheet columns, and is merged on both pages. The hidden text starts at 1400,
// where the amounts end, so it would add a fifth column if it were exported. The refusal test
// replaces the literal processing=0, which must therefore stay in this text exactly once.
const char* const kGroupReport = R"DV(dataview(units=0 processing=0 rows_per_detail=1 color=16777215 )
header(height=140 color="536870912" )
detail(height=60 color="536870912" )
summary(height=60 color="536870912" )
footer(height=0 color="536870912" )
table(retrieve="SELECT region, shop, item, qty, amount FROM sales ORDER BY seq" )
field(name=region type=char(10) dbname="sales.region" )
field(name=shop type=char(10) dbname="sales.shop" )
field(name=item type=char(20) dbname="sales.item" )
field(name=qty type=long dbname="sales.qty" )
field(name=amount type=decimal(4) dbname="sales.amount" )
group(Level=1 header.height=60 trailer.height=60 by=("region" ) NewPage=Yes )
group(level=2 header.height=60 trailer.height=0 by=("shop" ) newpage=no )
text(band=Header name=t_title text="销售~r~n汇总" x=0 y=0 width=800 height=130 alignment=2 )
text(band=header name=t_qty text="数量" x=800 y=0 width=300 height=130 alignment=2 )
column(band=header.1 id=1 name=region x=0 y=0 width=400 height=60 )
column(band=header.2 id=2 name=shop x=400 y=0 width=400 height=60 )
column(band=detail id=3 name=item x=400 y=0 width=400 height=60 )
column(band=detail id=4 name=qty x=800 y=0 width=300 height=60 alignment=1 )
column(band=detail id=5 name=amount x=1100 y=0 width=300 height=60 format="0.00" alignment=1 visible=yes )
text(band=trailer.1 name=t_sub text="小计" x=0 y=0 width=400 height=60 )
compute(band=trailer.1 name=c_sub expression="sum(qty for group 1)" x=800 y=0 width=300 height=60 alignment=1 )
text(band=summary name=t_total text="合计" x=0 y=0 width=400 height=60 )
compute(band=summary name=c_total expression="sum(amount for all)" x=1100 y=0 width=300 height=60 format="0.00" alignment=1 )
text(band=detail name=t_hidden text="隐藏" x=1400 y=0 width=200 height=60 visible=No )
)DV";

// Fills a view with rows numbered from 1, without a transaction or a retrieve; the SELECT in the
// definition is not run. With rows = 0 the view has its layout and no data, which the export
// refuses. The header adds a sheet row, so 65536 rows need 65537 and exceed the sheet by one.
bool memoryList(rt::DataView& dv, int rows)
{
    if (dv.loadSyntax(R"DV(dataview(units=0 processing=1 )
header(height=60 )
detail(height=60 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a, b FROM t" )
field(name=a type=long dbname="t.a" )
field(name=b type=char(20) dbname="t.b" )
text(band=header name=a_t text="编号" x=0 y=0 width=300 height=60 )
text(band=header name=b_t text="名称" x=300 y=0 width=600 height=60 )
column(band=detail id=1 name=a x=0 y=0 width=300 height=60 )
column(band=detail id=2 name=b x=300 y=0 width=600 height=60 color="0~tif(mod(a, 2) = 0, rgb(255, 0, 0), 0)" )
)DV") != 1)
        return false;
    // insertrow(0) appends and gives the number of the new row, which setitem needs. Row i holds i
    // and 行i, so a test can tell from a cell which row it came from, even after a deleterow.
    for (int i = 1; i <= rows; ++i) {
        const int r = dv.insertrow(0);
        if (dv.setitem(r, "a", QVariant(i)) != 1 || dv.setitem(r, "b", QVariant(QString("行%1").arg(i))) != 1)
            return false;
    }
    return true;
}

// Reads the first sheet with an independent reader, so that the export is not checked by its own
// code. Failures come back as an object whose key error holds the reason; a successful result does
// not have that key, and exportAndRead tests for it.
QJsonObject readBack(const QString& file)
{
    // formatting_info=True makes xlrd load fonts, formats, merged ranges and blank cells, which
    // the tests query. Ranges are first row, end row, first column, end column, with the ends
    // exclusive: 0, 1, 0, 4 is row 0 over columns 0 to 3. A colour without a fixed value in the
    // map becomes null. Widths are in 1/256 of a character, heights in twentieths of a point. The
    // border is that of the left edge alone. json.dumps writes non-ASCII characters as escapes, so
    // the Chinese text does not depend on the encoding of the output.
    static const char* const script = R"PY(
import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
def rgb(i):
    c = b.colour_map.get(i)
    return list(c) if c else None
out = {'name': s.name, 'nrows': s.nrows, 'ncols': s.ncols, 'cells': {}, 'merged': [list(m) for m in s.merged_cells],
       'colwidths': {str(k): v.width for k, v in s.colinfo_map.items()},
       'rowheights': {str(k): v.height for k, v in s.rowinfo_map.items()}}
for r in range(s.nrows):
    for c in range(s.ncols):
        cell = s.cell(r, c)
        xf = b.xf_list[cell.xf_index]
        font = b.font_list[xf.font_index]
        out['cells']['%d,%d' % (r, c)] = {
            't': cell.ctype, 'v': cell.value, 'fmt': b.format_map[xf.format_key].format_str,
            'font': font.name, 'bold': font.weight >= 700, 'color': rgb(font.colour_index),
            'bg': rgb(xf.background.pattern_colour_index), 'halign': xf.alignment.hor_align,
            'border': xf.border.left_line_style}
print(json.dumps(out))
)PY";
    const QString dir = testsupport::tempDir();
    const QString path = dir + "/readback.py";
    QFile f(path);
    // The script is written once and reused by later calls that find it in the same folder.
    if (!f.exists()) {
        if (!f.open(QIODevice::WriteOnly))
            return {{"error", "cannot write the script"}};
        f.write(script);
        // Closing flushes the buffer; without it Python could start on an empty or partial script.
        f.close();
    }
    QProcess p;
    p.start("/usr/bin/python3", {path, file});
    // Waits up to 60 seconds, as the sheet with 65536 rows has to be read cell by cell. The result
    // is also false when Python could not be started, so this message covers both cases.
    if (!p.waitForFinished(60000))
        return {{"error", "python did not finish"}};
    const QByteArray out = p.readAllStandardOutput();
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    // The exit code is not looked at: a script that ends with an exception prints no JSON object,
    // and the traceback from the error output is then handed on as the reason.
    if (!doc.isObject())
        return {{"error", QString::fromUtf8(out + p.readAllStandardError())}};
    return doc.object();
}

// Looks a cell up under the key the script writes, such as 1,4 for row 1, column 4. A cell outside
// the sheet gives an empty object, whose v reads as an empty text or 0; a check that must tell a
// blank cell from a zero has to look at t, as the journal test does with 6.
QJsonObject cell(const QJsonObject& sheet, int row, int col)
{
    return sheet["cells"].toObject()[QString("%1,%2").arg(row).arg(col)].toObject();
}

// One text per sheet row, so the index in the list is the row number and indexOf finds the row of
// a label. For an object with an error there are no rows and the list is empty.
QStringList columnTexts(const QJsonObject& sheet, int col)
{
    QStringList out;
    const int n = sheet["nrows"].toInt();
    for (int r = 0; r < n; ++r) {
        const QJsonObject c = cell(sheet, r, col);
        // Type 1 is text and 2 a number; dates, blanks and other types give an empty text but keep
        // their place. QString::number writes up to six significant digits: 250.5 stays 250.5 and
        // 1.0 becomes 1, while 1234567 would become 1.23457e+06, so longer numbers are better
        // compared through cell.
        out << (c["t"].toInt() == 1 ? c["v"].toString() : c["t"].toInt() == 2 ? QString::number(c["v"].toDouble()) : "");
    }
    return out;
}

}  // namespace exporttest
