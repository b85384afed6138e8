/*
 * Supplies what the data view tests share: a database schema with a way to add journal rows, text
 * dumps that make rows and PDF files easy to compare, and one layout definition with known
 * numbers. A database test first calls createSchema and then addJournal on the same transaction,
 * because the insert relies on the table made there. The bool helpers report a database error as
 * false and leave the reaction to the test.
 */
#include "tests/dataview/fixtures.h"

#include <QProcess>
#include <QtGlobal>

// Kept outside the namespace because Q_INIT_RESOURCE declares a function of the global namespace
// and cannot be used inside another one.
static void initDataviewResources()
{
    Q_INIT_RESOURCE(dataviews);
}

namespace dvtest {

// The static flag makes repeated calls harmless, so each test or fixture may call this without
// knowing whether another one did.
void initDefinitions()
{
    static bool done = false;
    if (!done)
        initDataviewResources();
    done = true;
}

// Column types that differ between databases (identity, date with time, money) come from the
// transaction's dialect, so the same statements serve each dialect. The tables are created in turn
// and committed together at the end; the first failing statement returns false at once, without a
// commit or a rollback.
bool createSchema(rt::Transaction& t)
{
    const auto& d = t.dialect();
    const QStringList stmts{
        "CREATE TABLE lsz (lsh " + d.identity() + ", rq " + d.datetime() +
            " NOT NULL, tsncode INTEGER, user_id VARCHAR(25) NOT NULL, user_name VARCHAR(10) NOT NULL, "
            "user_dw VARCHAR(40), fse " + d.money() + ", ye " + d.money() +
            ", bz INTEGER, jfsp VARCHAR(40), dgy VARCHAR(20), beiyong1 VARCHAR(40), beiyong2 VARCHAR(40), "
            "unit INTEGER NOT NULL, StoredValue_fse " + d.money() + " NOT NULL DEFAULT 0, StoredValue " + d.money() +
            " NOT NULL DEFAULT 0)",
        "CREATE TABLE unit (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(50), prems INTEGER, bz INTEGER)",
        "CREATE TABLE oper (id CHAR(6) NOT NULL PRIMARY KEY, unit INTEGER, name VARCHAR(10), passwd VARCHAR(64), kkdate " +
            d.datetime() + ", lev VARCHAR(50), flag CHAR(1), prems VARCHAR(20))",
        "CREATE TABLE xtcs (name VARCHAR(50), current_data " + d.datetime() +
            ", jdbz CHAR(1), hkbz CHAR(1), cardlen INTEGER NOT NULL DEFAULT 6, jfbz INTEGER NOT NULL DEFAULT 0, "
            "qzkyxqbz INTEGER NOT NULL DEFAULT 0)",
    };
    for (const QString& s : stmts)
        if (t.execute(s) != 0)
            return false;
    return t.commit() == 0;
}

// Leaves the commit to the caller. The columns not passed in get fixed values, lsh is filled by
// the database, and oper is stored in beiyong1 while dgy gets a constant.
bool addJournal(rt::Transaction& t, int tsncode, const QString& userId, const QString& name, const QString& rq,
                const QString& fse, const QString& ye, const QString& oper, int unit, const QString& sv)
{
    // The ten bound values must stay in the order of the question marks; sv is bound twice, for
    // StoredValue_fse and StoredValue. Only fse turns from empty text into a null, and ye is
    // passed on as it is.
    return t.execute("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, ye, bz, jfsp, dgy, beiyong1, beiyong2, "
                     "unit, StoredValue_fse, StoredValue) VALUES (?, ?, ?, ?, ?, ?, 0, '', '无', ?, '', ?, ?, ?)",
                     {rq, tsncode, userId, name, fse.isEmpty() ? QVariant() : QVariant(fse), ye, oper, unit, sv, sv}) == 0;
}

// Rows and columns are read by number from 1, in the view's current order, so two dumps match only
// if the order matches as well.
QStringList rowsAsText(const rt::DataView& v)
{
    QStringList out;
    for (int r = 1; r <= v.rowcount(); ++r) {
        QStringList row;
        for (int c = 1; c <= v.columnCount(); ++c) {
            const rt::dv::Value x = v.getitem(r, c);
            // The kind goes in front of the text so that a number 1 and a text 1 give different
            // lines. An empty text still shows its kind and a colon, which keeps it apart from a
            // null.
            row << (x.isNull() ? QString("<null>") : QString::number(x.kind()) + ":" + x.toString());
        }
        out << row.join('|');
    }
    return out;
}

// Runs the external program and takes its standard output, which the final dash asks for. A
// program that cannot be started and one that needs more than 30 seconds both give a null string.
// Normalisation also changes other compatibility characters, for example a full-width yen sign
// into the ordinary one, so expected texts must be written in the normalised form.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    if (!p.waitForFinished(30000))
        return QString();
    // the font's glyphs for some ideographs read back as their radical forms; compatibility
    // normalisation maps those to the ideographs
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// A column's id is the position of its field line, so moving a field means renumbering the
// columns: id=2 is region. The column lines follow another order, with region first and shop last,
// which lets tests tell object order from field order. In a property, `~t` parts the plain value
// from the expression that overrides it per row; in a values list it parts the shown text from the
// stored code. The Layout tests quote these numbers literally, so a change here needs a matching
// change there.
const char* const kLayoutFixture = R"DV(dataview(units=0 processing=1 rows_per_detail=1 color=16777215 )
header(height=120 color="536870912" )
detail(height=76 color="536870912" )
summary(height=90 color="536870912" )
footer(height=40 color="536870912" )
table(update=items updatewhere=0 retrieve="SELECT id, region, shop, qty, price, sold, flag, kind, unit, note FROM items" )
field(name=id type=long dbname="items.id" key=yes update=yes )
field(name=region type=char(10) dbname="items.region" update=yes )
field(name=shop type=char(300) dbname="items.shop" update=yes edit.style=radiobuttons radiobuttons.columns=2 values="东~tE/西~tW/" )
field(name=qty type=long dbname="items.qty" update=yes )
field(name=price type=decimal(2) dbname="items.price" update=yes )
field(name=sold type=datetime dbname="items.sold" update=yes )
field(name=flag type=char(1) dbname="items.flag" update=yes edit.style=checkbox checkbox.on=Y checkbox.off=N values="是~tY/否~tN/" )
field(name=kind type=long dbname="items.kind" update=yes edit.style=ddlb values="甲~t1/乙~t2/" )
field(name=unit type=long dbname="items.unit" update=yes edit.style=dddw dddw.name=dv_units dddw.datacolumn=id dddw.displaycolumn=name )
field(name=note type=char(40) dbname="items.note" update=yes values="好~tg/坏~tb/" )
group(level=1 header.height=70 trailer.height=60 by=("region" ) newpage=yes )
group(level=2 header.height=0 trailer.height=50 by=("shop" ) newpage=no )
text(band=header name=id_t text="编号" x=9 y=8 width=200 height=64 alignment=2 border=6 color=33554432 background.mode=2 background.color=67108864 font.face="Arial" font.height=-10 font.weight=700 )
text(band=header name=qty_t text="数量~r~n(件)" x=218 y=8 width=250 height=104 alignment=2 border=6 font.face="Arial" font.height=-10 )
text(band=header name=price_t text="单价 ~"含税~"" x=477 y=8 width=300 height=64 alignment=1 font.italic=1 font.underline=1 )
text(band=header.1 name=region_h text="地区" x=9 y=4 width=300 height=60 )
column(band=header.1 id=2 name=region x=318 y=4 width=400 height=60 )
column(band=detail id=1 name=id x=9 y=4 width=200 height=64 alignment=1 format="[general]" color="0~tif(qty > 10, rgb(255, 0, 0), rgb(0, 0, 0))" background.mode=2 background.color="16777215~tif(mod(getrow(), 2) = 0, rgb(246, 246, 246), rgb(255, 255, 255))" )
column(band=detail id=4 name=qty x=218 y=4 width=250 height=64 alignment="1~tif(qty < 0, 0, 1)" border=2 font.weight="400~tif(qty > 10, 700, 400)" visible="1~tif(qty = 0, 0, 1)" )
column(band=detail id=5 name=price x=477 y=4 width=300 height=64 format="#,##0.00" )
column(band=detail id=6 name=sold x=786 y=4 width=400 height=64 format="[shortdate] [time]" font.face="Tahoma" font.height=-8 )
column(band=detail id=7 name=flag x=1195 y=4 width=100 height=64 )
column(band=detail id=8 name=kind x=1304 y=4 width=150 height=64 )
column(band=detail id=9 name=unit x=1463 y=4 width=300 height=64 )
column(band=detail id=10 name=note x=1772 y=4 width=200 height=64 )
column(band=detail id=3 name=shop x=1981 y=4 width=200 height=64 )
compute(band=detail name=amount expression="qty * price" x=2190 y=4 width=300 height=64 format="0.00" )
compute(band=detail name=label expression="region + '-' + string(id)" x=2499 y=4 width=300 height=64 )
compute(band=trailer.1 name=region_sum expression="sum(qty for group 1)" x=218 y=4 width=250 height=56 )
compute(band=trailer.2 name=shop_sum expression="sum(qty)" x=218 y=4 width=250 height=46 )
compute(band=summary name=total expression="sum(qty for all)" x=218 y=8 width=250 height=64 alignment=1 )
line(band=summary name=l_total x1=9 y1=80 x2=900 y2=80 pen.width=5 )
text(band=footer name=t_foot text="页脚" x=9 y=0 width=200 height=40 visible=0 )
bitmap(band=header name=p_logo filename="logo.bmp" x=900 y=8 width=100 height=100 )
text(band=foreground name=t_fg text="浮动" x=1000 y=8 width=100 height=40 )
)DV";

}  // namespace dvtest
