/*
 * Lets an administrator add an operator or change one, and writes the result to the table oper.
 * The word in rt::message().stringParm chooses the mode, and the handlers read it anew at each
 * event instead of keeping it in the window. Entering a code either tests that it is free or, when
 * modifying, loads the row through loadOperator, which also remembers it in m_loaded. cb_1_clicked
 * validates the form and then inserts, or updates only while the row still equals m_loaded.
 * Choosing a level merely presets the check boxes; their state at saving is what gets stored.
 */
#include "operators/w_prems.h"

#include "app/codes.h"
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/keyboard.h"
#include "operators/access.h"
#include "app/events.h"
#include "app/look.h"
#include "app/password.h"
#include "app/schema.h"
#include "runtime/clock.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"

namespace kestova {

// Registers the factory during static initialisation, so that the window can be created by its
// name.
static rt::WindowRegistrar reg("w_prems", [] { return new w_prems; });

namespace {
const char* const kAdd = "oper_add";
const char* const kUpd = "oper_upd";

// Pairs the text shown in the level list with the code stored in oper.lev; cb_1_clicked translates
// by comparing the texts.
struct Level {
    const char* item;
    const char* code;
};
// The texts have to equal what get_levname returns for the same code, since loadOperator selects
// the level by exact text.
constexpr Level kLevels[] = {{"管理员", "9"}, {"主管", "0"}, {"操作员", "8"}, {"查询员", "1"}};

// Caption and geometry of a permission box, in the same units as setUnitsSize.
struct Box {
    const char* label;
    int x, y, w, h;
};
// The index of an entry is its position in the stored permission string: 修改卡信息 at index 3 is the
// fourth character. Reordering the entries would give the operators already stored other
// permissions, and would shift the presets below.
constexpr Box kBoxes[13] = {
    {"添加积分", 114, 564, 457, 92},         {"使用积分", 727, 564, 457, 92},
    {"会员卡发放", 1394, 564, 462, 104},     {"修改卡信息", 114, 676, 535, 104},
    {"客户信息导出", 727, 676, 535, 92},     {"交易数据导出", 1394, 676, 535, 92},
    {"磁卡重写磁", 114, 800, 535, 104},      {"查询所有卡信息", 727, 800, 608, 104},
    {"查询所有交易明细", 1394, 800, 681, 104}, {"会员卡换卡", 114, 924, 608, 104},
    {"设置积分商品", 727, 924, 608, 104},    {"设置积分兑换商品", 1394, 924, 681, 104},
    {"现金储值", 114, 1052, 462, 104},
};

// Level presets of boxes 1-12: '1' on, '0' off.
constexpr const char* kPresetSupervisor = "111100010100";
// Boxes 1 and 3 on, which are 添加积分 and 会员卡发放.
constexpr const char* kPresetOperator = "101000000000";

// Shows `text` in a list that cannot be typed into: the item with that text, added when the list has
// none (a stored level or unit that the list does not offer), so that saving keeps the stored value.
void setListText(QComboBox* list, const QString& text)
{
    int i = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0 && !text.isEmpty()) {
        list->addItem(text);
        i = list->count() - 1;
    }
    // An empty text that the list does not contain leaves i at -1, which clears the selection.
    list->setCurrentIndex(i);
}
}  // namespace

w_prems::w_prems() : rt::Window("w_prems", rt::WindowKind::Response)
{
    setWindowTitle("操作员设置");
    setUnitsSize(2254, 1812);
    useBackground(this);

    const QFont label = rt::font("Arial", 12);
    const QFont button = rt::font("Arial", 11);
    const QFont small = rt::font("Arial", 9);
    const rt::LabelStyle labelStyle{.face = "Arial", .points = 12, .text = kLabelYellow};
    auto makeGroup = [&](const QString& text, int x, int y, int w, int h) {
        auto* g = new QGroupBox(text, this);
        g->setFont(small);
        useTextColour(g, Qt::white);
        place(g, x, y, w, h);
        // The frame is a sibling of the controls inside it, not their parent, so it goes to the
        // bottom of the stacking order to leave them uncovered.
        g->lower();
        return g;
    };
    auto makeEdit = [&](int x, int y, int w, int h, bool masked) {
        auto* e = new QLineEdit(this);
        e->setFont(label);
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        place(e, x, y, w, h);
        return e;
    };

    gb_2 = makeGroup("操作员信息", 37, 40, 2094, 408);
    st_1 = rt::label(this, "操作员代码", 128, 144, 379, 108, labelStyle);
    sle_1 = makeEdit(517, 136, 238, 100, false);
    st_5 = rt::label(this, "姓名", 859, 144, 169, 108, labelStyle);
    sle_2 = makeEdit(1029, 136, 430, 100, false);
    st_2 = rt::label(this, "级别", 1573, 144, 169, 108, labelStyle);
    ddlb_1 = new QComboBox(this);
    ddlb_1->setFont(small);
    for (const Level& l : kLevels)
        ddlb_1->addItem(l.item);
    // Filling an empty combo box selects its first item. Clearing that leaves currentText empty,
    // by which cb_1_clicked recognises that no level was chosen.
    ddlb_1->setCurrentIndex(-1);
    place(ddlb_1, 1751, 140, 288, 100);
    st_6 = rt::label(this, "操作员所属机构", 128, 312, 526, 108, labelStyle);
    ddlb_2 = new QComboBox(this);
    ddlb_2->setFont(small);
    place(ddlb_2, 709, 300, 1330, 100);
    gb_1 = makeGroup("权限设置 ", 32, 472, 2103, 728);
    for (int i = 0; i < 13; ++i) {
        cbx[i] = new QCheckBox(kBoxes[i].label, this);
        cbx[i]->setFont(label);
        useTextColour(cbx[i]);
        cbx[i]->setFocusPolicy(Qt::ClickFocus);  // no place in the tab order
        place(cbx[i], kBoxes[i].x, kBoxes[i].y, kBoxes[i].w, kBoxes[i].h);
    }
    gb_3 = makeGroup("操作员密码", 37, 1216, 2094, 268);
    st_3 = rt::label(this, "首次输入密码", 128, 1316, 453, 108, labelStyle);
    sle_3 = makeEdit(576, 1308, 457, 100, true);
    st_4 = rt::label(this, "确认输入密码", 1102, 1316, 453, 108, labelStyle);
    sle_4 = makeEdit(1577, 1304, 457, 100, true);
    cb_1 = new QPushButton("确定", this);
    cb_2 = new QPushButton("退出", this);
    for (QPushButton* b : {cb_1, cb_2}) {
        b->setFont(button);
        // An auto-default button could be pressed by Enter in a field, whereas Enter is meant to
        // move through the fields here.
        b->setAutoDefault(false);
    }
    place(cb_1, 731, 1552, 320, 100);
    place(cb_2, 1179, 1552, 320, 100);

    // The level comes straight after the code and before the name, unlike the order on screen.
    setTabOrder(sle_1, ddlb_1);
    setTabOrder(ddlb_1, sle_2);
    setTabOrder(sle_2, ddlb_2);
    setTabOrder(ddlb_2, sle_3);
    setTabOrder(sle_3, sle_4);
    setTabOrder(sle_4, cb_1);
    setTabOrder(cb_1, cb_2);
    // Enter walks from the name to the confirm button.
    for (QWidget* field : std::initializer_list<QWidget*>{sle_2, ddlb_2, sle_3, sle_4})
        enter_moves_on(field);

    // The signal activated comes only from a choice by the user. The selection that loadOperator
    // sets in code therefore does not run the presets over the loaded permissions.
    connect(ddlb_1, &QComboBox::activated, this, [this](int) { ddlb_1_selectionchanged(); });
    onModified(sle_1, [this] { sle_1_modified(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    connect(cb_2, &QPushButton::clicked, this, [this] { closeWindow(); });
    centre();
}

void w_prems::onOpen()
{
    // Only an administrator manages operators, whoever opened the editor.
    if (!require_admin()) {
        closeWindow();
        return;
    }
    const QString mode = rt::message().stringParm;
    if (mode == kAdd)
        setWindowTitle("增加操作员");
    else if (mode == kUpd)
        setWindowTitle("修改操作员信息");

    rt::Transaction& t = sqlca();
    sql_error();
    auto unit_cur = t.declare("SELECT id , name FROM unit WHERE bz =0 and id <> 999 order by id");
    unit_cur->open();
    sql_error();
    QVariantList row;
    // The first fetch stands before the loop because the loop tests the sqlCode of the latest
    // fetch; an empty result adds nothing.
    unit_cur->fetch(row);
    sql_error();
    while (t.sqlCode == 0) {
        // The item is the unit number, one blank and the name. cb_1_clicked cuts the number off at
        // the first blank and loadOperator builds the same text to find the item, so the three
        // places must change together.
        ddlb_2->addItem(row.value(0).toString().trimmed() + " " + row.value(1).toString().trimmed());
        unit_cur->fetch(row);
    }
    unit_cur->close();
    t.commit();
    // No unit is preselected; left so, the operator is saved with a NULL unit.
    ddlb_2->setCurrentIndex(-1);
}

// Gives 13 characters in the order of kBoxes. A disabled box counts by its check mark like any
// other.
QString w_prems::permissionString() const
{
    QString s;
    for (const QCheckBox* b : cbx)
        s += b->isChecked() ? '1' : '0';
    return s;
}

void w_prems::cb_1_clicked()
{
    const QString mode = rt::message().stringParm;
    const bool modify = mode == kUpd;
    auto refuse = [](const char* text) { rt::messagebox("错误！", text, rt::Icon::StopSign); };
    if (sle_1->text().trimmed().isEmpty())
        return refuse("请填写操作员代码！");
    if (sle_2->text().trimmed().isEmpty())
        return refuse("请填写操作员姓名！");
    // A name longer than its column is refused alike on every engine, before anything is written.
    if (const QString tooLong = overlong_text("oper", {{"name", "姓名", sle_2->text().trimmed()}}); !tooLong.isEmpty()) {
        rt::messagebox("错误！", tooLong, rt::Icon::StopSign);
        focusAndSelectAll(sle_2);
        return;
    }
    // When modifying, empty password fields keep the stored password.
    if (!modify && sle_3->text().trimmed().isEmpty())
        return refuse("请设置操作员密码！");
    // The code is tested only for a new operator; when modifying, it names an existing row.
    if (!modify) {
        if (const QString why = operator_code_error(sle_1->text()); !why.isEmpty()) {
            rt::messagebox("错误!", why, rt::Icon::StopSign);
            return;
        }
    }
    if (ddlb_1->currentText().isEmpty())
        return refuse("请填写操作员级别！");
    if (sle_3->text() != sle_4->text())
        return refuse("两次密码不一致，请重新填写！");

    const QString code = sle_1->text().trimmed();
    const QString name = sle_2->text().trimmed();
    // The password is kept as typed, outer blanks included; one of blanks alone is none.
    const QString password = sle_3->text().trimmed().isEmpty() ? QString() : sle_3->text();
    // The creation date is stored as today at midnight.
    const QDateTime created(rt::today(), QTime(0, 0));
    const QString unitText = ddlb_2->currentText();
    const int blank = unitText.indexOf(' ');
    bool numeric = false;
    // "12 总店" has its blank at 2, so "12" is converted to 12. With nothing selected there is no
    // blank, the conversion fails and the unit becomes a null of integer type.
    const int unitNo = (blank < 0 ? QString() : unitText.left(blank).trimmed()).toInt(&numeric);
    const QVariant unit = numeric ? QVariant(unitNo) : QVariant(QMetaType::fromType<int>());

    QString lev;
    for (const Level& l : kLevels)
        if (ddlb_1->currentText() == l.item)
            lev = l.code;
    // Reached when loadOperator added a level text that kLevels lacks: it can be shown, but has no
    // code to save.
    if (lev.isEmpty()) {
        rt::messagebox("错误！", "操作员级别不存在！【" + ddlb_1->currentText() + "】", rt::Icon::StopSign);
        return;
    }
    const QString prems = permissionString();
    if (mode != kAdd && !modify)
        return;
    // The level test is made where the change is written, not only where the editor was opened.
    if (!require_admin())
        return;

    rt::Transaction& t = sqlca();
    if (!modify) {
        QVariantList scratch;
        if (t.selectInto("select id from oper where id = ?", {sle_1->text()}, scratch) == 0) {
            rt::messagebox("提示：", "操作员" + code + "已存在，重新增加!");
            sle_1->setFocus();
            return;
        }
        const QString hash = hash_password(password);
        // An empty hash counts as a failure: the insert is skipped and the failure branch reports
        // it, so no row is written without a password hash.
        const int rc = hash.isEmpty()
                           ? -1
                           : t.execute("insert into oper ( id , unit , name , passwd , kkdate , lev , flag , prems ) "
                                       "values ( ? , ? , ? , ? , ? , ? , ? , ? )",
                                       {code, unit, name, hash, created.toString("yyyy-MM-dd HH:mm:ss"), lev,
                                        QString("0"), prems});
        if (rc == 0) {
            rt::messagebox("提示：", "已成功添加操作员" + name);
            t.commit();
            closeWindow();
        } else {
            rt::messagebox("提示：", "增加操作员不成功，重新增加", rt::Icon::Exclamation);
            t.commit();
        }
        return;
    }

    // Modify: the password changes only when a new one was typed. The row must still be as it was
    // loaded: a change that another operator saved meanwhile is not overwritten unseen.
    QString sql = "update oper set name = ? , unit = ? , lev = ? , prems = ?";
    // The values are bound by position. The password's placeholder and value are appended together
    // before the WHERE clause and its values, which keeps both sequences in step.
    QVariantList params{name, unit, lev, prems};
    if (!password.isEmpty()) {
        const QString hash = hash_password(password);
        if (hash.isEmpty()) {
            rt::messagebox("提示：", "修改操作员信息不成功！", rt::Icon::Exclamation);
            return;
        }
        sql += " , passwd = ?";
        params << hash;
    }
    // NULL columns are compared as '' or -1, the forms in which m_loaded holds them: an operator
    // without a unit was loaded as -1, and coalesce gives -1 again while the column is still NULL.
    sql += " where id = ? and coalesce ( name , '' ) = ? and coalesce ( unit , -1 ) = ? "
           "and coalesce ( lev , '' ) = ? and coalesce ( prems , '' ) = ?";
    params << code << m_loaded.name << m_loaded.unit << m_loaded.lev << m_loaded.prems;
    const int rc = t.execute(sql, params);
    const bool changed = rc == 0 && t.sqlNRows > 0;
    // Covers a failed statement and a failed commit. A statement that ran but matched no row is no
    // database error and goes on to the reload below.
    if ((changed && t.commit() != 0) || rc < 0) {
        give_up_work(t);
        rt::messagebox_with_details("数据库错误", "修改操作员信息不成功！\r\n\r\n错误原因:" + t.sqlErrText, t.sqlErrDetail,
                                    rt::Icon::Exclamation);
        return;
    }
    if (changed) {
        rt::messagebox("提示：", "已成功修改操作员信息【" + name + "】");
        closeWindow();
        return;
    }
    // Ends this unit of work before the row is read afresh.
    t.rollback();
    // No row matched: the operator is gone, or another operator saved a change since it was loaded.
    if (loadOperator(code) != 0) {
        rt::messagebox("提示：", "修改操作员信息不成功！", rt::Icon::Exclamation);
        closeWindow();
        return;
    }
    // The reload has also renewed m_loaded, so the next save is compared with the values now on
    // screen. What the user had typed, passwords included, has been replaced and must be entered
    // again.
    rt::messagebox("提示：",
                   "操作员【" + code + "】的信息已被其他操作员修改，本次修改未保存。\r\n"
                   "窗口中现在显示的是修改后的内容，请核对后重新保存。",
                   rt::Icon::Exclamation);
}

// Works on the first twelve boxes; box 13 (现金储值) keeps its state whichever level is chosen.
void w_prems::ddlb_1_selectionchanged()
{
    const QString text = ddlb_1->currentText();
    if (text == "查询员") {
        for (int i = 0; i < 12; ++i)
            cbx[i]->setChecked(false);
        for (int i = 0; i < 12; ++i)
            cbx[i]->setEnabled(false);
    } else if (text == "主管" || text == "操作员") {
        // Character i belongs to cbx[i]: the supervisor's pattern checks boxes 1 to 4, 8 and 10
        // and clears the other six.
        const char* pattern = text == "主管" ? kPresetSupervisor : kPresetOperator;
        // The boxes may still be disabled from an earlier choice of 查询员.
        for (int i = 0; i < 12; ++i)
            cbx[i]->setEnabled(true);
        for (int i = 0; i < 12; ++i)
            cbx[i]->setChecked(pattern[i] == '1');
    } else if (text == "管理员") {
        for (int i = 0; i < 12; ++i)
            cbx[i]->setChecked(true);
    }
}

// When adding, this is only an early notice: cb_1_clicked repeats the code test and the lookup
// before it inserts.
void w_prems::sle_1_modified()
{
    const QString mode = rt::message().stringParm;
    const QString code = sle_1->text();
    rt::Transaction& t = sqlca();
    QVariantList row;
    if (mode == kAdd) {
        if (const QString why = operator_code_error(code); !why.isEmpty()) {
            rt::messagebox("错误!", why, rt::Icon::StopSign);
            focusAndSelectAll(sle_1);
            return;
        }
        const int rc = t.selectInto("select name from oper where id = ?", {code}, row);
        // Ends the read before a message box can wait for the user; the result was kept in rc
        // beforehand.
        t.commit();
        if (rc == 0) {
            rt::messagebox("提示：", "操作员已存在，重新增加");
            focusAndSelectAll(sle_1);
        } else {
            focusAndSelectAll(sle_2);
        }
        return;
    }
    if (mode != kUpd)
        return;

    if (const int rc = loadOperator(code); rc != 0) {
        // 100 means that there is no such operator. Other failures were already passed to
        // sql_error in loadOperator.
        if (rc == 100)
            rt::messagebox("提示：", "操作员不存在，重新输入");
        focusAndSelectAll(sle_1);
        return;
    }
    focusAndSelectAll(sle_2);
}

int w_prems::loadOperator(const QString& code)
{
    rt::Transaction& t = sqlca();
    QVariantList row;
    // The stored password is never read into the form.
    const int rc = t.selectInto("select id , name , unit , lev , prems from oper where id = ?", {code}, row);
    sql_error();
    t.commit();
    if (rc != 0)
        return rc;
    // From here on the form and m_loaded are filled from the same row; a failed read returned
    // above and left both untouched.
    m_loaded.name = row.value(1).toString();
    m_loaded.unit = row.value(2).isNull() ? -1 : row.value(2).toInt();
    m_loaded.lev = row.value(3).toString();
    m_loaded.prems = row.value(4).toString();

    // The code is fixed once its row is loaded, so that the user cannot pair m_loaded with another
    // operator's code.
    sle_1->setEnabled(false);
    sle_2->setText(m_loaded.name);
    const QString lev = m_loaded.lev;
    setListText(ddlb_1, get_levname(lev));
    // Empty password fields mean that the stored password stays.
    sle_3->clear();
    sle_4->clear();
    if (row.value(2).isNull())
        ddlb_2->setCurrentIndex(-1);
    else
        setListText(ddlb_2, QString::number(row.value(2).toInt()) + " " + get_unitname(row.value(2).toInt()));

    const QString prems = row.value(4).isNull() ? QString() : m_loaded.prems;
    // For levels "9" and "1" the boxes follow the level and the stored string is ignored; saving
    // then writes the boxes as shown.
    if (lev == "9") {
        for (QCheckBox* b : cbx)
            b->setChecked(true);
    } else if (lev == "1") {
        for (QCheckBox* b : cbx) {
            b->setChecked(false);
            b->setEnabled(false);
        }
    } else {
        // A reload after a refused save can find the boxes disabled by a choice of 查询员.
        for (QCheckBox* b : cbx)
            b->setEnabled(true);
        // A stored string shorter than 13 leaves the remaining boxes off: "101" checks boxes 1 and
        // 3 only.
        for (int i = 0; i < 13; ++i)
            cbx[i]->setChecked(i < prems.size() && prems.at(i) == '1');
    }
    return 0;
}

}  // namespace kestova
