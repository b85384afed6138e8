#include "mainwin/statistics.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "mainwin/dashboard.h"
#include "mainwin/w_main.h"
#include "runtime/clock.h"
#include "runtime/decimal.h"

#include <QApplication>
#include <QPointer>

namespace kestova {

const QStringList& tongji_columns()
{
    static const QStringList c = {"jffse_all",  "jfye_all",   "jffse",     "jfsye",     "jffsbs_all",   "jfsybs_all",
                                  "jffsbs",     "jfsybs",     "jfkhs_all", "jfxhe_all", "jfkhs",        "jfxhs",
                                  "xhqcjf_all", "xhqcjf",     "ffczje_all", "ffczje",   "ffczje_all_lj", "syczje_all",
                                  "syczje",     "start_date", "end_date",  "czy"};
    return c;
}

namespace {
QString createSql(const rt::Transaction& t)
{
    const QString money = t.dialect().money();
    QStringList defs;
    for (const QString& c : tongji_columns()) {
        if (c == "start_date" || c == "end_date" || c == "czy")
            defs << c + " VARCHAR(10)";
        else if (c.startsWith("jffsbs") || c.startsWith("jfsybs") || c.startsWith("jfkhs") || c == "jfxhe_all" ||
                 c == "jfxhs")
            defs << c + " INTEGER";
        else
            defs << c + " " + money;
    }
    return "CREATE TABLE tongji_tmp (" + defs.join(", ") + ")";
}

QVariant money(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant::fromValue(rt::Decimal::fromVariant(v));
}

rt::Decimal dec(const QVariant& v)
{
    return rt::Decimal::fromVariant(v);
}

// One period measure: the selected values of the journal rows with the codes, in the period, of the
// operators. A statement that fails leaves the values at 0.
QVariantList measure(rt::Transaction& t, const QString& select, const QString& codes, const JournalPeriod& p,
                     const QString& operatorItem, const QStringList& own, int values)
{
    Statement s;
    const QString rq = datetime_column(t, "rq");
    s.sql = "select " + select + " from lsz where ( " + codes + " ) and " + rq + " <= " + datetime_column(t, "?");
    s.params << day_bound(p.end);
    if (p.start.isValid()) {
        s.sql += " and " + rq + " >= " + datetime_column(t, "?");
        s.params << day_bound(p.start);
    }
    append_operator_condition(s, operatorItem, own);
    QVariantList out;
    if (t.selectInto(s.sql, s.params, out) != 0)
        out.clear();
    while (out.size() < values)
        out << QVariant();
    return out;
}

qint64 countOf(rt::Transaction& t, const QString& sql, const QVariantList& params = {})
{
    QVariantList out;
    return t.selectInto(sql, params, out) == 0 ? out.value(0).toLongLong() : 0;
}
}  // namespace

int tongji_report(const QString& periodItem, const QString& operatorItem, const QStringList& ownOperators)
{
    rt::Transaction& t = sqlca();
    // The work table is emptied when it is there and created only when the catalogue says it is missing.
    const int exists = t.dialect().tableExists(t, "tongji_tmp");
    if (exists == 1)
        t.execute("delete from tongji_tmp");
    else if (exists == 0)
        t.execute(createSql(t));
    sql_error();

    const QDate today = rt::today();
    JournalPeriod p = journal_period(periodItem, today, true, g_start_date, g_end_date);
    QDate firstDay = p.start;
    if (!p.start.isValid()) {
        // No period: from the first journal row on.
        QVariantList out;
        if (t.selectInto("select min(rq) from lsz", {}, out) == 0 && !out.value(0).isNull()) {
            const QVariant v = out.value(0);
            firstDay = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date()
                                                                 : QDate::fromString(v.toString().left(10), "yyyy-MM-dd");
        }
        sql_error();
    }

    // Period figures.
    const rt::Dialect& d = t.dialect();
    const QString sumFse = d.sum("fse");
    const QVariantList m1 = measure(t, sumFse + ", count(*)", "tsncode = 2", p, operatorItem, ownOperators, 2);
    const QVariantList m2 = measure(t, sumFse + ", count(*)", "tsncode = 4", p, operatorItem, ownOperators, 2);
    const QVariantList m3 = measure(t, sumFse + ", count(*)", "tsncode = 1", p, operatorItem, ownOperators, 2);
    const QVariantList m4 = measure(t, sumFse + ", count(*)", "tsncode = 3", p, operatorItem, ownOperators, 2);
    const QVariantList m5 = measure(t, "count(*)", "tsncode = 6", p, operatorItem, ownOperators, 1);
    const QVariantList m6 = measure(t, sumFse, "tsncode = 7 or tsncode = 5", p, operatorItem, ownOperators, 1);
    const QVariantList m7 =
        measure(t, d.sum("StoredValue_fse"), "tsncode = 2 or tsncode = 4", p, operatorItem, ownOperators, 1);
    const QVariantList m8 =
        measure(t, d.sum("StoredValue_fse"), "tsncode = 10 or tsncode = 12", p, operatorItem, ownOperators, 1);
    const QVariantList m9 = measure(t, "count(*)", "tsncode = 5", p, operatorItem, ownOperators, 1);

    rt::Decimal jffse = dec(m1[0]), jfsye = dec(m3[0]);
    qint64 jffsbs = m1[1].toLongLong(), jfsybs = m3[1].toLongLong();
    const rt::Decimal fse4 = dec(m2[0]), fse3 = dec(m4[0]);
    const qint64 n4 = m2[1].toLongLong(), n3 = m4[1].toLongLong();
    const qint64 jfkhs = m5[0].toLongLong(), jfxhs = m9[0].toLongLong();
    const rt::Decimal xhqcjf = dec(m6[0]), syczje = dec(m7[0]), ffczje = dec(m8[0]);

    QVariant jffse_all, jfye_all, jffsbs_all, jfkhs_all, ffczje_all, ffczje_all_lj;
    qint64 jfsybs_all = 0, jfxhe_all = 0;
    rt::Decimal xhqcjf_all;
    if (per_unit_case()) {
        QVariantList out;
        if (t.selectInto("select count(*), " + d.sum("unitljjf") + ", " + d.sum("unitpoints") + ", sum(unitjfcs), " +
                             d.sum("UnitStoredValue") + ", " + d.sum("UnitStoredValueAll") +
                             " from user_unit_trade where unit = ?",
                         {g_unit}, out) == 0) {
            jfkhs_all = out[0].toLongLong();
            jffse_all = money(out[1]);
            jfye_all = money(out[2]);
            jffsbs_all = out[3].isNull() ? QVariant() : QVariant(out[3].toLongLong());
            ffczje_all = QVariant::fromValue(dec(out[4]));
            ffczje_all_lj = QVariant::fromValue(dec(out[5]));
        } else {
            jfkhs_all = 0;
            ffczje_all = QVariant::fromValue(rt::Decimal());
            ffczje_all_lj = QVariant::fromValue(rt::Decimal());
        }
        t.commit();
    } else {
        QVariantList out;
        if (t.selectInto("select count(*), " + d.sum("scye") + ", " + d.sum("ye") + ", " + d.sum("StoredValue") + ", " +
                             d.sum("StoredValueAll") + " from sell_user where bz <> '3'",
                         {}, out) == 0) {
            jfkhs_all = out[0].toLongLong();
            jffse_all = money(out[1]);
            jfye_all = money(out[2]);
            ffczje_all = money(out[3]);
            ffczje_all_lj = money(out[4]);
        } else {
            jfkhs_all = 0;
        }
        jfxhe_all = countOf(t, "select count(*) from sell_user where bz = '3'");
        // The period figures are netted against their reversals.
        jfsybs -= n3;
        jfsye += fse3;
        jffsbs -= n4;
        jffse += fse4;
        const qint64 c2 = countOf(t, "select count(*) from lsz where tsncode = 2");
        const qint64 c4 = countOf(t, "select count(*) from lsz where tsncode = 4");
        const qint64 c1 = countOf(t, "select count(*) from lsz where tsncode = 1");
        const qint64 c3 = countOf(t, "select count(*) from lsz where tsncode = 3");
        QVariantList s;
        if (t.selectInto("select " + sumFse + " from lsz where tsncode = 5 or tsncode = 7", {}, s) == 0)
            xhqcjf_all = dec(s.value(0));
        jffsbs_all = c2 - c4;
        jfsybs_all = c1 - c3;
    }

    const QString start_date = firstDay.isValid() ? firstDay.toString("yyyy-MM-dd") : QString();
    const QString end_date = p.end.addDays(-1).toString("yyyy-MM-dd");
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
    return t.execute("insert into tongji_tmp (" + tongji_columns().join(", ") + ") values (" + marks.join(", ") + ")",
                     values);
}

long w_main::phl_3_clicked()
{
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        tongji_report(ddlb_1->currentText(), ddlb_2->currentText(), v_sxczy);
        QApplication::restoreOverrideCursor();
    }
    // A sheet still open from an earlier click gives way to the new one.
    if (rt::Window* old = rt::findOpenWindow("w_jytongji"))
        old->closeWindow();
    rt::open("w_jytongji");
    return 0;
}

}  // namespace kestova
