// points-backup: the scheduled backup, run by the systemd user timer that the backup set-up writes.
//
//   points-backup --config <vash.ini> --folder <backup folder> --interval <days>
//
// Backs the database configured in <vash.ini> up into <folder> as "<database>_<yyyymmdd>_<hour>.bak",
// once <days> days have passed since the newest such backup there. Needs no display. Exit code 0 when the
// backup was made or was not due, 1 when it failed, 2 on wrong arguments. Messages go to the journal.
#include "app/globals.h"
#include "backup/schedule.h"
#include "runtime/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption config("config", "configuration file", "file");
    const QCommandLineOption folder("folder", "backup folder", "folder");
    const QCommandLineOption interval("interval", "days between backups", "days");
    p.addOptions({config, folder, interval});
    p.process(app);
    auto say = [](const QString& s) { std::fprintf(stderr, "%s\n", s.toLocal8Bit().constData()); };

    const QString ini = p.value(config);
    bool ok = false;
    const int days = p.value(interval).toInt(&ok);
    if (ini.isEmpty() || p.value(folder).isEmpty() || !ok || days < 1 || days > 365) {
        say("用法：points-backup --config <配置文件> --folder <备份文件夹> --interval <天数 1-365>");
        return 2;
    }
    if (!QFileInfo(ini).isFile()) {
        say("找不到配置文件 " + ini + "。");
        return 1;
    }
    kestova::ini_file = QFileInfo(ini).absoluteFilePath();
    kestova::current_dir = QFileInfo(ini).absolutePath();
    QString message;
    const auto outcome = kestova::backup::runScheduled(kestova::backup::configuredDatabase(), p.value(folder), days,
                                                       rt::now(), &message);
    say(message);
    return outcome == kestova::backup::RunOutcome::Failed ? 1 : 0;
}
