// The message-box service lives in the plain library that the spreadsheet writer links; loading the run
// time installs the box that users see, so every box of the writer reaches the screen.
#include "runtime/msgbox.h"

#include <gtest/gtest.h>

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
