#include "members/w_transfer.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "app/card.h"
#include "card/form.h"
#include "members/member_common.h"
#include "app/dbvalues.h"
#include "app/events.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "ledger/cardops.h"
#include "transactions/unsettled.h"

namespace kestova {

static rt::WindowRegistrar regTransfer("w_transfer", [] { return new w_transfer; });

using namespace cardform;

w_transfer::w_transfer() : rt::Window("w_transfer", rt::WindowKind::Response)
{
    setUpWindow(this, "会员卡转卡", 1750, 1100);

    const int lx = 80, fx = 700, fw = 880, fh = 96;
    st_cphm = label(this, "", fx, 380, 880, 80, 10, kLabelYellow, "Tahoma");
    st_name = label(this, "", fx, 290, 880, 80, 10, kLabelYellow, "Tahoma");
    st_4 = label(this, "积分余额", fx, 700, 900, 80, 10, kLabelYellow, "Tahoma");
    st_3 = label(this, "积分余额", fx, 200, 880, 80, 10, kLabelYellow, "Tahoma");
    cb_2 = new QPushButton("退出", this);
    cb_1 = new QPushButton("确定", this);
    for (QPushButton* b : {cb_1, cb_2}) {
        b->setFont(rt::font("Tahoma", 10));
        b->setAutoDefault(false);
    }
    place(cb_1, 470, 880, 340, 112);
    place(cb_2, 930, 880, 340, 112);
    sle_2 = field(this, fx, 560, fw, fh, 12, "Tahoma");
    label(this, "请输入换卡卡号", lx, 560, 610, fh, 12, kLabelYellow, "Tahoma");
    sle_1 = field(this, fx, 90, fw, fh, 12, "Tahoma");
    label(this, "挂失、消磁卡号", lx, 90, 610, fh, 12, kLabelYellow, "Tahoma");
    gb_1 = new QGroupBox(this);
    place(gb_1, 40, 20, 1640, 800);
    gb_1->lower();
    tabOrder({sle_1, sle_2, cb_1, cb_2});

    onModified(sle_1, [this] { sle_1_modified(); });
    onModified(sle_2, [this] { sle_2_modified(); });
    connect(cb_1, &QPushButton::clicked, this, [this] { cb_1_clicked(); });
    connect(cb_2, &QPushButton::clicked, this, [this] { closeWindow(); });
    new members::FormKeys(this);
    centre();
}

void w_transfer::onOpen()
{
    // A card-write result left by another window is not this window's.
    vg_w_flag = 0;
    // Card exchange is permission 10, whatever opened the window.
    if (!holds_right(10, "该用户没有换卡的权限！", rt::Icon::StopSign)) {
        closeWindow();
        return;
    }
    st_name->clear();
    st_cphm->clear();
    sle_1->setFocus();
}

void w_transfer::clearNumbers()
{
    for (QLineEdit* e : {sle_1, sle_2})
        e->clear();
    clearOldCard();
    sle_1->setFocus();
}

void w_transfer::clearOldCard()
{
    st_3->setText("积分余额");
    st_name->clear();
    st_cphm->clear();
}

void w_transfer::sle_1_modified()
{
    const QString cardno = chg_cardno(sle_1);
    // Nothing of a card looked up before stays beside the number typed, also when its read fails.
    m_oldChecked.clear();
    clearOldCard();
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("SELECT name, shouji, ye FROM sell_user WHERE id = ? AND bz <> '3'", {cardno}, r);
    sql_error();
    t.commit();
    if (rc == 100) {
        rt::messagebox("提示", "卡号不存在!");
        sle_1->clear();
        return;
    }
    if (rc == 0) {
        m_oldChecked = cardno;
        st_3->setText("积分余额:" + members::numberText(r.value(2)));
        st_name->setText("姓名：" + r.value(0).toString().trimmed());
        st_cphm->setText("手机号码：" + r.value(1).toString().trimmed());
        sle_2->setFocus();
    }
}

void w_transfer::sle_2_modified()
{
    m_newChecked.clear();
    // An emptied field stays empty: no number is made up for it, and OK says that it is missing.
    if (sle_2->text().trimmed().isEmpty()) {
        sle_2->clear();
        return;
    }
    const QString cardno = chg_cardno(sle_2);
    // The new number is checked as a sold one: a card that the other windows refuse is never made.
    if (const QString why = cardNumberRefusal(cardno); !why.isEmpty()) {
        rt::messagebox("提示", why);
        sle_2->clear();
        return;
    }
    rt::Transaction& t = sqlca();
    QVariantList r;
    const int rc = t.selectInto("SELECT name, shouji FROM sell_user WHERE id = ?", {cardno}, r);
    sql_error();
    t.commit();
    if (rc == 0) {
        rt::messagebox("提示", "卡号已经存在!");
        sle_2->clear();
        return;
    }
    if (rc == 100) {
        m_newChecked = cardno;
        cb_1->setFocus();
    }
}

void w_transfer::cb_1_clicked()
{
    // Each number as its check accepted it: a number missing, or changed after its check, is asked for.
    const QString oldNo = sle_1->text(), newNo = sle_2->text();
    QLineEdit* missing = oldNo.isEmpty() || oldNo != m_oldChecked                     ? sle_1
                         : newNo.isEmpty() || newNo != m_newChecked || newNo == oldNo ? sle_2
                                                                                      : nullptr;
    if (missing) {
        rt::messagebox("提示", missing == sle_1 ? "请输入挂失、消磁卡号!" : "请输入换卡卡号!");
        focusAndSelectAll(missing);
        return;
    }
    if (rt::messagebox("提示", "请再次确认挂失换卡?", rt::Icon::Exclamation, rt::Buttons::OKCancel, 1) != 1)
        return;
    if (!replace(oldNo, newNo))
        return;
    // The main window refreshes its journal list, counters and birthday line as after a sale: the
    // closed card leaves them, the new one enters them.
    g_message = "sell_ok";
    m_oldChecked.clear();
    m_newChecked.clear();
    if (g_hkbz == "0") {
        // The window stays for the next replacement, which starts with empty fields and the focus in
        // the old card's number.
        if (rt::messagebox("提示！", "是否写卡信息？", rt::Icon::Exclamation, rt::Buttons::YesNo, 1) == 1) {
            vg_w_flag = 0;
            open_card_window("w_writecard", newNo);
            // The replacement stands whatever the write did: a card not written (Escape on the prompt, a
            // failed write, a prompt that could not open) is told with both numbers. The result is consumed
            // here, so that no later window reports it as a write of its own.
            if (vg_w_flag != kWriteOk)
                rt::messagebox("错误!",
                               "会员卡已换卡成功（原卡" + oldNo + "已销户，新卡" + newNo +
                                   "已开户），但新卡磁条写入失败!\n请在“会员卡管理”中用“重写磁”为卡" + newNo + "重新写磁。",
                               rt::Icon::StopSign);
            vg_w_flag = 0;
        } else {
            rt::messagebox("提示!", "磁卡换卡成功!");
        }
        clearNumbers();
        return;
    }
    rt::messagebox("提示!", "磁卡换卡成功!");
    closeWindow();
}

bool w_transfer::replace(const QString& oldNo, const QString& newNo)
{
    CardReplacement r;
    r.oldNo = oldNo;
    r.newNo = newNo;
    r.cardLength = g_cardlen;
    r.unit = g_unit;
    r.perUnit = members::perUnitFigures();
    r.operatorName = g_name;
    r.when = rt::now();
    // A replacement of this card whose outcome was not learned is settled first: found done, it is not
    // done again.
    const QString operation = "挂失换卡";
    const unsettled::Settled kept = unsettled::settle(sqlca(), oldNo, operation, newNo);
    if (unsettled::halted(kept) ||
        (kept.outcome != unsettled::Outcome::None && !unsettled::repeated(kept, operation, newNo)))
        return false;
    if (kept.outcome == unsettled::Outcome::Posted)
        return true;
    const QString check = "请先在流水账或历史流水账中查看原卡和新卡的记录";
    const kept::Intent intent(sqlca(), {oldNo, operation, {}, newNo, check, {}, {}});
    const ReplaceOutcome out = replace_card(sqlca(), r);
    switch (out.result) {
    case ReplaceResult::Replaced:
        return true;
    case ReplaceResult::NewNumberLength:
    case ReplaceResult::NewNumberNotDigits:
        rt::messagebox("错误!", "磁卡换卡错误!" + cardNumberRefusal(newNo), rt::Icon::StopSign);
        return false;
    case ReplaceResult::InDoubt:
        unsettled::keep({oldNo, operation, out.key, newNo, check, {}, {}});
        return false;
    case ReplaceResult::OldCardGone:
        rt::messagebox("错误!", "磁卡换卡错误!原卡号不存在或已销户!", rt::Icon::StopSign);
        return false;
    case ReplaceResult::NewNumberTaken:
        rt::messagebox("错误!", "磁卡换卡错误!新卡号已经存在!", rt::Icon::StopSign);
        return false;
    case ReplaceResult::OldJournalFailed:
        // The old card's journal row reports the database's own message only.
        sql_error("挂失换卡");
        return false;
    case ReplaceResult::Failed:
        break;
    }
    sql_error("挂失换卡");
    rt::messagebox("错误!", "磁卡换卡错误!", rt::Icon::StopSign);
    return false;
}

}  // namespace kestova
