#include "app/codes.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "runtime/msgbox.h"

#include <QFile>
#include <QFileInfo>

namespace kestova {

namespace {

// A code of a journal column as a number; false for NULL and for anything that is not a whole number.
bool codeOf(const QVariant& v, int& code)
{
    if (!v.isValid() || v.isNull())
        return false;
    bool ok = false;
    code = v.toInt(&ok);
    return ok;
}

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == ' ')
        ++b;
    while (e > b && s.at(e - 1) == ' ')
        --e;
    return s.mid(b, e - b);
}

// Empties a pick list and inserts its default row, as one unit of work, after the user confirms.
void reset_list(const char* confirmation, const char* deleteSql, const char* insertSql, const QVariantList& params)
{
    if (rt::messagebox("提示", QString::fromUtf8(confirmation), rt::Icon::Exclamation, rt::Buttons::OKCancel, 1) != 1)
        return;
    rt::Transaction& t = sqlca();
    // Work left open by the caller is not part of the reset.
    if (t.commit() != 0) {
        sql_error();
        return;
    }
    if (t.execute(deleteSql) != 0 || t.execute(insertSql, params) != 0) {
        // The list's rows are given up before the box: other counters pick from it meanwhile.
        give_up_work(t);
        sql_error();
        return;
    }
    if (t.commit() != 0)
        sql_error();
}

// Sum of the points of the posted journal rows of two transaction codes.
std::optional<rt::Decimal> journal_sum(int code, int reversal)
{
    rt::Transaction& t = sqlca();
    const QVariantList params{0, code, reversal};
    QVariantList row;
    t.selectInto("SELECT count(*) FROM lsz WHERE bz = ? AND (tsncode = ? OR tsncode = ?)", params, row);
    sql_error();
    if (t.sqlCode != 0 || row.value(0).isNull() || row.value(0).toLongLong() < 1)
        return rt::Decimal(-1);
    t.selectInto("SELECT " + t.dialect().sum("fse") + " FROM lsz WHERE bz = ? AND (tsncode = ? OR tsncode = ?)", params,
                 row);
    sql_error();
    if (t.sqlCode != 0)
        return rt::Decimal(-1);
    if (row.value(0).isNull())
        return std::nullopt;
    return rt::Decimal::fromVariant(row.value(0));
}

// What connecting to the compaction engine gives on a platform without it (class not registered).
constexpr int kEngineUnavailable = -2;

}  // namespace

// ---- code-to-text ---------------------------------------------------------------------------------------

QString get_levname(const QString& in_lev)
{
    if (in_lev.isNull())
        return QStringLiteral("未知");
    if (in_lev == "9")
        return QStringLiteral("管理员");
    if (in_lev == "0")
        return QStringLiteral("主管");
    if (in_lev == "8")
        return QStringLiteral("操作员");
    if (in_lev == "1")
        return QStringLiteral("查询员");
    return QStringLiteral("未知");
}

QString get_unitname(int in_unitid)
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    QVariant name;
    t.selectInto("SELECT name FROM unit WHERE id = ?", {in_unitid}, row);
    sql_error();
    if (t.sqlCode != 0)
        name = QStringLiteral("");
    else
        name = row.value(0);
    t.commit();
    if (name.isNull())
        return QString();
    return trimBlanks(name.toString());
}

QString chg_bz(const QVariant& in_bz)
{
    int code = 0;
    if (codeOf(in_bz, code)) {
        if (code == 0)
            return QStringLiteral("成功");
        if (code == 1)
            return QStringLiteral("失败");
    }
    return QStringLiteral("不确定交易");
}

QString chg_tcode(const QVariant& in_tcode)
{
    static const char* const texts[] = {"使用积分", "添加积分", "使用积分冲正", "添加积分冲正", "销户", "开户"};
    int code = 0;
    if (codeOf(in_tcode, code) && code >= 1 && code <= 6)
        return QString::fromUtf8(texts[code - 1]);
    return QStringLiteral("其他交易");
}

// ---- pick-list resets ---------------------------------------------------------------------------------

void clear_dgy()
{
    reset_list("即将清理零时导购员信息，请确认？", "delete from dgy where 1 =1",
               "insert into dgy ( dgy , frist ) values ( ? , ? )", {QStringLiteral("无"), 1});
}

void clear_dw()
{
    reset_list("即将清理零时单位信息，请确认？", "delete from sell_dw where 1 =1",
               "insert into sell_dw ( dw ) values ( ? )", {QStringLiteral("无")});
}

void clear_zz()
{
    reset_list("即将清理零时住址信息，请确认？", "delete from sell_zz where 1 =1",
               "insert into sell_zz ( jtzz ) values ( ? )", {QStringLiteral("无")});
}

void clear_jfsp()
{
    reset_list("即将清理零时积分商品信息，请确认？", "delete from jfsp where 1 =1",
               "insert into jfsp ( jfsp , frist ) values ( ? , ? )", {QStringLiteral("无"), 1});
}

void clear_jfdhsp()
{
    reset_list("即将清理零时积分兑换商品信息，请确认？", "delete from jfdhsp where 1 =1",
               "insert into jfdhsp ( jfdhsp , frist ) values ( ? , ? )", {QStringLiteral("无"), 1});
}

// ---- journal sums, log file, compaction ------------------------------------------------------------------

std::optional<rt::Decimal> lsz_ljje()
{
    return journal_sum(1, 3);
}

std::optional<rt::Decimal> get_czje()
{
    return journal_sum(2, 4);
}

int get_ljrc()
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    // A failed count is reported and gives -1; the count is not cut to 16 bits.
    if (t.selectInto("SELECT count(*) FROM lsz WHERE bz = ?", {0}, row) != 0) {
        sql_error();
        t.commit();
        return -1;
    }
    t.commit();
    sql_error();
    if (t.sqlCode != 0)
        return -1;
    return row.value(0).toInt();
}

int write_log(const QString& in_string)
{
    QFile f("points_log.txt");
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((trimBlanks(in_string) + "\r\n" + QString(48, '=') + "\r\n").toUtf8());
    return 0;
}

int compactandrepairaccessdb(const QString& as_mdb)
{
    if (!QFileInfo(as_mdb).isFile()) {
        rt::messagebox("错误", QStringLiteral("数据库文件不存在！"));
        return -1;
    }
    QString buffer(255, ' ');
    gettemppath(255, buffer);
    const QString temp = buffer.trimmed() + "temp.mdb";
    rt::messagebox("", temp);
    // The compaction engine does not exist on this platform; nothing is copied or replaced.
    rt::messagebox("错误", QStringLiteral("创建零时数据库失败！"));
    return kEngineUnavailable;
}

}  // namespace kestova
