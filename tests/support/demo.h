// The picture cases of the test programs run on a copy of the demo shop (a folder made by mkdemo), so that
// their pictures show the shop a new user sees: its units, staff, members, postings and dates.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/clock.h"

#include <QDir>
#include <QString>
#include <string>

namespace testsupport {

// Opens the demo folder named by the environment variable `var` as the counter's log-in does: its
// vash.ini and database, the administrator of the head shop logged in, the system parameters (system date,
// state of the business day, card length) read from the database, the real clock. Returns the folder, or an empty string when
// the variable is unset; *error tells why a named folder could not be opened.
inline QString openDemo(const char* var, QString* error)
{
    const QString demo = qEnvironmentVariable(var);
    if (demo.isEmpty())
        return {};
    const QString folder = QDir(demo).absolutePath();
    kestova::current_dir = folder;
    kestova::ini_file = folder + "/vash.ini";
    rt::setClock({});
    kestova::sqlca().disconnect();
    if (kestova::connect_dbs() != 1) {
        *error = "cannot open the demo in " + folder + ": " + kestova::sqlca().sqlErrText;
        return {};
    }
    kestova::g_oprid = kestova::kAdminOperId;
    kestova::g_name = QString::fromUtf8(kestova::kAdminOperName);
    kestova::g_unit = kestova::kDemoUnitId;
    kestova::g_lev = "9";
    QVariantList r;
    if (kestova::sqlca().selectInto("SELECT name, current_data, jdbz, cardlen, jfbz, qzkyxqbz FROM xtcs", {}, r) == 0) {
        kestova::xt_name = r.value(0).toString();
        kestova::g_xtrq = QDateTime::fromString(r.value(1).toString().left(19).replace('T', ' '), "yyyy-MM-dd hh:mm:ss");
        kestova::g_srtx = r.value(2).toString();
        kestova::g_cardlen = r.value(3).toInt();
        kestova::g_jfbz = r.value(4).toInt();
        kestova::g_qzkyxqbz = r.value(5).toInt();
    }
    kestova::sqlca().commit();
    return folder;
}

// A picture case runs on SQLite only, when `demoVar` names a demo folder and `shotsVar` an output folder.
// `out` is that folder (made here), with the demo opened; `skip` says why the case does not run here, and
// `error` why the named demo could not be opened.
struct PictureCase {
    QString out;
    std::string skip;
    std::string error;
};
inline PictureCase pictureCase(const char* demoVar, const char* shotsVar, const std::string& engine)
{
    PictureCase c;
    if (qEnvironmentVariable(shotsVar).isEmpty() || qEnvironmentVariable(demoVar).isEmpty() || engine != "sqlite") {
        c.skip = std::string("set ") + demoVar + " to a demo folder (made by mkdemo) and " + shotsVar +
                 " to an output folder";
        return c;
    }
    c.out = qEnvironmentVariable(shotsVar);
    QDir().mkpath(c.out);
    QString error;
    if (openDemo(demoVar, &error).isEmpty())
        c.error = error.toStdString();
    return c;
}

}  // namespace testsupport
