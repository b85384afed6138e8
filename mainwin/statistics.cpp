#include "mainwin/statistics.h"

#include "app/dbhelpers.h"
#include "app/dbvalues.h"
#include "app/globals.h"
#include "app/journal_common.h"
#include "mainwin/dashboard.h"
#include "mainwin/w_main.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/decimal.h"

#include <QPointer>

namespace kestova {

namespace {
QVariant money(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant::fromValue(rt::Decimal::fromVariant(v));
}

rt::Decimal dec(const QVariant& v)
{
    return rt::Decimal::fromVariant(v);
}

// The journal codes that the figures read.
const char* const kFigureCodes = "tsncode IN (1, 2, 3, 4, 5, 6, 7, 10, 12)";

// The period's figures, in this order: sum and count of 2, of 4, of 1 and of 3, the count of 6, the sum of
// 7 and 5, the stored value of 2 and 4 and of 10 and 12, the count of 5; with `allTime` then the counts of
// 2, 4, 1 and 3 and the sum of 5 and 7 over the whole journal. One pass over the journal gives them all:
// the period and the operators decide which rows the period's figures count. A sum without rows is NULL.
// False when the statement fails: no figure was read.
bool journalFigures(rt::Transaction& t, const JournalPeriod& p, const QString& operatorItem, const QStringList& own,
                    bool allTime, QVariantList& out)
{
    Statement scope;
    const QString rq = datetime_column(t, "rq");
    scope.sql = rq + " <= " + datetime_column(t, "?");
    scope.params << period_end(p.last);
    if (p.start.isValid()) {
        scope.sql += " and " + rq + " >= " + datetime_column(t, "?");
        scope.params << day_bound(p.start);
    }
    append_operator_condition(scope, operatorItem, own);

    const QString in = allTime ? "p = 1 AND " : "";
    const rt::Dialect& d = t.dialect();
    QStringList figures;
    for (int code : {2, 4, 1, 3})
        figures << d.sum(QString("CASE WHEN %1tsncode = %2 THEN fse END").arg(in).arg(code))
                << QString("SUM(CASE WHEN %1tsncode = %2 THEN 1 ELSE 0 END)").arg(in).arg(code);
    figures << QString("SUM(CASE WHEN %1tsncode = 6 THEN 1 ELSE 0 END)").arg(in)
            << d.sum(QString("CASE WHEN %1tsncode IN (5, 7) THEN fse END").arg(in))
            << d.sum(QString("CASE WHEN %1tsncode IN (2, 4) THEN StoredValue_fse END").arg(in))
            << d.sum(QString("CASE WHEN %1tsncode IN (10, 12) THEN StoredValue_fse END").arg(in))
            << QString("SUM(CASE WHEN %1tsncode = 5 THEN 1 ELSE 0 END)").arg(in);
    QString sql;
    if (allTime) {
        for (int code : {2, 4, 1, 3})
            figures << QString("SUM(CASE WHEN tsncode = %1 THEN 1 ELSE 0 END)").arg(code);
        figures << d.sum("CASE WHEN tsncode IN (5, 7) THEN fse END");
        sql = "select " + figures.join(", ") + " from (select tsncode, fse, StoredValue_fse, case when " + scope.sql +
              " then 1 else 0 end as p from lsz where " + kFigureCodes + ") j";
    } else {
        sql = "select " + figures.join(", ") + " from lsz where " + kFigureCodes + " and " + scope.sql;
    }
    return t.selectInto(sql, scope.params, out) == 0 && out.size() == figures.size();
}

}  // namespace

int tongji_report(rt::Transaction& t, const QString& periodItem, const QString& operatorItem,
                  const QStringList& ownOperators)
{
    // A statement that fails ends the report: the unit of work is rolled back, so that no row is written
    // (no figure which could not be read is shown as 0) and the work table's lock is given up before the
    // failure is told once: another counter's report does not wait for this counter's box.
    auto fail = [&t] {
        give_up_work(t);
        tell_failure(t, {}, "统计");
        return -1;
    };
    // The work table is emptied when it is there and created only when the catalogue says it is missing,
    // as the owner's of the system's tables, which the roles that post may write (make_table); a role that
    // may not make it so is refused by the server and told who may. It is one table for every counter: the
    // lock makes a counter that runs the report meanwhile wait for this one's sheet, so that each sheet
    // shows the one row its own run wrote.
    const int exists = t.dialect().tableExists(t, "tongji_tmp");
    if (exists < 0)
        return fail();
    if (exists == 1) {
        if (journal::lock_table(t, "tongji_tmp") != 0 || t.execute("delete from tongji_tmp") != 0)
            return fail();
    } else if (make_table(t, "tongji_tmp", create_tongji_sql(t)) != 0) {
        give_up_work(t);
        QString refused;
        {
            const rt::KeptOutcome kept(t);
            refused = work_table_refused(t, t.sqlDbCode, "tongji_tmp", "统计");
        }
        if (refused.isEmpty())
            tell_failure(t, {}, "统计");
        else
            rt::messagebox_with_details("数据库错误", refused, t.sqlErrText, rt::Icon::Information);
        return -1;
    }

    const QDate today = rt::today();
    JournalPeriod p = journal_period(periodItem, today, true, g_start_date, g_end_date);
    QDate firstDay = p.start;
    if (!p.start.isValid()) {
        // No period: from the first journal row on.
        QVariantList out;
        if (t.selectInto("select min(rq) from lsz", {}, out) != 0)
            return fail();
        if (!out.value(0).isNull()) {
            const QVariant v = out.value(0);
            firstDay = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date()
                                                                 : QDate::fromString(v.toString().left(10), "yyyy-MM-dd");
        }
    }

    // Period figures, and in the system's view the journal's all-time figures from the same pass.
    const bool perUnit = per_unit_case();
    const rt::Dialect& d = t.dialect();
    QVariantList m;
    if (!journalFigures(t, p, operatorItem, ownOperators, !perUnit, m))
        return fail();

    rt::Decimal jffse = dec(m[0]), jfsye = dec(m[4]);
    qint64 jffsbs = m[1].toLongLong(), jfsybs = m[5].toLongLong();
    const rt::Decimal fse4 = dec(m[2]), fse3 = dec(m[6]);
    const qint64 n4 = m[3].toLongLong(), n3 = m[7].toLongLong();
    const qint64 jfkhs = m[8].toLongLong(), jfxhs = m[12].toLongLong();
    const rt::Decimal xhqcjf = dec(m[9]), syczje = dec(m[10]), ffczje = dec(m[11]);

    QVariant jffse_all, jfye_all, jffsbs_all, jfkhs_all, ffczje_all, ffczje_all_lj;
    qint64 jfsybs_all = 0, jfxhe_all = 0;
    rt::Decimal xhqcjf_all;
    if (perUnit) {
        QVariantList out;
        if (t.selectInto("select count(*), " + d.sum("unitljjf") + ", " + d.sum("unitpoints") + ", sum(unitjfcs), " +
                             d.sum("UnitStoredValue") + ", " + d.sum("UnitStoredValueAll") +
                             " from user_unit_trade where unit = ?",
                         {g_unit}, out) != 0 || out.size() != 6)
            return fail();
        jfkhs_all = out[0].toLongLong();
        jffse_all = money(out[1]);
        jfye_all = money(out[2]);
        jffsbs_all = out[3].isNull() ? QVariant() : QVariant(out[3].toLongLong());
        ffczje_all = QVariant::fromValue(dec(out[4]));
        ffczje_all_lj = QVariant::fromValue(dec(out[5]));
    } else {
        // The members, those written off (bz 3) apart, in one pass.
        QVariantList out;
        if (t.selectInto("select sum(case when bz <> '3' then 1 else 0 end), " + d.sum("case when bz <> '3' then scye end") +
                             ", " + d.sum("case when bz <> '3' then ye end") + ", " +
                             d.sum("case when bz <> '3' then StoredValue end") + ", " +
                             d.sum("case when bz <> '3' then StoredValueAll end") +
                             ", sum(case when bz = '3' then 1 else 0 end) from sell_user",
                         {}, out) != 0 || out.size() != 6)
            return fail();
        jfkhs_all = out[0].toLongLong();
        jffse_all = money(out[1]);
        jfye_all = money(out[2]);
        ffczje_all = money(out[3]);
        ffczje_all_lj = money(out[4]);
        jfxhe_all = out[5].toLongLong();
        // The period figures are netted against their reversals.
        jfsybs -= n3;
        jfsye += fse3;
        jffsbs -= n4;
        jffse += fse4;
        xhqcjf_all = dec(m[17]);
        jffsbs_all = m[13].toLongLong() - m[14].toLongLong();
        jfsybs_all = m[15].toLongLong() - m[16].toLongLong();
    }

    const QString start_date = firstDay.isValid() ? firstDay.toString("yyyy-MM-dd") : QString();
    const QString end_date = p.last.toString("yyyy-MM-dd");
    const QVariantList values = {jffse_all,
                                 jfye_all,
                                 QVariant::fromValue(jffse),
                                 QVariant::fromValue(jfsye),
                                 jffsbs_all,
                                 jfsybs_all,
                                 jffsbs,
                                 jfsybs,
                                 jfkhs_all,
                                 jfxhe_all,
                                 jfkhs,
                                 jfxhs,
                                 QVariant::fromValue(xhqcjf_all),
                                 QVariant::fromValue(xhqcjf),
                                 ffczje_all,
                                 QVariant::fromValue(ffczje),
                                 ffczje_all_lj,
                                 QVariant::fromValue(rt::Decimal()),
                                 QVariant::fromValue(syczje),
                                 start_date.isEmpty() ? QVariant() : QVariant(start_date),
                                 end_date,
                                 operatorItem};
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << "?";
    if (t.execute("insert into tongji_tmp (" + tongji_columns().join(", ") + ") values (" + marks.join(", ") + ")",
                  values) != 0)
        return fail();
    return 0;
}

long w_main::phl_3_clicked()
{
    // As every command of the window, the report begins with the connection check: a link lost since
    // the last statement is offered again here, not told by each click after the server is back.
    if (check_dbs() != 1)
        return -1;
    {
        rt::BusyCursor busy;
        // A report that failed has been told and opens no sheet; one still open from an earlier click
        // keeps the figures of its own run.
        if (tongji_report(sqlca(), ddlb_1->currentText(), ddlb_2->currentText(), v_sxczy) != 0)
            return 0;
    }
    // A sheet still open from an earlier click gives way to the new one.
    if (rt::Window* old = rt::findOpenWindow("w_jytongji"))
        old->closeWindow();
    rt::open("w_jytongji");
    return 0;
}

}  // namespace kestova
