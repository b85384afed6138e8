#include "transactions/unsettled.h"

#include "runtime/msgbox.h"

#include <QHash>
#include <QPointer>

namespace kestova::unsettled {

namespace {

// Kept for the life of the program: a window that closes does not forget what it left unsettled.
QHash<QString, Posting>& store()
{
    static QHash<QString, Posting> s;
    return s;
}

QString settledText(const Posting& p, bool posted)
{
    return "卡号" + p.card + "上次的" + p.operation + (posted ? "已经成功！" : "没有成功，未记账！") +
           "\r\n本次录入的内容尚未记账，请核对后再按确定。";
}

}  // namespace

QString text(const Posting& p)
{
    return p.check.isEmpty() ? in_doubt_text(p.operation) : in_doubt_text(p.operation, p.check);
}

void keep(const Posting& p, bool show)
{
    store().insert(p.card, p);
    if (show)
        rt::messagebox("错误", text(p), rt::Icon::StopSign);
}

bool repeated(const Settled& s, const QString& operation, const QString& entry)
{
    return s.posting.operation == operation && s.posting.entry == entry;
}

Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry)
{
    Settled s;
    const auto it = store().constFind(card);
    if (it == store().constEnd())
        return s;
    s.posting = *it;
    switch (commit_fate(t, s.posting.key)) {
    case CommitFate::Unknown:
        s.outcome = Outcome::Unknown;
        rt::messagebox("错误", text(s.posting), rt::Icon::StopSign);
        return s;
    case CommitFate::Committed:
        s.outcome = Outcome::Posted;
        break;
    case CommitFate::RolledBack:
        s.outcome = Outcome::NotPosted;
        break;
    }
    store().remove(card);
    const bool again = repeated(s, operation, entry);
    if (s.outcome == Outcome::Posted && again)
        rt::messagebox("提示", settled_posted_text(operation));
    else if (!again)
        rt::messagebox("提示", settledText(s.posting, s.outcome == Outcome::Posted));
    return s;
}

bool settle_all(rt::Transaction& t)
{
    const QStringList cards = store().keys();
    for (const QString& card : cards) {
        const Posting p = store().value(card);
        const CommitFate fate = commit_fate(t, p.key);
        if (fate == CommitFate::Unknown) {
            rt::messagebox("错误", text(p), rt::Icon::StopSign);
            return false;
        }
        store().remove(card);
    }
    return true;
}

std::vector<Posting> kept()
{
    std::vector<Posting> v;
    for (const Posting& p : std::as_const(store()))
        v.push_back(p);
    return v;
}

void forget_all()
{
    store().clear();
}

}  // namespace kestova::unsettled
