// The progress window driven as a user drives it: it shows the run, and the cancel button, Esc and the
// close box each stop a long export at once and close the window. Under a real display, with
// EXPORT_DEMO naming a demo folder (made by mkdemo) and EXPORT_SCREENSHOT_DIR an output folder, it also
// saves pictures of the window exporting the demo's journal and of the export's boxes.
#include "export/n_dwr_service.h"
#include "export/uf_dw_as_excel.h"
#include "export/w_dwr_service_progress.h"
#include "runtime/filedialog.h"
#include "runtime/msgbox.h"
#include "tests/export/fixtures.h"
#include "tests/support/demo.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace exporttest;

namespace {

// Runs an export behind the progress window; `act` is called on the window every few milliseconds
// while the export runs, until it returns true.
struct ExportRun {
    int result = 0;
    bool sawWindow = false;
    QString titleAtOpen;
    QString textAtOpen;
    int barAtOpen = -1;
    int lastProgress = -1;
};

ExportRun exportWithWindow(rt::DataView& dv, const QString& file, std::function<bool(w_dwr_service_progress*)> act)
{
    ExportRun run;
    QTimer poll;
    QPointer<w_dwr_service_progress> window;
    rt::setOpenHook([&](rt::Window* w) {
        auto* p = qobject_cast<w_dwr_service_progress*>(w);
        if (!p)
            return;
        window = p;
        run.sawWindow = true;
        run.titleAtOpen = p->windowTitle();
        run.textAtOpen = p->st_remain->text();
        run.barAtOpen = p->uo_bar->value();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!window)
                return;
            run.lastProgress = window->uo_bar->value();
            if (act && act(window))
                poll.stop();
        });
        poll.start(2);
    });
    run.result = uf_dw_as_excel(&dv, file);
    poll.stop();
    rt::setOpenHook(nullptr);
    return run;
}

int rowsIn(const QString& file)
{
    return readBack(file)["nrows"].toInt();
}

TEST(ProgressWindow, ShowsTheRunAndClosesAtItsEnd)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 300));
    const QString file = testsupport::tempDir() + "/progress_full.xls";
    const ExportRun run = exportWithWindow(dv, file, nullptr);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(run.titleAtOpen, "保存EXECL");
    EXPECT_EQ(run.textAtOpen, "");
    EXPECT_EQ(run.barAtOpen, 0);
    EXPECT_EQ(rt::findOpenWindow("w_dwr_service_progress"), nullptr);
    EXPECT_EQ(rowsIn(file), 301);

    w_dwr_service_progress w;
    w.ue_show_progress(5);
    EXPECT_EQ(w.st_remain->text(), "已导出:05%");
    EXPECT_EQ(w.uo_bar->value(), 5);
    w.ue_show_progress(100);
    EXPECT_EQ(w.st_remain->text(), "已导出:100%");
    EXPECT_EQ(w.cb_cancel->text(), "取消(&C)");
}

TEST(ProgressWindow, CancelByButtonEscAndCloseBoxStopsAtOnce)
{
    initDefinitions();
    rt::DataView dv;
    const int rows = 60000;
    ASSERT_TRUE(memoryList(dv, rows));
    struct Way {
        const char* name;
        std::function<void(w_dwr_service_progress*)> cancel;
    };
    const std::vector<Way> ways{
        {"button", [](w_dwr_service_progress* w) { QTest::mouseClick(w->cb_cancel, Qt::LeftButton); }},
        {"escape", [](w_dwr_service_progress* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"enter", [](w_dwr_service_progress* w) { QTest::keyClick(w->cb_cancel, Qt::Key_Return); }},
        {"close box", [](w_dwr_service_progress* w) { w->close(); }},
    };
    for (const Way& way : ways) {
        rt::msgbox_script::clear();
        const QString file = testsupport::tempDir() + QString("/cancel_%1.xls").arg(QString(way.name).replace(' ', '_'));
        int progressAtCancel = -1;
        const ExportRun run = exportWithWindow(dv, file, [&](w_dwr_service_progress* w) {
            if (w->uo_bar->value() < 20)
                return false;
            progressAtCancel = w->uo_bar->value();
            way.cancel(w);
            return true;
        });
        EXPECT_EQ(run.result, -1) << way.name;
        EXPECT_GE(progressAtCancel, 20) << way.name;
        EXPECT_EQ(rt::findOpenWindow("w_dwr_service_progress"), nullptr) << way.name;
        EXPECT_TRUE(rt::msgbox_script::log().empty()) << way.name;
        // the rows written up to the cancel are kept, and the run stopped well before the end
        ASSERT_TRUE(QFileInfo::exists(file)) << way.name;
        const int written = rowsIn(file);
        EXPECT_GT(written, 1) << way.name;
        EXPECT_LT(written, rows * (progressAtCancel + 10) / 100) << way.name;
    }
}

TEST(ProgressWindow, CancelOverAnExistingFileKeepsItWhole)
{
    initDefinitions();
    rt::DataView dv;
    const int rows = 60000;
    ASSERT_TRUE(memoryList(dv, rows));
    const QString file = testsupport::tempDir() + "/cancel_over_existing.xls";
    QFile::remove(file);
    ASSERT_EQ(exportWithWindow(dv, file, nullptr).result, 1);
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray before = whole.readAll();
    whole.close();
    ASSERT_EQ(rowsIn(file), rows + 1);

    rt::msgbox_script::clear();
    const ExportRun run = exportWithWindow(dv, file, [&](w_dwr_service_progress* w) {
        if (w->uo_bar->value() < 40)
            return false;
        w->cb_cancel->click();
        return true;
    });
    EXPECT_EQ(run.result, -1);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_TRUE(whole.readAll() == before) << "the cancelled run replaced the file";
    // and no temporary file of the run is left beside it
    EXPECT_EQ(QDir(testsupport::tempDir()).entryList({".cancel_over_existing*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST(ProgressWindow, ReportsTheAnalysisThenOneStepPerRow)
{
    initDefinitions();
    rt::DataView dv;
    ASSERT_TRUE(memoryList(dv, 89));
    QList<int> shown;
    rt::setOpenHook([&](rt::Window* w) {
        if (auto* p = qobject_cast<w_dwr_service_progress*>(w))
            QObject::connect(p->uo_bar, &QProgressBar::valueChanged, [&](int v) { shown << v; });
    });
    EXPECT_EQ(uf_dw_as_excel(&dv, testsupport::tempDir() + "/progress_89.xls"), 1);
    rt::setOpenHook(nullptr);
    // 89 rows: the analysis takes a tenth (its four objects at 3, 5, 8 and 10), then each of the 90
    // steps one percent
    QList<int> expected{3, 5, 8, 10};
    for (int v = 11; v <= 100; ++v)
        expected << v;
    EXPECT_EQ(shown, expected);
}

// Pictures for a person to look at, under a real display only: the demo's journal exported into its
// folder, the progress window caught midway and cancelled, and the export's boxes.
TEST(ProgressWindow, Screenshots)
{
    const QString dir = qEnvironmentVariable("EXPORT_SCREENSHOT_DIR");
    if (dir.isEmpty() || qEnvironmentVariable("EXPORT_DEMO").isEmpty())
        GTEST_SKIP() << "set EXPORT_DEMO to a demo folder (made by mkdemo) and EXPORT_SCREENSHOT_DIR to an output folder";
    QDir().mkpath(dir);
    initDefinitions();
    kestova::create_system_objects();
    QString error;
    const QString demo = testsupport::openDemo("EXPORT_DEMO", &error);
    ASSERT_FALSE(demo.isEmpty()) << error.toStdString();
    rt::DataView dv;
    ASSERT_EQ(dv.setdataobject("d_lsz"), 1);
    dv.settransobject(&kestova::sqlca());
    ASSERT_GT(dv.retrieve(), 0);
    kestova::sqlca().commit();
    const QString file = demo + "/流水帐.xls";
    // Shot as the bar passes 40 per cent, then cancelled: a list of the demo's size is written faster
    // than a timer could catch it.
    bool shot = false;
    rt::setOpenHook([&](rt::Window* w) {
        auto* p = qobject_cast<w_dwr_service_progress*>(w);
        if (!p)
            return;
        QObject::connect(p->uo_bar, &QProgressBar::valueChanged, p, [&, p](int value) {
            if (shot || value < 40)
                return;
            shot = true;
            p->grab().save(dir + "/progress.png");
            p->cb_cancel->click();
        });
    });
    EXPECT_EQ(uf_dw_as_excel(&dv, file), -1);
    rt::setOpenHook(nullptr);
    EXPECT_TRUE(shot);
    // the export's message boxes, shown for real and grabbed
    rt::msgbox_script::enable(false);
    auto grabBox = [&](const QString& name) {
        QTimer::singleShot(300, [name, dir] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    box->grab().save(dir + "/" + name + ".png");
                    box->done(QMessageBox::No);
                }
        });
    };
    grabBox("question_overwrite");
    rt::messagebox("提示", "文件 " + file + " 已经存在,是否继续?", rt::Icon::Question, rt::Buttons::YesNo, 1);
    grabBox("question_open");
    rt::messagebox("提示", "\r\n报表已成功导出到< " + file + " >!\r\n你是否需要现在就打开这个Excel文件?\r\n\r\n",
                   rt::Icon::Question, rt::Buttons::YesNo, 2);
    grabBox("error_rows");
    rt::messagebox("错误", "报表行数超过了Excel工作表的最大行数65536行,无法导出!\r\n请缩小查询范围后分批导出。",
                   rt::Icon::StopSign);
    grabBox("error_write");
    rt::messagebox("错误", "文件 " + file + " 保存失败!\r\n请检查磁盘空间和写入权限。", rt::Icon::StopSign);
    grabBox("info_cannot_open");
    rt::messagebox("提示", "不能运行Excel程序,请检查是否已安装Microsoft Excel软件!");
    rt::msgbox_script::enable(true);
    // the save dialog of the export entry
    QTimer::singleShot(500, [dir] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                d->grab().save(dir + "/save_dialog.png");
                d->reject();
            }
    });
    QString path, name;
    EXPECT_EQ(rt::getSaveFileName("Select File", path, name, "XLS", "XLS Files (*.XLS),*.XLS", demo), 0);
    kestova::sqlca().disconnect();
    kestova::destroy_system_objects();
}

}  // namespace
