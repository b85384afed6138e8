// The settings windows and master-data editors against a fresh database of each engine: an operator
// whose level, permission string and unit each test sets, a configuration file of its own, and a script
// of what to do in each window as it opens.
#pragma once
#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"
#include "settings/editors.h"
#include "tests/support/appdb.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <map>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace settings_test {

using namespace kestova;
using Act = std::function<void(rt::Window*)>;

class SettingsTest : public testsupport::AppDb<> {
public:
    // The cases' steps get at the database and the start folder through the fixture.
    using AppDb::commit;
    using AppDb::db;
    using AppDb::exec;
    using AppDb::start;
    using AppDb::value;

    SettingsTest()
    {
        startPrefix = "settings";
        iniNamesDatabase = false;
    }

    void SetUp() override
    {
        AppDb::SetUp();
        if (HasFatalFailure())
            return;
        g_oprid = kAdminOperId;
        asOperator("9", QString(13, '1'), 0);
        rt::setOpenHook([this](rt::Window* w) {
            auto& q = acts[w->className()];
            // an act that closes the window and runs the event loop has it deleted
            const QPointer<rt::Window> alive(w);
            if (!q.empty()) {
                Act a = q.front();
                q.pop_front();
                a(w);
            }
            if (!alive)
                return;
            // a response window nobody closes would keep the test waiting
            if (w->kind() == rt::WindowKind::Response && !w->isClosed() && closeResponses)
                w->closeWindow();
        });
    }
    void TearDown() override
    {
        AppDb::TearDown();
        destroy_system_objects();
    }

    // The logged-in operator: level (a null string for NULL), permission string and unit.
    void asOperator(const QString& lev, const QVariant& prems, int unit)
    {
        exec("UPDATE oper SET lev = ?, prems = ?, unit = ? WHERE id = ?",
             {lev.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(lev), prems, unit,
              QString(kAdminOperId)});
        ASSERT_EQ(db().commit(), 0);
        g_lev = lev;
        g_unit = unit;
    }

    int count(const QString& sql, const QVariantList& params = {}) { return value(sql, params).toInt(); }

    // Runs `act` in the next window of that name that opens.
    void on(const QString& name, Act act) { acts[name].push_back(std::move(act)); }
    template <class W>
    void on(const QString& name, std::function<void(W*)> act)
    {
        on(name, Act([act](rt::Window* w) { act(static_cast<W*>(w)); }));
    }

    // The window refuses to open, with this message.
    static void expectRefusedOpen(const QString& name, const QString& box)
    {
        rt::Window* opened = nullptr;
        rt::open(name, &opened);
        EXPECT_EQ(opened, nullptr) << name.toStdString();
        EXPECT_EQ(lastBox(), box);
    }

    // The table column that shows a data view column (the grid orders its columns by position).
    static int gridColumn(const rt::DataView& v, const QString& name)
    {
        std::vector<int> objs;
        const auto& m = v.model();
        for (int i = 0; i < int(m.objects.size()); ++i) {
            const auto& o = m.objects[size_t(i)];
            if ((o.kind == "column" || o.kind == "compute") && o.props.get("band", "detail") == "detail")
                objs.push_back(i);
        }
        std::stable_sort(objs.begin(), objs.end(), [&](int a, int b) {
            return m.objects[size_t(a)].props.getInt("x") < m.objects[size_t(b)].props.getInt("x");
        });
        for (size_t k = 0; k < objs.size(); ++k)
            if (m.objects[size_t(objs[k])].name == name)
                return int(k);
        return -1;
    }
    // A value typed into a cell and committed, as the grid's editor hands it over.
    static void type(MasterEditor* e, int row, const QString& column, const QString& text)
    {
        QAbstractItemModel* m = e->dw_1->table()->model();
        m->setData(m->index(row - 1, gridColumn(e->dw_1->view(), column)), text, Qt::EditRole);
    }
    // The editor of a grid cell, opened as a user does (a click, then a double click), its text selected;
    // null when no line editor took the focus.
    static QLineEdit* editCell(MasterEditor* e, int row, const QString& column)
    {
        QTableView* t = e->dw_1->table();
        const QRect r = t->visualRect(t->model()->index(row - 1, gridColumn(e->dw_1->view(), column)));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (editor)
            editor->selectAll();
        return editor;
    }
    static QString cell(MasterEditor* e, int row, const QString& column)
    {
        return e->dw_1->view().getitemstring(row, column).trimmed();
    }
    static QStringList column(MasterEditor* e, const QString& name)
    {
        QStringList l;
        for (int r = 1; r <= e->dw_1->rowcount(); ++r)
            l << (e->dw_1->view().isnull(r, name) ? QString("NULL") : cell(e, r, name));
        return l;
    }

    std::map<QString, std::deque<Act>> acts;
    bool closeResponses = true;
};

}  // namespace settings_test
