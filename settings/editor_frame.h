// The frame of the master-data editors: a modal grid over one table with add, save, discard and delete
// buttons, and the small modal dialog that deletes one row by its number. Each editor fills in the
// variation points (open preparation, new-row number, item checks, save outcome, delete dialog).
#pragma once
#include "runtime/controls.h"
#include "runtime/dataview/control.h"
#include "runtime/window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

namespace kestova {

// True when the logged-in operator's level is "9"; a NULL or empty level is not.
bool level_is_admin();
// The same check made where an action runs: reads the level stored now and shows a refusal.
bool require_level9();
// Shows the refusal of a permission position when `check_prems` does not grant it.
bool require_position(int position, const QString& refusal);

struct EditorTexts {
    const char* title;
    const char* add;     // cb_2
    const char* remove;  // cb_4
    const char* save;    // cb_1
    const char* quit;    // cb_3
    const char* deleteDialog;
    const char* saveWord = "";     // returned after a successful save; empty: the editor stays open
    const char* discardWord = "";  // returned by the discard button; empty: none
};

class MasterEditor : public rt::Window {
    Q_OBJECT
public:
    MasterEditor(const QString& className, const QString& dataobject, const EditorTexts& texts);

    void onOpen() override;
    void onTimer() override;

    void cb_1_clicked();  // save
    void cb_2_clicked();  // add
    void cb_3_clicked();  // leave without saving
    void cb_4_clicked();  // delete dialog
    // 0 take the typed value, 1 refuse and keep it in the cell, 2 refuse and show the previous value
    int dw_1_itemchanged(int row, const QString& column, const QString& data);
    // Ctrl+Tab and Ctrl+Shift+Tab: the focus leaves the grid for the next (previous) control of the window.
    void leaveGrid(bool forward);

    rt::DataViewControl* dw_1;
    QPushButton* cb_1;
    QPushButton* cb_2;
    QPushButton* cb_3;
    QPushButton* cb_4;
    QGroupBox* gb_1;

protected:
    // Escape and the close box leave as the discard button does, asking first while the grid holds
    // unsaved changes (否 keeps the editor open).
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void leaveAsking();
    bool eventFilter(QObject* o, QEvent* e) override;

    // Variation points.
    // Runs before the grid is loaded; false closes the editor (the refusal has been shown).
    virtual bool openPreparation() { return true; }
    // The check made where add, save and delete run; false refuses (the refusal has been shown).
    virtual bool mayChange() { return true; }
    // Number of an empty grid's first row.
    virtual long firstKey() const { return 1; }
    // A number that may not be proposed although no shown row holds it.
    virtual bool reservedKey(long) const { return false; }
    // Sets the new row's number and other starting values.
    virtual void fillNewRow(int row);
    // Checks of the typed values beyond the number and name duplicate checks.
    virtual int checkItem(int row, const QString& column, const QString& data);
    // The check made inside the save's unit of work, before any row is written; false refuses (the
    // refusal has been shown) and the save is rolled back with the rows left unsaved.
    virtual bool mayWrite() { return true; }
    // Text of the duplicate-name message ("%1" the row), or empty when names are not checked.
    virtual QString nameDuplicateText() const { return {}; }

    // The number proposed for a new row: one more than the largest in the grid, never one in use.
    long proposedKey() const;
    QString saveWord() const { return QString::fromUtf8(m_texts.saveWord); }
    // Limits the grid and the unit drop-down of `column` to the operator's unit when g_unit is not 0;
    // otherwise every unit is offered, the all-units unit only when `allUnits` says so.
    void applyUnitScope(const QString& column, bool allUnits);
    // Writes the grid; true after COMMIT. A failure is rolled back and reported; the grid keeps its rows.
    bool saveRows();
    // The number check of the frame: refuses a typed number that another shown row holds.
    int checkKeyDuplicate(const QString& data);
    int refuse(const QString& text);

    QString m_dataobject;
    EditorTexts m_texts;

private:
    bool m_saved = false;  // a save succeeded while the editor was open
};

// An editor with the export picture `p_7` (export after permission position 5).
class ExportingEditor : public MasterEditor {
    Q_OBJECT
public:
    ExportingEditor(const QString& className, const QString& dataobject, const EditorTexts& texts);
    void p_7_clicked();
    rt::PictureButton* p_7;
};

// The delete dialog: a number (and, for unit-scoped tables, a unit from a list) and a DELETE by it.
struct DeleteSpec {
    const char* title;
    const char* prompt;
    const char* table;
    const char* keyColumn;
    bool numericKey;
    const char* unitColumn;   // the unit chosen from the list, or null
    const char* notFound;     // look-up message
    const char* donePrefix;   // "删除... " + key + "成功!" / "失败!"
    const char* failTitle;
};

class DeleteDialog : public rt::Window {
    Q_OBJECT
public:
    DeleteDialog(const QString& className, const DeleteSpec& spec);

    void onOpen() override;
    long sle_1_modified();  // look-up; -1 when no row has the number
    void p_2_clicked();     // delete
    void p_1_clicked();     // leave

    QLabel* st_1;
    QLineEdit* sle_1;
    QComboBox* ddlb_sxjg = nullptr;
    rt::PictureButton* p_2;
    rt::PictureButton* p_1;
    QGroupBox* gb_1;

protected:
    // The check made where the delete runs; false refuses (the refusal has been shown).
    virtual bool mayDelete() { return true; }
    // A refusal of the typed key before any statement: (title, text), or an empty title to go on.
    virtual std::pair<QString, QString> refusal(const QVariant&) { return {}; }
    // Shows the refusal of the typed key, if any; true when it was refused.
    bool refused(const QVariant& key);
    // More conditions of the look-up and the delete, with their parameters (fixed SQL fragments).
    virtual QString scopeCondition(QVariantList&) const { return {}; }
    // Shown right after the look-up of a confirm (the gift dialog's box); nothing by default.
    virtual void afterLookUp(const QString&, const QString&) {}

    // The key typed, bound as the column's type; invalid when it is no whole number.
    QVariant typedKey() const;
    // The unit number of the chosen list entry; invalid when none is chosen.
    QVariant chosenUnit() const;
    // 0 found, 100 not found, negative an error.
    int lookUp(const QVariant& key);

    DeleteSpec m_spec;
};

}  // namespace kestova
