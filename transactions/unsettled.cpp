#include "transactions/unsettled.h"

#include "app/globals.h"
#include "runtime/clock.h"
#include "runtime/msgbox.h"
#include "runtime/serverwait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kestova::unsettled {

namespace {

void tellNotSaved(const rt::Transaction& t, const QString& why)
{
    rt::messagebox("错误",
                   "待定的记录未能保存到本机文件 " + QDir::toNativeSeparators(::kestova::kept::file_of(t)) + "\r\n原因：" + why +
                       "\r\n程序关闭后将无法再核对这些记录，请在关闭程序前核对流水账。",
                   rt::Icon::StopSign);
}

void tellNotes(const QStringList& notes)
{
    for (const QString& n : notes)
        rt::messagebox("错误", n, rt::Icon::StopSign);
}

// The store as it is now; what happened to its file meanwhile is told.
::kestova::kept::Content current(const rt::Transaction& t)
{
    QStringList notes;
    ::kestova::kept::Content c = ::kestova::kept::read(t, &notes);
    tellNotes(notes);
    return c;
}

// Changes the store by `put`; what went wrong is told.
template <class Put>
void change(const rt::Transaction& t, Put put)
{
    QString why;
    QStringList notes;
    const bool ok = put(&why, &notes);
    tellNotes(notes);
    if (!ok)
        tellNotSaved(t, why);
}

void putKept(const rt::Transaction& t, const QString& card, const Posting* p)
{
    change(t, [&](QString* why, QStringList* notes) { return ::kestova::kept::put_kept(t, card, p, why, notes); });
}

void putTold(const rt::Transaction& t, const QString& card, const Posting* p)
{
    change(t, [&](QString* why, QStringList* notes) { return ::kestova::kept::put_told(t, card, p, why, notes); });
}

// One settled posting in the clerk's words.
QString outcomeLine(const Posting& p, bool posted)
{
    return (p.card.isEmpty() ? QString() : "卡号" + p.card) + "上次的" + p.operation +
           (posted ? "已经成功！" : "没有成功，未记账！");
}

QString settledText(const Posting& p, bool posted)
{
    return outcomeLine(p, posted) + "\r\n本次录入的内容尚未记账，请核对后再按确定。";
}

// A posting found posted and told in a box: its repeat is asked about for the rest of the business day.
void rememberTold(const rt::Transaction& t, const Posting& p)
{
    if (!p.card.isEmpty())
        putTold(t, p.card, &p);
}

// Asked before the same entry is posted on a card whose earlier posting was told posted: true when it is
// a new one. Asked once; the answer No is said.
bool newOne(const rt::Transaction& t, const Posting& p)
{
    putTold(t, p.card, nullptr);
    QString earlier = "卡号" + p.card + "上次的" + p.operation + (p.entry.isEmpty() ? QString() : "（" + p.entry + "）");
    if (!p.when.isEmpty())
        earlier += "已于" + p.when;
    earlier += "成功记账";
    if (p.key.lsh >= 0)
        earlier += "，流水号" + QString::number(p.key.lsh);
    const int answer = rt::messagebox("提示", earlier + "。\r\n本次是新的一笔" + p.operation + "吗？",
                                      rt::Icon::Question, rt::Buttons::YesNo, 2);
    if (answer == 1)
        return true;
    rt::messagebox("提示", "本次" + p.operation + "未记账。");
    return false;
}

// Asked after the in-doubt text while the server answers (the check it asks for can be made): true when
// the operator gives the kept posting up.
bool givenUp(const rt::Transaction& t, const Posting& p)
{
    if (!t.isConnected())
        return false;
    const QString whose = p.card.isEmpty() ? QString() : "卡号" + p.card + "的";
    return rt::messagebox("提示",
                          "已核对" + whose + "记录，放弃这笔待定的" + p.operation +
                              "记录?\r\n放弃后不再核对它是否成功。",
                          rt::Icon::Question, rt::Buttons::YesNo, 2) == 1;
}

// Settles every kept posting and tells the outcomes; false when one stays not known.
bool settleEvery(rt::Transaction& t)
{
    const ::kestova::kept::Content c = current(t);
    QStringList cards = c.kept.keys();
    cards.sort();
    QStringList told;
    QList<Posting> posted;
    bool known = true;
    for (const QString& card : cards) {
        const ::kestova::kept::Content now = card == cards.front() ? c : current(t);
        if (!now.kept.contains(card))
            continue;  // settled by another copy of the program meanwhile
        Posting p = now.kept.value(card);
        const bool remadeBefore = p.key.journalRemade;
        const CommitFate fate = commit_fate(t, p.key);
        if (fate == CommitFate::Unknown) {
            rt::messagebox("错误", text(p), rt::Icon::StopSign);
            if (givenUp(t, p)) {
                putKept(t, card, nullptr);
                continue;
            }
            // What the ask learned of the key stays with it.
            if (p.key.journalRemade != remadeBefore)
                putKept(t, card, &p);
            known = false;
            // Without the server nothing more can be learned now.
            if (!t.isConnected())
                break;
            continue;
        }
        putKept(t, card, nullptr);
        told << outcomeLine(p, fate == CommitFate::Committed);
        if (fate == CommitFate::Committed)
            posted << p;
    }
    if (!told.isEmpty()) {
        rt::messagebox("提示", told.join("\r\n"));
        for (const Posting& p : std::as_const(posted))
            rememberTold(t, p);
    }
    return known;
}

// ---- the wait for a lost answer ----------------------------------------------------------------------

// The box shown while a posting waits to learn what became of its COMMIT: it cannot be closed, and it
// keeps every other window from input meanwhile, so that nothing is posted twice at once.
class WaitBox : public QDialog {
public:
    WaitBox() : QDialog(QApplication::activeWindow())
    {
        setWindowTitle("提示");
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowModality(Qt::ApplicationModal);
        setObjectName("kept_wait");
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        label->setObjectName("kept_wait_text");
        layout->addWidget(label);
    }
    QLabel* label;

protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() != Qt::Key_Escape)
            QDialog::keyPressEvent(e);
    }
};

QPointer<WaitBox> g_waitBox;
// The wait for a lost answer's outcome, while it goes on: its text is kept up to date by the server waits
// inside it too (a reach for the server that hangs, say).
struct FateWaitShown {
    bool on = false;
    QString operation;
    qint64 boundMs = 0;
    qint64 startMs = 0;     // waited when last shown by the posting layer
    QElapsedTimer waited;   // since then
} g_fate;

QString postingName(const QString& operation)
{
    return operation.isEmpty() ? QString("本次操作") : "本次" + operation;
}

void showWaitText(const QString& text)
{
    if (!g_waitBox) {
        g_waitBox = new WaitBox;
        g_waitBox->setAttribute(Qt::WA_DeleteOnClose, false);
        g_waitBox->show();
    }
    g_waitBox->label->setText(text);
}

QString fateText(qint64 waitedMs)
{
    return "与数据库服务器的连接中断，正在向服务器确认" + postingName(g_fate.operation) + "是否成功……\r\n最多等待" +
           QString::number((g_fate.boundMs + 999) / 1000) + "秒，已等待" + QString::number(waitedMs / 1000) +
           "秒。请不要关闭程序。";
}

void showWait(const QString& operation, qint64 waitedMs, qint64 boundMs, bool done)
{
    if (done) {
        g_fate.on = false;
        delete g_waitBox;
        return;
    }
    g_fate.on = true;
    g_fate.operation = operation;
    g_fate.boundMs = boundMs;
    g_fate.startMs = waitedMs;
    g_fate.waited.start();
    showWaitText(fateText(waitedMs));
    // The windows repaint; what the clerk and other windows' timers would do waits until the wait ends.
    rt::runWaitEvents(200);
}

// A server call that waits long (a COMMIT whose answer is slow or lost, a server that does not answer a
// new connection): the box says what the program waits for and how long, and the program goes on.
void pumpServerWait(const rt::ServerWait& w)
{
    if (w.done) {
        if (!g_fate.on)
            delete g_waitBox;
        return;
    }
    if (g_fate.on) {
        showWaitText(fateText(g_fate.startMs + g_fate.waited.elapsed()));
    } else {
        const ::kestova::kept::Intent* intent = w.transaction ? ::kestova::kept::Intent::on(*w.transaction) : nullptr;
        const QString what = w.step == rt::ServerWait::Step::Connect
                                 ? QString("正在连接数据库服务器")
                                 : "正在等待数据库服务器对" + postingName(intent ? intent->posting().operation : QString()) +
                                       "的应答";
        QString text = what + "……\r\n";
        if (w.boundMs > 0)
            text += "最多等待" + QString::number((w.boundMs + 999) / 1000) + "秒，";
        showWaitText(text + "已等待" + QString::number(w.waitedMs / 1000) + "秒。请不要关闭程序。");
    }
    rt::processWaitEvents(50);
}

// Kept postings are settled after every log-in, and the wait after a lost answer is shown.
[[maybe_unused]] const bool kInstalled = (add_after_login([] { settle_at_start(sqlca()); }),
                                          ::kestova::kept::set_fate_wait(showWait),
                                          rt::setServerWaitPump(pumpServerWait), true);

}  // namespace

QString text(const Posting& p)
{
    return p.check.isEmpty() ? in_doubt_text(p.operation) : in_doubt_text(p.operation, p.check);
}

void keep(const Posting& p, bool show)
{
    const rt::Transaction& t = sqlca();
    if (current(t).told.contains(p.card))
        putTold(t, p.card, nullptr);
    Posting k = p;
    if (k.when.isEmpty())
        k.when = rt::now().toString("yyyy-MM-dd hh:mm:ss");
    putKept(t, p.card, &k);
    if (show)
        rt::messagebox("错误", text(p), rt::Icon::StopSign);
}

bool repeated(const Settled& s, const QString& operation, const QString& entry)
{
    return s.posting.operation == operation && s.posting.entry == entry;
}

Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry)
{
    const ::kestova::kept::Content c = current(t);
    Settled s;
    const auto it = c.kept.constFind(card);
    if (it == c.kept.constEnd()) {
        // Found posted earlier and told: the same entry is asked about once.
        const auto told = c.told.constFind(card);
        if (told == c.told.constEnd() || told->operation != operation || told->entry != entry)
            return s;
        s.posting = *told;
        s.outcome = newOne(t, s.posting) ? Outcome::None : Outcome::Declined;
        return s;
    }
    s.posting = *it;
    const bool remadeBefore = it->key.journalRemade;
    switch (commit_fate(t, s.posting.key)) {
    case CommitFate::Unknown:
        s.outcome = Outcome::Unknown;
        rt::messagebox("错误", text(s.posting), rt::Icon::StopSign);
        if (givenUp(t, s.posting))
            putKept(t, card, nullptr);
        else if (s.posting.key.journalRemade != remadeBefore)
            putKept(t, card, &s.posting);
        return s;
    case CommitFate::Committed:
        s.outcome = Outcome::Posted;
        break;
    case CommitFate::RolledBack:
        s.outcome = Outcome::NotPosted;
        break;
    }
    putKept(t, card, nullptr);
    const bool again = repeated(s, operation, entry);
    if (s.outcome == Outcome::Posted && again) {
        rt::messagebox("提示", settled_posted_text(operation));
    } else if (!again) {
        rt::messagebox("提示", settledText(s.posting, s.outcome == Outcome::Posted));
        if (s.outcome == Outcome::Posted)
            rememberTold(t, s.posting);
    }
    return s;
}

bool settle_all(rt::Transaction& t)
{
    return settleEvery(t);
}

void settle_at_start(rt::Transaction& t)
{
    const QString problem = ::kestova::kept::folder_problem();
    if (!problem.isEmpty())
        rt::messagebox("错误",
                       "待定的记录无法保存到本机：" + problem +
                           "\r\n与数据库服务器的连接中断时，无法确认的交易将不能保存，请联系系统管理员。",
                       rt::Icon::StopSign);
    if (!current(t).kept.isEmpty())
        settleEvery(t);
}

QString file_of(const rt::Transaction& t)
{
    return ::kestova::kept::file_of(t);
}

std::vector<Posting> kept()
{
    std::vector<Posting> v;
    for (const Posting& p : current(sqlca()).kept)
        v.push_back(p);
    return v;
}

std::vector<Posting> told()
{
    std::vector<Posting> v;
    for (const Posting& p : current(sqlca()).told)
        v.push_back(p);
    return v;
}

void forget_all()
{
    ::kestova::kept::forget_all();
}

void forget_memory()
{
    ::kestova::kept::forget_memory();
}

}  // namespace kestova::unsettled
