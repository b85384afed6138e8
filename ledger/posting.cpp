#include "ledger/posting.h"

#include "ledger/kept.h"

#include "app/schema.h"
#include "app/dbvalues.h"
#include "runtime/textlimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <optional>

namespace kestova {

namespace {
bool onServer(const rt::Transaction& t)
{
    return t.engine() == rt::Transaction::Engine::PostgreSQL;
}

// What a unit of work on the server brings back to identify itself later: its number, its session's
// server process, and the time the server started (microseconds since 1970).
const char* const kSessionColumns =
    "txid_current() , pg_backend_pid() , ( extract( epoch from pg_postmaster_start_time() ) * 1000000 )::bigint";

void takeSession(PostingKey& key, const QVariantList& row, int first)
{
    key.xact = row.value(first).toLongLong();
    key.session = row.value(first + 1).toLongLong();
    key.serverStart = row.value(first + 2).toLongLong();
}

std::atomic<int> g_markRestorations{0};

// The rows that hold a posting's mark (given three times): its journal row, perhaps moved to the archive
// by a clearing, or its row of posting_marks.
const char* const kMarkRows = "select ( select count(*) from lsz where postmark = ? ) + ( select count(*) from "
                              "his_lsz where postmark = ? ) + ( select count(*) from posting_marks where postmark = ? )";

// A new mark for a journal row: a random positive number, never 0.
qint64 newMark()
{
    for (;;)
        if (const qint64 m = qint64(QRandomGenerator::global()->generate64() & 0x7fffffffffffffffULL))
            return m;
}

// Whether the role logged in may put the journal's mark column back: on the server only a member of the
// journal's owner may change it (a counters' role granted the shop's tables may not). True when that could not
// be read. The read stays in the caller's open unit of work; else it is ended.
bool mayAlterJournal(rt::Transaction& t)
{
    if (!onServer(t))
        return true;
    const bool open = t.inWork();
    QVariantList r;
    const int rc = t.selectInto("select pg_has_role( relowner , 'USAGE' ) from pg_class where oid = 'lsz'::regclass",
                                {}, r);
    if (!open)
        t.rollback();
    return rc != 0 || r.value(0).toBool();
}

// One look at the server for commit_fate(): the answer, or nullopt to ask again a little later (`linkUp`
// false when the link failed).
std::optional<CommitFate> askFate(rt::Transaction& t, PostingKey& key, bool& linkUp)
{
    int failedCode = 0;  // the server's code of a read that failed
    auto read = [&](const QString& sql, const QVariantList& params, QVariantList& row) {
        const int rc = t.selectInto(sql, params, row);
        failedCode = rc < 0 ? t.sqlDbCode : 0;
        const bool ok = rc == 0 && t.commit() == 0;
        if (rc != 0)
            t.rollback();
        linkUp = ok && t.isConnected();
        return ok;
    };
    // The session's number of the unit of work as the activity view shows it: without the epoch.
    const QString xid = QString::number(quint64(key.xact) & 0xffffffffULL);
    QVariantList r;
    if (!read("select ( extract( epoch from pg_postmaster_start_time() ) * 1000000 )::bigint , ( select count(*) "
              "from pg_stat_activity where pid = ? and backend_xid::text = ? )",
              {key.session, xid}, r))
        return std::nullopt;
    // A server restarted since the posting ended every session it had.
    const bool restarted = key.serverStart >= 0 && r.value(0).toLongLong() != key.serverStart;
    if (!restarted && r.value(1).toLongLong() > 0) {
        // The session is still in the unit of work (the server has not noticed that its link broke): it is
        // ended, which rolls back a work whose COMMIT never arrived, and looked for again.
        QVariantList ended;
        read("select count( pg_terminate_backend( pid ) ) from pg_stat_activity where pid = ? and "
             "backend_xid::text = ?",
             {key.session, xid}, ended);
        return std::nullopt;
    }
    if (key.mark != 0) {
        // The session is gone: the posting is committed exactly when its mark is there (its journal row,
        // perhaps moved to the archive by a clearing, or its row of posting_marks).
        if (!read(kMarkRows, {key.mark, key.mark, key.mark}, r)) {
            // A journal made anew by a counter of an older version lacks the mark column (undefined_column),
            // and the rows it moved to the history journal went there without their marks, perhaps this
            // posting's: the column is put back, and the posting is not known, now and at every later ask.
            constexpr int kUndefinedColumn = 42703;
            if (failedCode != kUndefinedColumn)
                return std::nullopt;
            {
                const LedgerDoor door(t);
                restore_journal_mark(t);
            }
            key.journalRemade = true;
            return CommitFate::Unknown;
        }
        if (r.value(0).toLongLong() > 0)
            return CommitFate::Committed;
        return key.journalRemade ? CommitFate::Unknown : CommitFate::RolledBack;
    }
    // No journal row: the server's record of the number. A number beyond those handed out was lost with a
    // restart, as its work was.
    if (!read("select case when ? < txid_snapshot_xmax( txid_current_snapshot() ) then txid_status( ? ) "
              "else 'lost' end",
              {key.xact, key.xact}, r))
        return std::nullopt;
    if (r.value(0).isNull())
        return CommitFate::Unknown;  // too old for the server to remember
    const QString status = r.value(0).toString();
    if (status == "committed")
        // After a restart the number may be another work's, committed since.
        return restarted ? CommitFate::Unknown : CommitFate::Committed;
    if (status == "aborted" || status == "lost" || restarted)
        return CommitFate::RolledBack;
    return std::nullopt;  // "in progress": not yet ended
}

// How long commit_fate() goes on asking (set_commit_fate_wait()).
std::atomic<qint64> g_fateWaitMs{kCommitFateWaitMs};
}  // namespace

void set_commit_fate_wait(qint64 ms)
{
    g_fateWaitMs = ms;
}

CommitFate commit_fate(rt::Transaction& t, PostingKey& key, bool reconnect)
{
    if (!key.valid() || !onServer(t))
        return CommitFate::Unknown;
    const qint64 bound = g_fateWaitMs;
    QElapsedTimer waited;
    waited.start();
    // The wait is shown (and the program kept alive) by the counter windows when they asked for it.
    const kept::FateWait show = kept::fate_wait();
    const kept::Intent* intent = kept::Intent::on(t);
    const QString operation = intent ? intent->posting().operation : QString();
    bool shown = false;
    auto done = [&](CommitFate fate) {
        if (shown)
            show(operation, waited.elapsed(), bound, true);
        return fate;
    };
    bool linkUp = !reconnect && t.isConnected();
    if (show && !linkUp) {
        // Shown before the first attempt to reach the server again, which may take a while.
        shown = true;
        show(operation, 0, bound, false);
    }
    for (;;) {
        if (!linkUp)
            linkUp = t.connect() == 0;
        if (linkUp)
            if (const std::optional<CommitFate> fate = askFate(t, key, linkUp))
                return done(*fate);
        if (waited.elapsed() >= bound)
            return done(CommitFate::Unknown);
        if (show) {
            shown = true;
            show(operation, waited.elapsed(), bound, false);
        } else {
            QThread::msleep(200);
        }
    }
}

void commit_read(rt::Transaction& t)
{
    const rt::KeptOutcome kept(t);
    t.commit();
}

std::optional<bool> mark_found(rt::Transaction& t, qint64 mark)
{
    QVariantList r;
    const int rc = t.selectInto(kMarkRows, {mark, mark, mark}, r);
    if (rc != 0 || t.commit() != 0) {
        t.rollback();
        return std::nullopt;
    }
    return r.value(0).toLongLong() > 0;
}

QString in_doubt_text(const QString& operation, const QString& check)
{
    return "与数据库服务器的连接中断，无法确认本次" + operation + "是否成功！" + check + "，再决定是否重新" + operation + "。";
}

QString settled_posted_text(const QString& operation)
{
    return "上次" + operation + "已经成功，不再重复" + operation + "！";
}

PostingWork::PostingWork(rt::Transaction& t) : m_t(t), m_door(t), m_insideCallers(t.inWork())
{
    // A unit of work of the caller's that has only read (on the server a read begins one) and holds no lock
    // of its own holds nothing to keep: it is ended, and the posting is a unit of work of its own, which may
    // put the journal's mark column back when it meets the journal without it.
    if (m_insideCallers && m_t.workOnlyRead()) {
        m_t.rollback();
        m_insideCallers = m_t.inWork();
    }
    // The work ends at its first failure, so its statements need no savepoint each; inside the caller's
    // unit of work it begins with a savepoint of its own.
    if (m_t.setAllOrNothing() < 0) {
        m_failure = Statement;
        m_error = m_t.sqlErrText;
        m_done = true;
    }
}

PostingWork::~PostingWork()
{
    if (!m_done)
        m_t.giveUpAllOrNothing();
}

void PostingWork::fail(Failure f)
{
    if (m_failure != None)
        return;
    m_failure = f;
    if (f == Statement || f == Commit)
        m_error = m_t.sqlErrText;
    const int code = m_t.sqlCode;
    m_t.giveUpAllOrNothing();
    // The caller reports the failed statement, not the rollback.
    if (f == Statement || f == Commit) {
        m_t.sqlCode = code;
        m_t.sqlErrText = m_error;
    }
    m_done = true;
}

int PostingWork::execute(const QString& sql, const QVariantList& params, int expectRows)
{
    if (!ok())
        return -1;
    const int rc = m_t.execute(sql, params);
    if (rc < 0)
        fail(Statement);
    else if (expectRows >= 0 && m_t.sqlNRows != expectRows)
        fail(RowCount);
    return rc;
}

int PostingWork::selectInto(const QString& sql, const QVariantList& params, QVariantList& row)
{
    if (!ok())
        return -1;
    const int rc = m_t.selectInto(sql, params, row);
    if (rc < 0)
        fail(Statement);
    return rc;
}

qint64 PostingWork::insertJournal(const JournalRow& r)
{
    if (!ok())
        return -1;
    // A text longer than its column: refused alike on both engines, with the unit of work.
    const QString tooLong = overlong_text("lsz", {{"user_id", "卡号", r.user_id},
                                                  {"user_name", "姓名", r.user_name},
                                                  {"user_dw", "单位", r.user_dw},
                                                  {"jfsp", "商品", r.jfsp},
                                                  {"dgy", "导购员", r.dgy},
                                                  {"jfdhsp", "兑换商品", r.jfdhsp},
                                                  {"beiyong1", "操作员", r.beiyong1},
                                                  {"beiyong2", "备注", r.beiyong2}});
    if (!tooLong.isEmpty()) {
        fail(Refused);
        // Reported as a failed statement, so that the windows show it.
        m_error = tooLong;
        m_t.sqlCode = -1;
        m_t.sqlErrText = tooLong;
        return -1;
    }
    QVariantList out;
    // The row carries a mark of its own, which tells later whether a COMMIT whose answer was lost was
    // carried out; on the server the row brings back what identifies the unit of work and its session too.
    const qint64 mark = newMark();
    const int rc = m_t.selectInto(
        "insert into lsz ( rq , user_id , tsncode , user_name , user_dw , fse , ye , StoredValue_fse , StoredValue , bz , "
        "jfsp , dgy , jfdhsp , beiyong1 , beiyong2 , unit , postmark ) values ( ? , ? , ? , ? , ? , ? , ? , ? , ? , 0 , "
        "? , ? , ? , ? , ? , ? , ? ) returning lsh" + (onServer(m_t) ? QString(" , ") + kSessionColumns : QString()),
        {r.rq, r.user_id, r.tsncode, r.user_name, r.user_dw, QVariant::fromValue(r.fse), QVariant::fromValue(r.ye),
         QVariant::fromValue(r.storedValueFse), QVariant::fromValue(r.storedValue), r.jfsp, r.dgy, r.jfdhsp,
         r.beiyong1, r.beiyong2, r.unit, mark},
        out);
    if (rc != 0) {
        fail(Statement);
        // A journal made anew by a counter of an older version lacks the mark column (the engine's refusal
        // names it): it is put back (the caller may run the posting again), the failed insert still reported.
        // Putting it back commits what is open: not inside the caller's unit of work, which it would end; the
        // clerk is told to end that first.
        const int code = m_t.sqlCode, dbCode = m_t.sqlDbCode;
        if (m_error.contains(QLatin1String("postmark"), Qt::CaseInsensitive)) {
            // A role that may not change the journal (a counters' role) cannot put it back whatever is open:
            // the administrator's log-in does, as it does every step of the upgrade.
            if (!mayAlterJournal(m_t))
                m_error = "数据库“" + m_t.database + "”的流水账缺少记账标记列，需要升级才能记账，登录角色“" + m_t.logId +
                          "”无权完成升级，本次未记账。\r\n\r\n请用数据库管理员的角色（本系统各数据表的所有者）登录一次"
                          "本系统，登录时会完成升级，然后重新操作。";
            else if (m_insideCallers)
                m_error = "流水账缺少记账标记列，需要在没有未保存的修改时补上，本次未记账。请先保存或放弃当前未保存的修改，"
                          "再重新操作。";
            else if (restore_journal_mark(m_t))
                ++g_markRestorations;
        }
        m_t.sqlCode = code;
        m_t.sqlDbCode = dbCode;
        m_t.sqlErrText = m_error;
        return -1;
    }
    const qint64 lsh = out.value(0).toLongLong();
    if (onServer(m_t)) {
        takeSession(m_key, out, 1);
        m_key.lsh = lsh;
        m_key.mark = mark;
    }
    return lsh;
}

void PostingWork::refuse()
{
    fail(Refused);
}

bool PostingWork::commit()
{
    if (!ok())
        return false;
    if (onServer(m_t) && !m_key.valid()) {
        // A unit of work without a journal row: its mark is written now, in the same unit of work, and its
        // number taken.
        const qint64 mark = newMark();
        QVariantList r;
        if (selectInto(QString("insert into posting_marks ( postmark ) values ( ? ) returning ") + kSessionColumns,
                       {mark}, r) != 0)
            return false;
        takeSession(m_key, r, 0);
        m_key.mark = mark;
    }
    // The posting a window announced is on the counter's disk before its COMMIT goes.
    kept::Intent* intent = onServer(m_t) ? kept::Intent::on(m_t) : nullptr;
    if (intent) {
        QString why;
        if (!intent->before_commit(m_key, &why)) {
            m_t.sqlCode = -1;
            m_t.sqlDbCode = 0;
            m_t.sqlErrText = "待定的记录未能写入本机文件夹 " +
                             QDir::toNativeSeparators(QFileInfo(kept::file_of(m_t)).absolutePath()) +
                             "，本次未记账。\r\n原因：" + why;
            fail(Statement);
            return false;
        }
    }
    if (m_t.commit() == 0) {
        m_done = true;
        if (intent)
            intent->after_commit(true);
        return true;
    }
    if (!m_t.commitInDoubt()) {
        if (intent)
            intent->after_commit(true);
        fail(Commit);
        return false;
    }
    // The answer to the COMMIT was lost: nothing is left open to roll back; the server tells what it did.
    m_done = true;
    const int code = m_t.sqlCode, dbCode = m_t.sqlDbCode;
    m_error = m_t.sqlErrText;
    if (intent)
        intent->answer_lost();
    const CommitFate fate = commit_fate(m_t, m_key, true);
    if (intent)
        intent->after_commit(fate != CommitFate::Unknown);
    // The caller's earlier work went with a posting not committed, or may have: the caller is told so at its
    // next statement, as after any failed COMMIT of the posting.
    if (m_insideCallers && fate != CommitFate::Committed)
        m_t.partLost(fate == CommitFate::RolledBack);
    if (fate == CommitFate::Committed) {
        m_t.sqlCode = 0;
        m_t.sqlDbCode = 0;
        m_t.sqlErrText.clear();
        m_error.clear();
        return true;
    }
    m_failure = fate == CommitFate::RolledBack ? Commit : InDoubt;
    // The caller reports the lost COMMIT, not the question asked afterwards: in the transaction layer's words
    // of a link that broke, and, once the server told, that nothing was kept.
    if (m_failure == Commit)
        m_error = QStringLiteral("与数据库服务器的连接已经断开（服务器重新启动或网络中断），这次提交没有执行，修改没有保存。");
    m_t.sqlCode = code;
    m_t.sqlDbCode = dbCode;
    m_t.sqlErrText = m_error;
    return false;
}

int journal_mark_restorations()
{
    return g_markRestorations;
}

std::optional<QString> refused_card_status(PostingWork& w, const QString& cardno)
{
    QVariantList r;
    const int rc = w.selectInto("select bz from sell_user where id = ?", {cardno}, r);
    w.refuse();
    if (rc != 0)
        return std::nullopt;
    return r.value(0).toString().trimmed();
}

rt::Decimal journal_stored_value(PostingWork& w, const QString& cardno, bool perUnit, int unit)
{
    QVariantList r;
    const int rc = perUnit ? w.selectInto("select UnitStoredValue from user_unit_trade where user_id = ? and unit = ?",
                                          {cardno, unit}, r)
                           : w.selectInto("select StoredValue from sell_user where id = ?", {cardno}, r);
    return rc == 0 ? rt::Decimal::fromVariant(r.value(0)) : rt::Decimal();
}

QString money_range_text()
{
    return QStringLiteral("金额超出范围：金额和余额不能超过 ±%1，请检查输入！")
        .arg(rt::Decimal::fromUnits(rt::Decimal::MaxMoneyUnits).toString(4));
}

QString staff_code(const QString& staffItem)
{
    const QString s = staffItem.trimmed();
    return s.isEmpty() ? QStringLiteral("无") : rt::leftChars(s, 6);
}

QString earning_sms_text(const QString& name, const QString& sex, const QString& cardno, const rt::Decimal& points,
                         const rt::Decimal& balance)
{
    return "尊敬的" + name + (sex == "男" ? "先生：您的卡号为" : "女士：您的卡号为") + cardno + "的会员卡，今日添加积分" +
           points.toShortString() + "分，积分余额" + balance.toShortString() + "分，谢谢！";
}

static EarnOutcome postEarning(rt::Transaction& t, const EarnEntry& e)
{
    EarnOutcome out;
    if (e.storedValue < rt::Decimal(0)) {
        // Spending a negative amount would create stored value.
        out.result = EarnResult::NegativeStoredValue;
        return out;
    }
    if (!e.points.inMoneyRange() || !e.storedValue.inMoneyRange() || !(e.loadedBalance + e.points).inMoneyRange()) {
        out.result = EarnResult::OutOfRange;
        return out;
    }
    PostingWork w(t);
    const QString when = datetime_text(e.when);
    const bool reversal = e.points < rt::Decimal(0);
    const QVariant points = QVariant::fromValue(e.points);
    const QVariant spent = QVariant::fromValue(e.storedValue);
    const bool cardPays = e.storedValue > rt::Decimal(0) && !e.perUnit;
    const bool unitPays = e.storedValue > rt::Decimal(0) && e.perUnit;

    // The card: only a card in normal status, and (when the card pays) only while its stored value
    // covers the amount; the condition in the statement serialises two counters on one card.
    const rt::Dialect& d = t.dialect();
    QString card = "update sell_user set scye = " + d.exact("coalesce(scye, 0) + ?") + " , ye = " +
                   d.exact("coalesce(ye, 0) + ?") + " , jfcs = coalesce(jfcs, 0) + ? , StoredValue = " +
                   d.exact("StoredValue - ?") + " ";
    QVariantList params{points, points, reversal ? -1 : 1, spent};
    if (!reversal) {
        card += ", scfsrq = ? ";
        params << when;
    }
    card += "where id = ? and bz = '0'";
    params << e.cardno;
    if (cardPays) {
        card += " and StoredValue >= ?";
        params << spent;
    }
    // The card's new figures come back from the update itself.
    QVariantList figures;
    const int cardRc = w.selectInto(card + " returning ye , StoredValue", params, figures);
    if (!w.ok()) {
        out.errorText = w.errorText();
        return out;
    }
    if (cardRc == 100) {
        // Tell a refused card from a short stored value.
        return refused_card(w, e.cardno, out, [](const std::optional<QString>& bz) {
            return bz == "0" ? EarnResult::StoredValueShort : EarnResult::CardRefused;
        });
    }

    // The card's account at the operator's unit, in both business modes; made on the first posting.
    QString unit = "update user_unit_trade set unitpoints = " + d.exact("coalesce(unitpoints, 0) + ?") +
                   " , unitljjf = " + d.exact("coalesce(unitljjf, 0) + ?") +
                   " , unitjfcs = coalesce(unitjfcs, 0) + ? , lastdate = ? , UnitStoredValue = " +
                   d.exact("UnitStoredValue - ?") + " where user_id = ? and unit = ?";
    QVariantList unitParams{points, points, reversal ? -1 : 1, when, spent, e.cardno, e.unit};
    if (unitPays) {
        unit += " and UnitStoredValue >= ?";
        unitParams << spent;
    }
    w.execute(unit, unitParams);
    if (!w.ok()) {
        out.result = EarnResult::UnitAccountFailed;
        out.errorText = w.errorText();
        return out;
    }
    if (t.sqlNRows == 0) {
        if (unitPays) {
            // No account at the unit, or not enough stored value in it.
            w.refuse();
            out.result = EarnResult::StoredValueShort;
            return out;
        }
        w.execute("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , lastdate ) "
                  "values ( ? , ? , ? , ? , ? , 1 , ? )",
                  {e.cardno, e.name, e.unit, points, points, when}, 1);
        if (!w.ok()) {
            out.result = EarnResult::UnitAccountFailed;
            out.errorText = w.errorText();
            return out;
        }
    }

    // The new balance must be the loaded one plus the points: otherwise the card changed meanwhile.
    const rt::Decimal balance = rt::Decimal::fromVariant(figures.value(0));
    if (figures.value(0).isNull() || balance != e.loadedBalance + e.points) {
        w.refuse();
        out.result = EarnResult::BalanceChanged;
        return out;
    }
    out.balance = balance;
    out.storedBalance = rt::Decimal::fromVariant(figures.value(1));

    JournalRow j;
    j.rq = when;
    j.tsncode = reversal ? journal::EarnReversal : journal::Earn;
    j.user_id = e.cardno;
    j.user_name = e.name;
    j.user_dw = e.dw;
    j.fse = e.points;
    j.ye = balance;
    j.storedValueFse = e.storedValue;
    j.storedValue = e.perUnit ? journal_stored_value(w, e.cardno, true, e.unit) : out.storedBalance;
    j.jfsp = e.goods;
    j.dgy = e.staff;
    j.beiyong1 = e.operatorName;
    j.beiyong2 = e.remark;
    j.unit = e.unit;
    out.lsh = w.insertJournal(j);
    if (!w.ok()) {
        out.result = EarnResult::JournalFailed;
        out.errorText = w.errorText();
        return out;
    }
    if (!w.commit()) {
        if (!report_in_doubt(w, out, EarnResult::InDoubt)) {
            out.lsh = -1;
            out.errorText = w.errorText();
        }
        return out;
    }
    out.result = EarnResult::Posted;
    return out;
}

EarnOutcome post_earning(rt::Transaction& t, const EarnEntry& e)
{
    return with_journal_mark([&] { return postEarning(t, e); });
}

}  // namespace kestova
