#include "sms/send_engine.h"

#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "sms/sms.h"

#include "runtime/leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestova {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The temporary file a result file is written to: hidden, beside it, a name of its own for each write
// (two counters may send at once), held while it is written. A run that was killed leaves it behind; the
// next run removes it (see runtime/leftovers.h).
QByteArray resultPartTemplate(const QFileInfo& target)
{
    return QFile::encodeName(target.dir().filePath("." + target.fileName() + "-XXXXXX.part"));
}

// Whether `name` is the temporary file of a result file, as written now or by earlier versions
// ("succsms.txt.part", not hidden).
bool isResultPart(const std::string& name)
{
    static const std::string kPart = ".part";
    if (name.size() <= kPart.size() || name.compare(name.size() - kPart.size(), kPart.size(), kPart) != 0)
        return false;
    for (const QString& path : {succsms_path(), failsms_path()}) {
        const std::string base = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
        const std::string hidden = "." + base + "-";
        if (name == base + kPart || (name.size() > hidden.size() + kPart.size() && name.compare(0, hidden.size(), hidden) == 0))
            return true;
    }
    return false;
}

void sweepResultParts()
{
    rt::leftovers::sweep(QFile::encodeName(QFileInfo(succsms_path()).absolutePath()).toStdString(), isResultPart,
                         rt::leftovers::kMinAgeSeconds, false);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes the lines of a result file in the ANSI code page: to a temporary file first, readable by the
// owner only, then renamed into place. Returns the reason of a failure, or the empty text.
QString writeResultFile(const QString& path, const QStringList& lines)
{
    std::string bytes;
    for (const QString& l : lines)
        bytes += rt::codepage::from_utf16((l + kCrLf).toStdU16String(), 0);
    const QFileInfo target(path);
    // created anew for the owner only, under a name no other file has
    QByteArray tmp = resultPartTemplate(target);
    const int fd = ::mkostemps(tmp.data(), 5, O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    rt::leftovers::hold(fd);
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    QString why;
    if (error)
        why = systemError(error);
    else if (std::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        why = QStringLiteral("无法替换文件");
    if (!why.isEmpty())
        ::unlink(tmp.constData());
    // closed last: the lock lasts until the file has its name or is gone
    if (::close(fd) != 0 && why.isEmpty())
        why = systemError(errno);
    return why;
}

// The result files of one run: removed at its start, written at its end (every way out).
class ResultFiles {
public:
    ResultFiles()
    {
        sweepResultParts();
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

// The content check; false (after its box) when the run must stop. A refusal shows the gateway's reason
// followed by its code.
bool contentAccepted(rt::devices::SmsGateway& gw, const QString& text)
{
    QString aerrortext(1024, ' ');
    const long ret = gw.SkCheckContent(text, aerrortext);
    if (ret > 10000) {
        rt::messagebox("发送短信失败", "短信用户未登录或登录超时！或网络故障！返回错误码：" + QString::number(ret));
        return false;
    }
    if (ret != 0) {
        rt::messagebox("短信内容非法！", aerrortext.trimmed() + QString::number(ret));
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
    if (!contentAccepted(gw, in.text)) {
        files.save();
        return false;
    }
    if (!plan.emptyTextFirst && text.isEmpty())
        return stop("提示！", "没有可发送的短信信息！");
    const QString v_attime = in.timed ? in.timeText.trimmed() : QString();
    // A text refused at the second check is not sent either.
    if (plan.secondCheck && !contentAccepted(gw, in.text)) {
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
