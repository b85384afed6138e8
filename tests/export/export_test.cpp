// The export of the five lists read back with python3-xlrd: values in their cells, headers, number and
// date formats, merged cells, column widths and row heights; groups and new pages; the refusals; the
// export entry with its dialog and questions; the sheet's row limit; a failed write.
#include "export/n_dwr_colors.h"
#include "export/uf_dw_as_excel.h"
#include "runtime/dataview/control.h"
#include "runtime/filedialog.h"
#include "runtime/functions.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/window.h"
#include "tests/export/fixtures.h"
#include "tests/support/engines.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/leftovers.h"
#include "tests/support/fixturedoor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <cmath>
#include <memory>
#include <sys/file.h>
#include <gtest/gtest.h>

using namespace exporttest;

namespace {

QString freshFile(const QString& name)
{
    static int n = 0;
    const QString dir = testsupport::tempDir() + QString("/export_%1").arg(++n);
    QDir().mkpath(dir);
    return dir + "/" + name;
}

std::vector<QString> boxTexts()
{
    std::vector<QString> out;
    for (const auto& r : rt::msgbox_script::log())
        out.push_back(QString::fromStdString(r.text));
    return out;
}

// Exports without the progress window; 1 or -1.
int exportQuiet(rt::DataView* dv, const QString& file)
{
    auto parm = std::make_unique<n_dwr_service_parm>();
    parm->ib_show_progress = false;
    return uf_dw_as_excel_parm(dv, file, parm);
}

// Serial day number of a date and time as the spreadsheet counts it (1900 system).
double serial(const QString& dt)
{
    const QDateTime t = QDateTime::fromString(dt, "yyyy-MM-dd hh:mm:ss");
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

// A width in characters as the writer stores it (1/256 of a character, with its padding).
int excelWidth(double chars)
{
    const double whole = std::trunc(chars);
    return int(std::trunc((whole + 0.72) * 256 + (chars - whole) * 256));
}

// A height in points as the writer stores it: twentieths of a point, in quarter points.
int excelHeight(double points)
{
    const double whole = std::trunc(points);
    return int(std::trunc((whole + std::round((points - whole) * 4) / 4) * 20));
}

QJsonArray rgbOf(int r, int g, int b)
{
    return QJsonArray{r, g, b};
}

class ExportLists : public testsupport::EngineTest<> {
protected:
    void SetUp() override
    {
        initDefinitions();
        rt::msgbox_script::clear();
        ASSERT_NO_FATAL_FAILURE(freshDatabase(t));
        ASSERT_TRUE(createTables(t)) << t.sqlErrText.toStdString();
    }
    // A data view of a definition (resource name or syntax text), retrieved.
    void load(rt::DataView& dv, const QString& nameOrSyntax)
    {
        const int rc = nameOrSyntax.contains('(') ? dv.loadSyntax(nameOrSyntax) : dv.setdataobject(nameOrSyntax);
        ASSERT_EQ(rc, 1) << dv.lastError().toStdString();
        dv.settransobject(&t);
        ASSERT_GT(dv.retrieve(), 0) << dv.sqlErrText().toStdString();
        t.commit();
    }
    QJsonObject exportAndRead(rt::DataView& dv)
    {
        const QString file = freshFile("list.xls");
        EXPECT_EQ(exportQuiet(&dv, file), 1);
        EXPECT_TRUE(QFileInfo::exists(file));
        const QJsonObject s = readBack(file);
        EXPECT_FALSE(s.contains("error")) << s["error"].toString().toStdString();
        return s;
    }
    rt::Transaction t;
    // The data views of these tests read and update the journal's layout as a sample table of their own.
    testsupport::FixtureDoor door{t};
};

TEST_P(ExportLists, JournalListCellsFormatsAndGeometry)
{
    rt::DataView dv;
    load(dv, "d_lsz");
    dv.setsort("lsh A");
    dv.sort();
    const QJsonObject s = exportAndRead(dv);
    EXPECT_EQ(s["name"].toString(), "Sheet1");
    EXPECT_EQ(s["nrows"].toInt(), 5);
    const QStringList headers{"流水号", "客户号", "姓名", "交易类型", "日期／时间", "本次积分", "总积分",
                              "储值发生额", "储值余额", "标志", "积分/兑换商品", "导购员", "交易机构号", "操作员", "备    注"};
    for (int c = 0; c < headers.size(); ++c) {
        const QJsonObject h = cell(s, 0, c);
        EXPECT_EQ(h["v"].toString(), headers[c]) << c;
        EXPECT_EQ(h["halign"].toInt(), 2) << c;      // centred
        EXPECT_EQ(h["border"].toInt(), 1) << c;      // the object's border: a thin line
        EXPECT_EQ(h["font"].toString(), "宋体");
        // window text through the colour table
        const long ink = rt::colorCode(rt::color(rt::kColorWindowText));
        EXPECT_EQ(h["color"].toArray(), rgbOf(int(ink & 0xFF), int((ink >> 8) & 0xFF), int((ink >> 16) & 0xFF))) << c;
        // button face through the colour table
        const long face = n_dwr_colors::getsyscolor(15);
        EXPECT_EQ(h["bg"].toArray(), rgbOf(int(face & 0xFF), int((face >> 8) & 0xFF), int((face >> 16) & 0xFF))) << c;
    }
    // first journal row: award of 120.5 points
    EXPECT_EQ(cell(s, 1, 0)["v"].toDouble(), 1);
    EXPECT_EQ(cell(s, 1, 1)["v"].toString(), "800001");
    EXPECT_EQ(cell(s, 1, 2)["v"].toString(), "张三");
    EXPECT_EQ(cell(s, 1, 3)["v"].toString(), "添加积分");           // code table: the text shown
    EXPECT_NEAR(cell(s, 1, 4)["v"].toDouble(), serial("2026-03-01 09:15:00"), 1e-6);
    EXPECT_EQ(cell(s, 1, 4)["fmt"].toString(), "yyyy-mm-dd hh:mm");
    EXPECT_EQ(cell(s, 1, 5)["v"].toDouble(), 120.5);
    EXPECT_EQ(cell(s, 1, 5)["fmt"].toString(), "0.00");
    EXPECT_EQ(cell(s, 1, 5)["halign"].toInt(), 3);                   // right
    EXPECT_EQ(cell(s, 1, 9)["v"].toString(), "成功");
    EXPECT_EQ(cell(s, 1, 10)["v"].toString(), "面包");
    EXPECT_EQ(cell(s, 1, 2)["fmt"].toString(), "@");                  // text columns keep their text
    EXPECT_EQ(cell(s, 1, 0)["border"].toInt(), 7);                    // grid style: hair lines
    // the reversal: red number and red 失败 by the row's expressions; an award row's background is teal
    EXPECT_EQ(cell(s, 2, 0)["color"].toArray(), rgbOf(255, 0, 0));
    EXPECT_EQ(cell(s, 1, 0)["color"].toArray(), rgbOf(0, 0, 0));
    EXPECT_EQ(cell(s, 2, 5)["v"].toDouble(), -20.0);
    EXPECT_EQ(cell(s, 2, 5)["color"].toArray(), rgbOf(255, 0, 0));
    EXPECT_EQ(cell(s, 2, 9)["v"].toString(), "失败");
    EXPECT_EQ(cell(s, 2, 9)["color"].toArray(), rgbOf(255, 0, 0));
    EXPECT_EQ(cell(s, 2, 14)["v"].toString(), "冲正");
    // a journal row without points: the cell is blank, not 0
    EXPECT_EQ(cell(s, 3, 5)["t"].toInt(), 6) << "NULL points must stay blank";
    EXPECT_EQ(cell(s, 3, 6)["v"].toDouble(), 0.0);
    EXPECT_EQ(cell(s, 4, 7)["v"].toDouble(), 50.0);
    // widths from the layout: 340 and 429 layout units at 32 units per character, in the writer's
    // units (it adds its padding of 0.72 characters); heights: header band 76 units, detail 72 units,
    // at 5.1 units per point, which the sheet keeps in quarter points
    EXPECT_EQ(s["colwidths"].toObject()["0"].toInt(), excelWidth(340 / 32.0));
    EXPECT_EQ(s["colwidths"].toObject()["1"].toInt(), excelWidth(429 / 32.0));
    EXPECT_EQ(s["rowheights"].toObject()["0"].toInt(), excelHeight(76 / 5.1));
    EXPECT_EQ(s["rowheights"].toObject()["1"].toInt(), excelHeight(72 / 5.1));
    EXPECT_TRUE(s["merged"].toArray().isEmpty());
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

TEST_P(ExportLists, CardPageFreeFormWithMergedHeading)
{
    rt::DataView dv;
    load(dv, kCardPage);
    const QJsonObject s = exportAndRead(dv);
    // the heading spans the columns under it as one merged range
    bool headingMerged = false;
    for (const auto& m : s["merged"].toArray()) {
        const QJsonArray r = m.toArray();
        if (r[0].toInt() == 0 && r[1].toInt() == 1 && r[2].toInt() == 0 && r[3].toInt() == 4)
            headingMerged = true;
    }
    EXPECT_TRUE(headingMerged) << QJsonDocument(s["merged"].toArray()).toJson().toStdString();
    EXPECT_EQ(cell(s, 0, 0)["v"].toString(), "客户信息查询结果");
    EXPECT_TRUE(cell(s, 0, 0)["bold"].toBool());
    // the first card: labels beside their fields, four lines of the page
    const QStringList labels = columnTexts(s, 0);
    const QStringList values = columnTexts(s, 1);
    const int first = int(labels.indexOf("用户号"));
    ASSERT_GE(first, 1);
    EXPECT_EQ(values[first], "800001");
    EXPECT_EQ(cell(s, first, 3)["v"].toString(), "张三");
    EXPECT_EQ(s["ncols"].toInt(), 4);  // edges nearer than the tolerance share one column line
    EXPECT_EQ(labels[first + 1], "积分余额");
    EXPECT_EQ(cell(s, first + 1, 1)["v"].toDouble(), 100.5);
    EXPECT_EQ(cell(s, first + 1, 1)["fmt"].toString(), "0.00");
    EXPECT_EQ(cell(s, first + 1, 1)["color"].toArray(), rgbOf(0, 0, 255));
    EXPECT_EQ(cell(s, first + 1, 2)["color"].toArray(), rgbOf(255, 0, 0));  // 生日 in red: lunar birthday
    EXPECT_EQ(cell(s, first + 1, 3)["v"].toString(), "05月06日");
    EXPECT_EQ(cell(s, first + 2, 1)["v"].toString(), "正常");
    EXPECT_EQ(cell(s, first + 2, 3)["fmt"].toString(), "yyyy-mm-dd hh:mm");
    EXPECT_EQ(cell(s, first + 3, 1)["fmt"].toString(), "yyyy-mm-dd");
    EXPECT_EQ(cell(s, first + 3, 1)["color"].toArray(), rgbOf(255, 0, 0));  // validity passed
    EXPECT_EQ(cell(s, first + 3, 3)["v"].toString(), "东门店");
    // the second card follows on its own page of rows; its birthday is unknown and its card lost
    const int second = int(labels.indexOf("用户号", first + 1));
    ASSERT_GT(second, first);
    EXPECT_EQ(values[second], "800002");
    EXPECT_EQ(cell(s, second + 1, 3)["v"].toString(), "无 ");
    EXPECT_EQ(cell(s, second + 1, 2)["color"].toArray(), rgbOf(0, 0, 0));
    EXPECT_EQ(cell(s, second + 2, 1)["v"].toString(), "挂失");
    EXPECT_EQ(cell(s, second + 3, 1)["color"].toArray(), rgbOf(0, 0, 0));
}

TEST_P(ExportLists, CardGridGuideStatsAndGoods)
{
    {
        rt::DataView dv;
        load(dv, kCardGrid);
        const QJsonObject s = exportAndRead(dv);
        EXPECT_EQ(columnTexts(s, 0), (QStringList{"卡号", "800001", "800002"}));
        EXPECT_EQ(cell(s, 1, 4)["v"].toString(), "05月06日(农历)");
        EXPECT_EQ(cell(s, 2, 4)["v"].toString(), "无 ");
        EXPECT_EQ(cell(s, 1, 5)["v"].toString(), "常客");
        EXPECT_EQ(cell(s, 1, 5)["fmt"].toString(), "General");  // a long text column carries no format
        EXPECT_EQ(cell(s, 1, 6)["v"].toDouble(), 1200.0);
        EXPECT_EQ(cell(s, 1, 6)["fmt"].toString(), "#,##0.00");
        EXPECT_EQ(cell(s, 1, 3)["v"].toDouble(), 35.0);
        EXPECT_EQ(cell(s, 2, 8)["v"].toString(), "挂失");
        EXPECT_EQ(cell(s, 1, 10)["v"].toString(), "东门店");
        // alternating backgrounds: white on row 1, light grey on row 2
        EXPECT_EQ(cell(s, 1, 0)["bg"].toArray(), rgbOf(255, 255, 255));
        EXPECT_EQ(cell(s, 2, 0)["bg"].toArray(), rgbOf(246, 246, 246));
        EXPECT_EQ(cell(s, 1, 9)["color"].toArray(), rgbOf(255, 0, 0));
    }
    {
        rt::DataView dv;
        load(dv, kGuideStats);
        const QJsonObject s = exportAndRead(dv);
        EXPECT_EQ(columnTexts(s, 0), (QStringList{"导购员", "李四", "赵六"}));
        EXPECT_EQ(columnTexts(s, 3), (QStringList{"发放积分额", "250.5", "0"}));
        EXPECT_EQ(cell(s, 1, 3)["fmt"].toString(), "0.00");
        EXPECT_EQ(cell(s, 2, 5)["v"].toDouble(), 10.25);
        EXPECT_EQ(cell(s, 2, 0)["bg"].toArray(), rgbOf(246, 246, 246));
    }
    {
        rt::DataView dv;
        load(dv, kPointsGoods);
        const QJsonObject s = exportAndRead(dv);
        EXPECT_EQ(columnTexts(s, 1), (QStringList{"积分商品名称", "面包", "牛奶"}));
        EXPECT_EQ(columnTexts(s, 2), (QStringList{"所属机构", "总部", "东门店"}));  // the unit's name
        EXPECT_EQ(cell(s, 1, 0)["v"].toDouble(), 1.0);
    }
    {
        rt::DataView dv;
        load(dv, kGifts);
        const QJsonObject s = exportAndRead(dv);
        EXPECT_EQ(columnTexts(s, 1), (QStringList{"兑换商品名称", "雨伞", "水杯"}));
        EXPECT_EQ(columnTexts(s, 2), (QStringList{"所需积分", "500", "200"}));
        EXPECT_EQ(columnTexts(s, 3), (QStringList{"所属机构", "东门店", "总部"}));
        EXPECT_EQ(columnTexts(s, 5), (QStringList{"已兑换", "3", "0"}));
    }
}

TEST_P(ExportLists, GroupsNewPagesTotalsAndHiddenObjects)
{
    rt::DataView dv;
    load(dv, kGroupReport);
    const QJsonObject s = exportAndRead(dv);
    const QString title = "销售\n汇总";
    EXPECT_EQ(columnTexts(s, 0), (QStringList{title, "东区", "", "", "", "", "", "小计", title, "西区", "", "", "小计",
                                              "合计"}));
    EXPECT_EQ(columnTexts(s, 1), (QStringList{"", "", "一店", "牛奶", "面包", "二店", "面包", "", "", "", "三店", "雨伞",
                                              "", ""}));
    EXPECT_EQ(columnTexts(s, 2), (QStringList{"数量", "", "", "1", "2", "", "4", "7", "数量", "", "", "1", "1", ""}));
    EXPECT_EQ(cell(s, 13, 3)["v"].toDouble(), 65.5);
    EXPECT_EQ(cell(s, 13, 3)["fmt"].toString(), "0.00");
    // the two-line title over two columns is merged, on both pages
    QSet<int> mergedTitleRows;
    for (const auto& m : s["merged"].toArray()) {
        const QJsonArray r = m.toArray();
        if (r[2].toInt() == 0 && r[3].toInt() == 2 && r[1].toInt() == r[0].toInt() + 1)
            mergedTitleRows.insert(r[0].toInt());
    }
    EXPECT_EQ(mergedTitleRows, (QSet<int>{0, 8}));
    // the hidden text gets no column: the sheet ends with the amounts
    EXPECT_EQ(s["ncols"].toInt(), 4);
    EXPECT_EQ(s["rowheights"].toObject()["0"].toInt(), excelHeight(140 / 5.1));
}

TEST_P(ExportLists, RefusedListsWriteNoFile)
{
    struct Case {
        QString syntaxChange;  // applied to the group report
        bool empty;
        const char* message;
    };
    const std::vector<Case> cases{
        {"processing=2", false, "标签风格没有提供!"},
        {"processing=3", false, "图像风格没有提供!"},
        {"processing=5", false, "交叉报表没有提供!"},
        {"processing=7", false, "当前报表没有提供"},
        {"processing=0", true, "列没有发现"},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        rt::DataView dv;
        load(dv, QString(kGroupReport).replace("processing=0", c.syntaxChange));
        if (c.empty)
            dv.reset();
        const QString file = freshFile("refused.xls");
        EXPECT_EQ(exportQuiet(&dv, file), -1) << c.message;
        EXPECT_FALSE(QFileInfo::exists(file)) << c.message;
        EXPECT_EQ(boxTexts(), std::vector<QString>{c.message});
    }
    rt::msgbox_script::clear();
    rt::DataView noLayout;
    EXPECT_EQ(exportQuiet(&noLayout, freshFile("none.xls")), -1);
    EXPECT_EQ(exportQuiet(nullptr, freshFile("null.xls")), -1);
    EXPECT_EQ(boxTexts(), (std::vector<QString>{"报表为空", "报表为空"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportLists, ::testing::ValuesIn(testsupport::engines()));

TEST(ExportEntry, DialogOverwriteQuestionSuccessQuestionAndOpening)
{
    initDefinitions();
    rt::filedialog_script::enable(true);
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 3));
    QStringList opened;
    points::setOpenFileHook([&](const QString& p) {
        opened << p;
        return true;
    });

    // cancelled dialog: nothing asked, nothing written
    rt::msgbox_script::clear();
    rt::filedialog_script::clear();
    rt::filedialog_script::cancel();
    points::f_dw2excel(&dv);
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    ASSERT_EQ(rt::filedialog_script::log().size(), 1u);
    EXPECT_EQ(rt::filedialog_script::log()[0].title, "Select File");
    EXPECT_EQ(rt::filedialog_script::log()[0].extension, "XLS");
    EXPECT_EQ(rt::filedialog_script::log()[0].filter, "XLS Files (*.XLS),*.XLS");

    // an existing file, answered No: left as it was
    const QString file = freshFile("report.xls");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    rt::msgbox_script::clear();
    rt::filedialog_script::choose(file);
    rt::msgbox_script::answer(2);
    points::f_dw2excel(&dv);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].title, "提示");
    EXPECT_EQ(QString::fromStdString(rt::msgbox_script::log()[0].text), "文件 report.xls 已经存在,是否继续?");
    EXPECT_EQ(rt::msgbox_script::log()[0].icon, rt::Icon::Question);
    EXPECT_EQ(QFileInfo(file).size(), 3);

    // answered Yes: exported (behind the progress window), then the success question; Yes opens it
    rt::msgbox_script::clear();
    rt::filedialog_script::choose(file);
    rt::msgbox_script::answer(1);
    rt::msgbox_script::answer(1);
    points::f_dw2excel(&dv);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    const auto& done = rt::msgbox_script::log()[1];
    EXPECT_EQ(QString::fromStdString(done.text),
              "\r\n报表已成功导出到< " + file + " >!\r\n你是否需要现在就打开这个Excel文件?\r\n\r\n");
    EXPECT_EQ(done.buttons, rt::Buttons::YesNo);
    EXPECT_EQ(done.defaultButton, 2);
    EXPECT_EQ(opened, QStringList{file});
    EXPECT_EQ(columnTexts(readBack(file), 1), (QStringList{"名称", "行1", "行2", "行3"}));

    // nothing can open the file: the message, and the file stays
    rt::msgbox_script::clear();
    points::setOpenFileHook([](const QString&) { return false; });
    const QString unopened = freshFile("new.xls");
    rt::filedialog_script::choose(unopened);
    rt::msgbox_script::answer(1);
    points::f_dw2excel(&dv);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    EXPECT_EQ(QString::fromStdString(rt::msgbox_script::log()[1].text),
              "不能运行Excel程序,请检查是否已安装Microsoft Excel软件!\r\n文件：" + unopened);

    // an export that fails: no success question
    rt::msgbox_script::clear();
    rt::DataView empty;
    ASSERT_TRUE(memoryList(empty, 0));
    rt::filedialog_script::choose(freshFile("empty.xls"));
    points::f_dw2excel(&empty);
    EXPECT_EQ(boxTexts(), std::vector<QString>{"列没有发现"});

    points::setOpenFileHook(nullptr);
    rt::filedialog_script::enable(false);
}

TEST(ExportEntry, RemovesTheTemporaryFilesOfKilledExportsInItsFolder)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 3));
    const QString file = freshFile("list.xls");
    const QString dir = QFileInfo(file).absolutePath() + "/";
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    // A held file: an export of another counter is writing it
    const testsupport::Leftover files[] = {
        {".list.xls.Ab12Cd", old, false, false},
        {".会员 列表.XLS.x9Y8z7", old, false, false},
        {".list.xls.Qw3rTy", QDateTime::currentDateTime(), false, true},
        {".list.xls.H0ldEn", old, true, true},
        {".notes.txt.Ab12Cd", old, false, true},
        {".list.xls.Ab12C", old, false, true},
        {"list.xls.Ab12Cd", old, false, true},
    };
    auto holders = testsupport::placeLeftovers(dir, files, QByteArray());
    EXPECT_EQ(exportQuiet(&dv, file), 1);
    testsupport::expectSwept(dir, files);
    EXPECT_EQ(readBack(file)["nrows"].toInt(), 4);
}

TEST(ExportEntry, ReachedByNameWithAListControl)
{
    initDefinitions();
    points::registerExport();
    rt::DataViewControl control;
    ASSERT_TRUE(memoryList(control.view(), 2));
    const QString file = freshFile("by_name.xls");
    rt::filedialog_script::enable(true);
    rt::filedialog_script::clear();
    rt::filedialog_script::choose(file);
    rt::msgbox_script::clear();
    rt::msgbox_script::answer(2);  // do not open it now
    bool found = false;
    rt::callFunction("f_dw2excel", {QVariant::fromValue<QObject*>(&control)}, &found);
    rt::filedialog_script::enable(false);
    EXPECT_TRUE(found);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(columnTexts(readBack(file), 0), (QStringList{"编号", "1", "2"}));
}

TEST(ExportEntry, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 2));
    // a folder that cannot take files: the writer says so, nothing is stored
    rt::msgbox_script::clear();
    EXPECT_EQ(exportQuiet(&dv, "/proc/no_such_dir/x.xls"), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists("/proc/no_such_dir/x.xls"));

    // the disk fills while the file is stored: reported as a failure, no success question, and the
    // file that was there stays whole
    const QString file = freshFile("kept.xls");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    rt::msgbox_script::clear();
    rt::filedialog_script::enable(true);
    rt::filedialog_script::clear();
    rt::filedialog_script::choose(file);
    rt::msgbox_script::answer(1);  // replace it
    {
        testsupport::FileSizeLimit limit(2048);
        points::f_dw2excel(&dv);
    }
    rt::filedialog_script::enable(false);
    const std::vector<QString> texts = boxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].contains("保存失败")) << texts[1].toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));
}

TEST(ExportEntry, ListLongerThanTheSheetStopsWithAMessage)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 65536));  // with its header row, one row too many
    rt::msgbox_script::clear();
    const QString file = freshFile("long.xls");
    EXPECT_EQ(exportQuiet(&dv, file), -1);
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_TRUE(QString::fromStdString(rt::msgbox_script::log()[0].text).contains("65536"));

    dv.deleterow(1);  // now it fits exactly: the last row is sheet row 65535
    rt::msgbox_script::clear();
    EXPECT_EQ(exportQuiet(&dv, file), 1);
    EXPECT_TRUE(rt::msgbox_script::log().empty());
    const QJsonObject s = readBack(file);
    EXPECT_EQ(s["nrows"].toInt(), 65536);
    EXPECT_EQ(cell(s, 65535, 1)["v"].toString(), "行65536");
}

TEST(ExportEntry, AReportWithoutObjectsIsNoSuccess)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(R"DV(dataview(units=0 processing=0 )
header(height=60 )
detail(height=60 )
summary(height=0 )
footer(height=0 )
table(retrieve="SELECT a FROM t" )
field(name=a type=long dbname="t.a" )
)DV"),
              1);
    dv.setitem(dv.insertrow(0), "a", QVariant(1));
    rt::msgbox_script::clear();
    const QString file = freshFile("no_objects.xls");
    EXPECT_EQ(uf_dw_as_excel(&dv, file), -1);  // behind the progress window
    EXPECT_EQ(rt::findOpenWindow("w_dwr_service_progress"), nullptr);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(rt::msgbox_script::log().empty());
}

// The file-format option chooses the workbook: "97" an Excel 97 file (stream "Workbook"), any other value
// an Excel 5 file (stream "Book"), as an independent reader of compound files sees them.
TEST(ExportEntry, FileFormatOptionChoosesTheWorkbook)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 1));
    for (const auto& [version, stream] : std::vector<std::pair<QString, QString>>{
             {"97", "Workbook"}, {"5", "Book"}, {"", "Book"}, {"97 ", "Book"}}) {
        rt::msgbox_script::clear();
        auto parm = std::make_unique<n_dwr_service_parm>();
        parm->ib_show_progress = false;
        parm->is_version = version;
        const QString file = freshFile("version.xls");
        EXPECT_EQ(uf_dw_as_excel_parm(&dv, file, parm), 1) << version.toStdString();
        QProcess py;
        py.start("/usr/bin/python3", {"-c", "import olefile,sys\nprint(','.join('/'.join(e) for e in "
                                            "olefile.OleFileIO(sys.argv[1]).listdir()))",
                                      file});
        ASSERT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), stream) << version.toStdString();
        EXPECT_TRUE(rt::msgbox_script::log().empty());
    }
    std::unique_ptr<n_dwr_service_parm> none;
    EXPECT_EQ(uf_dw_as_excel_parm(&dv, freshFile("null_parm.xls"), none), 1);
    ASSERT_TRUE(none);  // the caller holds the default record now
    EXPECT_EQ(none->is_sheet_name, "Sheet1");
}

}  // namespace
