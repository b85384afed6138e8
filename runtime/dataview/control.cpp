/*
 * Shows a data view either as a Qt table or as a painted, scrollable form, and carries input
 * between the editors and the engine behind it. The definition's processing property picks the
 * presentation in `rebuild`; signals of the engine then keep the shown one up to date. Typed text
 * travels from an editor through `editorChanged` and `checkItem` to `setitem`, and `itemchanged`
 * is emitted once it is stored. Both presentations share the refusal state (`m_refused` and the
 * `m_reopen` fields), which `checkItem` sets and `accepttext` reports. Rows and columns count from
 * 1 in the engine and from 0 in Qt's indexes and in the definition's own lists, so conversions by
 * one run through all the code.
 */
#include "runtime/dataview/control.h"

#include "runtime/dataview/editmask.h"
#include "runtime/dataview/format.h"
#include "runtime/dataview/render.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "runtime/textlimit.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace rt {

namespace {
// Layout positions are multiplied by these: 457 units across make 100 pixels, 80 units down make
// 20.
constexpr double kSx = 1.0 / 4.57;  // screen pixels per layout unit, across
constexpr double kSy = 1.0 / 4.0;   // and down

// Gives `def` for text that is not a whole number, the empty text of an unset property included;
// blanks around the number are ignored.
long toLong(const QString& s, long def)
{
    bool ok = false;
    const long v = s.trimmed().toLong(&ok);
    return ok ? v : def;
}

// A button object that is shown for the row.
bool isButton(const DataView& dv, int object, int row)
{
    // The index is tested first, so callers may pass the -1 of a missed hit test directly. The
    // visible property is evaluated for `row`, so the same button can be shown for one row and
    // hidden for another.
    return object >= 0 && dv.model().objects[size_t(object)].kind == "button" &&
           dv.objectProperty(object, "visible", row).trimmed() != "0";
}

// The object's rectangle in pixels, measured from the origin of its band; callers add the band's
// position and the scrolling. Text that is no whole number counts as 0. An object at x 457, y 80
// starts at (100, 20).
QRectF layoutRect(const DataView& dv, int object, int row)
{
    return QRectF(dv.objectProperty(object, "x", row).toInt() * kSx, dv.objectProperty(object, "y", row).toInt() * kSy,
                  dv.objectProperty(object, "width", row).toInt() * kSx, dv.objectProperty(object, "height", row).toInt() * kSy);
}

// The choices of a column with a code table or a drop-down data view: (display, data).
std::vector<std::pair<QString, QString>> choicesOf(DataView& dv, int column)
{
    // `column` counts from 1. For a drop-down data view the list is read from the child's rows at
    // each call, so it follows the child's present content; without a child the list is empty.
    std::vector<std::pair<QString, QString>> out;
    const auto& c = dv.model().columns[size_t(column - 1)];
    if (c.editStyle == "dddw") {
        if (DataView* child = dv.getchild(c.name)) {
            const int d = child->columnIndex(c.props.get("dddw.datacolumn"));
            const int s = child->columnIndex(c.props.get("dddw.displaycolumn"));
            // The index tests stand in the loop condition: when the data or the display column is
            // not found, no row is read and the list stays empty.
            for (int r = 1; d > 0 && s > 0 && r <= child->rowcount(); ++r)
                out.emplace_back(child->getitemdisplay(r, s), child->getitem(r, d).toString());
        }
        return out;
    }
    for (const auto& e : c.codes)
        out.emplace_back(e.display, e.data);
    return out;
}

// The editor of a radio-button column: one button per choice, `columns` across.
class RadioGroupEditor : public QWidget {
public:
    // Builds the buttons in the order of the choices and keeps each choice's data text in the
    // button's "data" property, which `setData` and `data` work with. The display text is never
    // used to identify a choice.
    RadioGroupEditor(const std::vector<std::pair<QString, QString>>& choices, int columns, QWidget* parent)
        : QWidget(parent), m_group(new QButtonGroup(this))
    {
        auto* lay = new QGridLayout(this);
        lay->setContentsMargins(1, 0, 1, 0);
        lay->setHorizontalSpacing(2);
        lay->setVerticalSpacing(0);
        // At least one column, since the grid position below divides by it. Five choices in two
        // columns put the last one (i = 4) in grid row 2, column 0.
        columns = std::max(1, columns);
        for (int i = 0; i < int(choices.size()); ++i) {
            auto* b = new QRadioButton(choices[size_t(i)].first, this);
            b->setProperty("data", choices[size_t(i)].second);
            lay->addWidget(b, i / columns, i % columns);
            m_group->addButton(b, i);
        }
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    QButtonGroup* group() const { return m_group; }
    // Marks the choice whose data text equals `data`. A null value marks none, even when a choice
    // has the empty text as its data.
    void setData(const QString& data, bool isNull)
    {
        for (QAbstractButton* b : m_group->buttons())
            if (!isNull && b->property("data").toString() == data) {
                b->setChecked(true);
                return;
            }
        // no choice holds the value: none is marked
        m_group->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so exclusiveness is off
        // while the marks are cleared and must be restored afterwards, or several choices could be
        // marked at once.
        for (QAbstractButton* b : m_group->buttons())
            b->setChecked(false);
        m_group->setExclusive(true);
    }
    // An empty result can mean that nothing is marked or that the marked choice has empty data;
    // `hasChoice` tells the two apart.
    QString data() const { return m_group->checkedButton() ? m_group->checkedButton()->property("data").toString() : QString(); }
    bool hasChoice() const { return m_group->checkedButton() != nullptr; }

private:
    QButtonGroup* m_group;
};

// A column with another edit style gets a default-constructed mask, so the caller has one type to
// test.
dv::EditMask maskOf(const dv::ColumnDef& c)
{
    return c.editStyle == "editmask" ? dv::EditMask::of(c.props.get("editmask.mask"), c.type) : dv::EditMask();
}

// An editor for a column by its edit style.
QWidget* makeEditor(DataView& dv, int column, QWidget* parent)
{
    // `column` counts from 1. The caller fills the editor with `setEditorValue`; what is created
    // here holds no value of the row yet.
    const auto& c = dv.model().columns[size_t(column - 1)];
    if (c.editStyle == "radiobuttons")
        return new RadioGroupEditor(choicesOf(dv, column), c.props.getInt("radiobuttons.columns", 1), parent);
    if (c.editStyle == "editmask") {
        const dv::EditMask m = maskOf(c);
        auto* le = new QLineEdit(parent);
        // A mask of kind None leaves a plain line editor without the mask properties, and the
        // value functions then treat it as plain text.
        if (m.kind == dv::EditMask::None)
            return le;
        // The mask and the column type travel with the widget. `setEditorValue`, `editorData` and
        // `editorChanged` rebuild the same mask from these two properties, so both must be set
        // together.
        le->setProperty("editmask", m.mask);
        le->setProperty("editmaskType", int(c.type));
        if (!m.inputMask.isEmpty()) {
            le->setInputMask(m.inputMask);
        } else if (m.kind == dv::EditMask::Number) {
            // With two decimals the pattern takes "-1,234.5" and refuses a third digit after the
            // point; without decimals the point itself is refused. Grouping commas are accepted
            // anywhere among the digits before the point.
            const QString rx = m.decimals > 0 ? QString("-?[0-9,]*(\\.[0-9]{0,%1})?").arg(m.decimals) : QString("-?[0-9,]*");
            le->setValidator(new QRegularExpressionValidator(QRegularExpression(rx), le));
        }
        return le;
    }
    // A plain edit column that has a code table gets a drop-down list too, because its stored data
    // differs from what is displayed.
    if (c.editStyle == "ddlb" || c.editStyle == "dddw" || (c.editStyle == "edit" && !c.codes.empty())) {
        auto* cb = new QComboBox(parent);
        for (const auto& [display, data] : choicesOf(dv, column))
            cb->addItem(display, data);
        // The property name is put together from the edit style, for example "ddlb.allowedit" or
        // "dddw.allowedit".
        cb->setEditable(c.props.getBool(c.editStyle + ".allowedit"));
        return cb;
    }
    auto* le = new QLineEdit(parent);
    // A limit in the definition goes before the column's size. The size limits string columns
    // alone; for other types without a limit the length stays free.
    const int limit = c.props.getInt("edit.limit", 0);
    if (limit > 0)
        rt::limitChars(le, limit);
    else if (c.type == dv::ColType::String && c.size > 0)
        rt::limitChars(le, c.size);
    return le;
}

// Puts the row's value into an editor of the kind `makeEditor` builds. The signals the form
// commits on (editingFinished, activated, idClicked) report user actions, so filling an editor
// here does not start a commit.
void setEditorValue(QWidget* w, DataView& dv, int row, int column)
{
    const dv::Value v = dv.getitem(row, column);
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // The entry is looked up by its data, not by its display text. A value outside the list is
        // shown as it is in an editable box, while a fixed list shows no entry, so that no wrong
        // choice appears.
        const int i = cb->findData(v.toString());
        if (i >= 0)
            cb->setCurrentIndex(i);
        else if (cb->isEditable())
            cb->setEditText(v.toString());
        else
            cb->setCurrentIndex(-1);
    } else if (auto* rg = dynamic_cast<RadioGroupEditor*>(w)) {
        rg->setData(v.toString(), v.isNull());
    } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
        const QVariant mask = le->property("editmask");
        if (mask.isValid())
            le->setText(dv::EditMask::of(mask.toString(), dv::ColType(le->property("editmaskType").toInt())).editText(v));
        else
            le->setText(v.toString());
    }
}

// The reverse of `setEditorValue`: the text to store for what the editor shows. An unknown widget
// gives an empty string.
QString editorData(QWidget* w)
{
    if (auto* rg = dynamic_cast<RadioGroupEditor*>(w))
        return rg->data();
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // Text typed into an editable box that matches no entry is the data itself; otherwise the
        // data of the current entry counts, not its display text.
        if (cb->isEditable() && cb->findText(cb->currentText()) < 0)
            return cb->currentText();
        return cb->currentData().toString();
    }
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        const QVariant mask = le->property("editmask");
        if (!mask.isValid())
            return le->text();
        // through the mask: the text as shown, blanks in their places, read back as data
        const auto m = dv::EditMask::of(mask.toString(), dv::ColType(le->property("editmaskType").toInt()));
        // With an input mask `text()` leaves out the blanks, which would shift the characters
        // after an empty place; `displayText()` keeps each character at its position for the mask
        // to read.
        return m.data(le->inputMask().isEmpty() ? le->text() : le->displayText());
    }
    return QString();
}

// True when the editor shows something other than the row's value; `data` receives its data text.
// A masked editor is compared through its mask, so that parts of a value the mask does not show
// (the seconds of a time under "hh:mm") are not lost by merely leaving the editor.
bool editorChanged(QWidget* w, const DataView& dv, int row, int column, QString& data)
{
    // `data` is filled before any comparison, so callers get the editor's text also when the
    // answer is false.
    data = editorData(w);
    const dv::Value v = dv.getitem(row, column);
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        const QVariant mask = le->property("editmask");
        if (mask.isValid()) {
            const auto m = dv::EditMask::of(mask.toString(), dv::ColType(le->property("editmaskType").toInt()));
            // The stored value takes the same way through the mask as the typed text did, so both
            // sides carry just the parts the mask shows.
            return m.data(m.editText(v)) != data;
        }
    }
    // A group without a mark is no change. A marked choice on a null value is one whatever its
    // data, so choosing an entry with empty data is noticed as well.
    if (auto* rg = dynamic_cast<RadioGroupEditor*>(w))
        return rg->hasChoice() && (v.isNull() || v.toString() != data);
    return v.toString() != data;
}

}  // namespace

// ---- grid model ---------------------------------------------------------------------------------

class GridModel : public QAbstractTableModel {
public:
    // Presents the engine's rows to the table without a copy: `data` reads from the view at each
    // call. Just the order of the columns and their headings are kept here, and `rebuild` renews
    // them.
    explicit GridModel(DataViewControl* owner) : QAbstractTableModel(owner), m_owner(owner) {}

    // Collects the columns and computed fields of the detail band from left to right and finds a
    // heading for each. It must run when the definition or the rows change, because the lists hold
    // indexes into the definition's objects.
    void rebuild()
    {
        // The reset makes the table drop its indexes, persistent ones too. `setData` relies on
        // this to notice that the cell of a refused text is gone.
        beginResetModel();
        m_cols.clear();
        const DataView& dv = m_owner->view();
        const auto& m = dv.model();
        for (int i = 0; i < int(m.objects.size()); ++i) {
            const auto& o = m.objects[size_t(i)];
            if ((o.kind == "column" || o.kind == "compute") && o.props.get("band", "detail") == "detail")
                m_cols.push_back(i);
        }
        // The sort is stable, so objects with the same x keep the order of the definition.
        std::stable_sort(m_cols.begin(), m_cols.end(), [&](int a, int b) {
            return m.objects[size_t(a)].props.getInt("x") < m.objects[size_t(b)].props.getInt("x");
        });
        m_headers.assign(m_cols.size(), -1);
        for (size_t k = 0; k < m_cols.size(); ++k) {
            // A heading is first looked up by name: the column "qty" belongs with the object
            // "qty_t".
            const int h = m.objectIndex(m.objects[size_t(m_cols[k])].name + "_t");
            if (h >= 0) {
                m_headers[k] = h;
                continue;
            }
            // else the heading whose left edge is nearest
            const int x = m.objects[size_t(m_cols[k])].props.getInt("x");
            // For a column at x 100 with headings at 70 and 150 the distances are 30 and 50, so
            // the one at 70 is taken. The strict comparison lets the first of two equally near
            // headings win.
            int best = -1, dist = 1 << 30;
            for (int i = 0; i < int(m.objects.size()); ++i) {
                const auto& o = m.objects[size_t(i)];
                if (o.kind == "text" && o.props.get("band") == "header" && std::abs(o.props.getInt("x") - x) < dist) {
                    dist = std::abs(o.props.getInt("x") - x);
                    best = i;
                }
            }
            // A heading 40 units or more away belongs to something else: the section gets -1 and
            // `headerData` shows the object's name. A header without texts ends here too, as
            // `dist` keeps its large start value.
            m_headers[k] = dist < 40 ? best : -1;
        }
        endResetModel();
    }
    // This and `headerAt` answer -1 for a section outside the lists, so callers can pass on the -1
    // that Qt gives for "no section".
    int objectAt(int section) const { return section >= 0 && section < int(m_cols.size()) ? m_cols[size_t(section)] : -1; }
    int headerAt(int section) const { return section >= 0 && section < int(m_headers.size()) ? m_headers[size_t(section)] : -1; }

    // A table has no child rows, so a valid parent counts none; the same holds for the columns.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_owner->view().rowcount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_cols.size()); }

    QVariant data(const QModelIndex& idx, int role) const override
    {
        if (!idx.isValid())
            return {};
        const DataView& dv = m_owner->view();
        // The model's rows start at 0, the engine's at 1. In the same way `o.column` starts at 0
        // and needs one added for `getitem`.
        const int row = idx.row() + 1;
        const int obj = m_cols[size_t(idx.column())];
        const auto& o = dv.model().objects[size_t(obj)];
        switch (role) {
        case Qt::DisplayRole: {
            // A check box column gives no text, since its mark comes from the check state role;
            // otherwise the raw data would stand beside the box.
            if (o.kind == "column")
                return dv.model().columns[size_t(o.column)].editStyle == "checkbox" ? QVariant()
                                                                                   : QVariant(dv.getitemdisplay(row, o.column + 1));
            // A computed field has no column number and is read by its name; its format is a
            // property that can differ from row to row.
            const dv::Value v = dv.getitem(row, o.name);
            const QString f = dv.objectProperty(obj, "format", row);
            return f.isEmpty() ? v.toString() : dv::formatValue(v, f);
        }
        case Qt::EditRole:
            return o.kind == "column" ? dv.getitem(row, o.column + 1).toString() : QVariant();
        case Qt::CheckStateRole:
            // The box is checked when the stored text equals the column's "on" text, "1" by
            // default. Other values, not just the "off" text, show as unchecked.
            if (o.kind == "column" && dv.model().columns[size_t(o.column)].editStyle == "checkbox") {
                const QString on = dv.model().columns[size_t(o.column)].props.get("checkbox.on", "1");
                return dv.getitem(row, o.column + 1).toString() == on ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole: {
            const int a = dv.objectProperty(obj, "alignment", row).toInt();
            return int(Qt::AlignVCenter | (a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft));
        }
        case Qt::ForegroundRole:
            return QBrush(rt::color(toLong(dv.objectProperty(obj, "color", row), 0)));
        case Qt::BackgroundRole: {
            // The selection comes from the engine and is tested first, so that a selected row is
            // highlighted over the background colours of its objects.
            if (dv.isselected(row))
                return QBrush(rt::color(rt::kColorHighlight));
            // No brush at all lets the table's base colour show; a missing or transparent
            // background colour ends the same way.
            if (dv.objectProperty(obj, "background.mode", row) == "1")
                return {};
            const long bg = toLong(dv.objectProperty(obj, "background.color", row), rt::kColorTransparent);
            return rt::isTransparent(bg) ? QVariant() : QVariant(QBrush(rt::color(bg)));
        }
        case Qt::FontRole:
            return objectFont(dv, obj, row);
        default:
            return {};
        }
    }

    // Heading properties are evaluated for row 0, as a heading belongs to no data row.
    QVariant headerData(int section, Qt::Orientation orient, int role) const override
    {
        if (orient == Qt::Vertical) {
            return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
        }
        const int h = headerAt(section);
        const DataView& dv = m_owner->view();
        // Without a heading object the object's name is shown, and the other roles are left to Qt.
        if (h < 0)
            return role == Qt::DisplayRole ? QVariant(dv.model().objects[size_t(objectAt(section))].name) : QVariant();
        if (role == Qt::DisplayRole)
            return dv.objectProperty(h, "text", 0);
        if (role == Qt::FontRole)
            return objectFont(dv, h, 0);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& idx) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // A read-only control offers no editing whatever the definition says; the flag is read at
        // each call, so changing it needs no rebuild.
        if (!idx.isValid() || m_owner->m_readOnly)
            return f;
        const auto& o = m_owner->view().model().objects[size_t(m_cols[size_t(idx.column())])];
        // A cell takes input when it shows a real column with a tab sequence above 0; computed
        // fields stay read-only. Check boxes are toggled in place and so get the checkable flag
        // instead of an editor.
        if (o.kind == "column" && o.props.getInt("tabsequence", 0) > 0) {
            if (m_owner->view().model().columns[size_t(o.column)].editStyle == "checkbox")
                f |= Qt::ItemIsUserCheckable;
            else
                f |= Qt::ItemIsEditable;
        }
        return f;
    }

    // The one way by which grid input reaches the engine: cell editors, check boxes and clicks on
    // radio choices all end here. The value is first compared, then offered to `checkItem`, then
    // stored, and `itemchanged` is emitted last, when the engine already holds the new value.
    bool setData(const QModelIndex& idx, const QVariant& value, int role) override
    {
        if (!idx.isValid())
            return false;
        DataView& dv = m_owner->view();
        const auto& o = dv.model().objects[size_t(m_cols[size_t(idx.column())])];
        if (o.kind != "column")
            return false;
        QString data = value.toString();
        if (role == Qt::CheckStateRole) {
            const auto& c = dv.model().columns[size_t(o.column)];
            // The click is translated into the column's own texts, so a column with "Y" and "N"
            // stores these and not 1 and 0.
            data = value.toInt() == Qt::Checked ? c.props.get("checkbox.on", "1") : c.props.get("checkbox.off", "0");
        } else if (role != Qt::EditRole) {
            return false;
        }
        const int row = idx.row() + 1;
        // Unchanged text counts as accepted without asking the check. A toggled check box goes on
        // in any case.
        if (dv.getitem(row, o.column + 1).toString() == data && role != Qt::CheckStateRole)
            return true;
        DataViewControl* owner = m_owner;
        // The callback runs later from the event loop, when rows may have been inserted or
        // deleted. The persistent index turns invalid when the model is reset, while a plain one
        // would point at whatever stands there then.
        const QPersistentModelIndex at(idx);
        if (!m_owner->checkItem(row, o.column + 1, data, [owner, at] {
                if (at.isValid()) {
                    owner->m_table->setCurrentIndex(at);
                    owner->m_table->edit(at);
                } else {
                    // Without this `accepttext` would go on answering -1 for a text that can no
                    // longer be corrected.
                    owner->m_reopen = false;  // the row is gone: no text waits for it
                }
            }))
            return true;
        // An empty text is stored as null. A value the engine does not take (an answer other than
        // 1) reports failure and emits nothing.
        if (dv.setitem(row, o.column + 1, data.isEmpty() ? dv::Value() : dv::Value::fromString(data)) != 1)
            return false;
        emit m_owner->itemchanged(row, dv.columnName(o.column + 1), data);
        return true;
    }

private:
    DataViewControl* m_owner;
    std::vector<int> m_cols;
    std::vector<int> m_headers;
};

// Connects the table's cells with the editors of the column's edit style and paints radio-button
// columns itself. Qt calls `createEditor`, then `setEditorData`, and on commit `setModelData`,
// which hands just changed text to the model.
class EditStyleDelegate : public QStyledItemDelegate {
public:
    EditStyleDelegate(DataViewControl* owner, GridModel* model) : QStyledItemDelegate(owner), m_owner(owner), m_model(model) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& idx) const override
    {
        const auto& o = m_owner->view().model().objects[size_t(m_model->objectAt(idx.column()))];
        QWidget* w = makeEditor(m_owner->view(), o.column + 1, parent);
        // Remembered for `accepttext`, which commits and closes the editor from outside. The
        // guarded pointer becomes null by itself when the table deletes the editor.
        m_open = w;
        return w;
    }
    // the editor open at the moment, if any
    QWidget* openEditor() const { return m_open; }
    void setEditorData(QWidget* editor, const QModelIndex& idx) const override
    {
        const auto& o = m_owner->view().model().objects[size_t(m_model->objectAt(idx.column()))];
        setEditorValue(editor, m_owner->view(), idx.row() + 1, o.column + 1);
        // a refused value comes back into its editor as typed
        if (m_owner->m_reopen && m_owner->m_reopenRow == idx.row() + 1 && m_owner->m_reopenColumn == o.column + 1) {
            // The flag is cleared as soon as the text is back, which lets `accepttext` commit
            // again. Row and column must both match, so an editor opened elsewhere in the meantime
            // does not receive this text.
            m_owner->m_reopen = false;
            if (auto* le = qobject_cast<QLineEdit*>(editor))
                le->setText(m_owner->m_reopenText);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& idx) const override
    {
        const auto& o = m_owner->view().model().objects[size_t(m_model->objectAt(idx.column()))];
        QString data;
        // Leaving a cell without a change stops here, so it neither asks the item check nor marks
        // the row as changed.
        if (editorChanged(editor, m_owner->view(), idx.row() + 1, o.column + 1, data))
            model->setData(idx, data, Qt::EditRole);
    }
    // a figure too wide for its cell is shortened with an ellipsis, never cut into another figure
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const override
    {
        QStyledItemDelegate::initStyleOption(opt, idx);
        if (const Qt::TextElideMode elide = figureElision(opt->text, opt->displayAlignment); elide != Qt::ElideNone)
            opt->textElideMode = elide;
    }
    // radio-button columns show every choice with its mark
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& idx) const override
    {
        // Other columns are painted by Qt; just radio-button columns take the way below.
        const dv::ColumnDef* c = radioColumn(idx);
        if (!c) {
            QStyledItemDelegate::paint(p, option, idx);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, idx);
        // The text is removed so that the style draws the cell's background and focus alone; the
        // choices are painted over it afterwards.
        opt.text.clear();
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        // A null text from the model becomes a null value, for which no choice below is marked.
        const dv::Value v = idx.data(Qt::EditRole).toString().isNull() ? dv::Value()
                                                                        : dv::Value::fromString(idx.data(Qt::EditRole).toString());
        // `editorEvent` computes the same rectangles from the same arguments. A change of the
        // arrangement has to be made in both, or clicks would reach a different choice than the
        // one shown.
        const auto rects = radioChoiceRects(QRectF(option.rect), int(c->codes.size()), c->props.getInt("radiobuttons.columns", 1));
        p->save();
        p->setFont(opt.font);
        p->setPen(opt.palette.color(QPalette::Text));
        // The column's own text colour, when there is one, replaces the palette's.
        const QVariant fg = idx.data(Qt::ForegroundRole);
        if (fg.canConvert<QBrush>())
            p->setPen(fg.value<QBrush>().color());
        for (size_t i = 0; i < rects.size(); ++i)
            paintRadioChoice(*p, rects[i], c->codes[i].display, !v.isNull() && v.toString() == c->codes[i].data);
        p->restore();
    }
    // a click on a choice of an editable radio-button cell chooses it
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& idx) override
    {
        const dv::ColumnDef* c = radioColumn(idx);
        // The choice is made when the mouse button is released. Read-only cells, other columns and
        // other events go to the base class.
        if (!c || !(model->flags(idx) & Qt::ItemIsEditable) || e->type() != QEvent::MouseButtonRelease)
            return QStyledItemDelegate::editorEvent(e, model, option, idx);
        const QPointF pos = static_cast<QMouseEvent*>(e)->position();
        const auto rects = radioChoiceRects(QRectF(option.rect), int(c->codes.size()), c->props.getInt("radiobuttons.columns", 1));
        for (size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(pos)) {
                // Clicking the choice that is already marked stores nothing. A null value is the
                // exception: its text may equal that of a choice with empty data, and the click
                // must still store it.
                if (idx.data(Qt::EditRole).toString() != c->codes[i].data || m_owner->view().isnull(idx.row() + 1, c->name))
                    model->setData(idx, c->codes[i].data, Qt::EditRole);
                return true;
            }
        return QStyledItemDelegate::editorEvent(e, model, option, idx);
    }

private:
    // The column behind a cell when it is a radio-button one, otherwise null. The pointer leads
    // into the definition and is used within one call; kept longer, it could outlive a change of
    // the definition.
    const dv::ColumnDef* radioColumn(const QModelIndex& idx) const
    {
        const int obj = m_model->objectAt(idx.column());
        if (obj < 0)
            return nullptr;
        const auto& m = m_owner->view().model();
        const auto& o = m.objects[size_t(obj)];
        if (o.kind != "column" || m.columns[size_t(o.column)].editStyle != "radiobuttons")
            return nullptr;
        return &m.columns[size_t(o.column)];
    }
    DataViewControl* m_owner;
    GridModel* m_model;
    // Mutable because Qt declares `createEditor` const, and that is where the pointer is set.
    mutable QPointer<QWidget> m_open;
};

// ---- buttons of a grid ----------------------------------------------------------------------------

// The heading row of a grid; it also shows the button objects of the header band, each measured from
// the grid column to its left as the definition places it.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(DataViewControl* owner) : QHeaderView(Qt::Horizontal, owner), m_owner(owner) {}

    // Where a header button stands on the heading row (viewport coordinates).
    QRect buttonRect(int object) const
    {
        const DataView& dv = m_owner->view();
        const int row = propertyRow();
        const QRectF r = layoutRect(dv, object, row);
        const int x = dv.objectProperty(object, "x", row).toInt();
        // The start value serves a button with no column at or left of its position: it keeps its
        // place in the layout, moved by the scrolling alone.
        double left = r.left() - offset();
        int anchor = -1;
        for (int s = 0; s < count(); ++s) {
            const int obj = m_owner->m_model->objectAt(s);
            if (obj < 0 || isSectionHidden(s))
                continue;
            const int cx = dv.model().objects[size_t(obj)].props.getInt("x");
            // The nearest column at or left of the button is its anchor. With columns at 0, 300
            // and 600 a button at 500 belongs to the one at 300 and stands 200 units, about 44
            // pixels, right of that section's present edge. It therefore moves along when columns
            // are made wider or are scrolled.
            if (cx <= x && cx > anchor) {
                anchor = cx;
                left = sectionViewportPosition(s) + (x - cx) * kSx;
            }
        }
        return QRectF(left, r.top(), r.width(), r.height()).toRect();
    }
    // In the order of the definition, which is also the order of painting; `buttonAt` searches it
    // backwards, so that of overlapping buttons the one on top gets the click.
    std::vector<int> buttons() const
    {
        std::vector<int> out;
        const DataView& dv = m_owner->view();
        const auto& m = dv.model();
        for (int i = 0; i < int(m.objects.size()); ++i)
            if (m.objects[size_t(i)].props.get("band", "detail").compare("header", Qt::CaseInsensitive) == 0 &&
                isButton(dv, i, propertyRow()))
                out.push_back(i);
        return out;
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The sections are drawn first, so the buttons lie over them.
        QHeaderView::paintEvent(e);
        QPainter p(viewport());
        const DataView& dv = m_owner->view();
        for (int b : buttons())
            paintButton(p, buttonRect(b), dv.objectProperty(b, "text", propertyRow()), objectFont(dv, b, propertyRow()),
                        m_down && b == m_pressed, this);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A press on a button is kept from the base class, which would otherwise take it as a
        // click on the section below and sort or resize the column.
        const int b = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : -1;
        if (b < 0) {
            QHeaderView::mousePressEvent(e);
            return;
        }
        m_pressed = b;
        m_down = true;
        viewport()->update();
        emit m_owner->clicked(0, m_owner->view().model().objects[size_t(b)].name);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (buttonAt(e->position().toPoint()) >= 0)
            mousePressEvent(e);  // a second click
        else
            QHeaderView::mouseDoubleClickEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // While a button is held, moves do not reach the base class; they just show the button as
        // pressed or released as the pointer leaves and enters it.
        if (m_pressed < 0) {
            QHeaderView::mouseMoveEvent(e);
            return;
        }
        const bool down = buttonAt(e->position().toPoint()) == m_pressed;
        if (down != m_down) {
            m_down = down;
            viewport()->update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_pressed < 0) {
            QHeaderView::mouseReleaseEvent(e);
            return;
        }
        // The pressed state is cleared before `buttonClick`, whose handlers may open dialogs or
        // close the window; nothing of this object is touched after that call.
        const int b = m_pressed;
        m_pressed = -1;
        m_down = false;
        viewport()->update();
        if (buttonAt(e->position().toPoint()) == b)
            m_owner->buttonClick(0, b);
    }

private:
    // The row for which header properties are evaluated: the topmost visible one. `rowAt` gives -1
    // in an empty table, which becomes 0; a top index of 4 becomes row 5. The clamp holds while
    // table and engine differ in their number of rows.
    int propertyRow() const
    {
        auto* t = m_owner->m_table;
        return std::clamp(t->rowAt(0) + 1, 0, m_owner->view().rowcount());
    }
    int buttonAt(const QPoint& pt) const
    {
        const auto bs = buttons();
        for (auto it = bs.rbegin(); it != bs.rend(); ++it)
            if (buttonRect(*it).contains(pt))
                return *it;
        return -1;
    }
    DataViewControl* m_owner;
    int m_pressed = -1;
    bool m_down = false;
};

// A strip below a grid's table that shows its summary or footer band, for the buttons the
// definition places there; it follows the table's horizontal scrolling.
class BandStrip : public QWidget {
public:
    // `band` is the name of the band to show, matched without regard to case. The strip fills its
    // own background, as the painted band need not cover it.
    BandStrip(DataViewControl* owner, const QString& band) : QWidget(owner), m_owner(owner), m_band(band)
    {
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }
    // Shown while the band has a height and holds an object (texts, computed fields, buttons).
    void relayout()
    {
        const DataView& dv = m_owner->view();
        const auto& m = dv.model();
        bool any = false;
        for (const auto& o : m.objects)
            any = any || o.props.get("band", "detail").compare(m_band, Qt::CaseInsensitive) == 0;
        // A missing or negative band height is raised to one pixel here; whether the strip is
        // shown at all is decided by the next line.
        setFixedHeight(std::max(1, int(std::max(0, m.bandHeight(m_band)) * kSy)));
        setVisible(any && m.bandHeight(m_band) > 0);
        update();
    }
    // Painting and hit testing both move by the table's scroll value, so a button is hit where it
    // is seen.
    QRect objectRect(int object) const
    {
        return layoutRect(m_owner->view(), object, row()).translated(-scroll(), 0).toRect();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        ReportPainter rp(m_owner->view(), kSx, kSy);
        // The pressed button is passed on while the pointer is over it; -1 draws all buttons as
        // released.
        rp.showButtons(this, m_down ? m_pressed : -1, row());
        rp.paintBand(p, m_band, row(), QPointF(-scroll(), 0));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int o = objectAt(e->position().toPoint());
        const DataView& dv = m_owner->view();
        if (e->button() == Qt::LeftButton && isButton(dv, o, row())) {
            m_pressed = o;
            m_down = true;
            update();
        }
        // Emitted for a press anywhere on the strip, with row 0 and an empty name where no object
        // stands. It comes last, since a handler may change the definition `o` refers to.
        emit m_owner->clicked(0, o >= 0 ? dv.model().objects[size_t(o)].name : QString());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // Qt sends a double click in place of the second press, so on a button it is handled as
        // another press; otherwise quick repeated clicks would lose every second one.
        if (isButton(m_owner->view(), objectAt(e->position().toPoint()), row()))
            mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_pressed < 0)
            return;
        const bool down = objectAt(e->position().toPoint()) == m_pressed;
        if (down != m_down) {
            m_down = down;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_pressed < 0)
            return;
        // The button is copied and the state cleared first, because `buttonClick` runs foreign
        // handlers.
        const int b = m_pressed;
        m_pressed = -1;
        m_down = false;
        update();
        if (objectAt(e->position().toPoint()) == b)
            m_owner->buttonClick(0, b);
    }

private:
    // the band shows the values of the last row
    int row() const { return m_owner->view().rowcount(); }
    int scroll() const { return m_owner->m_table->horizontalScrollBar()->value(); }
    int objectAt(const QPoint& pt) const
    {
        const DataView& dv = m_owner->view();
        const auto& m = dv.model();
        // Backwards through the definition, so the object painted last is found first. Lines and
        // hidden objects are passed over and do not cover what lies beneath them.
        for (int i = int(m.objects.size()) - 1; i >= 0; --i) {
            const auto& o = m.objects[size_t(i)];
            if (o.props.get("band", "detail").compare(m_band, Qt::CaseInsensitive) != 0 || o.kind == "line" ||
                dv.objectProperty(i, "visible", row()).trimmed() == "0")
                continue;
            if (objectRect(i).contains(pt))
                return i;
        }
        return -1;
    }
    DataViewControl* m_owner;
    QString m_band;
    int m_pressed = -1;
    bool m_down = false;
};

// ---- grid table ---------------------------------------------------------------------------------

// A table that scrolls by whole rows shows a whole row at its top also at the end of its rows (Qt lines the
// last row up with the bottom edge there, which cuts the first visible row).
class GridTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void scrollContentsBy(int dx, int dy) override
    {
        // Qt sets its own offset in the base call, here and in `updateGeometries`, so the
        // correction has to follow it in both.
        QTableView::scrollContentsBy(dx, dy);
        alignTopRow();
    }
    void updateGeometries() override
    {
        QTableView::updateGeometries();
        alignTopRow();
    }

private:
    // With ten rows of 20 pixels in a height of 105, Qt scrolls to offset 95 at the end and cuts
    // the fifth row. The scroll bar then stands at 5, the position of that row is 100, and setting
    // the offset to 100 shows five whole rows with 5 pixels left free below.
    void alignTopRow()
    {
        QScrollBar* sb = verticalScrollBar();
        QHeaderView* rows = verticalHeader();
        // Away from the end Qt already starts with a whole row, and a table that does not scroll
        // needs no correction.
        if (verticalScrollMode() != ScrollPerItem || sb->maximum() <= 0 || sb->value() != sb->maximum())
            return;
        const int top = rows->sectionPosition(rows->logicalIndex(sb->value()));
        // Stops when the offset is right already, which also avoids needless repaints; a negative
        // position means there is no such visible row.
        if (top < 0 || rows->offset() == top)
            return;
        rows->setOffset(top);
        viewport()->update();
    }
};

// ---- control ------------------------------------------------------------------------------------

DataViewControl::DataViewControl(QWidget* parent) : QWidget(parent)
{
    // Both presentations are built once and stay for the control's lifetime; `rebuild` just
    // switches between them. The signals of the engine are connected after the widgets exist,
    // because their handlers use them without asking.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_gridPage = new QWidget(this);
    m_table = new GridTable(m_gridPage);
    m_model = new GridModel(this);
    m_table->setModel(m_model);
    m_header = new GridHeader(this);
    m_table->setHorizontalHeader(m_header);
    // long texts are cut at the cell's edge, on one line, as the painted styles and the paper show them
    // (but figures: EditStyleDelegate)
    m_table->setTextElideMode(Qt::ElideNone);
    m_header->setTextElideMode(Qt::ElideNone);
    m_table->setWordWrap(false);
    // the heading row right of the last column is the list's white, not the window's colour behind it
    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Window, headerPalette.color(QPalette::Base));
    m_header->setPalette(headerPalette);
    m_summaryStrip = new BandStrip(this, "summary");
    m_footerStrip = new BandStrip(this, "footer");
    auto* gridLayout = new QVBoxLayout(m_gridPage);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    gridLayout->addWidget(m_table, 1);
    gridLayout->addWidget(m_summaryStrip);
    gridLayout->addWidget(m_footerStrip);
    connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The strips read the scroll position while painting, so a repaint is enough to move them
        // with the table.
        m_summaryStrip->update();
        m_footerStrip->update();
    });
    m_table->setItemDelegate(new EditStyleDelegate(this, m_model));
    // Qt's own selection is off: selected rows are kept by the engine and coloured through the
    // model's background role.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_canvas = new FormCanvas(this);
    m_stack->addWidget(m_gridPage);
    m_stack->addWidget(m_canvas);

    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataViewControl::onHeaderClicked);
    // Pointer moves over the cells and over the heading are reported with the row and object under them.
    m_table->viewport()->setMouseTracking(true);
    m_table->viewport()->installEventFilter(this);
    m_header->setMouseTracking(true);
    m_header->installEventFilter(this);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& idx) {
        // The row becomes current before the signal goes out, so a handler that asks for the
        // current row gets the clicked one.
        m_view.setrow(idx.row() + 1);
        emit clicked(idx.row() + 1, m_view.model().objects[size_t(m_model->objectAt(idx.column()))].name);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& idx) {
        emit doubleclicked(idx.row() + 1, m_view.model().objects[size_t(m_model->objectAt(idx.column()))].name);
    });
    // Moves by keyboard reach the engine here. The table creates its selection model in
    // `setModel`, so this connection has to come after that call and would be lost with another
    // model.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid())
                    m_view.setrow(cur.row() + 1);
            });

    connect(&m_view, &DataView::layoutChanged, this, &DataViewControl::rebuild);
    connect(&m_view, &DataView::rowsReset, this, [this] {
        // New rows reset the grid model; the form recomputes its scroll ranges and editors
        // instead.
        if (isGrid()) {
            m_model->rebuild();
            const int h = std::max(1, int(m_view.model().bandHeight("detail") * kSy));
            m_table->verticalHeader()->setDefaultSectionSize(h);
            m_summaryStrip->update();
            m_footerStrip->update();
        } else {
            m_canvas->relayout();
        }
    });
    // Inserting and deleting are treated as a full reset. The signal is emitted on the engine
    // itself, so its other listeners learn of the reset too.
    connect(&m_view, &DataView::rowInserted, this, [this](int) { emit m_view.rowsReset(); });
    connect(&m_view, &DataView::rowDeleted, this, [this](int) { emit m_view.rowsReset(); });
    connect(&m_view, &DataView::itemChanged, this, [this](int row, int) {
        // The whole row is refreshed, because computed fields and row-dependent colours may follow
        // from the changed item.
        if (isGrid())
            emit m_model->dataChanged(m_model->index(row - 1, 0), m_model->index(row - 1, m_model->columnCount() - 1));
        else {
            // the editors show the new value at once, so that accepting them does not put the old back
            m_canvas->updateEditors();
            m_canvas->viewport()->update();
        }
    });
    connect(&m_view, &DataView::selectionChanged, this, [this] {
        if (isGrid())
            m_table->viewport()->update();
        else
            m_canvas->viewport()->update();
    });
    connect(&m_view, &DataView::currentRowChanged, this, [this](int row) {
        if (isGrid()) {
            // The comparison ends the circle of table to `setrow` to this handler and back to the
            // table. The current column is kept; with no current cell its -1 becomes 0.
            if (row > 0 && m_model->columnCount() > 0 && m_table->currentIndex().row() != row - 1)
                m_table->setCurrentIndex(m_model->index(row - 1, std::max(0, m_table->currentIndex().column())));
        } else {
            m_canvas->updateEditors();
            m_canvas->viewport()->update();
        }
        // Sent after the display follows the new row, so handlers find the control in its new
        // state.
        emit rowfocuschanged(row);
    });
    connect(&m_view, &DataView::scrollRequested, this, [this](int row) {
        if (isGrid()) {
            if (m_model->columnCount() > 0)
                m_table->scrollTo(m_model->index(row - 1, 0));
        } else {
            m_canvas->scrollToRow(row);
        }
    });
    // pending edits go into the row before the engine writes it
    m_view.acceptHook = [this] { return accepttext(); };
    // Brings the pages into line with the definition the engine holds at this point; it needs the
    // table, strips and canvas created above.
    rebuild();
}

DataViewControl::~DataViewControl()
{
    // the views read the engine while they go; they go first
    disconnect(&m_view, nullptr, this, nullptr);
    // The hook holds `this` and must not be called any more once the pages below are gone.
    m_view.acceptHook = nullptr;
    // Left to QWidget's destructor the pages would go after the members, and so after `m_view`,
    // which their painting and editors read.
    delete m_gridPage;
    delete m_canvas;
    m_gridPage = nullptr;
    m_table = nullptr;
    m_canvas = nullptr;
}

int DataViewControl::setdataobject(const QString& name)
{
    return m_view.setdataobject(name);
}

void DataViewControl::rebuild()
{
    // "1" means the grid; with another value the painted form is shown.
    const bool grid = m_view.model().dw.get("processing", "0") == "1";
    m_stack->setCurrentWidget(grid ? m_gridPage : static_cast<QWidget*>(m_canvas));
    // the table reads as hidden while a form is shown, as it did as a page of its own
    m_table->setVisible(grid);
    // the shown presentation takes the focus given to the control
    setFocusProxy(grid ? static_cast<QWidget*>(m_table) : static_cast<QWidget*>(m_canvas));
    updateTabbing();
    if (grid) {
        m_model->rebuild();
        for (int s = 0; s < m_model->columnCount(); ++s) {
            const auto& o = m_view.model().objects[size_t(m_model->objectAt(s))];
            // Narrow columns keep 8 pixels: 20 units would give 4. Hidden columns remain in the
            // model, so that section numbers go on matching its lists.
            m_table->setColumnWidth(s, std::max(8, int(o.props.getInt("width") * kSx)));
            m_table->setColumnHidden(s, o.props.get("visible", "1") == "0");
        }
        const int hh = std::max(1, int(m_view.model().bandHeight("header") * kSy));
        // A header band that comes to one pixel or less hides the heading row; a shown one gets at
        // least 18 pixels.
        m_table->horizontalHeader()->setVisible(hh > 1);
        m_table->horizontalHeader()->setFixedHeight(std::max(hh, 18));
        m_table->verticalHeader()->setDefaultSectionSize(std::max(1, int(m_view.model().bandHeight("detail") * kSy)));
        m_summaryStrip->relayout();
        m_footerStrip->relayout();
    } else {
        m_canvas->relayout();
    }
}

bool DataViewControl::isGrid() const
{
    // The shown page is itself the state, so there is no separate flag that could differ from it.
    // `rebuild` is the place that changes it.
    return m_stack->currentWidget() == m_gridPage;
}

void DataViewControl::updateTabbing()
{
    // Tab moves between the cells of a grid only when it has cells to edit; a list that is only
    // read passes Tab on to the window's next control.
    bool editable = false;
    // The same conditions as in the model's `flags`: a detail column with a tab sequence above 0
    // in a control that is not read-only.
    if (!m_readOnly)
        for (const auto& o : m_view.model().objects)
            editable = editable || (o.kind == "column" && o.props.get("band", "detail") == "detail" &&
                                    o.props.getInt("tabsequence", 0) > 0);
    m_table->setTabKeyNavigation(editable);
}

// Header, strips and form all report their finished button clicks here. The signal goes out first,
// then the built-in action of the button runs.
void DataViewControl::buttonClick(int row, int object)
{
    const auto& objects = m_view.model().objects;
    if (object < 0 || object >= int(objects.size()))
        return;
    // A copy, because a handler may load another definition and with it replace the objects.
    const QString name = objects[size_t(object)].name;
    // a handler of the signal may close the window that holds the control
    QPointer<DataViewControl> alive(this);
    emit buttonclicked(row, name);
    // The name has to lead to the same object still; otherwise the definition was changed by the
    // handler and the action of `object` would belong to another one.
    if (!alive || m_view.model().objectIndex(name) != object)
        return;
    switch (m_view.objectProperty(object, "action", row).trimmed().toInt()) {
    case 4:  // next page, its first row current
    case 5:  // prior page
    {
        if (m_view.rowcount() == 0)
            break;
        const bool next = m_view.objectProperty(object, "action", row).trimmed().toInt() == 4;
        // `rowAt` gives -1 without a visible row, which the lower bound turns into row 1. The page
        // size is at least 1 too, so the step is never zero.
        const int first = isGrid() ? std::max(1, m_table->rowAt(0) + 1) : m_canvas->firstVisibleRow();
        const int page = isGrid() ? std::max(1, m_table->viewport()->height() / std::max(1, m_table->rowHeight(0)))
                                  : m_canvas->rowsPerPage();
        // the current row moves by a page too, also when the last page cannot scroll to the top
        const int target = std::clamp(std::max(first, m_view.getrow()) + (next ? page : -page), 1, m_view.rowcount());
        m_view.setrow(target);
        m_view.scrolltorow(target);
        break;
    }
    case 15:
        print();
        break;
    case 16:
        printpreview();
        break;
    default:  // user-defined (0) and the actions no definition uses
        break;
    }
}

bool DataViewControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && m_model) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const auto& objects = m_view.model().objects;
        // Row 0 with an empty name reports a place without an object; over the heading the row
        // stays 0 as well.
        int row = 0, object = -1;
        if (watched == m_table->viewport()) {
            const QModelIndex idx = m_table->indexAt(pos);
            if (idx.isValid()) {
                row = idx.row() + 1;
                object = m_model->objectAt(idx.column());
            }
        } else if (watched == m_header) {
            const int section = m_header->logicalIndexAt(pos);
            if (section >= 0)
                object = m_model->headerAt(section);
        }
        if (object >= 0 && object < int(objects.size()))
            emit mousemove(row, objects[size_t(object)].name, objects[size_t(object)].kind);
        else
            emit mousemove(row, QString(), QString());
    }
    // The event is only watched, not consumed: the base class lets it pass on to the table.
    return QWidget::eventFilter(watched, event);
}

void DataViewControl::onHeaderClicked(int section)
{
    const int h = m_model->headerAt(section);
    const int obj = m_model->objectAt(section);
    // The click is reported first and for each section, also when sorting by the heading is
    // switched off.
    emit clicked(0, h >= 0 ? m_view.model().objects[size_t(h)].name : QString());
    if (!m_headerSort || obj < 0)
        return;
    const QString col = m_view.model().objects[size_t(obj)].name;
    // The first click on "qty" sorts by "qty A", the second by "qty D"; another column begins
    // ascending again.
    m_sortDescending = col == m_sortColumn ? !m_sortDescending : false;
    m_sortColumn = col;
    m_view.setsort(col + (m_sortDescending ? " D" : " A"));
    m_view.sort();
}

// Takes the text still open in an editor into the row. Returns 1 when nothing stands against going
// on and -1 when a text was refused; the engine calls it through `acceptHook` before it writes.
int DataViewControl::accepttext()
{
    if (isGrid()) {
        // an open cell editor: commit and close it
        auto* d = static_cast<EditStyleDelegate*>(m_table->itemDelegate());
        // A refused text still on its way back into its cell (the cell was left by a click, say on the
        // save) has been refused already: nothing is accepted before it is corrected.
        if (m_reopen)
            return -1;
        // Cleared first, since the commit below runs through the delegate and the model into
        // `checkItem` before `commitData` returns, and a refusal is seen from the flag alone.
        m_refused = false;
        // (an editor the view has closed already is only waiting to be deleted)
        if (QWidget* w = d->openEditor(); w && w->isVisible()) {
            // Commit before close, because the text is read from the editor.
            emit d->commitData(w);
            emit d->closeEditor(w);
        }
        return m_refused ? -1 : 1;
    }
    return m_canvas->accept();
}

void DataViewControl::editcell(int row, const QString& column)
{
    // Does nothing for a form, whose fields are open on the current row anyway.
    if (!isGrid())
        return;
    const int c = m_view.columnIndex(column);
    for (int section = 0; section < m_model->columnCount(); ++section) {
        const int obj = m_model->objectAt(section);
        if (obj < 0)
            continue;
        const auto& o = m_view.model().objects[size_t(obj)];
        // Computed fields have no column number and are passed over. A column that has no section
        // in the grid leaves focus and current row as they were.
        if (o.kind != "column" || o.column + 1 != c)
            continue;
        const QModelIndex at = m_model->index(row - 1, section);
        // The engine's row is set first, then focus and current cell, and the editor is opened
        // last, when its cell has been scrolled into view.
        m_view.setrow(row);
        m_table->setFocus(Qt::OtherFocusReason);
        m_table->setCurrentIndex(at);
        m_table->scrollTo(at);
        m_table->edit(at);
        return;
    }
}

// Asks the `itemcheck` handler whether `data` may be stored. Answer 0 accepts, 1 refuses and keeps
// the typed text for correction, and others refuse and give the text up. True tells the caller to
// store the value; after false the caller looks at `m_reopen` to see which kind of refusal it was.
bool DataViewControl::checkItem(int row, int column, const QString& data, const std::function<void()>& reopen)
{
    if (!itemcheck)
        return true;
    const int answer = itemcheck(row, m_view.columnName(column), data);
    if (answer == 0) {
        // A text taken for the cell replaces one refused there that is still on its way back.
        if (m_reopen && m_reopenRow == row && m_reopenColumn == column)
            m_reopen = false;
        return true;
    }
    m_refused = true;
    if (answer == 1) {
        // the typed text stays and the editor keeps the input
        m_reopen = true;
        m_reopenText = data;
        m_reopenRow = row;
        m_reopenColumn = column;
        // The editor is usually being closed at this moment, so `reopen` waits until the running
        // event is finished. With the control as context the call is dropped when the control is
        // destroyed before.
        QTimer::singleShot(0, this, reopen);
    }
    return false;
}

int DataViewControl::update(bool accept, bool resetflag)
{
    return m_view.update(accept, resetflag);
}

void DataViewControl::setredraw(bool on)
{
    setUpdatesEnabled(on);
}

void DataViewControl::setReadOnly(bool on)
{
    // Set before the two calls below, which read it: the table's tabbing is decided anew and the
    // form removes or creates its fields.
    m_readOnly = on;
    updateTabbing();
    m_canvas->updateEditors();
}

int DataViewControl::print(const QString& jobName)
{
    // Text still in an editor goes into the row first, so that it appears on paper.
    accepttext();
    QString pdf;
    const int rc = m_view.print(jobName, &pdf);
    // A path in `pdf` means the report became a file instead of a printout, which the user is told
    // even though printing succeeded.
    if (rc == 1 && !pdf.isEmpty())
        rt::messagebox("打印", "没有找到打印机，报表已保存为 PDF 文件：\n" + QDir::toNativeSeparators(pdf));
    else if (rc != 1)
        rt::messagebox("打印",
                       QPrinterInfo::defaultPrinter().isNull()
                           ? "报表没有打印出来：没有找到打印机，PDF 文件也无法写入文件夹\n" +
                                 QDir::toNativeSeparators(printOutputDir())
                           : QString("报表没有打印出来，请检查打印机。"),
                       rt::Icon::StopSign);
    return rc;
}

int DataViewControl::printpreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dlg(&printer, this);
    // The dialog asks for the pages again whenever its printer settings change, so the report is
    // drawn anew on the printer it passes. The view is captured through `this`, which lives on
    // while `exec` runs.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printDataView(m_view, *p); });
    dlg.exec();
    return 1;
}

void DataViewControl::scrollnextpage()
{
    // Moves the view and leaves the current row alone, unlike the page buttons in `buttonClick`.
    // The scroll bars hold the position within their range at both ends.
    if (isGrid()) {
        auto* sb = m_table->verticalScrollBar();
        sb->setValue(sb->value() + sb->pageStep());
    } else {
        m_canvas->scrollToRow(m_canvas->firstVisibleRow() + m_canvas->rowsPerPage());
    }
}

void DataViewControl::scrollpriorpage()
{
    if (isGrid()) {
        auto* sb = m_table->verticalScrollBar();
        sb->setValue(sb->value() - sb->pageStep());
    } else {
        m_canvas->scrollToRow(std::max(1, m_canvas->firstVisibleRow() - m_canvas->rowsPerPage()));
    }
}

// ---- painted styles -----------------------------------------------------------------------------

FormCanvas::FormCanvas(DataViewControl* owner) : QAbstractScrollArea(owner), m_owner(owner)
{
    // Mouse tracking lets `mouseMoveEvent` report the object under the pointer without a button
    // held down.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The focus ring is painted on the rows' area: it is painted anew when the focus comes or goes.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == this || now == this)
            viewport()->update();
    });
}

FormCanvas::~FormCanvas()
{
    // The base classes' destructors move the focus away from the canvas; by then it is no canvas.
    disconnect(m_focusWatch);
}

// The top of a row in the viewport. With a header of 20 pixels, rows of 25 and a scroll position
// of 10, row 3 starts at 20 + 50 - 10 = 60. The number after the last row gives the top of the
// summary band.
double FormCanvas::rowTop(int row) const
{
    const auto& m = m_owner->view().model();
    const double header = std::max(0, m.bandHeight("header")) * kSy;
    // At least one unit high, because other methods divide by the row height.
    const double detail = std::max(1, m.bandHeight("detail")) * kSy;
    return header + (row - 1) * detail - verticalScrollBar()->value();
}

void FormCanvas::relayout()
{
    const auto& m = m_owner->view().model();
    const double header = std::max(0, m.bandHeight("header")) * kSy;
    const double detail = std::max(1, m.bandHeight("detail")) * kSy;
    const double summary = std::max(0, m.bandHeight("summary")) * kSy;
    const double total = header + m_owner->view().rowcount() * detail + summary;
    // Header, rows and summary of 20 + 250 + 30 pixels in a viewport of 200 give a range of 0 to
    // 100; what fits entirely gets the range 0.
    verticalScrollBar()->setRange(0, std::max(0, int(total) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, int(detail)));
    int width = 0;
    // The widest right edge over all bands, in layout units, decides how far the form scrolls
    // sideways.
    for (const auto& o : m.objects)
        width = std::max(width, o.props.getInt("x") + o.props.getInt("width"));
    horizontalScrollBar()->setRange(0, std::max(0, int(width * kSx) - viewport()->width()));
    // After the ranges, since setting them can move the scroll position that the editors are
    // placed by.
    updateEditors();
    viewport()->update();
}

int FormCanvas::firstVisibleRow() const
{
    const auto& m = m_owner->view().model();
    const double detail = std::max(1, m.bandHeight("detail")) * kSy;
    // With rows of 25 pixels a scroll position of 60 gives 60 / 25 = 2.4, cut to 2, so row 3 is
    // the first one below the fixed header.
    return std::max(1, int(verticalScrollBar()->value() / detail) + 1);
}

int FormCanvas::rowsPerPage() const
{
    const double detail = std::max(1, m_owner->view().model().bandHeight("detail")) * kSy;
    // At least 1, so paging still moves when a row is taller than the viewport.
    return std::max(1, int(viewport()->height() / detail));
}

void FormCanvas::scrollToRow(int row)
{
    const double detail = std::max(1, m_owner->view().model().bandHeight("detail")) * kSy;
    // Puts the row directly below the fixed header, as far as the scroll range allows; the bar
    // limits values outside it.
    verticalScrollBar()->setValue(int((row - 1) * detail));
}

void FormCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const DataView& dv = m_owner->view();
    ReportPainter rp(dv, kSx, kSy);
    rp.showButtons(this, m_down ? m_pressed : -1, m_pressedRow);  // row 0: a button outside the rows
    const double dx = -horizontalScrollBar()->value();
    const double detail = rp.bandHeight("detail");
    const int rows = dv.rowcount();
    // Begins one row early and ends at the first row below the viewport, so the work depends on
    // the visible rows and not on the number of rows.
    for (int r = std::max(1, firstVisibleRow() - 1); r <= rows; ++r) {
        const double top = rowTop(r);
        if (top > viewport()->height())
            break;
        // The highlight goes under the band, so the objects are painted over it.
        if (dv.isselected(r))
            p.fillRect(QRectF(0, top, viewport()->width(), detail), rt::color(rt::kColorHighlight));
        rp.paintBand(p, "detail", r, QPointF(dx, top));
    }
    // The summary follows the last row and shows the values of that row.
    const double sumTop = rowTop(rows + 1);
    if (sumTop < viewport()->height())
        rp.paintBand(p, "summary", rows, QPointF(dx, sumTop));
    // the header stays at the top
    const double header = rp.bandHeight("header");
    if (header > 0) {
        // The header is painted after the rows, on a filled background, because rows scrolled
        // upwards pass beneath it.
        p.fillRect(QRectF(0, 0, viewport()->width(), header), palette().base());
        rp.paintBand(p, "header", std::max(1, firstVisibleRow()), QPointF(dx, 0));
    }
    // Without a frame of its own the list shows the focus by the run time's ring.
    if (hasFocus())
        drawFocusRing(p, viewport()->rect(), palette());
}

void FormCanvas::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The scroll ranges depend on the size of the viewport.
    relayout();
}

void FormCanvas::scrollContentsBy(int, int)
{
    // The base class's moving of the child widgets is replaced: the editors are placed anew from
    // the scroll position and the rows painted again.
    updateEditors();
    viewport()->update();
}

QRect FormCanvas::objectRect(int object, int row) const
{
    const DataView& dv = m_owner->view();
    const auto& o = dv.model().objects[size_t(object)];
    const double dx = -horizontalScrollBar()->value();
    const QString band = o.props.get("band", "detail").toLower();
    // Objects of the detail band move with their row and those of the summary with the end of the
    // rows; other bands stay at the top, as they are painted.
    const double top = band == "detail" ? rowTop(row) : band == "summary" ? rowTop(dv.rowcount() + 1) : 0;
    return QRectF(dx + dv.objectProperty(object, "x", row).toInt() * kSx, top + dv.objectProperty(object, "y", row).toInt() * kSy,
                  dv.objectProperty(object, "width", row).toInt() * kSx, dv.objectProperty(object, "height", row).toInt() * kSy)
        .toRect();
}

// Finds the row and the topmost visible object under a point. Row 0 stands for a place outside the
// rows, such as the header or the summary.
FormCanvas::Hit FormCanvas::hitTest(const QPoint& pt) const
{
    const DataView& dv = m_owner->view();
    const auto& m = dv.model();
    Hit h;
    const double header = std::max(0, m.bandHeight("header")) * kSy;
    const double detail = std::max(1, m.bandHeight("detail")) * kSy;
    if (pt.y() >= header) {
        // The reverse of `rowTop`: with a header of 20, rows of 25 and a scroll position of 10, y
        // = 60 gives (60 - 20 + 10) / 25 = 2, so row 3.
        const int row = int((pt.y() - header + verticalScrollBar()->value()) / detail) + 1;
        if (row >= 1 && row <= dv.rowcount())
            h.row = row;
    }
    for (int i = int(m.objects.size()) - 1; i >= 0; --i) {
        const auto& o = m.objects[size_t(i)];
        const QString band = o.props.get("band", "detail");
        // On a row just detail objects can be hit, elsewhere just the others. This keeps rows
        // hidden beneath the fixed header from answering.
        if ((band == "detail") != (h.row > 0))
            continue;
        // Visibility is asked for the row the band is painted with: the last one for the summary
        // and the first visible one for the header.
        const int row = h.row > 0 ? h.row : band.compare("summary", Qt::CaseInsensitive) == 0 ? dv.rowcount() : std::max(1, firstVisibleRow());
        if (dv.objectProperty(i, "visible", row).trimmed() == "0")
            continue;
        if (objectRect(i, std::max(1, h.row)).contains(pt)) {
            h.object = o.name;
            h.index = i;
            break;
        }
    }
    return h;
}

void FormCanvas::mousePressEvent(QMouseEvent* e)
{
    const Hit h = hitTest(e->pos());
    // The raised row makes 0 into 1, since button properties outside the rows still need a row to
    // be evaluated for.
    if (e->button() == Qt::LeftButton && isButton(m_owner->view(), h.index, std::max(1, h.row))) {
        m_pressed = h.index;
        m_pressedRow = h.row;
        m_down = true;
        viewport()->update();
    }
    // The row becomes current before `clicked` is emitted, so handlers work on the row that was
    // clicked.
    if (h.row > 0)
        m_owner->view().setrow(h.row);
    emit m_owner->clicked(h.row, h.object);
}

void FormCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const Hit h = hitTest(e->pos());
    const auto& objects = m_owner->view().model().objects;
    // Reported for each move, also while a button is held; an empty name and kind mean no object.
    emit m_owner->mousemove(h.row, h.object,
                            h.index >= 0 && h.index < int(objects.size()) ? objects[size_t(h.index)].kind : QString());
    if (m_pressed < 0)
        return;
    // The same button exists once per row, so the row has to match as well as the object.
    const bool down = h.index == m_pressed && h.row == m_pressedRow;
    if (down != m_down) {
        m_down = down;
        viewport()->update();
    }
}

void FormCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_pressed < 0)
        return;
    const Hit h = hitTest(e->pos());
    // Copies are taken and the state cleared before `buttonClick`, during which a handler may
    // close the window.
    const int object = m_pressed, row = m_pressedRow;
    m_pressed = -1;
    m_pressedRow = 0;
    m_down = false;
    viewport()->update();
    // released over the button it was pressed on: a click
    if (h.index == object && h.row == row)
        m_owner->buttonClick(row, object);
}

void FormCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    const Hit h = hitTest(e->pos());
    emit m_owner->doubleclicked(h.row, h.object);
    // on a button the second click of a double click is a click of its own
    if (e->button() == Qt::LeftButton && isButton(m_owner->view(), h.index, std::max(1, h.row))) {
        // Sets the pressed state as a press does, so the release that follows completes a second
        // click.
        m_pressed = h.index;
        m_pressedRow = h.row;
        m_down = true;
        viewport()->update();
    }
}

// Keeps one set of fields for the current row and places them over its painted objects. It runs
// after scrolling, resizing, row changes and changes of values, so it creates the fields once per
// row and otherwise just moves and refills them.
void FormCanvas::updateEditors()
{
    DataView& dv = m_owner->view();
    const int row = dv.getrow();
    const auto& m = dv.model();
    // Another row or the read-only state discards the fields. Row 0 in `m_editorRow` stands for
    // none, and the form itself can be reached by Tab again.
    if (row != m_editorRow || m_owner->isReadOnly()) {
        for (auto& e : m_editors)
            delete e.w.data();
        m_editors.clear();
        m_editorRow = 0;
        setFocusPolicy(Qt::StrongFocus);
    }
    if (row < 1 || m_owner->isReadOnly())
        return;
    if (m_editors.empty()) {
        std::vector<int> objs;
        for (int i = 0; i < int(m.objects.size()); ++i) {
            const auto& o = m.objects[size_t(i)];
            if (o.kind == "column" && o.props.get("band", "detail") == "detail" && o.props.getInt("tabsequence", 0) > 0)
                objs.push_back(i);
        }
        // Fields are created in tab sequence, which sets the focus order below and the order in
        // which `accept` stores them. Equal numbers keep the definition's order.
        std::stable_sort(objs.begin(), objs.end(), [&](int a, int b) {
            return m.objects[size_t(a)].props.getInt("tabsequence") < m.objects[size_t(b)].props.getInt("tabsequence");
        });
        QWidget* prev = nullptr;
        for (int i : objs) {
            const int col = m.objects[size_t(i)].column + 1;
            QWidget* w = makeEditor(dv, col, viewport());
            w->setObjectName(m.objects[size_t(i)].name);
            w->setFont(objectFont(dv, i, row));
            setEditorValue(w, dv, row, col);
            // Stores a field when the user finishes with it. The row is asked from the engine at
            // that time rather than captured with the field.
            auto commit = [this, w, col] {
                DataView& v = m_owner->view();
                const int r = v.getrow();
                QString data;
                if (r < 1 || !editorChanged(w, v, r, col, data))
                    return;
                if (!m_owner->checkItem(r, col, data, [w] {
                        if (w)
                            w->setFocus();
                    })) {
                    // An unset flag means the text was refused for good, so the row's value
                    // returns. With the flag set the typed text stays in the field, and the
                    // callback merely brings the focus back.
                    if (!m_owner->m_reopen)
                        setEditorValue(w, v, r, col);
                    // In a form the text never leaves its field, so nothing is left to wait for; a
                    // set flag would concern the grid's editors alone.
                    m_owner->m_reopen = false;
                    return;
                }
                if (v.setitem(r, col, data.isEmpty() ? dv::Value() : dv::Value::fromString(data)) == 1)
                    emit m_owner->itemchanged(r, v.columnName(col), data);
            };
            // Line editors commit on leaving or Enter, lists and radio groups as soon as the user
            // picks a choice.
            if (auto* le = qobject_cast<QLineEdit*>(w))
                connect(le, &QLineEdit::editingFinished, this, commit);
            if (auto* cb = qobject_cast<QComboBox*>(w))
                connect(cb, QOverload<int>::of(&QComboBox::activated), this, commit);
            if (auto* rg = dynamic_cast<RadioGroupEditor*>(w))
                connect(rg->group(), &QButtonGroup::idClicked, this, commit);
            // The fields follow the form in the window's tab order.
            QWidget::setTabOrder(prev ? prev : static_cast<QWidget*>(this), w);
            prev = w;
            m_editors.push_back({i, col, w});
        }
        m_editorRow = row;
        // A form with fields is no stop of its own: Tab goes from field to field, and the focus given to
        // the form goes on to its first field.
        setFocusPolicy(m_editors.empty() ? Qt::StrongFocus : Qt::ClickFocus);
    }
    for (auto& e : m_editors) {
        if (!e.w)
            continue;
        // Position and visibility are evaluated at each call, as both can depend on the row's
        // values and on scrolling.
        e.w->setGeometry(objectRect(e.object, row));
        e.w->setVisible(dv.objectProperty(e.object, "visible", row) != "0");
        // The field with the focus keeps its text, otherwise a change elsewhere in the row would
        // overwrite what is being typed.
        if (!e.w->hasFocus())
            setEditorValue(e.w, dv, row, e.column);
    }
}

void FormCanvas::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The first field that is shown and enabled takes over the focus, with the original reason, so
    // a line editor behaves as if it had been reached by Tab directly. Without such a field the
    // form keeps the focus and its ring.
    for (auto& ed : m_editors)
        if (ed.w && !ed.w->isHidden() && ed.w->isEnabled()) {
            ed.w->setFocus(e->reason());
            return;
        }
}

// Stores the changed fields in tab order and stops at the first refusal with -1; fields before it
// are stored already. Without a current row there is nothing to accept and the answer is 1.
int FormCanvas::accept()
{
    DataView& dv = m_owner->view();
    const int row = dv.getrow();
    if (row < 1)
        return 1;
    for (auto& e : m_editors) {
        if (!e.w)
            continue;
        QString data;
        if (!editorChanged(e.w, dv, row, e.column, data))
            continue;
        // The callback runs later, when a change of row may have deleted the field; the guarded
        // pointer is null then.
        QPointer<QWidget> w = e.w;
        if (!m_owner->checkItem(row, e.column, data, [w] {
                if (w)
                    w->setFocus();
            })) {
            // As in the commit of a single field: the old value returns unless the refused text is
            // to stay for correction.
            if (!m_owner->m_reopen)
                setEditorValue(e.w, dv, row, e.column);
            m_owner->m_reopen = false;
            return -1;
        }
        // A value the engine does not take stops the acceptance too, and its `itemchanged` is not
        // emitted.
        if (dv.setitem(row, e.column, data.isEmpty() ? dv::Value() : dv::Value::fromString(data)) != 1)
            return -1;
        emit m_owner->itemchanged(row, dv.columnName(e.column), data);
    }
    return 1;
}

}  // namespace rt
