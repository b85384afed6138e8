// SMS gateway client: the five entry points the system calls, and the stand-ins behind them.
//
// Every client object holds a log-in of its own: a log-out ends only that object's log-in. Results are
// 0 for success and a gateway result code otherwise; a content check answering above 10000 means "not
// logged in, log-in expired or network failure". The accepted and refused number lists come back whole,
// as comma-separated numbers, however long they are; the two sizes are set to the lengths returned.
//
// Two stand-ins:
//  - the simulated gateway, for the demo and for a person trying the system: it is told by the small file
//    `smsgateway.ini` in its folder its account (user, password), its credit, the code to answer per
//    operation (so a failure can be had on demand) and the words and numbers it refuses; every accepted
//    message is appended to `smsoutbox.txt` in the same folder (time, send time, mobile, text, tab
//    separated), and every accepted number costs one point of credit;
//  - the scripted fake for tests: answers from queues, records every call.
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rt::devices {

class SmsGateway {
public:
    virtual ~SmsGateway() = default;
    // Logs in: host ":" port, account, password, proxy mode (0 none, 2 through the proxy), proxy host, port,
    // user and password.
    virtual long SkInit(const QString& ahost, const QString& auser, const QString& apass, long aproxymode,
                        const QString& aproxyhost, long aproxyport, const QString& aproxyuser,
                        const QString& aproxypass) = 0;
    // Checks a text before sending; a refusal leaves its reason in `aerrortext`.
    virtual long SkCheckContent(const QString& amsg, QString& aerrortext) = 0;
    // Sends one text to the numbers of `amobilelist` (separated by line breaks) at once (`atime` empty) or at
    // the time "yyyy-mm-dd hh:mm:ss". The accepted and refused numbers come back in the two lists.
    virtual long SkMultiSend(long acontenttype, const QString& atime, const QString& aexno,
                             const QString& amobilelist, const QString& amsg, QString& asuccesslist,
                             QString& afailurelist, long& asuccbufsize, long& afailbufsize) = 0;
    // The remaining credit.
    virtual long SkQueryAccu(long& afreepointsr) = 0;
    virtual long SkLogout() = 0;
};

// A new client. Normally the simulated gateway of `folder`; tests install their own factory.
std::unique_ptr<SmsGateway> newSmsGateway(const QString& folder);
using SmsGatewayFactory = std::function<std::unique_ptr<SmsGateway>(const QString& folder)>;
// Replaces the factory; an empty function restores the simulated gateway.
void setSmsGatewayFactory(SmsGatewayFactory f);

// The numbers of a gateway list (comma, semicolon, blank or line separated), empty entries left out.
QStringList smsNumbers(const QString& list);

// ---- simulated gateway -------------------------------------------------------------------------------

inline const char* const kSmsGatewayConfig = "smsgateway.ini";
inline const char* const kSmsGatewayOutbox = "smsoutbox.txt";

class SimulatedSmsGateway : public SmsGateway {
public:
    explicit SimulatedSmsGateway(QString folder);
    long SkInit(const QString& ahost, const QString& auser, const QString& apass, long aproxymode,
                const QString& aproxyhost, long aproxyport, const QString& aproxyuser,
                const QString& aproxypass) override;
    long SkCheckContent(const QString& amsg, QString& aerrortext) override;
    long SkMultiSend(long acontenttype, const QString& atime, const QString& aexno, const QString& amobilelist,
                     const QString& amsg, QString& asuccesslist, QString& afailurelist, long& asuccbufsize,
                     long& afailbufsize) override;
    long SkQueryAccu(long& afreepointsr) override;
    long SkLogout() override;

    // Writes a configuration for the demo: account, password and credit, every answer 0.
    static bool writeDemoConfig(const QString& folder, const QString& user, const QString& password, long credit);

private:
    QString config() const;
    // A code configured for the operation, or 0.
    long forced(const char* op) const;
    QString refusedWord(const QString& text) const;

    QString m_folder;
    bool m_loggedIn = false;
};

// ---- scripted fake for tests -------------------------------------------------------------------------

struct SmsCall {
    int client;        // number of the client object that made the call, from 1
    QString op;        // "SkInit", "SkCheckContent", "SkMultiSend", "SkQueryAccu", "SkLogout"
    QStringList args;  // the text and number arguments as given, in order
};

struct SmsScript {
    std::vector<SmsCall> calls;
    // Answers per operation, taken from the front; 0 when the queue is empty.
    std::map<QString, std::deque<long>> answers;
    QString refusalReason = QStringLiteral("短信内容含有非法字词");
    QStringList refusedNumbers;  // sent numbers that come back in the refused list
    long credit = 100;
    int clients = 0;

    void answer(const QString& op, long code) { answers[op].push_back(code); }
    // Calls of one operation.
    std::vector<SmsCall> of(const QString& op) const;
    void reset() { *this = SmsScript(); }
};

// The script shared by every scripted client, and the switch that makes newSmsGateway hand them out.
SmsScript& smsScript();
void useScriptedSmsGateway(bool on);

}  // namespace rt::devices
