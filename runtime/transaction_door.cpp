// The money door's check on every statement a transaction sends: a write to a money table outside the
// posting layer's door, and a change of how the server reads statements or finds tables, are refused.
#include "runtime/transaction.h"
#include "runtime/sqlwrites.h"

namespace rt {

const QStringList& Transaction::moneyTables()
{
    static const QStringList tables{"lsz", "sell_user", "user_unit_trade"};
    return tables;
}

bool Transaction::moneyDoorLets(const QString& sql)
{
    const StatementWrites writes = statementWrites(sql, m_engine == Engine::PostgreSQL);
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
    for (const QString& table : writes.tables) {
        if (table == kAnyTable) {
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：此语句在服务器上运行临时生成的语句，可能修改只能由记账功能修改的表（%1），"
                               "不在记账的事务之内，未执行。")
                           .arg(moneyTables().join("、")));
            return false;
        }
        if (moneyTables().contains(table)) {
            setOutcome(-1, kMoneyTableRefused,
                       QString("拒绝执行：表 %1 只能由记账功能修改，此语句不在记账的事务之内，未执行。").arg(table));
            return false;
        }
    }
    return true;
}

}  // namespace rt
