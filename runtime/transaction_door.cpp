// The money door's check on every statement a transaction sends: a write to a money table outside the
// posting layer's door, a change of how the server reads statements or finds tables, and transaction control
// sent as text are refused.
#include "runtime/transaction.h"
#include "runtime/sqlwrites.h"

namespace rt {

const QStringList& Transaction::moneyTables()
{
    static const QStringList tables{"lsz", "sell_user", "user_unit_trade"};
    return tables;
}

namespace {
// The money table that `name` is or numbers (the sequence of a serial column of one, "lsz_lsh_seq"), else
// empty. sqlite_sequence numbers the journal on SQLite.
QString moneyTableOf(const QString& name)
{
    for (const QString& table : Transaction::moneyTables())
        if (name == table || (name.startsWith(table + '_') && name.endsWith(QLatin1String("_seq"))))
            return name;
    return name == QLatin1String("sqlite_sequence") ? name : QString();
}
}  // namespace

bool Transaction::moneyDoorLets(const QString& sql)
{
    // The reading depends on the text and the engine alone, which stays for the life of the connection: it
    // is kept by the text, for the statements that come again and again (a posting's).
    auto it = m_verdicts.constFind(sql);
    if (it == m_verdicts.cend()) {
        constexpr int kMaxVerdicts = 256;
        if (m_verdicts.size() >= kMaxVerdicts)
            m_verdicts.clear();
        it = m_verdicts.insert(
            sql, std::make_shared<const StatementWrites>(statementWrites(sql, m_engine == Engine::PostgreSQL)));
    }
    const StatementWrites& writes = **it;
    // The unit of work is begun and ended by the run-time layer alone, which asks the engine whether one is
    // open: a COMMIT as text would end a posting's work half way, a BEGIN or SAVEPOINT nest it unseen.
    if (!writes.control.isEmpty()) {
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句（ %1 ）开始或结束事务，事务只能由运行层开始和结束（commit、rollback），未执行。")
                       .arg(writes.control.toUpper()));
        return false;
    }
    // How the server reads the statements and where it finds the tables stay as the connection set them,
    // for the door's reading and for the posting layer's own statements alike.
    if (!writes.settings.isEmpty()) {
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句改变服务器读取语句或查找表的方式（ %1 ），只有运行层可以改变，未执行。")
                       .arg(writes.settings.join(" 、 ")));
        return false;
    }
    if (m_doorsOpen > 0)
        return true;
    const auto tables = [] { return moneyTables().join("、"); };
    for (const QString& table : writes.tables) {
        if (const QString money = moneyTableOf(table); !money.isEmpty()) {
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：表 %1 只能由记账功能修改，此语句不在记账的事务之内，未执行。").arg(money));
            return false;
        }
    }
    if (!writes.hidden.isEmpty()) {
        QStringList what = writes.hidden;
        what.replaceInStrings(QStringLiteral("several statements"), QStringLiteral("一次多条语句"));
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句（ %1 ）可能修改只能由记账功能修改的表（%2）而不提表名，不在记账的事务之内，未执行。")
                       .arg(what.join(" 、 "), tables()));
        return false;
    }
    if (!writes.schemas.isEmpty()) {
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句修改或删除模式 %1 ，模式可能含有只能由记账功能修改的表（%2），不在记账的事务之内，未执行。")
                       .arg(writes.schemas.join(" 、 "), tables()));
        return false;
    }
    if (writes.tables.contains(kAnyTable)) {
        setOutcome(-1, kMoneyTableRefused,
                   QString("拒绝执行：此语句在服务器上运行临时生成的语句，可能修改只能由记账功能修改的表（%1），"
                           "不在记账的事务之内，未执行。")
                       .arg(tables()));
        return false;
    }
    return true;
}

}  // namespace rt
