// The control: a grid as a table (headings, code-table texts, row colours, header clicks, selection,
// editing by edit style) and a form painted from its geometry with editors for the current row.
#include "runtime/dataview/control.h"
#include "runtime/layout.h"
#include "tests/dataview/fixtures.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using rt::DataViewControl;

namespace {

TEST(Control, GridShowsHeadingsCodeTextsColoursAndSortsOnHeaderClick)
{
    dvtest::initDefinitions();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("d_lsz"), 1) << dw.view().lastError().toStdString();
    dw.resize(800, 400);
    dw.show();
    rt::DataView& v = dw.view();
    const std::vector<std::tuple<int, int, const char*>> rows = {{1, 1, "0"}, {2, 3, "-5"}, {3, 2, "7.5"}};
    for (const auto& [lsh, code, fse] : rows) {
        const int r = v.insertrow(0);
        v.setitem(r, "lsh", lsh);
        v.setitem(r, "tsncode", code);
        v.setitem(r, "fse", fse);
        v.setitem(r, "rq", "2012-03-01 10:20:30");
    }
    QTableView* t = dw.table();
    ASSERT_TRUE(t->isVisible());
    auto* m = t->model();
    ASSERT_EQ(m->rowCount(), 3);
    // columns in their order across the grid, headings from the "_t" texts
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("流水号"));
    EXPECT_EQ(m->headerData(7, Qt::Horizontal).toString(), QString::fromUtf8("储值发生额"));
    EXPECT_EQ(m->index(1, 3).data().toString(), QString::fromUtf8("使用积分冲正"));
    EXPECT_EQ(m->index(0, 4).data().toString(), "2012-03-01 10:20");
    EXPECT_EQ(m->index(2, 5).data().toString(), "7.50");
    // row-dependent colours: code 1 rows have the blue-green background, codes 3, 4, 7 a red serial
    EXPECT_EQ(m->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(120, 240, 233));
    EXPECT_EQ(m->index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(m->index(1, 5).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(m->index(2, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));

    QSignalSpy clicks(&dw, &DataViewControl::clicked);
    dw.setHeaderSort(true);
    emit t->horizontalHeader()->sectionClicked(5);  // 本次积分
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 0);
    EXPECT_EQ(clicks[0][1].toString(), "fse_t");
    EXPECT_EQ(v.getitemnumber(1, "lsh"), 2);
    emit t->horizontalHeader()->sectionClicked(5);
    EXPECT_EQ(v.getitemnumber(1, "lsh"), 3);

    // a click on a cell makes its row current; a selected row shows the highlight
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(m->index(2, 1)).center());
    EXPECT_EQ(v.getrow(), 3);
    ASSERT_GE(clicks.size(), 3);
    EXPECT_EQ(clicks.back()[1].toString(), "user_id");
    v.selectrow(2, true);
    EXPECT_EQ(m->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), rt::color(rt::kColorHighlight));

    // an editable column edits through its edit style: a code table becomes a list of its texts
    ASSERT_EQ(dw.view().modify("tsncode.tabsequence=10"), "");
    QSignalSpy changes(&dw, &DataViewControl::itemchanged);
    t->setCurrentIndex(m->index(0, 3));
    t->edit(m->index(0, 3));
    auto* combo = t->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 13);
    combo->setFocus();
    combo->setCurrentIndex(combo->findText(QString::fromUtf8("现金储值")));
    ASSERT_EQ(dw.accepttext(), 1);
    EXPECT_EQ(v.getitemnumber(1, "tsncode"), 10);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][1].toString(), "tsncode");
}

TEST(Control, FormHasEditorsForTheCurrentRowInTabOrder)
{
    dvtest::initDefinitions();
    DataViewControl dw;
    ASSERT_EQ(dw.setdataobject("w_xtcs"), 1);
    dw.resize(700, 300);
    dw.show();
    rt::DataView& v = dw.view();
    const int r = v.insertrow(0);
    v.setitem(r, "name", QString::fromUtf8("旧名"));
    v.setitem(r, "jdbz", "3");
    v.setitem(r, "cardlen", 6);
    v.resetupdate();
    v.setrow(1);
    EXPECT_FALSE(dw.table()->isVisible());

    auto* name = dw.findChild<QLineEdit*>("name");
    auto* jdbz = dw.findChild<QComboBox*>("jdbz");
    auto* cardlen = dw.findChild<QComboBox*>("cardlen");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(jdbz, nullptr);
    ASSERT_NE(cardlen, nullptr);
    EXPECT_EQ(name->text(), QString::fromUtf8("旧名"));
    EXPECT_EQ(jdbz->count(), 9);
    EXPECT_EQ(jdbz->currentText(), QString::fromUtf8("3日"));
    EXPECT_EQ(cardlen->currentText(), QString::fromUtf8("6位"));
    EXPECT_EQ(name->nextInFocusChain(), jdbz);
    // the editors stand where the layout puts their columns
    EXPECT_EQ(name->geometry().x(), int(535 / 4.57));

    QSignalSpy changes(&dw, &DataViewControl::itemchanged);
    jdbz->setCurrentIndex(8);
    emit jdbz->activated(8);
    EXPECT_EQ(v.getitemstring(1, "jdbz"), "9");
    name->setText(QString::fromUtf8("新名"));
    // the typed text is still in the editor: update takes it into the row first
    EXPECT_EQ(v.getitemstring(1, "name"), QString::fromUtf8("旧名"));
    ASSERT_EQ(v.acceptHook(), 1);
    EXPECT_EQ(v.getitemstring(1, "name"), QString::fromUtf8("新名"));
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(v.modifiedcount(), 1);
}

}  // namespace
