#include "sms/send_engine.h"

#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "sms/sms.h"

#include <QFile>
#include <QLabel>
#include <cstdio>

namespace kestova {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// Writes the lines of a result file in the ANSI code page: to a temporary name first, readable by the
// owner only, then renamed into place. Returns the reason of a failure, or the empty text.
QString writeResultFile(const QString& path, const QStringList& lines)
{
    std::string bytes;
    for (const QString& l : lines)
        bytes += rt::codepage::from_utf16((l + kCrLf).toStdU16String(), 0);
    const QString tmp = path + ".part";
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return f.errorString();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool ok = f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()) && f.flush();
    const QString why = f.errorString();
    f.close();
    if (!ok || f.error() != QFileDevice::NoError) {
        QFile::remove(tmp);
        return why;
    }
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return QStringLiteral("无法替换文件");
    }
    return QString();
}

// The result files of one run: removed at its start, written at its end (every way out).
class ResultFiles {
public:
    ResultFiles()
    {
        QFile::remove(succsms_path());
        QFile::remove(failsms_path());
    }
    void add(const QString& succ, const QString& fail)
    {
        m_succ << succ;
        m_fail << fail;
    }
    void save()
    {
        for (const auto& [path, lines] : {std::pair{succsms_path(), m_succ}, std::pair{failsms_path(), m_fail}}) {
            const QString why = writeResultFile(path, lines);
            if (!why.isEmpty())
                rt::messagebox("提示！", "发送结果文件写入失败：" + path + "\r\n原因：" + why, rt::Icon::Exclamation);
        }
    }

private:
    QStringList m_succ, m_fail;
};

// The content check; false (after its box) when the run must stop.
bool contentAccepted(rt::devices::SmsGateway& gw, const QString& text, bool withCode)
{
    QString aerrortext(1024, ' ');
    const long ret = gw.SkCheckContent(text, aerrortext);
    if (ret > 10000) {
        rt::messagebox("发送短信失败", "短信用户未登录或登录超时！或网络故障！返回错误码：" + QString::number(ret));
        return false;
    }
    if (ret != 0) {
        rt::messagebox("短信内容非法！", aerrortext.trimmed() + (withCode ? QString::number(ret) : QString()));
        return false;
    }
    return true;
}
}  // namespace

SmsRecipient split_recipient(const QString& item)
{
    const QString s = item.trimmed();
    const int j = s.indexOf('|');
    const int k = s.lastIndexOf('|');
    SmsRecipient r;
    if (j < 0) {
        r.mobile = s;
        return r;
    }
    r.mobile = s.left(j).trimmed();
    r.name = k > j ? s.mid(j + 1, k - j - 1).trimmed() : QString();
    r.sex = s.mid(k + 1);
    return r;
}

QString recipient_item(const QVariant& mobile, const QVariant& name, const QVariant& sex)
{
    auto text = [](const QVariant& v) { return v.isNull() ? QString() : v.toString(); };
    return text(mobile).trimmed() + "|" + text(name).trimmed() + "|" + text(sex);
}

QString salutation_text(const SmsRecipient& r, const QString& trimmedText)
{
    const QString address = r.sex == QStringLiteral("男")   ? QStringLiteral("先生:")
                            : r.sex == QStringLiteral("女") ? QStringLiteral("女士:")
                                                            : QStringLiteral(":");
    return r.name + address + trimmedText;
}

void show_sms_credit(rt::devices::SmsGateway& gw, QLabel* credit)
{
    long v_fee = 0;
    const long ret_tmp = gw.SkQueryAccu(v_fee);
    if (credit)
        credit->setText(ret_tmp == 0 ? QString::number(v_fee) + " 点" : QString());
}

bool run_sms_send(rt::devices::SmsGateway& gw, const SmsSendPlan& plan, const SmsSendInput& in, QLabel* credit)
{
    ResultFiles files;
    auto stop = [&](const char* title, const QString& text) {
        files.save();
        rt::messagebox(title, text);
        return false;
    };

    const bool noNumbers = plan.calls == SmsSendPlan::Calls::WholeList
                               ? in.items.isEmpty() || in.items.first().trimmed().isEmpty()
                               : in.items.isEmpty();
    if (noNumbers)
        return stop("提示！", "没有可发送的手机信息！");
    const QString text = in.text.trimmed();
    if (plan.emptyTextFirst && text.isEmpty())
        return stop("提示！", "没有可发送的短信信息！");
    if (!contentAccepted(gw, in.text, true)) {
        files.save();
        return false;
    }
    if (!plan.emptyTextFirst && text.isEmpty())
        return stop("提示！", "没有可发送的短信信息！");
    const QString v_attime = in.timed ? in.timeText.trimmed() : QString();
    // A text refused at the second check is not sent either.
    if (plan.secondCheck && !contentAccepted(gw, in.text, false)) {
        files.save();
        return false;
    }

    QString succ_buf(1024, ' ');
    QString fail_buf(1024, ' ');
    long succ_buf_size = 1024;
    long fail_buf_size = 1024;
    int refused = 0;
    // One gateway call; false (after its box) when it failed.
    auto send = [&](const QString& list, const QString& msg) {
        const long ret = gw.SkMultiSend(101, v_attime, QString(), list, msg, succ_buf, fail_buf, succ_buf_size,
                                        fail_buf_size);
        if (ret == 0 || plan.writeFailedCall)
            files.add(succ_buf, fail_buf);
        if (ret != 0)
            return stop("发送短信失败！", sms_code(ret));
        refused += int(rt::devices::smsNumbers(fail_buf).size());
        return true;
    };

    if (plan.calls == SmsSendPlan::Calls::WholeList) {
        if (!send(in.items.first().trimmed(), text))
            return false;
    } else {
        QString batch;
        const int n = int(in.items.size());
        for (int i = 1; i <= n; ++i) {
            const SmsRecipient r = split_recipient(in.items.at(i - 1));
            if (plan.calls == SmsSendPlan::Calls::PerMember) {
                if (!send(r.mobile, plan.salutation ? salutation_text(r, text) : text))
                    return false;
                continue;
            }
            batch += r.mobile + kCrLf;
            if (i % 50 == 0 || i == n) {
                if (!send(batch, text))
                    return false;
                batch.clear();
            }
        }
    }

    files.save();
    show_sms_credit(gw, credit);
    if (refused > 0)
        rt::messagebox("提示！", QStringLiteral("发送短信完成！其中 %1 个号码被短信平台拒收，详见“失败号码”。").arg(refused));
    else
        rt::messagebox("提示！", "发送短信完成！");
    return true;
}

}  // namespace kestova
