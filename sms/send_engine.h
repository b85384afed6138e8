// The one send procedure of the SMS window's four pages. The pages differ only in the plan: how the
// numbers go to the gateway, the order of the first tests, a second content check, and whether a failing
// call's result lines are written.
#pragma once
#include "runtime/devices/sms_gateway.h"

#include <QString>
#include <QStringList>

class QLabel;

namespace kestova {

struct SmsSendPlan {
    enum class Calls {
        WholeList,  // one call with the typed number list as it stands (typed numbers)
        Batches,    // up to 50 numbers per call (members, balance filter without salutation)
        PerMember   // one call per member (salutation, birthdays)
    };
    Calls calls = Calls::Batches;
    bool salutation = false;       // name and "先生:" / "女士:" / ":" before the text
    bool emptyTextFirst = false;   // the empty-text test comes before the gateway's content check
    bool secondCheck = false;      // the text is checked once more before the first call
    bool writeFailedCall = true;   // a failing call's lists are written to the result files too
};

struct SmsSendInput {
    QStringList items;   // recipient items "mobile|name|sex"; for WholeList the one number list
    QString text;        // the message as typed
    bool timed = false;  // send at the time below
    QString timeText;
};

// A recipient item taken apart at its first and last "|"; mobile and name trimmed.
struct SmsRecipient {
    QString mobile, name, sex;
};
SmsRecipient split_recipient(const QString& item);
// The recipient item of one member: mobile and name trimmed, a missing name or sex as the empty text.
QString recipient_item(const QVariant& mobile, const QVariant& name, const QVariant& sex);
// The personal text: name, the form of address by sex, then the text.
QString salutation_text(const SmsRecipient& r, const QString& trimmedText);

// Runs one send on the window's gateway client. Writes the result files, shows the boxes, and at the end of
// a complete run puts the remaining credit into `credit`. Returns true when every call succeeded.
bool run_sms_send(rt::devices::SmsGateway& gw, const SmsSendPlan& plan, const SmsSendInput& in, QLabel* credit);

// Shows the remaining credit of the gateway in `credit` ("123 点"), or the empty text when it cannot be read.
void show_sms_credit(rt::devices::SmsGateway& gw, QLabel* credit);

}  // namespace kestova
