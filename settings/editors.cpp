#include "settings/editors.h"

#include "app/globals.h"
#include "app/money_input.h"
#include "runtime/msgbox.h"
#include "runtime/textlimit.h"

namespace kestova {

namespace {
const rt::WindowRegistrar r1("w_setautopoints", [] { return new w_setautopoints; });
const rt::WindowRegistrar r2("w_setunit", [] { return new w_setunit; });
const rt::WindowRegistrar r3("w_setyuangong", [] { return new w_setyuangong; });
const rt::WindowRegistrar r4("w_setjfsp", [] { return new w_setjfsp; });
const rt::WindowRegistrar r5("w_setjfdhsp", [] { return new w_setjfdhsp; });
const rt::WindowRegistrar r6("w_setyh_class", [] { return new w_setyh_class; });
const rt::WindowRegistrar d1("w_delauto", [] { return new w_delauto; });
const rt::WindowRegistrar d2("w_delunit", [] { return new w_delunit; });
const rt::WindowRegistrar d3("w_delyuangong", [] { return new w_delyuangong; });
const rt::WindowRegistrar d4("w_deljfsp", [] { return new w_deljfsp; });
const rt::WindowRegistrar d5("w_deljfdhsp", [] { return new w_deljfdhsp; });
const rt::WindowRegistrar d6("w_delyh_class", [] { return new w_delyh_class; });

// Where a unit's number is still in use; a unit named there is disabled ("停用"), never deleted or
// renumbered.
const char* const kUnitUses[][2] = {{"oper", "unit"},     {"sell_user", "khjg"}, {"jfsp", "unit"},
                                    {"jfdhsp", "unitid"}, {"yuangong", "unitID"}, {"user_unit_trade", "unit"},
                                    {"lsz", "unit"},      {"his_lsz", "unit"}};
const char* const kUnitInUse = "该机构仍有操作员、会员卡、商品、礼品、员工、机构账户或流水记录";

// 1 when a row of another table names the unit, 0 when none does, -1 when a look-up failed.
int unitInUse(rt::Transaction& t, const QVariant& unit)
{
    for (const auto& use : kUnitUses) {
        const QVariant n = t.selectValue(QString("SELECT count(*) FROM %1 WHERE %2 = ?").arg(use[0], use[1]), {unit});
        if (t.sqlCode != 0)
            return -1;
        if (n.toLongLong() > 0)
            return 1;
    }
    return 0;
}

// The unit a new goods item or gift belongs to: the operator's, or all units for unit 0.
int newRowUnit()
{
    return g_unit != 0 ? g_unit : 999;
}
}  // namespace

// ---- conversion schemes -------------------------------------------------------------------------

w_setautopoints::w_setautopoints()
    : MasterEditor("w_setautopoints", "d_autopoints", {"自动换算积分设置", "新增换算方案", "删除换算方案", "保存退出", "放弃退出", "w_delauto", "CHG_AUTOPOINTS"})
{
    // The points or ratio of a scheme are kept with two places, rounded half up, on every engine alike; its
    // amount is money, refused with more places (checkItem).
    connect(dw_1, &rt::DataViewControl::itemchanged, this, [this](int row, const QString& column, const QString&) {
        rt::DataView& v = dw_1->view();
        if (column != "chang" || v.isnull(row, column))
            return;
        const rt::Decimal typed = v.getitemdecimal(row, column);
        if (typed.round(2).units() != typed.units())
            v.setitem(row, column, typed.round(2));
    });
}

bool w_setautopoints::openPreparation()
{
    if (!level_is_admin()) {
        cb_1->setEnabled(false);
        cb_4->setEnabled(false);
        cb_2->setEnabled(false);
    }
    return true;
}

namespace {

// The refusal of a scheme figure for `column` ("org" or "chang") in a scheme of kind `kind`, or empty
// when it may stand; `figure` is nullopt for an empty cell. A scheme by amount divides the purchase by
// its amount, taken as whole yuan; a figure below 0 would book every purchase as a reversal.
QString schemeFigureRefusal(const QString& column, const QString& kind, const std::optional<rt::Decimal>& figure)
{
    const rt::Decimal zero;
    if (column == "org") {
        if (kind.trimmed() == "1" && (!figure || *figure < rt::Decimal(1)))
            return "按单位金额换算时，交易金额不能小于1元!";
        if (figure && *figure < zero)
            return "交易金额不能为负数!";
    }
    if (column == "chang" && figure && *figure < zero)
        return "换算积分/比率不能为负数!";
    return {};
}

}  // namespace

int w_setautopoints::checkItem(int row, const QString& column, const QString& data)
{
    if (column != "org" && column != "chang")
        return MasterEditor::checkItem(row, column, data);
    // A refused text stays in the cell for the clerk to correct.
    if (column == "org" && more_than_two_places(data)) {
        rt::messagebox("错误信息", two_places_text("交易金额"), rt::Icon::StopSign);
        return 1;
    }
    const std::optional<rt::Decimal> figure = rt::Decimal::parse(data);
    if (!figure && !data.trimmed().isEmpty())
        return 0;  // not a number: the grid refuses it
    const QString refusal = schemeFigureRefusal(column, dw_1->view().getitemstring(row, "class"), figure);
    if (refusal.isEmpty())
        return 0;
    rt::messagebox("错误信息", refusal, rt::Icon::StopSign);
    return 1;
}

bool w_setautopoints::mayWrite()
{
    // A row whose kind was changed after its figures, or whose amount was never typed, is refused where
    // its figure stands.
    const rt::DataView& v = dw_1->view();
    for (int r = 1; r <= v.rowcount(); ++r) {
        const rt::dv::RowStatus status = v.getitemstatus(r, 0);
        if (status == rt::dv::RowStatus::NotModified || status == rt::dv::RowStatus::New)
            continue;
        for (const QString column : {"org", "chang"}) {
            const std::optional<rt::Decimal> figure =
                v.isnull(r, column) ? std::nullopt : std::optional<rt::Decimal>(v.getitemdecimal(r, column));
            const QString refusal = schemeFigureRefusal(column, v.getitemstring(r, "class"), figure);
            if (refusal.isEmpty())
                continue;
            rt::messagebox("错误信息", refusal + "（第" + QString::number(r) + "条记录）", rt::Icon::StopSign);
            dw_1->editcell(r, column);
            return false;
        }
    }
    return true;
}

// ---- units --------------------------------------------------------------------------------------

w_setunit::w_setunit() : MasterEditor("w_setunit", "dw_unit", {"机构设置", "新增机构", "删除机构", "保存退出", "放弃退出", "w_delunit"}) {}

bool w_setunit::openPreparation()
{
    if (!require_level9())
        return false;
    dw_1->view().setfilter(" id <> 999 ");
    dw_1->view().filter();
    return true;
}

bool w_setunit::reservedKey(long n) const
{
    return n == 999;
}

int w_setunit::checkItem(int row, const QString& column, const QString& data)
{
    const int answer = MasterEditor::checkItem(row, column, data);
    if (answer != 0 || column != "id")
        return answer;
    const rt::DataView& v = dw_1->view();
    // A unit added in this grid has no number stored yet; typing the stored number back is no change.
    if (v.isnull(row, "id", rt::DataView::Primary, true) ||
        QString::number(qint64(v.getitemnumber(row, "id", rt::DataView::Primary, true))) == data.trimmed())
        return 0;
    rt::Transaction& t = sqlca();
    const int used = unitInUse(t, v.getitem(row, "id", rt::DataView::Primary, true).toSqlVariant());
    const QString why = t.sqlErrText;
    const QString detail = t.sqlErrDetail;
    t.commit();
    if (used == 0)
        return 0;
    if (used < 0)
        rt::messagebox_with_details("数据库出错", "原因为：" + why, detail, rt::Icon::StopSign);
    else
        rt::messagebox("提示：", QString::fromUtf8(kUnitInUse) + "，不能修改机构编号！", rt::Icon::StopSign);
    return 2;
}

bool w_setunit::mayWrite()
{
    // Another counter may have given the unit an operator or a card since its number was typed.
    const rt::DataView& v = dw_1->view();
    rt::Transaction& t = sqlca();
    for (int r = 1; r <= v.rowcount(); ++r) {
        if (v.isnull(r, "id", rt::DataView::Primary, true) ||
            v.getitemnumber(r, "id", rt::DataView::Primary, true) == v.getitemnumber(r, "id"))
            continue;
        const int used = unitInUse(t, v.getitem(r, "id", rt::DataView::Primary, true).toSqlVariant());
        if (used == 0)
            continue;
        const QString why = t.sqlErrText;
        const QString detail = t.sqlErrDetail;
        t.rollback();
        if (used < 0)
            rt::messagebox_with_details("数据库出错", "原因为：" + why, detail, rt::Icon::StopSign);
        else
            rt::messagebox("提示：",
                           QString::fromUtf8(kUnitInUse) + "，不能修改机构编号！（第" + QString::number(r) + "条记录）",
                           rt::Icon::StopSign);
        return false;
    }
    return true;
}

// ---- marketing staff ----------------------------------------------------------------------------

w_setyuangong::w_setyuangong()
    : MasterEditor("w_setyuangong", "d_yuangong", {"员工设置", "新增员工", "删除员工", "保存退出", "放弃退出", "w_delyuangong", "SET_OK", "SET_OK"})
{
}

bool w_setyuangong::openPreparation()
{
    applyUnitScope("unitid", false);
    return true;
}

void w_setyuangong::fillNewRow(int row)
{
    dw_1->view().setitem(row, "id", "00000");
    // An operator of a unit adds staff of that unit only (the unit list offers nothing else).
    if (g_unit != 0)
        dw_1->view().setitem(row, "unitid", g_unit);
}

int w_setyuangong::checkItem(int, const QString& column, const QString& data)
{
    if (column != "id")
        return 0;
    if (rt::charCount(data) != 5) {
        rt::messagebox("错误信息", "员工号必须等于5位", rt::Icon::StopSign);
        return 1;
    }
    const rt::DataView& v = dw_1->view();
    for (int i = 1; i <= v.rowcount(); ++i)
        if (!v.isnull(i, "id") && v.getitemstring(i, "id") == data)
            return refuse("当前ID号与第" + QString::number(i) + "条记录的ID号重复");
    return 0;
}

// ---- points goods -------------------------------------------------------------------------------

w_setjfsp::w_setjfsp() : ExportingEditor("w_setjfsp", "d_jfsp", {"积分商品设置", "新增", "删除", "保存", "退出", "w_deljfsp", "SET_OK", "SET_OK"}) {}

bool w_setjfsp::openPreparation()
{
    if (!require_position(11, "该操作员没有设置积分商品的权限！"))
        return false;
    applyUnitScope("unit", true);
    return true;
}

void w_setjfsp::fillNewRow(int row)
{
    MasterEditor::fillNewRow(row);
    dw_1->view().setitem(row, "unit", newRowUnit());
}

// ---- redemption gifts ---------------------------------------------------------------------------

w_setjfdhsp::w_setjfdhsp()
    : ExportingEditor("w_setjfdhsp", "d_jfdusp", {"积分兑换商品设置", "新增", "删除", "保存", "退出", "w_deljfdhsp", "SET_OK", "SET_OK"})
{
}

bool w_setjfdhsp::openPreparation()
{
    if (!require_position(12, "该操作员没有设置积分兑换商品的权限！"))
        return false;
    applyUnitScope("unitid", true);
    return true;
}

void w_setjfdhsp::fillNewRow(int row)
{
    MasterEditor::fillNewRow(row);
    dw_1->view().setitem(row, "used", 0);
    dw_1->view().setitem(row, "unitid", newRowUnit());
}

int w_setjfdhsp::checkItem(int row, const QString& column, const QString& data)
{
    if (column == "limter" && !data.trimmed().isEmpty()) {
        bool ok = false;
        const qint64 n = data.trimmed().toLongLong(&ok);
        if (!ok || n < 1 || n > std::numeric_limits<qint32>::max())
            return refuse("发放积分兑换商品的数量不能为 0 ");
        return 0;
    }
    return MasterEditor::checkItem(row, column, data);
}

// ---- coupon classes -----------------------------------------------------------------------------

w_setyh_class::w_setyh_class()
    : MasterEditor("w_setyh_class", "d_yh_class", {"设置优惠券类别", "新增类别", "删除类别", "保存退出", "放弃退出", "w_delyh_class"})
{
}

// ---- delete dialogs -----------------------------------------------------------------------------

w_delauto::w_delauto()
    : DeleteDialog("w_delauto", {" :::确认删除积分换算方案::: ", "请输入要删除的序号", "autopoints", "id", true, nullptr,
                                 "该序号不存在!", "删除自动积分序号 ", "Asdfasdf"})
{
}

w_delunit::w_delunit()
    : DeleteDialog("w_delunit", {" :::确认删除分支机构::: ", "请输入停用机构编号", "unit", "id", true, nullptr,
                                 "机构不存在!", "删除机构 ", "提示："})
{
}

void w_delunit::onOpen()
{
    if (!require_level9()) {
        closeWindow();
        return;
    }
    DeleteDialog::onOpen();
}

std::pair<QString, QString> w_delunit::refusal(const QVariant& key)
{
    if (key.toLongLong() == 999)
        return {"错误!", "“所有机构”不能删除！"};
    rt::Transaction& t = sqlca();
    const QVariant level = t.selectValue("SELECT prems FROM unit WHERE id = ?", {key});
    if (t.sqlCode == 0 && !level.isNull() && level.toInt() == 0)
        return {"错误!", "总部机构不能删除！"};
    if (unitInUse(t, key) == 1)
        return {"提示：", QString::fromUtf8(kUnitInUse) + "，不能删除，请在机构设置中把它的标志改为“停用”！"};
    return {};
}

QString w_delunit::scopeCondition(QVariantList&) const
{
    // The same refusals inside the statement, so that a counter adding an operator meanwhile is seen.
    QString sql = " AND id <> 999 AND (prems IS NULL OR prems <> 0)";
    for (const auto& use : kUnitUses)
        sql += QString(" AND NOT EXISTS (SELECT 1 FROM %1 WHERE %1.%2 = unit.id)").arg(use[0], use[1]);
    return sql;
}

w_delyuangong::w_delyuangong()
    : DeleteDialog("w_delyuangong", {" :::删除分支机构::: ", "请输入营销柜员编号", "yuangong", "id", false, nullptr,
                                     "该员工不存在!", "删除员工 ", "提示："})
{
}

QString w_delyuangong::scopeCondition(QVariantList& params) const
{
    if (g_unit == 0)
        return {};
    params << g_unit;
    return " AND unitID = ?";
}

w_deljfsp::w_deljfsp()
    : DeleteDialog("w_deljfsp", {" :::删除积分油品::: ", "请输入要删除的序号", "jfsp", "id", true, "unit", "该序号不存在!",
                                 "删除积分商品 ", "Asdfasdf"})
{
}

w_deljfdhsp::w_deljfdhsp()
    : DeleteDialog("w_deljfdhsp", {" :::删除积分兑换商品::: ", "请输入要删除的序号", "jfdhsp", "id", true, "unitid",
                                   "该序号不存在!", "删除积分兑换商品 ", "Asdfasdf"})
{
}

void w_deljfdhsp::afterLookUp(const QString& typed, const QString& unit)
{
    rt::messagebox(typed, unit);
}

w_delyh_class::w_delyh_class()
    : DeleteDialog("w_delyh_class", {" :::删除优惠券类别::: ", "请输入要删除的类别（A-J）", "yh_class", "class", false,
                                     nullptr, "该类别不存在!", "删除优惠券类别 ", "提示："})
{
}

}  // namespace kestova
