// The message-box service lives in the plain library that the spreadsheet writer links; loading the run
// time installs the box that users see, so every box of the writer reaches the screen.
#include "runtime/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// The close box and Escape answer a shown box with the button that changes nothing: 否 or 取消, and 确定
// when it stands alone (as Enter does); a box that asks Abort, Retry or Ignore stays until a button answers.
TEST(MessageBoxes, TheCloseBoxAndEscapeAnswerWithTheSafeButton)
{
    rt::msgbox_script::enable(false);
    struct Case {
        rt::Buttons buttons;
        int answer;  // 0: the box stays
    } cases[] = {{rt::Buttons::RetryCancel, 2}, {rt::Buttons::OKCancel, 2}, {rt::Buttons::YesNoCancel, 3},
                 {rt::Buttons::OK, 1}, {rt::Buttons::YesNo, 2}, {rt::Buttons::AbortRetryIgnore, 0}};
    for (const bool escape : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1 %2").arg(escape ? "Escape" : "close box").arg(int(c.buttons)).toStdString());
            bool stayed = false;
            QTimer::singleShot(50, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_TRUE(box);
                if (escape)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->close();
                QApplication::processEvents();
                if (box->isVisible()) {
                    stayed = true;
                    box->buttons().front()->click();  // buttons() lists them in the order shown
                }
            });
            // The default button is the first, which Enter would give: Escape must not give it.
            const int answer = rt::messagebox("提示", "网络连接错误！请检查网络连接！", rt::Icon::Exclamation, c.buttons, 1);
            EXPECT_EQ(stayed, c.answer == 0);
            if (c.answer != 0) {
                EXPECT_EQ(answer, c.answer);
            }
        }
    rt::msgbox_script::enable(true);
}

TEST(MessageBoxService, RunTimeInstallsItsBoxAndScriptedBoxesAreLogged)
{
    EXPECT_NE(rt::messagebox_handler(), nullptr);
    ASSERT_TRUE(rt::msgbox_script::enabled());
    rt::msgbox_script::clear();
    rt::msgbox_script::answer(2);
    EXPECT_EQ(rt::messagebox("错误", "第一个", rt::Icon::StopSign, rt::Buttons::YesNo), 2);
    EXPECT_EQ(rt::messagebox("提示", "第二个", rt::Icon::Question, rt::Buttons::YesNoCancel, 3), 3);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    EXPECT_EQ(rt::msgbox_script::log()[0].text, "第一个");
    EXPECT_EQ(rt::msgbox_script::log()[1].answer, 3);
}

// A box with a short text is still as wide as its title, so the title bar shows the title whole.
TEST(MessageBoxes, TheBoxIsAsWideAsItsTitle)
{
    rt::msgbox_script::enable(false);
    for (const char* title : {"错误!", "写卡信息", "数据库还原成功！请退出系统后重新进入！"}) {
        SCOPED_TRACE(title);
        int width = 0;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            width = box->width();
            box->buttons().front()->click();
        });
        rt::messagebox(title, "好");
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(title)) + 100);
    }
    rt::msgbox_script::enable(true);
}

// A box with details shows the clerk's text alone; its 显示详情 button shows the details (a server's own
// text, for the administrator), and 确定 still answers it.
TEST(MessageBoxes, TheDetailsAreShownByTheBoxsOwnButton)
{
    rt::msgbox_script::enable(false);
    const QString details = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    QString text, shown;
    bool detailsHiddenFirst = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        text = box->text();
        QPushButton *more = nullptr, *ok = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().startsWith("显示详情"))
                more = qobject_cast<QPushButton*>(b);
            else if (b->text() == "确定")
                ok = qobject_cast<QPushButton*>(b);
        }
        auto* area = box->findChild<QTextEdit*>();
        detailsHiddenFirst = area && !area->isVisible();
        if (more) {
            QTest::mouseClick(more, Qt::LeftButton);
            if (area && area->isVisible())
                shown = area->toPlainText();
        }
        EXPECT_TRUE(ok);
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->close();
    });
    EXPECT_EQ(rt::messagebox_with_details("数据库连接失败", "数据库服务器 127.0.0.1:1 没有应答。", details), 1);
    rt::msgbox_script::enable(true);
    EXPECT_EQ(text.toStdString(), "数据库服务器 127.0.0.1:1 没有应答。");
    EXPECT_TRUE(detailsHiddenFirst);
    EXPECT_EQ(shown.toStdString(), details.toStdString());
}
