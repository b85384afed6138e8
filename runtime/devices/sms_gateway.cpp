#include "runtime/devices/sms_gateway.h"

#include "runtime/clock.h"
#include "runtime/profile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>

namespace rt::devices {

namespace {
// The slot is a function-local static, so it exists from its first use whatever the start order of
// other static objects. An empty function means that no factory is installed.
SmsGatewayFactory& factory()
{
    static SmsGatewayFactory f;
    return f;
}

// Result codes of the stand-ins (their texts are rows of the table sms_code).
constexpr long kBadAccount = 1;
constexpr long kNoCredit = 2;
constexpr long kBadNumber = 3;
constexpr long kBadText = 5;
constexpr long kBadTime = 6;
constexpr long kNotLoggedIn = 7;
constexpr long kSendFailed = 9;
constexpr long kBadParameter = -1;
constexpr long kUnreachable = 10001;
constexpr long kProxyUnreachable = 10002;
constexpr long kNoSession = 10003;

const char* const kAccount = "Account";
const char* const kAnswers = "Answers";
const char* const kRefuse = "Refuse";

QString joinNumbers(const QStringList& l)
{
    return l.join(',');
}

// One line of the outbox: tabs and line breaks of the text are written as escapes.
QString escaped(QString s)
{
    // The backslash must be escaped first. Done later, it would double the backslashes that the
    // other replacements insert, and a tab could no longer be told from a typed backslash and t.
    s.replace('\\', "\\\\");
    s.replace('\t', "\\t");
    s.replace('\r', "\\r");
    s.replace('\n', "\\n");
    return s;
}
}  // namespace

// The factory is asked at each call, so a change of factory affects only gateways made afterwards.
std::unique_ptr<SmsGateway> newSmsGateway(const QString& folder)
{
    if (factory())
        return factory()(folder);
    return std::make_unique<SimulatedSmsGateway>(folder);
}

void setSmsGatewayFactory(SmsGatewayFactory f)
{
    factory() = std::move(f);
}

// Runs of separators count as one, so "a, b;;c" gives a, b and c, and a blank list gives no
// entries.
QStringList smsNumbers(const QString& list)
{
    static const QRegularExpression sep("[,;\\s]+");
    return list.split(sep, Qt::SkipEmptyParts);
}

// ---- simulated gateway -------------------------------------------------------------------------------

SimulatedSmsGateway::SimulatedSmsGateway(QString folder) : m_folder(std::move(folder)) {}

QString SimulatedSmsGateway::config() const
{
    return QDir(m_folder).filePath(kSmsGatewayConfig);
}

// Reads the answer configured for one operation. A missing entry, "0" or text that is no number
// all give 0, which callers take as "nothing forced" and go on with their normal checks.
long SimulatedSmsGateway::forced(const char* op) const
{
    return rt::ProfileString(config(), kAnswers, op, "0").trimmed().toLong();
}

// Returns the first configured word found in the text, or an empty string. Words are separated by
// "|" and trimmed, blank ones are skipped since an empty word would match every text, and case
// matters.
QString SimulatedSmsGateway::refusedWord(const QString& text) const
{
    const QStringList words = rt::ProfileString(config(), kRefuse, "Words", "").split('|', Qt::SkipEmptyParts);
    for (const QString& w : words)
        if (!w.trimmed().isEmpty() && text.contains(w.trimmed()))
            return w.trimmed();
    return QString();
}

// Stops at the first setting that cannot be written and returns false; settings written before it
// stay in the file.
bool SimulatedSmsGateway::writeDemoConfig(const QString& folder, const QString& user, const QString& password,
                                          long credit)
{
    const QString f = QDir(folder).filePath(kSmsGatewayConfig);
    bool ok = rt::SetProfileString(f, kAccount, "User", user) == 1;
    ok = ok && rt::SetProfileString(f, kAccount, "Password", password) == 1;
    ok = ok && rt::SetProfileString(f, kAccount, "Credit", QString::number(credit)) == 1;
    for (const char* op : {"SkInit", "SkCheckContent", "SkMultiSend", "SkQueryAccu"})
        ok = ok && rt::SetProfileString(f, kAnswers, op, "0") == 1;
    ok = ok && rt::SetProfileString(f, kRefuse, "Words", "") == 1;
    ok = ok && rt::SetProfileString(f, kRefuse, "Numbers", "") == 1;
    return ok;
}

long SimulatedSmsGateway::SkInit(const QString& ahost, const QString& auser, const QString& apass, long aproxymode,
                                 const QString& aproxyhost, long aproxyport, const QString&, const QString&)
{
    // The session is dropped before any check, so a failed new login also ends an earlier one.
    m_loggedIn = false;
    if (!QFile::exists(config()))
        return kUnreachable;
    if (const long f = forced("SkInit"))
        return f;
    // Needs text on both sides of the last colon: "host:80" passes, while "host", ":80" and
    // "host:" do not. The port part is not checked to be a number.
    const int colon = ahost.lastIndexOf(':');
    if (colon <= 0 || ahost.left(colon).trimmed().isEmpty() || ahost.mid(colon + 1).trimmed().isEmpty())
        return kUnreachable;
    if (aproxymode != 0 && (aproxyhost.trimmed().isEmpty() || aproxyport <= 0))
        return kProxyUnreachable;
    if (auser != rt::ProfileString(config(), kAccount, "User", "") ||
        apass != rt::ProfileString(config(), kAccount, "Password", ""))
        return kBadAccount;
    m_loggedIn = true;
    return 0;
}

long SimulatedSmsGateway::SkCheckContent(const QString& amsg, QString& aerrortext)
{
    if (!m_loggedIn)
        return kNoSession;
    if (const long f = forced("SkCheckContent")) {
        aerrortext = QStringLiteral("短信平台拒绝了该短信内容");
        return f;
    }
    const QString word = refusedWord(amsg);
    if (!word.isEmpty()) {
        aerrortext = QStringLiteral("短信内容含有非法字词“%1”，返回码：").arg(word);
        return kBadText;
    }
    return 0;
}

long SimulatedSmsGateway::SkMultiSend(long acontenttype, const QString& atime, const QString&,
                                      const QString& amobilelist, const QString& amsg, QString& asuccesslist,
                                      QString& afailurelist, long& asuccbufsize, long& afailbufsize)
{
    // The outputs are reset before the first check, so each refusal below leaves empty lists and
    // zero sizes.
    asuccesslist.clear();
    afailurelist.clear();
    asuccbufsize = afailbufsize = 0;
    if (!m_loggedIn)
        return kNotLoggedIn;
    if (const long f = forced("SkMultiSend"))
        return f;
    if (acontenttype != 101)
        return kBadParameter;
    if (!refusedWord(amsg).isEmpty() || amsg.isEmpty())
        return kBadText;
    // A blank time means at once; otherwise it must be a real date and time in exactly this
    // format.
    const QString when = atime.trimmed();
    if (!when.isEmpty() && !QDateTime::fromString(when, "yyyy-MM-dd hh:mm:ss").isValid())
        return kBadTime;

    static const QRegularExpression mobile("^1\\d{10}$");
    const QStringList refused = smsNumbers(rt::ProfileString(config(), kRefuse, "Numbers", ""));
    QStringList ok, bad;
    // Recipients come one per line. A line that is not 11 digits starting with 1, or that is on
    // the refusal list, goes to the failure list without stopping the send.
    for (const QString& line : amobilelist.split(QRegularExpression("[\\r\\n]+"), Qt::SkipEmptyParts)) {
        const QString n = line.trimmed();
        if (n.isEmpty())
            continue;
        (mobile.match(n).hasMatch() && !refused.contains(n) ? ok : bad).append(n);
    }
    if (ok.isEmpty() && bad.isEmpty())
        return kBadNumber;

    // Two counters may share one simulated gateway: credit and outbox change under a lock.
    QLockFile lock(QDir(m_folder).filePath("smsgateway.lock"));
    if (!lock.tryLock(5000))
        return kSendFailed;
    // Credit is read only once the lock is held, so the check and the deduction work on the same
    // figure. A send is charged whole or not at all: with credit 2 and 3 accepted numbers nothing
    // is sent.
    const long credit = rt::ProfileString(config(), kAccount, "Credit", "0").trimmed().toLong();
    if (ok.size() > credit)
        return kNoCredit;
    // One credit is taken per accepted number: credit 10 with 3 accepted and 2 refused leaves 7.
    // If all numbers were refused, this is skipped and the call still returns 0, with the numbers
    // in the failure list.
    if (!ok.isEmpty()) {
        if (rt::SetProfileString(config(), kAccount, "Credit", QString::number(credit - ok.size())) != 1)
            return kSendFailed;
        QString lines;
        const QString stamp = rt::now().toString("yyyy-MM-dd hh:mm:ss");
        for (const QString& n : ok)
            lines += stamp + '\t' + (when.isEmpty() ? QStringLiteral("立即") : when) + '\t' + n + '\t' +
                     escaped(amsg) + '\n';
        QFile out(QDir(m_folder).filePath(kSmsGatewayOutbox));
        const QByteArray bytes = lines.toUtf8();
        const bool written = out.open(QIODevice::WriteOnly | QIODevice::Append) &&
                             out.write(bytes) == bytes.size() && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            // Nothing went out: the credit goes back.
            rt::SetProfileString(config(), kAccount, "Credit", QString::number(credit));
            return kSendFailed;
        }
    }
    asuccesslist = joinNumbers(ok);
    afailurelist = joinNumbers(bad);
    // The sizes are the lengths of the comma-joined lists in characters, not counts of numbers.
    asuccbufsize = long(asuccesslist.size());
    afailbufsize = long(afailurelist.size());
    return 0;
}

long SimulatedSmsGateway::SkQueryAccu(long& afreepointsr)
{
    if (!m_loggedIn)
        return kNotLoggedIn;
    if (const long f = forced("SkQueryAccu"))
        return f;
    // Unlike a send, which counts a missing credit entry as 0, the query fails when the entry is
    // missing or no number, and leaves the caller's variable as it was.
    bool ok = false;
    const long credit = rt::ProfileString(config(), kAccount, "Credit", "").trimmed().toLong(&ok);
    if (!ok)
        return kSendFailed;
    afreepointsr = credit;
    return 0;
}

long SimulatedSmsGateway::SkLogout()
{
    m_loggedIn = false;
    return 0;
}

// ---- scripted fake -----------------------------------------------------------------------------------

SmsScript& smsScript()
{
    static SmsScript s;
    return s;
}

// Returns copies of the recorded calls of one operation, in call order and across all clients.
std::vector<SmsCall> SmsScript::of(const QString& op) const
{
    std::vector<SmsCall> r;
    for (const SmsCall& c : calls)
        if (c.op == op)
            r.push_back(c);
    return r;
}

namespace {
class ScriptedSmsGateway : public SmsGateway {
public:
    // Each client takes the next number from the shared counter, and record() stamps it on its
    // calls so that they can be told apart by client.
    ScriptedSmsGateway() : m_id(++smsScript().clients) {}

    long SkInit(const QString& ahost, const QString& auser, const QString& apass, long aproxymode,
                const QString& aproxyhost, long aproxyport, const QString& aproxyuser,
                const QString& aproxypass) override
    {
        record("SkInit", {ahost, auser, apass, QString::number(aproxymode), aproxyhost, QString::number(aproxyport),
                          aproxyuser, aproxypass});
        return next("SkInit");
    }
    long SkCheckContent(const QString& amsg, QString& aerrortext) override
    {
        // The length of the error text is recorded before the text can be replaced, so the log
        // shows what the caller passed in.
        record("SkCheckContent", {amsg, QString::number(aerrortext.size())});
        const long r = next("SkCheckContent");
        // The refusal reason is filled in for nonzero codes up to 10000; a result such as 10003
        // leaves the caller's text alone.
        if (r != 0 && r <= 10000)
            aerrortext = smsScript().refusalReason;
        return r;
    }
    long SkMultiSend(long acontenttype, const QString& atime, const QString& aexno, const QString& amobilelist,
                     const QString& amsg, QString& asuccesslist, QString& afailurelist, long& asuccbufsize,
                     long& afailbufsize) override
    {
        // Recorded before the sizes are overwritten below, so the log keeps the values the caller
        // handed in.
        record("SkMultiSend", {QString::number(acontenttype), atime, aexno, amobilelist, amsg,
                               QString::number(asuccbufsize), QString::number(afailbufsize)});
        const long r = next("SkMultiSend");
        QStringList ok, bad;
        for (const QString& n : amobilelist.split(QRegularExpression("[\\r\\n]+"), Qt::SkipEmptyParts))
            (smsScript().refusedNumbers.contains(n.trimmed()) ? bad : ok).append(n.trimmed());
        // Numbers are reported only when the scripted result is 0; any other result gives two
        // empty lists and sizes of 0.
        asuccesslist = r == 0 ? ok.join(',') : QString();
        afailurelist = r == 0 ? bad.join(',') : QString();
        asuccbufsize = long(asuccesslist.size());
        afailbufsize = long(afailurelist.size());
        return r;
    }
    long SkQueryAccu(long& afreepointsr) override
    {
        record("SkQueryAccu", {});
        const long r = next("SkQueryAccu");
        if (r == 0)
            afreepointsr = smsScript().credit;
        return r;
    }
    long SkLogout() override
    {
        record("SkLogout", {});
        return 0;
    }

private:
    void record(const char* op, QStringList args) { smsScript().calls.push_back({m_id, op, std::move(args)}); }
    static long next(const char* op)
    {
        // Indexing creates an empty queue for an operation without scripted answers, and an empty
        // queue means 0, success. Each answer is used once.
        auto& q = smsScript().answers[op];
        if (q.empty())
            return 0;
        const long r = q.front();
        q.pop_front();
        return r;
    }
    int m_id;
};
}  // namespace

// Switching off clears the slot, whichever factory was in it, so newSmsGateway() makes simulated
// gateways again. Recorded calls and queued answers are not reset here.
void useScriptedSmsGateway(bool on)
{
    if (on)
        setSmsGatewayFactory([](const QString&) { return std::make_unique<ScriptedSmsGateway>(); });
    else
        setSmsGatewayFactory({});
}

}  // namespace rt::devices
