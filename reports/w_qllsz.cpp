#include "reports/w_qllsz.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/schema.h"
#include "backup/common.h"
#include "app/journal_common.h"
#include "runtime/controls.h"
#include "runtime/layout.h"
#include "runtime/msgbox.h"
#include "transactions/unsettled.h"

namespace kestova {

static rt::WindowRegistrar reg("w_qllsz", [] { return new w_qllsz; });

w_qllsz::w_qllsz() : rt::Window("w_qllsz", rt::WindowKind::Response)
{
    setWindowTitle(" :::清理当前流水帐::: ");
    backup::paintWindow(this);
    setUnitsSize(1335, 856);
    gb_1 = new QGroupBox(this);
    place(gb_1, 27, 4, 1271, 752);
    st_1 = rt::label(this, "清理并重建当前流水表", 256, 100, 827, 72,
                     {.face = "新宋体", .points = 12, .weight = 700, .text = QColor(255, 255, 0), .align = Qt::AlignCenter});
    mle_1 = new QPlainTextEdit(this);
    mle_1->setFont(rt::font("新宋体", 9));
    mle_1->setReadOnly(true);
    // Tall enough for the four notes without scrolling.
    place(mle_1, 70, 176, 1190, 404);
    p_2 = new rt::PictureButton("image\\lt_button.gif", this);
    place(p_2, 325, 592, 297, 92);
    p_1 = new rt::PictureButton("image\\lt_exit.gif", this);
    place(p_1, 704, 592, 297, 92);
    setTabOrder(p_2, p_1);
    setTabOrder(p_1, mle_1);
    connect(p_2, &rt::PictureButton::clicked, this, &w_qllsz::p_2_clicked);
    connect(p_1, &rt::PictureButton::clicked, this, &w_qllsz::p_1_clicked);
    // The exit picture keeps its darker face once it has had the focus.
    connect(p_1, &rt::PictureButton::gotFocus, this, [this] { p_1->setPicture("image\\lt_exit1.gif"); });
    centre();
}

void w_qllsz::onOpen()
{
    mle_1->setPlainText("1、清理流水帐只能由管理员进行。\r\n"
                        "2、清理流水帐会加快软件运行速度，建议大于3000笔交易执行清理。\r\n"
                        "3、清理流水帐前应先备份数据库。\r\n"
                        "4、清理后的流水帐会导入历史流水表中。\r\n");
}

void w_qllsz::p_2_clicked()
{
    if (g_lev != "9") {
        rt::messagebox("提示！", "清理流水帐只能由管理员进行！", rt::Icon::StopSign);
        return;
    }
    if (rt::messagebox("提示！", "此次操作是不可逆过程，请确认数据已备份！是否继续？", rt::Icon::Exclamation,
                       rt::Buttons::YesNo, 2) != 1)
        return;
    // A clearing whose outcome was not learned is settled first: found done, it is not done again. So is
    // every other posting left unsettled, while its journal row is still in the journal.
    const QString operation = "清理流水账";
    const unsettled::Settled kept = unsettled::settle(sqlca(), QString(), operation);
    if (unsettled::halted(kept))
        return;
    if (kept.outcome == unsettled::Outcome::Posted) {
        closeWithReturn("sell_ok");
        return;
    }
    if (!unsettled::settle_all(sqlca()))
        return;
    journal::DbFailure failure;
    PostingKey key;
    const QString check = "请先查看流水账是否已经清空";
    const kept::Intent intent(sqlca(), {QString(), operation, {}, {}, check, {}, {}});
    const journal::ClearStep step = [&] {
        rt::BusyCursor busy;
        return journal::clear_journal(sqlca(), &failure, &key);
    }();
    using journal::ClearStep;
    if (step == ClearStep::InDoubt) {
        // Kept under no card: the next clearing settles it first.
        unsettled::keep({QString(), operation, key, {}, check, {}, {}});
        return;
    }
    if (step == ClearStep::None) {
        rt::messagebox("成功！", "清理流水账成功！当前流水已导入历史流水账表中");
    } else {
        // The database's own box first, then what the failed step means for the journal. A role that may not
        // make the journal anew is told which one may, objects that hold the journal are named: that is no
        // matter for technical support.
        const bool told = failure.toldAsJobRefusal(sqlca(), "清理流水账");
        failure.show();
        const char* const why = told                      ? "清理流水账失败！流水账未作改动。"
                                : step == ClearStep::Lock ? "流水账正在被其他柜台使用，不能清理！请稍后再试！"
                                : step == ClearStep::Copy ? "导入历史流水账表失败！请寻求技术支持！"
                                : step == ClearStep::Drop ? "DROP流水账表失败！请寻求技术支持！"
                                : step == ClearStep::Create ? "重建流水账表失败！请寻求技术支持！"
                                                            : "清理流水账失败！流水账未作改动。";
        rt::messagebox("错误！", QString::fromUtf8(why), rt::Icon::StopSign);
    }
    closeWithReturn("sell_ok");
}

void w_qllsz::p_1_clicked()
{
    closeWindow();
}

}  // namespace kestova
