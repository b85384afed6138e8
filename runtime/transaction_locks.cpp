// Named locks on the database that hold across counters: advisory locks on the server, lock files beside a
// SQLite database.
#include "runtime/transaction.h"
#include "runtime/transaction_internal.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rt {

namespace {
// The key of a named advisory lock on the server: the same in every process.
qint64 lockKey(const QString& name)
{
    const QByteArray h = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    qint64 k = 0;
    // Packs the first 8 of the 20 hash bytes, highest first; without the quint8 cast a byte above
    // 127 could be sign-extended and overwrite the bits already gathered.
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | quint8(h[i]);
    return k;
}

bool validLockName(const QString& name)
{
    // The name becomes part of the lock file's path, so slashes and dots are kept out.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    return re.match(name).hasMatch();
}
}  // namespace

int Transaction::lockDatabase(const QString& name, int waitSeconds)
{
    if (!ensureConnected())
        return sqlCode;
    if (!validLockName(name)) {
        setOutcome(-1, -1, "锁名称无效。");
        return sqlCode;
    }
    QElapsedTimer waited;
    waited.start();
    if (m_engine == Engine::PostgreSQL) {
        for (;;) {
            QSqlQuery q(database_handle());
            // The try form answers at once, so the wait is bounded by waitSeconds in this loop and
            // not by the time limit of a single statement.
            if (!advisoryCall(q, "SELECT pg_try_advisory_lock(?)", name))
                return sqlCode;
            if (q.value(0).toBool()) {
                m_serverLockKeys.insert(lockKey(name));
                break;
            }
            // Checked after a failed try, so even a wait of 0 seconds makes at least one attempt.
            if (waited.elapsed() > qint64(waitSeconds) * 1000) {
                setOutcome(-1, -1, "等待数据库锁超时：另一台工作站正在进行同一项工作，请稍后再试。");
                return sqlCode;
            }
            QThread::msleep(100);
        }
        setOutcome(0, 0, QString());
        return 0;
    }
    // File locks do not nest: a second call for a held name succeeds without a new descriptor, and
    // one unlock gives the lock up.
    if (m_fileLocks.contains(name)) {
        setOutcome(0, 0, QString());
        return 0;
    }
    const QByteArray path = QFile::encodeName(detail::sqliteFile(*this) + "." + name + ".lock");
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock after it is closed.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        setOutcome(-1, -1, QString("无法建立锁文件 %1：%2").arg(QFile::decodeName(path), qt_error_string(errno)));
        return sqlCode;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() > qint64(waitSeconds) * 1000) {
            ::close(fd);
            setOutcome(-1, -1, "等待数据库锁超时：另一台工作站正在进行同一项工作，请稍后再试。");
            return sqlCode;
        }
        QThread::msleep(50);
    }
    m_fileLocks.insert(name, fd);
    setOutcome(0, 0, QString());
    return 0;
}

int Transaction::unlockDatabase(const QString& name)
{
    if (m_engine == Engine::SQLite) {
        // A name that is not held yields 0, so unlocking it closes nothing and still succeeds.
        const int fd = m_fileLocks.take(name);
        if (fd > 0)
            ::close(fd);  // closing the descriptor gives the lock up
        setOutcome(0, 0, QString());
        return 0;
    }
    if (!ensureConnected())
        return sqlCode;
    QSqlQuery q(database_handle());
    if (!advisoryCall(q, "SELECT pg_advisory_unlock(?)", name))
        return sqlCode;
    setOutcome(0, 0, QString());
    return 0;
}

// Runs one advisory function under the client-side time limit and leaves `q` on its result row,
// ready for value(0).
bool Transaction::advisoryCall(QSqlQuery& q, const char* sql, const QString& name)
{
    bool ok = false;
    bool timedOut = false;
    guarded(
        [&] {
            ok = q.prepare(QString::fromLatin1(sql));
            q.bindValue(0, lockKey(name));
            ok = ok && q.exec() && q.next();
        },
        &timedOut);
    // After a timeout lostServer() has already set the outcome, which setError() would overwrite.
    if (timedOut)
        return false;
    if (!ok)
        setError(q.lastError());
    return ok;
}

}  // namespace rt
