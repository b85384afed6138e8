// Export benchmark: 65,535 journal rows of the journal list (the sheet's rows with the header) exported
// from the data view to a file, beside the writer alone writing the same cells with one format per
// column, in the same run: sides alternated and repeated, min / median / max of each and the ratio of the
// medians (target: the export within 2 times the writer alone). Also the peak memory of the process
// beside the file's size.
//
// Usage: bench_export_bench [folder] [rounds]   (default: the system's temporary folder, 7 rounds; files
// are removed)
#include "bench/bench_util.h"
#include "export/uf_dw_as_excel.h"
#include "runtime/dataview/dataview.h"
#include "runtime/runtime.h"
#include "tests/support/testdb.h"
#include "xlswriter/n_xls_workbook_v97.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

static void initDataviewResources()
{
    Q_INIT_RESOURCE(dataviews);
}

namespace {

// Processor time used by this process so far, user and system, in milliseconds.
double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long long peakMemory()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

std::u16string u16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// LOYALTY_BENCH_SMOKE set: a short run that only has to work (the build's check that the benchmark runs).
const bool kSmoke = qEnvironmentVariableIsSet("LOYALTY_BENCH_SMOKE");
const int kRows = kSmoke ? 655 : 65535;
const QStringList kNames{"张三", "李四", "王五", "赵六"};
const QStringList kGoods{"面包", "牛奶", "", "雨伞"};

// The journal row r as the data view holds it.
void fillRow(rt::DataView& dv, int row, int r)
{
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
    dv.setitem(row, "lsh", QVariant(r));
    dv.setitem(row, "user_id", QVariant(QString("8%1").arg(r % 5000, 5, 10, QChar('0'))));
    dv.setitem(row, "user_name", QVariant(kNames[r % 4]));
    dv.setitem(row, "tsncode", QVariant(1 + r % 13));
    dv.setitem(row, "rq", QVariant(base.addSecs(qint64(r) * 37)));
    if (r % 7 != 0)
        dv.setitem(row, "fse", QVariant(QString::number((r % 200) - 50) + ".5"));
    dv.setitem(row, "ye", QVariant(QString::number(r % 9000) + ".25"));
    dv.setitem(row, "bz", QVariant(r % 11 == 0 ? 1 : 0));
    dv.setitem(row, "jfsp", QVariant(kGoods[r % 4]));
    dv.setitem(row, "dgy", QVariant(kNames[(r + 1) % 4]));
    dv.setitem(row, "czy", QVariant("0001"));
    dv.setitem(row, "beiyong2", QVariant(QString()));
    dv.setitem(row, "unit", QVariant(r % 3));
    dv.setitem(row, "storedvalue_fse", QVariant("0"));
    dv.setitem(row, "storedvalue", QVariant(QString::number(r % 100)));
}

// The writer alone: the same 15 columns of values, one format per column.
double writerAlone(const QString& path)
{
    QElapsedTimer t;
    t.start();
    n_xls_workbook_v97 wb;
    wb.of_create(u16(path));
    auto sheet = wb.of_addworksheet(u"Sheet1");
    auto head = wb.of_addformat();
    head->of_set_bold(false);
    head->of_set_align(u"center");
    head->of_set_border(1);
    auto text = wb.of_addformat();
    text->of_set_text_wrap(true);
    text->of_set_border(7);
    auto number = wb.of_addformat();
    number->of_set_border(7);
    auto points = wb.of_addformat();
    points->of_set_num_format(u"0.00");
    points->of_set_border(7);
    auto stamp = wb.of_addformat();
    stamp->of_set_num_format(u"yyyy-mm-dd hh:mm");
    stamp->of_set_border(7);
    for (int c = 0; c < 15; ++c) {
        sheet->of_set_column_width(c, 10.0);
        sheet->of_write(0, std::uint32_t(c), u16(QString("列%1").arg(c)), head);
    }
    sheet->of_set_row_height(0, 14.9);
    for (int r = 1; r <= kRows; ++r) {
        const auto row = std::uint32_t(r);
        sheet->of_write(row, 0, double(r), number);
        sheet->of_write(row, 1, u16(QString("8%1").arg(r % 5000, 5, 10, QChar('0'))), text);
        sheet->of_write(row, 2, u16(kNames[r % 4]), text);
        sheet->of_write(row, 3, u16("添加积分"), text);
        sheet->of_write(row, 4, dwr::datetime(dwr::date(2026, 1, 1), dwr::time(8, r % 60, 0)), stamp);
        sheet->of_write(row, 5, double(r % 200) - 49.5, points);
        for (int c = 6; c <= 8; ++c)
            sheet->of_write(row, std::uint32_t(c), double(r % 9000) + 0.25, number);
        sheet->of_write(row, 9, u16("成功"), text);
        sheet->of_write(row, 10, u16(kGoods[r % 4]), text);
        sheet->of_write(row, 11, u16(kNames[(r + 1) % 4]), text);
        sheet->of_write(row, 12, double(r % 3), number);
        sheet->of_write(row, 13, u16("0001"), text);
        sheet->of_write(row, 14, text);
        sheet->of_set_row_height(r, 14.1);
    }
    wb.of_close();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::ownUserFolders();
    QApplication app(argc, argv);
    rt::installRuntime(app);
    initDataviewResources();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString writerFile = dir + "/export_bench_writer.xls";
    const QString exportFile = dir + "/export_bench_export.xls";

    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    rt::DataView dv;
    if (dv.setdataobject("d_lsz") != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(dv.lastError()));
        return 1;
    }
    for (int r = 1; r <= kRows; ++r)
        fillRow(dv, dv.insertrow(0), r);
    const long long peakData = peakMemory();

    bool ok = true;
    // Beside each side's time, the processor time it used (user and system, of this process): a figure
    // that other work on the machine moves less than the elapsed time.
    std::vector<double> cExport, cWriter;
    auto writer = [&] {
        const double before = cpuMs();
        writerAlone(writerFile);
        cWriter.push_back(cpuMs() - before);
    };
    auto exportSheet = [&] {
        const double before = cpuMs();
        auto parm = std::make_unique<n_dwr_service_parm>();
        parm->ib_show_progress = false;
        ok = uf_dw_as_excel_parm(&dv, exportFile, parm) == 1 && ok;
        cExport.push_back(cpuMs() - before);
    };
    exportSheet();  // warm-up: code pages, allocator, the data view's formats
    cExport.clear();
    const long long peakExport = peakMemory();
    std::vector<double> tExport, tWriter;
    benchutil::alternate(runs, exportSheet, writer, tExport, tWriter);
    if (!ok) {
        std::fprintf(stderr, "the export failed\n");
        return 1;
    }
    const long long writerBytes = QFileInfo(writerFile).size();
    const long long exportBytes = QFileInfo(exportFile).size();
    std::printf("%d rows; %d rounds; file bytes: writer alone %lld, export %lld\n", kRows, runs, writerBytes,
                exportBytes);
    benchutil::printPair("export of d_lsz", tExport, "writer alone, same cells", tWriter);
    std::printf("processor time (user + system):\n");
    benchutil::printPair("export of d_lsz", cExport, "writer alone, same cells", cWriter);
    const double ratio = benchutil::spread(tExport).median / benchutil::spread(tWriter).median;
    std::printf("peak memory: with the data view filled %lld bytes, after the export %lld\n", peakData, peakExport);
    std::printf("export's own peak above the filled data view: %lld bytes = %.2f x the file's size\n",
                peakExport - peakData, double(peakExport - peakData) / double(exportBytes));
    // The file's digest: an export whose bytes changed shows here.
    QFile written(exportFile);
    if (written.open(QIODevice::ReadOnly))
        std::printf("export file SHA-1: %s\n",
                    QCryptographicHash::hash(written.readAll(), QCryptographicHash::Sha1).toHex().constData());
    written.close();
    QFile::remove(writerFile);
    QFile::remove(exportFile);
    return ratio <= 2.0 || kSmoke ? 0 : 1;
}
