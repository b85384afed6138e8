#include "runtime/desktop.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace rt {

namespace {
// How long the opener may take to find the application. The opener of some desktops runs the
// application itself and ends only with it: still running after this time means the file is open.
constexpr int kAnswerMs = 3000;
}  // namespace

bool openWithDesktop(const QString& file, QString* why)
{
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!QFileInfo::exists(file))
        return refuse("文件不存在");
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty())
        return refuse("本机没有打开文件的程序（xdg-open）");
    // No parent: a process object still running when the program ends is never destroyed, so the
    // application the clerk opened is not killed with the program.
    auto* p = new QProcess;
    p->setProgram(opener);
    p->setArguments({QFileInfo(file).absoluteFilePath()});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            p->deleteLater();
    });
    p->start();
    if (!p->waitForStarted(kAnswerMs))
        return refuse("本机没有打开文件的程序（xdg-open）");
    if (!p->waitForFinished(kAnswerMs))
        return true;  // the application runs under the opener; the process object goes when it ends
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
        return refuse("本机没有可以打开这个文件的程序");
    return true;
}

}  // namespace rt
