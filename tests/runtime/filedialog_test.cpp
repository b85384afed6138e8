// The file dialogs as the clerk sees them: what a filter lists and how it is named.
#include "runtime/filedialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

// The open dialog lists the files its filter's patterns match, the filter named as the program writes it (a
// backup named without a dot is listed under "备份文件(*.*)", whose pattern is "*"), and shows each file's
// size and date whole, every column in view.
TEST(FileDialogs, TheOpenDialogListsWhatItsPatternsMatchUnderTheFiltersName)
{
    rt::filedialog_script::enable(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* file : {"nightly", "week.bak", "list.XLS"}) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(31000, 'x')), 31000);
    }
    struct Case {
        const char* filter;
        QStringList listed;
        const char* shown;
    } cases[] = {{"备份文件(*.*),*", {"list.XLS", "nightly", "week.bak"}, "备份文件(*.*)"},
                 {"XLS Files (*.XLS),*.XLS", {"list.XLS"}, "XLS Files (*.XLS)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        QStringList listed;
        QString shown;
        QStringList cut;  // the columns that cut what they show
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_TRUE(model);
            const QModelIndex root = model->index(dir.path());
            // The folder is read aside: every file the filter lets through is in once the last one is.
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) >= c.listed.size(); }, 5000));
            QTest::qWait(200);
            for (int row = 0; row < model->rowCount(root); ++row)
                listed << model->fileName(model->index(row, 0, root));
            listed.sort();
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                shown = types->currentText();
            // In the detailed list, a file's size and its date and time are shown whole.
            dialog->setViewMode(QFileDialog::Detail);
            auto* view = dialog->findChild<QTreeView*>("treeView");
            ASSERT_TRUE(view);
            QApplication::processEvents();
            const QAbstractItemView* cells = view;  // the width its cells want, which QTreeView keeps to itself
            for (const int column : {1, 3})
                if (cells->sizeHintForColumn(column) > view->header()->sectionSize(column))
                    cut << model->headerData(column, Qt::Horizontal).toString();
            // Every column in view, also where the dialog before left its name column widened by hand.
            if (view->header()->length() > view->viewport()->width())
                cut << QString("%1 of %2 in view").arg(view->viewport()->width()).arg(view->header()->length());
            view->header()->resizeSection(0, view->header()->sectionSize(0) + 60);
            dialog->reject();
        });
        QString path, name;
        rt::getOpenFileName("读取备份文件 ", path, name, " ", c.filter, dir.path());
        EXPECT_EQ(listed.join(' ').toStdString(), c.listed.join(' ').toStdString());
        EXPECT_EQ(shown.toStdString(), c.shown);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(' ').toStdString();
    }
    rt::filedialog_script::enable(true);
}
