#include "settings/editor_frame.h"

#include "app/dbhelpers.h"
#include "app/externals.h"
#include "app/globals.h"
#include "app/events.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/functions.h"
#include "runtime/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>
#include <limits>

namespace kestova {

bool level_is_admin()
{
    return g_lev.trimmed() == "9";
}

bool require_level9()
{
    // The level as the database holds it now: a level taken away since log-in counts.
    const QVariant lev = sqlca().selectValue("SELECT lev FROM oper WHERE id = ?", {g_oprid});
    sqlca().commit();
    if (lev.toString().trimmed() == "9")
        return true;
    rt::messagebox("提示！", "只有系统管理员才能进行此项操作！", rt::Icon::StopSign);
    return false;
}

bool require_position(int position, const QString& refusal)
{
    return holds_right(position, refusal, rt::Icon::StopSign);
}

namespace {
// A whole number typed into a number column, read at the column's width; false when it is none.
bool typedNumber(const QString& data, qint64& out)
{
    bool ok = false;
    out = data.trimmed().toLongLong(&ok);
    return ok && out >= std::numeric_limits<qint32>::min() && out <= std::numeric_limits<qint32>::max();
}
}  // namespace

// ---- editor -------------------------------------------------------------------------------------

namespace {
const char* const kGridKeysHint = "表格中 Tab 逐格移动；Ctrl+Tab 离开表格到下面的按钮（Ctrl+Shift+Tab 反向离开）";
}  // namespace

MasterEditor::MasterEditor(const QString& className, const QString& dataobject, const EditorTexts& t)
    : rt::Window(className, rt::WindowKind::Response), m_dataobject(dataobject), m_texts(t)
{
    setWindowTitle(QString::fromUtf8(t.title));
    setUnitsSize(2900, 1500);
    // The frame's title says how the keys leave the grid, which keeps Tab for its cells.
    gb_1 = new QGroupBox(QString::fromUtf8(kGridKeysHint), this);
    gb_1->setFont(rt::font("宋体", 9));
    place(gb_1, 40, 20, 2800, 1200);
    dw_1 = new rt::DataViewControl(this);
    place(dw_1, 70, 110, 2740, 1080);  // under the frame's title
    dw_1->setdataobject(dataobject);
    const QFont f = rt::font("宋体", 10);
    auto button = [&](const char* text, int x) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFont(f);
        b->setAutoDefault(false);
        place(b, x, 1270, 560, 110);
        return b;
    };
    cb_2 = button(t.add, 180);
    cb_4 = button(t.remove, 860);
    cb_1 = button(t.save, 1540);
    cb_3 = button(t.quit, 2180);
    setTabOrder(dw_1, cb_1);
    setTabOrder(cb_1, cb_2);
    setTabOrder(cb_2, cb_4);
    setTabOrder(cb_4, cb_3);
    connect(cb_1, &QPushButton::clicked, this, &MasterEditor::cb_1_clicked);
    connect(cb_2, &QPushButton::clicked, this, &MasterEditor::cb_2_clicked);
    connect(cb_3, &QPushButton::clicked, this, &MasterEditor::cb_3_clicked);
    connect(cb_4, &QPushButton::clicked, this, &MasterEditor::cb_4_clicked);
    dw_1->itemcheck = [this](int row, const QString& column, const QString& data) {
        return dw_1_itemchanged(row, column, data);
    };
    // The save reports a refused write itself, with the server's error number.
    dw_1->view().dberror = [](long, const QString&, const QString&) { return true; };
    // Tab walks the cells; Ctrl+Tab leaves the grid. The application's filter sees the key before the
    // filter of a cell's editor, which takes Tab to the next cell whatever the modifiers.
    qApp->installEventFilter(this);
    centre();
}

bool MasterEditor::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(o);
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (tab && (k->modifiers() & Qt::ControlModifier) && w && dw_1->isAncestorOf(w)) {
            leaveGrid(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return rt::Window::eventFilter(o, e);
}

void MasterEditor::leaveGrid(bool forward)
{
    // The next control of the window's tab order outside the grid; a cell being edited takes its value
    // as on any other change of focus.
    QWidget* from = dw_1->table();
    QWidget* w = from;
    for (int guard = 0; guard < 512; ++guard) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return;
        if (!dw_1->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void MasterEditor::keyPressEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Escape) {
        rt::Window::keyPressEvent(e);
        return;
    }
    leaveAsking();
}

void MasterEditor::closeEvent(QCloseEvent* e)
{
    if (isClosed()) {
        rt::Window::closeEvent(e);
        return;
    }
    // The close box leaves as Escape does; the window closes by the discard button's path or stays.
    e->ignore();
    leaveAsking();
}

void MasterEditor::leaveAsking()
{
    const rt::DataView& v = dw_1->view();
    if ((v.modifiedcount() > 0 || v.deletedcount() > 0) &&
        rt::messagebox("提示", "表格中还有未保存的修改，退出后这些修改会丢失。\n是否放弃修改并退出？", rt::Icon::Question,
                       rt::Buttons::YesNo, 2) != 1)
        return;
    cb_3_clicked();
}

void MasterEditor::onOpen()
{
    if (!openPreparation()) {
        closeWindow();
        return;
    }
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    sqlca().commit();
    timer(0.5);
}

void MasterEditor::onTimer()
{
    if (rt::message().stringParm != "DEL_END")
        return;
    dw_1->settransobject(&sqlca());
    dw_1->retrieve();
    sqlca().commit();
    rt::message().stringParm = "";
}

long MasterEditor::proposedKey() const
{
    const rt::DataView& v = dw_1->view();
    const int c = v.columnIndex("id");
    long key = firstKey();
    bool any = false;
    for (int r = 1; r <= v.rowcount(); ++r) {
        if (v.isnull(r, "id"))
            continue;
        const long n = long(v.getitemnumber(r, c));
        key = any ? std::max(key, n + 1) : n + 1;
        any = true;
    }
    if (any)
        key = std::max(key, firstKey());
    while (reservedKey(key))
        ++key;
    return key;
}

void MasterEditor::applyUnitScope(const QString& column, bool allUnits)
{
    rt::DataView& v = dw_1->view();
    v.settransobject(&sqlca());
    QString gridFilter;
    if (rt::DataView* units = v.getchild(column)) {
        units->settransobject(&sqlca());
        units->retrieve();
        QString unitFilter;
        if (g_unit != 0)
            unitFilter = "id   =  " + QString::number(g_unit);
        else if (!allUnits)
            unitFilter = "id   <> 999  ";
        units->setfilter(unitFilter);
        units->filter();
    }
    if (g_unit != 0)
        gridFilter = " " + column + " = " + QString::number(g_unit);
    v.setfilter(gridFilter);
    v.filter();
}

void MasterEditor::fillNewRow(int row)
{
    dw_1->view().setitem(row, "id", QVariant(qlonglong(proposedKey())));
}

void MasterEditor::cb_2_clicked()
{
    if (!mayChange())
        return;
    dw_1->accepttext();
    const int row = dw_1->view().insertrow(0);
    if (row < 1)
        return;
    fillNewRow(row);
    dw_1->view().setrow(row);
    dw_1->setFocus();
    dw_1->scrolltorow(row);
    sqlca().commit();
}

bool MasterEditor::saveRows()
{
    if (!mayChange())
        return false;
    if (dw_1->accepttext() != 1)
        return false;  // a typed value was refused; its message has been shown
    rt::Transaction& t = sqlca();
    dw_1->settransobject(&t);
    // The save is given up whole at its first failure: the transaction rolls it back at once, and its words
    // for a hold or the time limit say that nothing was changed.
    const bool begun = t.setAllOrNothing() == 0;
    if (begun && !mayWrite()) {
        t.rollback();
        return false;
    }
    // The rows are marked saved only once the COMMIT has gone through: a failed COMMIT leaves them
    // unsaved, so that the next save writes them again.
    if (begun && dw_1->update(false, false) > 0) {
        if (t.commit() == 0) {
            dw_1->view().resetupdate();
            m_saved = true;
            rt::messagebox("提示信息", "提交成功!");
            return true;
        }
    }
    // The report is composed before the ROLLBACK, which replaces the transaction's outcome.
    const long code = t.sqlDbCode != 0 ? t.sqlDbCode : (t.sqlCode != 0 ? t.sqlCode : dw_1->view().sqlCode());
    const QString reason = t.sqlCode < 0 ? t.sqlErrText : dw_1->view().sqlErrText();
    // A failure the transaction tells in the clerk's words (a hold by another counter, the time limit, the
    // server ending the session) is said in them alone, the engine's text under the details.
    const QString detail = t.sqlCode < 0 ? t.sqlErrDetail : QString();
    const QString text = !detail.isEmpty() ? reason : "错误号=" + QString::number(code) + "原因为：" + reason;
    t.rollback();
    // The rows stay as the user left them, marked unsaved, so that the save can be tried again.
    rt::messagebox_with_details("数据库出错", text, detail, rt::Icon::StopSign);
    return false;
}

void MasterEditor::cb_1_clicked()
{
    if (!saveRows())
        return;
    if (!saveWord().isEmpty())
        closeWithReturn(saveWord());
}

void MasterEditor::cb_3_clicked()
{
    QString word = QString::fromUtf8(m_texts.discardWord);
    if (word.isEmpty() && m_saved)
        word = saveWord();  // a save made before the discard is still announced
    if (word.isEmpty())
        closeWindow();
    else
        closeWithReturn(word);
}

void MasterEditor::cb_4_clicked()
{
    if (!mayChange())
        return;
    dw_1->accepttext();
    // The grid is read again after a deletion: unsaved changes would be lost without a word.
    if (dw_1->view().modifiedcount() > 0 || dw_1->view().deletedcount() > 0) {
        const int answer = rt::messagebox("提示", "表格中还有未保存的修改，删除后将重新读取数据，这些修改会丢失。\n是否先保存？",
                                          rt::Icon::Question, rt::Buttons::YesNoCancel, 3);
        if (answer == 3)
            return;
        if (answer == 1 && !saveRows())
            return;
    }
    rt::open(QString::fromUtf8(m_texts.deleteDialog), nullptr, this);
}

int MasterEditor::refuse(const QString& text)
{
    rt::messagebox("错误信息", text, rt::Icon::StopSign);
    return 2;
}

int MasterEditor::checkKeyDuplicate(const QString& data)
{
    qint64 typed = 0;
    if (!data.trimmed().isEmpty() && !typedNumber(data, typed))
        return refuse("序号必须是整数!");
    const rt::DataView& v = dw_1->view();
    for (int i = 1; i <= v.rowcount(); ++i)
        if (!v.isnull(i, "id") && qint64(v.getitemnumber(i, "id")) == typed && !data.trimmed().isEmpty())
            return refuse("当前ID号与第" + QString::number(i) + "条记录的ID号重复");
    return 0;
}

int MasterEditor::checkItem(int, const QString& column, const QString& data)
{
    if (column == "id")
        return checkKeyDuplicate(data);
    return 0;
}

int MasterEditor::dw_1_itemchanged(int row, const QString& column, const QString& data)
{
    const int answer = checkItem(row, column, data);
    if (answer != 0)
        return answer;
    if (column == "name" && !nameDuplicateText().isEmpty()) {
        const rt::DataView& v = dw_1->view();
        for (int i = 1; i <= v.rowcount(); ++i)
            if (!v.isnull(i, "name") && v.getitemstring(i, "name") == data)
                return refuse(nameDuplicateText().arg(i));
    }
    return 0;
}

// ---- export picture -----------------------------------------------------------------------------

ExportingEditor::ExportingEditor(const QString& className, const QString& dataobject, const EditorTexts& texts)
    : MasterEditor(className, dataobject, texts)
{
    setWindowIcon(QIcon(rt::pictureResource("image\\setup.ico")));
    setUnitsSize(2900, 1640);
    p_7 = new rt::PictureButton("image\\toExcel1.gif", this);
    p_7->setFocusPicture("image\\toExcel1_1.gif");
    place(p_7, 2400, 1400, 420, 110);  // clear of the bottom edge of the client area
    connect(p_7, &rt::PictureButton::clicked, this, &ExportingEditor::p_7_clicked);
}

void ExportingEditor::p_7_clicked()
{
    if (!holds_right(5, "该柜员没有导出客户信息的权限！", rt::Icon::StopSign)) {
        return;
    }
    bool found = false;
    rt::callFunction("f_dw2excel", {QVariant::fromValue<QObject*>(&dw_1->view())}, &found);
    if (!found)
        rt::messagebox("提示！", "导出功能在本系统中尚未提供，暂时不能导出。");
    setcurrentdirectorya(current_dir);
    p_7->setPicture("image\\toExcel1.gif");
}

// ---- delete dialog ------------------------------------------------------------------------------

DeleteDialog::DeleteDialog(const QString& className, const DeleteSpec& spec)
    : rt::Window(className, rt::WindowKind::Response), m_spec(spec)
{
    setWindowTitle(QString::fromUtf8(spec.title));
    setUnitsSize(1500, spec.unitColumn ? 900 : 760);
    gb_1 = new QGroupBox(this);
    place(gb_1, 60, 20, 1340, spec.unitColumn ? 520 : 380);
    const QFont f = rt::font("宋体", 10);
    st_1 = rt::label(this, QString::fromUtf8(spec.prompt), 140, 110, 1180, 80, {.face = "宋体", .points = 10});
    sle_1 = new QLineEdit(this);
    sle_1->setFont(f);
    place(sle_1, 140, 220, 1180, 90);
    if (spec.unitColumn) {
        ddlb_sxjg = new QComboBox(this);
        ddlb_sxjg->setFont(f);
        place(ddlb_sxjg, 140, 360, 1180, 90);
    }
    const int y = spec.unitColumn ? 600 : 460;
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    p_2->setFocusPicture("image\\lt_button1.gif");
    place(p_2, 330, y, 366, 120);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    p_1->setFocusPicture("image\\lt_exit1.gif");
    place(p_1, 800, y, 366, 120);
    if (ddlb_sxjg)
        setTabOrder(sle_1, ddlb_sxjg);
    setTabOrder(ddlb_sxjg ? static_cast<QWidget*>(ddlb_sxjg) : sle_1, p_2);
    setTabOrder(p_2, p_1);
    // The unit-scoped dialogs look their row up when the delete is confirmed.
    if (!spec.unitColumn)
        onModified(sle_1, [this] { sle_1_modified(); });
    connect(p_2, &rt::PictureButton::clicked, this, &DeleteDialog::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &DeleteDialog::p_1_clicked);
    centre();
}

void DeleteDialog::onOpen()
{
    if (ddlb_sxjg) {
        auto cur = sqlca().declare("SELECT id , name FROM unit order by id");
        sql_error();
        cur->open();
        sql_error();
        QVariantList row;
        while (cur->fetch(row) == 0) {
            const int id = row.value(0).toInt();
            if (g_unit == 0 || id == g_unit)
                ddlb_sxjg->addItem(QString::number(id) + ". " + row.value(1).toString().trimmed());
        }
        sql_error();
        cur->close();
        sqlca().commit();
        int pick = level_is_admin() ? ddlb_sxjg->findText("999. 所有机构") : -1;
        // with no "all units" entry the operator's own unit (the only one listed) is chosen
        if (pick < 0 && ddlb_sxjg->count() > 0)
            pick = 0;
        ddlb_sxjg->setCurrentIndex(pick);
    }
    sle_1->setFocus();
}

QVariant DeleteDialog::typedKey() const
{
    const QString text = sle_1->text().trimmed();
    if (!m_spec.numericKey)
        return text.isEmpty() ? QVariant() : QVariant(text);
    qint64 n = 0;
    return typedNumber(text, n) ? QVariant(qlonglong(n)) : QVariant();
}

QVariant DeleteDialog::chosenUnit() const
{
    if (!ddlb_sxjg || ddlb_sxjg->currentIndex() < 0)
        return {};
    bool ok = false;
    const int n = ddlb_sxjg->currentText().section('.', 0, 0).toInt(&ok);
    return ok ? QVariant(n) : QVariant();
}

int DeleteDialog::lookUp(const QVariant& key)
{
    QVariantList params{key};
    QString sql = QString("SELECT count(*) FROM %2 WHERE %1 = ?").arg(m_spec.keyColumn, m_spec.table);
    if (m_spec.unitColumn) {
        sql += QString(" AND %1 = ?").arg(m_spec.unitColumn);
        params << chosenUnit();
    }
    sql += scopeCondition(params);
    QVariantList out;
    const int rc = sqlca().selectInto(sql, params, out);
    if (rc != 0)
        return rc;
    // several rows of one number count as found: the delete takes them all
    return out.value(0).toLongLong() > 0 ? 0 : 100;
}

bool DeleteDialog::refused(const QVariant& key)
{
    if (!key.isValid())
        return false;
    const auto [title, text] = refusal(key);
    sqlca().commit();
    if (title.isEmpty())
        return false;
    rt::messagebox(title, text, rt::Icon::StopSign);
    focusAndSelectAll(sle_1);
    return true;
}

long DeleteDialog::sle_1_modified()
{
    const QVariant key = typedKey();
    if (refused(key))
        return -1;
    const int rc = key.isValid() ? lookUp(key) : 100;
    // A look-up that failed tells its failure, not an absence.
    sql_error();
    sqlca().commit();
    if (rc < 0) {
        focusAndSelectAll(sle_1);
        return -1;
    }
    if (rc != 0) {
        rt::messagebox("提示：", QString::fromUtf8(m_spec.notFound));
        focusAndSelectAll(sle_1);
        return -1;
    }
    return 0;
}

void DeleteDialog::p_2_clicked()
{
    sle_1->setFocus();
    if (!mayDelete())
        return;
    const QString shown = sle_1->text().trimmed();
    const QVariant key = typedKey();
    if (refused(key))
        return;
    const int found = key.isValid() ? lookUp(key) : 100;
    if (found < 0) {
        // A look-up that failed tells its failure, not an absence; nothing is deleted.
        sql_error();
        sqlca().commit();
        focusAndSelectAll(sle_1);
        return;
    }
    afterLookUp(sle_1->text(), chosenUnit().isValid() ? chosenUnit().toString() : QString());
    sqlca().commit();
    if (found != 0) {
        rt::messagebox("提示：", QString::fromUtf8(m_spec.notFound));
        focusAndSelectAll(sle_1);
        return;
    }
    QVariantList params{key};
    QString sql = QString("DELETE FROM %1 WHERE %2 = ?").arg(m_spec.table, m_spec.keyColumn);
    if (m_spec.unitColumn) {
        sql += QString(" AND %1 = ?").arg(m_spec.unitColumn);
        params << chosenUnit();
    }
    sql += scopeCondition(params);
    rt::Transaction& t = sqlca();
    const QString prefix = QString::fromUtf8(m_spec.donePrefix) + shown;
    if (t.execute(sql, params) == 0 && t.sqlNRows > 0) {
        if (t.commit() == 0) {
            rt::messagebox("提示：", prefix + "成功!");
            closeWithReturn("DEL_END");
            return;
        }
    } else if (t.sqlCode == 0) {
        // Another counter deleted the row, or its condition no longer holds: nothing was deleted.
        t.rollback();
        const auto [title, text] = refusal(key);
        t.commit();
        rt::messagebox(title.isEmpty() ? QString("提示：") : title,
                       title.isEmpty() ? QString::fromUtf8(m_spec.notFound) : text, rt::Icon::StopSign);
        focusAndSelectAll(sle_1);
        return;
    }
    give_up_work(t);
    rt::messagebox_with_details(QString::fromUtf8(m_spec.failTitle),
                                prefix + "失败!" + (t.sqlErrText.isEmpty() ? QString() : "\n" + t.sqlErrText),
                                t.sqlErrDetail, rt::Icon::StopSign);
}

void DeleteDialog::p_1_clicked()
{
    // Nothing was deleted: the editor keeps its grid and the user's unsaved edits.
    closeWindow();
}

}  // namespace kestova
