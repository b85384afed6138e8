// The reader port, reading and writing a card through the configured driver family, and the hand-over
// helpers of the swipe.
#include "app/globals.h"
#include "app/card.h"
#include "runtime/codepage.h"
#include "runtime/devices/card_reader.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"
#include "runtime/window.h"

#include <QDir>
#include <QHash>

namespace kestova {

namespace {

QString cardKey(const char* key)
{
    return rt::ProfileString(ini_file, "CARD", key, "");
}

// The driver's whole numbers are 16-bit signed.
std::int16_t i16(int v)
{
    return static_cast<std::int16_t>(v);
}

QByteArray ansi(const QString& s)
{
    const std::string b = rt::codepage::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                                                       size_t(s.size())),
                                                   0);
    return QByteArray(b.data(), qsizetype(b.size()));
}

QString fromAnsi(const QByteArray& b)
{
    const std::u16string u = rt::codepage::to_utf16(std::string_view(b.constData(), size_t(b.size())), 0);
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

// The reader in use; without one installed, the simulated reader in the folder "cardreader" of the start
// folder, whatever the current directory is at the moment.
rt::devices::CardReader& reader()
{
    if (!rt::devices::cardReaderInstalled()) {
        const QString start = current_dir.isEmpty() ? QDir::currentPath() : current_dir;
        rt::devices::setCardReader(std::make_shared<rt::devices::SimulatedCardReader>(QDir(start).filePath("cardreader")));
    }
    return rt::devices::cardReader();
}

// Port number of the "port number" family: SERIAL without outer blanks, from its fourth character.
int portNumber()
{
    return cardKey("SERIAL").trimmed().mid(3).toInt();
}

void driverError(int code)
{
    rt::messagebox("错误!", "错误返回值:" + QString::number(code));
}

}  // namespace

// ---- entry points ----------------------------------------------------------------------------------

int init_com(const QString& sett)
{
    return reader().Init_com(ansi(sett));
}

int rcard(QString& rdata, int track)
{
    QByteArray b = ansi(rdata);
    const int r = reader().Rcard(b, i16(track));
    rdata = fromAnsi(b);
    return r;
}

int wcard(QString& wdata, int track)
{
    QByteArray b = ansi(wdata);
    const int r = reader().Wcard(b, i16(track));
    wdata = fromAnsi(b);
    return r;
}

void close_com()
{
    reader().close_com();
}

namespace {
using PortNumberEntry = std::int16_t (rt::devices::CardReader::*)(std::int16_t, std::int16_t, QByteArray&, QByteArray&,
                                                                  std::int16_t, std::int16_t);
// One call of the "port number" family, with both buffers converted there and back.
int portNumberCall(PortNumberEntry entry, int port, int track, QString& data1, QString& data2, int model, int cmto)
{
    QByteArray b1 = ansi(data1), b2 = ansi(data2);
    const int r = (reader().*entry)(i16(port), i16(track), b1, b2, i16(model), i16(cmto));
    data1 = fromAnsi(b1);
    data2 = fromAnsi(b2);
    return r;
}
}  // namespace

int readcard(int port, int track, QString& data1, QString& data2, int model, int cmto)
{
    return portNumberCall(&rt::devices::CardReader::readcard, port, track, data1, data2, model, cmto);
}

int writecard(int port, int track, QString& data1, QString& data2, int model, int cmto)
{
    return portNumberCall(&rt::devices::CardReader::writecard, port, track, data1, data2, model, cmto);
}

// ---- port, read, write -----------------------------------------------------------------------------

QString get_port()
{
    const QString serial = cardKey("SERIAL");
    const QString baud = cardKey("BAUDRATE");
    for (int n = 1; n <= 9; ++n)
        if (serial == QString("COM%1").arg(n))
            return QString::number(n) + "," + baud + ",N,8,1";
    return "error";
}

QString read_card()
{
    // The filler is no track text: it has neither the track length nor the end mark.
    QString data1(40, u'F');
    QString data2(200, u' ');
    const int track = cardKey("TRACK").toInt();
    const QString family = cardKey("TYPE");
    const int port = portNumber();
    if (family == kFamilyPortString) {
        const int r = init_com(v_set);
        if (r != 1)
            driverError(r);
        else
            rcard(data1, track);
        close_com();
    } else if (family == kFamilyPortNumber) {
        readcard(port, track, data1, data2, 1, 5000);
    }
    return data1;
}

int write_card(const QString& cardno)
{
    QString data2(200, u' ');
    v_set = get_port();
    const QString family = cardKey("TYPE");
    const int track = cardKey("TRACK").toInt();
    const int port = portNumber();
    if (cardno.size() != kTrackCardNoLength) {
        rt::messagebox("错误!", "磁卡只能写入6位卡号，不能写卡!", rt::Icon::StopSign);
        return kWriteBadCardNo;
    }
    QString wdata = creat_cardno(cardno);
    if (wdata.size() != kTrackLength)
        return kWriteNoTrack;
    if (family == kFamilyPortString) {
        int r = init_com(v_set);
        if (r != 1) {
            driverError(r);
            r = r == 0 ? kWritePortFailed : r;
        } else {
            r = wcard(wdata, track);
            // 1 is a written card; a failure the driver reports as 0 must not read as "nothing to report".
            if (r == 0)
                r = kWriteNoAnswer;
        }
        close_com();
        return r;
    }
    if (family == kFamilyPortNumber) {
        const int r = writecard(port, track, wdata, data2, 1, 5000);
        if (r == 0)
            return kWriteOk;
        // A wait ended by Escape is no driver fault: the window that asked for the write tells the outcome.
        if (!rt::devices::swipeCancelled())
            driverError(r);
        // A failure code of 1 would read as a written card.
        return r == 1 ? kWriteNoAnswer : r;
    }
    rt::messagebox("错误!", "划卡器类型未设置，不能写卡!请在系统设置中设置划卡器。", rt::Icon::StopSign);
    return kWriteNoFamily;
}

// ---- hand-over ---------------------------------------------------------------------------------------

bool take_swiped_cardno(QString& cardno)
{
    if (vg_cardno == kBadRead) {
        rt::messagebox("错误!", "划卡、划卡器错误或卡号有误!", rt::Icon::StopSign);
        return false;
    }
    cardno = vg_cardno;
    return true;
}

QString card_window_title(const QString& name)
{
    static const QHash<QString, QString> titles{
        {"w_addvalue", "添加积分"},        {"w_usepoint", "使用积分"},     {"w_testcard", "会员卡测试"},
        {"w_readcard", "刷卡"},            {"w_writecard", "刷卡写磁"},    {"w_rwrite", "会员卡重写磁"},
        {"w_sethkq", "划卡器设置"},        {"w_setzkcs", "发卡参数设置"},  {"w_sellcard", "发放会员卡"},
        {"w_addstorevalue", "现金储值"},   {"w_manage", "会员卡管理"},     {"w_transfer", "会员卡换卡"},
        {"w_query", "信息查询"},           {"w_sms", "短信平台"},          {"w_setup", "系统设置"},
        {"w_birthdaybook", "生日提醒"},    {"w_jytongji", "交易统计"},     {"w_qlsz_by_rq", "自定义流水周期"},
        {"w_usermsg", "客户详细资料"},     {"w_tjdgy", "统计导购信息"},    {"w_reprint", "补打小票"},
        {"w_reprintsv", "补打储值小票"},   {"w_setautopoints", "换算规则设置"}, {"w_setjfsp", "积分商品设置"},
        {"w_setyuangong", "营销员工设置"}, {"w_backup", "数据库备份/恢复"}, {"w_qllsz", "清理流水账"},
    };
    return titles.value(name.toLower());
}

namespace {
bool available(const QString& name)
{
    if (rt::isWindowRegistered(name))
        return true;
    const QString title = card_window_title(name);
    rt::messagebox("提示！", (title.isEmpty() ? QString("此") : "“" + title + "”") + "功能在本系统中尚未提供，暂时不能使用。");
    return false;
}
}  // namespace

int open_card_window(const QString& name)
{
    return available(name) ? rt::open(name) : -1;
}

int open_card_window(const QString& name, const QString& parm)
{
    return available(name) ? rt::openWithParm(name, parm) : -1;
}

}  // namespace kestova
