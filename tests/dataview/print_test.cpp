// A receipt printed to PDF reads back as text; a report with groups spreads over pages.
#include "runtime/dataview/control.h"
#include "runtime/dataview/dataview.h"
#include "runtime/dataview/render.h"
#include "tests/dataview/fixtures.h"
#include "tests/support/testdb.h"
#include "tests/support/leftovers.h"
#include "tests/support/fixturedoor.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>

namespace {

// Sixty rows of the grouped fixture: twenty in the first region, forty in the second.
void fillRegions(rt::DataView& dv)
{
    for (int i = 1; i <= 60; ++i) {
        const int r = dv.insertrow(0);
        dv.setitem(r, "id", i);
        dv.setitem(r, "region", i <= 20 ? "North" : "South");
        dv.setitem(r, "shop", "E");
        dv.setitem(r, "qty", i);
    }
}

// The text of `dv` printed to a PDF file `name` in the tests' folder (empty where nothing was printed).
QString printedText(const rt::DataView& dv, const QString& name)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = testsupport::tempDir() + "/" + name;
    printer.setOutputFileName(file);
    return rt::printDataView(dv, printer) == 1 ? dvtest::pdfText(file) : QString();
}

TEST(Printing, ReceiptToPdfReadsBack)
{
    dvtest::initDefinitions();
    rt::Transaction t;
    // The data views of these tests read and update the journal's layout as a sample table of their own.
    testsupport::FixtureDoor door{t};
    ASSERT_TRUE(testsupport::freshDatabase("sqlite", t)) << t.sqlErrText.toStdString();
    ASSERT_TRUE(dvtest::createSchema(t));
    ASSERT_TRUE(dvtest::addJournal(t, 2, "00012345", "张三", "2012-03-11 14:05:09", "-1234.5", "88", "王小二", 1, "0"));
    ASSERT_EQ(t.commit(), 0);
    rt::DataView dv;
    ASSERT_EQ(dv.setdataobject("d_printlsz"), 1) << dv.lastError().toStdString();
    dv.settransobject(&t);
    dv.setsqlselect("select lsz.lsh,lsz.rq,lsz.tsncode,lsz.user_id,lsz.user_name,lsz.fse,lsz.ye,lsz.beiyong1,lsz.dgy, "
                    " lsz.StoredValue_fse, lsz.StoredValue from lsz where lsh = 1");
    ASSERT_EQ(dv.retrieve(), 1);
    t.commit();

    const QString dir = testsupport::tempDir() + "/print/";
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    // What prints killed midway left: removed when an hour old and held by no running print.
    ASSERT_TRUE(QDir().mkpath(dir));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    const testsupport::Leftover files[] = {
        {".交易清单打印-20261212-101010123.pdf.part", old, false, false},
        {"交易清单打印-20261212-101010456.pdf.part", old, false, false},  // as earlier versions named it
        {".交易清单打印-20261212-101010789.pdf.part", QDateTime::currentDateTime(), false, true},
        {".交易清单打印-20261212-101011000.pdf.part", old, true, true},
        {"交易清单打印-20261212-101010123.pdf", old, false, true},
        {"交易清单打印.part", old, false, true},
    };
    auto holders = testsupport::placeLeftovers(dir, files, "%PDF-");
    QString file;
    // this machine has no printer: the job becomes a PDF file named after it
    ASSERT_EQ(dv.print(QString::fromUtf8("交易清单打印"), &file), 1);
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    testsupport::expectSwept(dir, files);
    holders.clear();
    for (const auto& f : files)
        QFile::remove(dir + f.name);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
    EXPECT_TRUE(file.contains(QString::fromUtf8("交易清单打印")));
    const QString text = dvtest::pdfText(file);
    for (const char* want : {"积分交易清单", "交易日期:", "2012-03-11 14:05:09", "流水号:", "添加积分", "00012345",
                             "张三", "-1,234.50", "88.00", "0.00", "王小二"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
}

TEST(Printing, GroupsStartNewPagesAndEveryPageHasItsHeader)
{
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(dvtest::kLayoutFixture, "d_fixture"), 1);
    fillRegions(dv);
    const QString text = printedText(dv, "report.pdf");
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    // the second region begins a page of its own (newpage); every page repeats the column headings
    int southFirst = -1;
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QString::fromUtf8("编号"))) << "page " << i;
        if (southFirst < 0 && pages[i].contains("South"))
            southFirst = i;
    }
    ASSERT_GT(southFirst, 0);
    EXPECT_FALSE(pages[southFirst].contains("North"));
    EXPECT_TRUE(text.contains("1830"));  // the summary total 1 + ... + 60
}

// A figure too wide for its box prints shortened by an ellipsis on the side the box cuts, never as
// another figure.
TEST(Printing, AFigureTooWideForItsBoxIsShortenedNeverCutIntoAnother)
{
    rt::DataView dv;
    ASSERT_EQ(dv.loadSyntax(dvtest::kLayoutFixture, "d_fixture"), 1);
    fillRegions(dv);
    dv.setitem(1, "id", 1234567890);  // aligned right
    // the ellipsis reads back as three dots
    const QString text = printedText(dv, "figure.pdf");
    EXPECT_TRUE(QRegularExpression("(^|\\s)\\.\\.\\.\\d*890\\s").match(text).hasMatch()) << qPrintable(text);
    EXPECT_FALSE(text.contains("234567890")) << qPrintable(text);
}

}  // namespace

namespace {

// The preview lays out the same pages as printing: opened headless on the grouped fixture it shows
// as many pages as the printed report has.
TEST(Printing, PreviewShowsThePagesOfTheReport)
{
    rt::DataViewControl dw;
    rt::DataView& dv = dw.view();
    ASSERT_EQ(dv.loadSyntax(dvtest::kLayoutFixture, "d_fixture"), 1);
    fillRegions(dv);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = testsupport::tempDir() + "/preview.pdf";
    printer.setOutputFileName(file);
    ASSERT_EQ(rt::printDataView(dv, printer), 1);
    const int printed = int(dvtest::pdfText(file).split('\f', Qt::SkipEmptyParts).size());
    ASSERT_GE(printed, 2);

    int previewPages = -1;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        auto* w = dlg ? dlg->findChild<QPrintPreviewWidget*>() : nullptr;
        if (w && (w->pageCount() > 0 || waited.elapsed() > 10000)) {
            previewPages = w->pageCount();
            dlg->reject();
        } else if (!dlg && waited.elapsed() > 10000) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
                    d->reject();
        }
    });
    poll.start(20);
    EXPECT_EQ(dw.printpreview(), 1);
    poll.stop();
    EXPECT_EQ(previewPages, printed);
}

}  // namespace
