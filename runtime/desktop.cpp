#include "runtime/desktop.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace rt {

void openWithDesktop(const QString& file, const std::function<void(const QString& why)>& failed)
{
    auto fail = [failed](const QString& why) {
        if (failed)
            failed(why);
    };
    if (!QFileInfo::exists(file))
        return fail("文件不存在");
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty())
        return fail("本机没有打开文件的程序（xdg-open）");
    // No parent: a process object still running when the program ends is never destroyed, so the
    // application the clerk opened is not killed with the program. It deletes itself when it ends.
    auto* p = new QProcess;
    p->setProgram(opener);
    p->setArguments({QFileInfo(file).absoluteFilePath()});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, fail](int code, QProcess::ExitStatus status) {
        p->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            fail("本机没有可以打开这个文件的程序");
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, fail](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        p->deleteLater();
        fail("本机没有打开文件的程序（xdg-open）");
    });
    p->start();
}

}  // namespace rt
