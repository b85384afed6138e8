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
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <tuple>

namespace kestova::unsettled {

namespace {

using ::kestova::kept::Change;
using ::kestova::kept::Entry;
using ::kestova::kept::Step;

void tellNotSaved(rt::Transaction& t, const QString& why)
{
    rt::messagebox("错误", ::kestova::kept::not_saved_text(t, why), rt::Icon::StopSign);
}

void tellNotes(const QStringList& notes)
{
    for (const QString& n : notes)
        rt::messagebox("错误", n, rt::Icon::StopSign);
}

// The store as it is now; what happened to its file meanwhile is told.
::kestova::kept::Content current(rt::Transaction& t)
{
    QStringList notes;
    ::kestova::kept::Content c = ::kestova::kept::read(t, &notes);
    tellNotes(notes);
    return c;
}

// Makes `changes` to the store as one write; a failure is told (once, until a write succeeds again).
void write(rt::Transaction& t, const QList<Change>& changes)
{
    QString why;
    QStringList notes;
    const bool ok = ::kestova::kept::change(t, changes, &why, &notes);
    tellNotes(notes);
    if (!ok && !why.isEmpty())
        tellNotSaved(t, why);
}

Change put(const Entry& e)
{
    return {::kestova::kept::id_of(e.posting), e};
}

Change removal(const Entry& e)
{
    return {::kestova::kept::id_of(e.posting), std::nullopt};
}

Entry found(const Entry& e, bool posted)
{
    return {e.posting, Step::Found, posted, 0};
}

Entry toldNow(const Entry& e)
{
    return {e.posting, Step::Told, e.posted, rt::now().toMSecsSinceEpoch()};
}

// The entries kept for a database this one was copied from that were told on their card in this run,
// by id_of(): the next posting on the card goes on.
QSet<QString> g_toldElsewhere;

// Whether the entry is still to be settled or told: kept, found and not told, or told not posted. A
// posting told not posted is removed once its box is closed; found so afterwards (the program ended while
// the box was up, or the removal could not be written) it is told again, never asked about as booked.
bool open(const Entry& e)
{
    return e.step == Step::Kept || e.step == Step::Found || !e.posted;
}

// An earlier posting in the clerk's words: its card, operation and entry.
QString earlierPosting(const Posting& p)
{
    return (p.card.isEmpty() ? QString() : "卡号" + p.card) + "上次的" + p.operation +
           (p.entry.isEmpty() ? QString() : "（" + p.entry + "）");
}

// Whether a learned entry is one kept for a database this one was copied from whose mark is not here
// (learn()): known only there.
bool keptElsewhere(const Entry& e)
{
    return e.copied && e.step == Step::Kept;
}

// One settled posting in the clerk's words; one kept elsewhere names its time and where to check it.
QString outcomeLine(const Entry& e)
{
    const Posting& p = e.posting;
    if (keptElsewhere(e))
        return earlierPosting(p) + (p.when.isEmpty() ? QString() : "（" + p.when + "）") +
               "是在复制出本数据库的原数据库上录入的，本数据库中没有这笔记录，无法确认它在原数据库中是否成功，"
               "请在原数据库中核对！";
    return earlierPosting(p) + (e.posted ? "已经成功！" : "没有成功，未记账！");
}

bool same(const Posting& p, const QString& operation, const QString& entry)
{
    return p.operation == operation && p.entry == entry;
}

// Asked after the in-doubt text while the server answers (the check it asks for can be made): true when
// the operator gives the kept posting up.
bool givenUp(rt::Transaction& t, const Posting& p)
{
    if (!t.isConnected())
        return false;
    const QString whose = p.card.isEmpty() ? QString() : "卡号" + p.card + "的";
    return rt::messagebox("提示",
                          "已核对" + whose + "记录，放弃这笔待定的" + p.operation +
                              "记录?\r\n放弃后不再核对它是否成功。",
                          rt::Icon::Question, rt::Buttons::YesNo, 2) == 1;
}

// The in-doubt text of a posting kept earlier than the entry on the screen: it names that posting.
QString earlierText(const Posting& p)
{
    QString told = text(p);
    return told.replace("本次" + p.operation, earlierPosting(p) + (p.when.isEmpty() ? QString() : "（" + p.when + "）"));
}

// Learns the outcome of a kept entry from the server and writes it (found), or, still not known, shows
// the in-doubt text (naming the posting when it is an `earlier` one than the entry on the screen) and
// asks whether it is given up. Nullopt when it stays not known.
std::optional<Entry> learn(rt::Transaction& t, const Entry& e, bool earlier)
{
    if (e.copied) {
        // Kept on a database this one was copied from, whatever was learned there: posted when its mark
        // came with the copy (settled in that store), else known there only (kept, never given up here).
        const Posting& p = e.posting;
        const std::optional<bool> here = p.key.mark != 0 ? mark_found(t, p.key.mark) : std::optional<bool>(false);
        if (!here) {
            rt::messagebox("错误", earlier ? earlierText(p) : text(p), rt::Icon::StopSign);
            return std::nullopt;
        }
        if (!*here)
            return Entry{p, Step::Kept, false, 0, true};
        const Entry f{p, Step::Found, true, 0, true};
        write(t, {put(f)});
        return f;
    }
    if (e.step != Step::Kept)
        return e;
    Posting p = e.posting;
    const CommitFate fate = commit_fate(t, p.key);
    if (fate == CommitFate::Unknown) {
        rt::messagebox("错误", earlier ? earlierText(p) : text(p), rt::Icon::StopSign);
        if (givenUp(t, p))
            write(t, {removal(e)});
        else if (p.key.journalRemade != e.posting.key.journalRemade)
            write(t, {put({p, Step::Kept, false, 0})});  // what the ask learned of the key stays with it
        return std::nullopt;
    }
    const Entry f = found({p, e.step, false, 0}, fate == CommitFate::Committed);
    write(t, {put(f)});
    return f;
}

// Tells found entries in one box: written told before the box is shown; those found not posted (and
// those of no card) are removed once it is closed, those found posted stay told. Those kept elsewhere
// follow them, and stay as they are.
void tell(rt::Transaction& t, const QList<Entry>& entries, const QString& after = {})
{
    if (entries.isEmpty())
        return;
    QList<Change> told, done;
    QStringList lines, elsewhere;
    for (const Entry& e : entries) {
        if (keptElsewhere(e)) {
            elsewhere << outcomeLine(e);
            continue;
        }
        told << put(toldNow(e));
        // A posting found posted stays told, so that its repeat on the card is asked about.
        if (!e.posted || e.posting.card.isEmpty())
            done << removal(e);
        lines << outcomeLine(e);
    }
    lines << elsewhere;
    if (!told.isEmpty())
        write(t, told);
    rt::messagebox("提示", lines.join("\r\n") + after);
    if (!done.isEmpty())
        write(t, done);
}

// Tells what was learned of the postings kept on a card before the entry on the screen, which waits for
// the next OK; those kept elsewhere are not told on the card again in this run.
void tellOnCard(rt::Transaction& t, const QList<Entry>& learned)
{
    tell(t, learned, "\r\n本次录入的内容尚未记账，请核对后再按确定。");
    for (const Entry& e : learned)
        if (keptElsewhere(e))
            g_toldElsewhere.insert(::kestova::kept::id_of(e.posting));
}

// Asked before the same entry is posted on a card whose earlier posting was told posted: true when it is
// a new one. Written asked before the question is shown, removed once it is answered; No is said.
bool newOne(rt::Transaction& t, const Entry& e)
{
    const Posting& p = e.posting;
    write(t, {put({p, Step::Asked, true, e.toldAt})});
    QString earlier = earlierPosting(p);
    if (!p.when.isEmpty())
        earlier += "已于" + p.when;
    earlier += "成功记账";
    if (p.key.lsh >= 0)
        earlier += "，流水号" + QString::number(p.key.lsh);
    const int answer = rt::messagebox("提示", earlier + "。\r\n本次是新的一笔" + p.operation + "吗？",
                                      rt::Icon::Question, rt::Buttons::YesNo, 2);
    write(t, {removal(e)});
    if (answer == 1)
        return true;
    rt::messagebox("提示", "本次" + p.operation + "未记账。");
    return false;
}

// The entries of the store in the order they were posted.
QList<Entry> inOrder(const ::kestova::kept::Content& c)
{
    QList<Entry> list = c.entries.values();
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.posting.when, a.posting.key.mark) < std::tie(b.posting.when, b.posting.key.mark);
    });
    return list;
}

// Settles every kept posting and tells the outcomes; false when one stays not known.
bool settleEvery(rt::Transaction& t)
{
    QList<Entry> learned;
    bool known = true;
    for (const Entry& listed : inOrder(current(t))) {
        if (!open(listed))
            continue;
        // Settled by another copy of the program meanwhile: left to it.
        const ::kestova::kept::Content now = current(t);
        const auto it = now.entries.constFind(::kestova::kept::id_of(listed.posting));
        if (it == now.entries.constEnd() || !open(*it))
            continue;
        if (const std::optional<Entry> e = learn(t, *it, false)) {
            learned << *e;
            continue;
        }
        known = false;
        // Without the server nothing more can be learned now.
        if (!t.isConnected())
            break;
    }
    tell(t, learned);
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

// The wait for the lock of the store of postings in doubt, another copy of the program on this workstation
// holding it: the box says what the program saves and how long it waits at most.
void showStoreWait(const QString& operation, qint64 waitedMs, qint64 boundMs, bool done)
{
    if (done) {
        if (!g_fate.on)
            delete g_waitBox;
        return;
    }
    const QString what = operation.isEmpty() ? QString("正在等待本机的待定记录文件")
                                             : "正在保存" + postingName(operation) + "的待定记录";
    showWaitText(what + "……\r\n本机的另一个程序正在使用该文件，最多等待" + QString::number((boundMs + 999) / 1000) +
                 "秒，已等待" + QString::number(waitedMs / 1000) + "秒。请不要关闭程序。");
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

// Kept postings are settled after every log-in; the wait after a lost answer and the wait for the store's
// lock are shown.
[[maybe_unused]] const bool kInstalled = (add_after_login([] { settle_at_start(sqlca()); }),
                                          ::kestova::kept::set_fate_wait(showWait),
                                          ::kestova::kept::set_lock_wait_shown(showStoreWait),
                                          rt::setServerWaitPump(pumpServerWait), true);

}  // namespace

QString text(const Posting& p)
{
    return p.check.isEmpty() ? in_doubt_text(p.operation) : in_doubt_text(p.operation, p.check);
}

void keep(const Posting& p, bool show)
{
    rt::Transaction& t = sqlca();
    Posting k = p;
    // The posting's own time, as its Intent wrote it before the COMMIT.
    const ::kestova::kept::Content c = current(t);
    const auto it = c.entries.constFind(::kestova::kept::id_of(p));
    if (k.when.isEmpty() && it != c.entries.constEnd())
        k.when = it->posting.when;
    if (k.when.isEmpty())
        k.when = rt::now().toString("yyyy-MM-dd hh:mm:ss");
    write(t, {put({k, Step::Kept, false, 0})});
    if (show)
        rt::messagebox("错误", text(p), rt::Icon::StopSign);
}

bool repeated(const Settled& s, const QString& operation, const QString& entry)
{
    return same(s.posting, operation, entry);
}

Settled settle(rt::Transaction& t, const QString& card, const QString& operation, const QString& entry, bool canBeNew)
{
    const ::kestova::kept::Content c = current(t);
    QList<Entry> others, mine, told;
    for (const Entry& e : inOrder(c)) {
        if (e.posting.card != card || g_toldElsewhere.contains(::kestova::kept::id_of(e.posting)))
            continue;
        if (!open(e))
            told << e;
        else if (same(e.posting, operation, entry) && mine.isEmpty())
            mine << e;
        else
            others << e;
    }
    Settled s;
    if (others.isEmpty() && mine.isEmpty()) {
        // Found posted earlier and told: the same entry is asked about once (one told on a database this
        // one was copied from only where its mark came with the copy).
        for (const Entry& e : std::as_const(told)) {
            if (!same(e.posting, operation, entry) ||
                (e.copied && mark_found(t, e.posting.key.mark) == std::optional<bool>(false)))
                continue;
            s.posting = e.posting;
            if (!canBeNew) {
                // It cannot be a new one: the window says what holds.
                write(t, {removal(e)});
                s.outcome = Outcome::Declined;
            } else {
                s.outcome = newOne(t, e) ? Outcome::None : Outcome::Declined;
            }
            return s;
        }
        return s;
    }
    // The other postings kept on the card first: told, and the entry on the screen waits for the next OK.
    if (!others.isEmpty()) {
        QList<Entry> learned;
        for (const Entry& e : std::as_const(others)) {
            const std::optional<Entry> l = learn(t, e, true);
            if (!l) {
                s.outcome = Outcome::Unknown;
                s.posting = e.posting;
                return s;
            }
            learned << *l;
        }
        tellOnCard(t, learned);
        s.posting = learned.front().posting;
        s.outcome = keptElsewhere(learned.front()) ? Outcome::Unknown
                    : learned.front().posted       ? Outcome::Posted
                                                   : Outcome::NotPosted;
        return s;
    }
    // The entry on the screen is the kept posting again: its repeat.
    const std::optional<Entry> l = learn(t, mine.front(), false);
    s.posting = l ? l->posting : mine.front().posting;
    if (!l) {
        s.outcome = Outcome::Unknown;
        return s;
    }
    if (keptElsewhere(*l)) {
        tellOnCard(t, {*l});
        s.outcome = Outcome::Unknown;
        return s;
    }
    if (!l->posted) {
        write(t, {removal(*l)});
        s.outcome = Outcome::NotPosted;
        return s;
    }
    // Told before the box; the box answers the repeat, which is then done.
    write(t, {put(toldNow(*l))});
    rt::messagebox("提示", settled_posted_text(operation));
    write(t, {removal(*l)});
    s.outcome = Outcome::Posted;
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
    for (const Entry& e : current(t).entries)
        if (open(e)) {
            settleEvery(t);
            return;
        }
}

QString file_of(rt::Transaction& t)
{
    return ::kestova::kept::file_of(t);
}

std::vector<Posting> kept()
{
    std::vector<Posting> v;
    for (const Entry& e : current(sqlca()).entries)
        if (e.step == Step::Kept || e.step == Step::Found)
            v.push_back(e.posting);
    return v;
}

std::vector<Posting> told()
{
    std::vector<Posting> v;
    for (const Entry& e : current(sqlca()).entries)
        if (!open(e) && e.posted)
            v.push_back(e.posting);
    return v;
}

void forget_all()
{
    g_toldElsewhere.clear();
    ::kestova::kept::forget_all();
}

void forget_memory()
{
    g_toldElsewhere.clear();
    ::kestova::kept::forget_memory();
}

}  // namespace kestova::unsettled
