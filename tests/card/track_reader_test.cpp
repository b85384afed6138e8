// Track text, card-number normalising, status text, the reader port and both driver families through
// the scripted reader, and the simulated stripe that a person swipes by writing a line into a file.
#include "tests/card/card_fixture.h"

#include <QFile>
#include <QTextStream>

using namespace kestova;
using namespace cardtest;

namespace {

// A valid track text for card 000123 under SHOP_CODE 1234567, BATCH_NO 001 and the default addend.
QString validTrack(const QString& cardno = "000123")
{
    return ";123456700100" + cardno + "=2512" + "1234567001" + card_check_value(cardno) + "?";
}

}  // namespace

// ---- track text ------------------------------------------------------------------------------------

TEST_F(CardConfig, TrackTextBuildsAndChecksBack)
{
    const QString t = creat_cardno("000123");
    ASSERT_EQ(t.size(), 37);
    // 123 * 123 + 57 = 15186.
    EXPECT_EQ(t, ";123456700100000123=25121234567001" "86?");
    EXPECT_EQ(t, validTrack());
    for (const QString& read : {t, t.left(36), t + "   ", t.left(36) + "  "}) {
        rt::msgbox_script::clear();
        EXPECT_EQ(check_card(read), 0) << read.toStdString();
        EXPECT_TRUE(boxes().isEmpty());
    }
    EXPECT_EQ(track_cardno(t + "  "), "000123");
    // The check value reads characters 3 to 6 only; positions 14-15, validity, pad and separator are not examined.
    QString other = t;
    other[13] = '9';
    other[20] = '0';
    other[11] = '7';
    other[19] = '#';
    EXPECT_EQ(check_card(other), 0);
}

TEST_F(CardConfig, TrackTextRefusals)
{
    const QString t = validTrack("004321");
    QString mac = t;
    mac[17] = '9';  // 4391: 4391^2+57 = 19280938 -> "38" differs from 4321^2+57 = 18671098 -> "98"
    QString rep = t;
    rep[26] = 'X';  // repeated shop code
    QString repBatch = t;
    repBatch[32] = '9';
    struct Case {
        QString text;
        int result;
        const char* box;
        rt::Icon icon;
    } cases[] = {
        {t.left(35), -9, "错误!|划卡、划卡器错误或卡号有误!", rt::Icon::StopSign},
        {t + "0", -9, "错误!|划卡、划卡器错误或卡号有误!", rt::Icon::StopSign},
        {t.left(36) + "X", -9, "错误!|划卡、划卡器错误或卡号有误!", rt::Icon::StopSign},
        {QString(40, 'F'), -9, "错误!|划卡、划卡器错误或卡号有误!", rt::Icon::StopSign},
        {"", -9, "错误!|划卡、划卡器错误或卡号有误!", rt::Icon::StopSign},
        {mac, -1, "错误！|卡校验错！", rt::Icon::Information},
        {rep, -1, "错误！|卡校验错！", rt::Icon::Information},
        {repBatch, -1, "错误！|卡校验错！", rt::Icon::Information},
        // One leading blank without end mark: cut one position off, read as a foreign card.
        {" " + t.left(36), -1, "错误！|非本公司卡，不得使用！", rt::Icon::Information},
    };
    for (const Case& c : cases) {
        rt::msgbox_script::clear();
        EXPECT_EQ(check_card(c.text), c.result) << c.text.toStdString();
        EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(c.box)}) << c.text.toStdString();
        EXPECT_EQ(rt::msgbox_script::log().back().icon, c.icon) << c.text.toStdString();
    }
    // Another shop code: foreign, and only that message even with a right check value.
    setCard("SHOP_CODE", "7654321");
    rt::msgbox_script::clear();
    EXPECT_EQ(check_card(t), -1);
    EXPECT_EQ(boxes(), QStringList{"错误！|非本公司卡，不得使用！"});
    // Other batch or validity than the configuration: still valid.
    setCard("SHOP_CODE", "1234567");
    setCard("BATCH_NO", "777");
    setCard("VAL_DATE", "0101");
    EXPECT_EQ(check_card(t), 0);
}

TEST_F(CardConfig, TrackBuildFailsOnWrongLengthsAndMissingKeys)
{
    for (const QString& no : {QString("12345"), QString("1234567")}) {
        rt::msgbox_script::clear();
        EXPECT_EQ(creat_cardno(no), "FFFFFF");
        EXPECT_EQ(boxes(), QStringList{"错误!|生成磁条信息时出错!请仔细检查系统配置文件"});
        EXPECT_EQ(rt::msgbox_script::log().back().icon, rt::Icon::StopSign);
    }
    // The stripe takes the track as bytes of the ANSI code page: a merchant code of seven characters with
    // one of two bytes there, or with one the code page lacks, makes no track of 37 bytes.
    for (const char* shop : {"123456中", "12345\U0001F600"}) {
        setCard("SHOP_CODE", shop);
        rt::msgbox_script::clear();
        EXPECT_EQ(creat_cardno("000123"), "FFFFFF") << shop;
        EXPECT_EQ(boxes(), QStringList{"错误!|生成磁条信息时出错!请仔细检查系统配置文件"}) << shop;
    }
    setCard("SHOP_CODE", "");
    EXPECT_EQ(creat_cardno("000123"), "FFFFFF");
    rt::msgbox_script::clear();
    setCard("SHOP_CODE", "1234567");
    EXPECT_EQ(check_card(validTrack()), 0);
    setCard("SHOP_CODE", "");
    EXPECT_EQ(check_card(validTrack()), -1);
}

TEST_F(CardConfig, CheckAddendIsASetting)
{
    EXPECT_EQ(card_check_addend(), 57);
    const QString before = creat_cardno("000123");
    qputenv("LOYALTY_CARD_CHECK_ADDEND", "42");
    EXPECT_EQ(card_check_addend(), 42);
    EXPECT_EQ(card_check_value("000123"), "71");  // 15129 + 42
    // Cards written under another addend fail the check.
    EXPECT_EQ(check_card(before), -1);
    EXPECT_EQ(check_card(creat_cardno("000123")), 0);
    for (const char* bad : {"7", "100", "x1"}) {
        qputenv("LOYALTY_CARD_CHECK_ADDEND", bad);
        EXPECT_EQ(card_check_addend(), 57) << bad;
    }
    // Characters 3 to 6 that are not four digits count as 0 on both sides.
    qunsetenv("LOYALTY_CARD_CHECK_ADDEND");
    EXPECT_EQ(card_check_value("00AB12"), "57");
    EXPECT_EQ(check_card(creat_cardno("00AB12")), 0);
}

// ---- card numbers and status -------------------------------------------------------------------------

TEST_F(CardConfig, CardNumberNormalising)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"123", "000123"},     {"  123  ", "000123"},   {";12345?", "012345"},  {"；123456？", "123456"},
        {";123456？", "123456"}, {"；123456?", "123456"},  {";123456", ";123456"}, {"12?", "00012?"},
        {";12?", "000012"},    {";;123??", "0;123?"},   {"; 12 ?", "00 12 "},    {"", "000000"},
        {";?", "000000"},      {"1234567", "1234567"},  {"AB12", "00AB12"},     {"?", "00000?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chg_cardno(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    g_cardlen = 0;
    EXPECT_EQ(chg_cardno(" ;12? "), "12");
    g_cardlen = 8;
    EXPECT_EQ(chg_cardno("123456"), "00123456");
    g_cardlen = 6;
}

TEST(CardStatus, Texts)
{
    EXPECT_EQ(get_cardbz("0"), "正常");
    EXPECT_EQ(get_cardbz("1"), "冻结");
    EXPECT_EQ(get_cardbz("2"), "挂失");
    EXPECT_EQ(get_cardbz("3"), "销户");
    EXPECT_EQ(get_cardbz("4"), "卡状态错");
    EXPECT_EQ(get_cardbz(""), "卡状态错");
}

// ---- port and reading ----------------------------------------------------------------------------------

TEST_F(CardConfig, PortString)
{
    struct Case {
        const char* serial;
        const char* baud;
        const char* port;
    } cases[] = {
        {"COM3", "9600", "3,9600,N,8,1"}, {"COM9", "1200", "9,1200,N,8,1"}, {"COM3", nullptr, "3,,N,8,1"},
        {"COM3", "3600", "3,3600,N,8,1"}, {"COM10", "9600", "error"},       {"com3", "9600", "error"},
        {"", "9600", "error"},
    };
    for (const Case& c : cases) {
        setCard("SERIAL", c.serial);
        if (c.baud)
            setCard("BAUDRATE", c.baud);
        else
            rt::SetProfileString(ini_file, "CARD", "BAUDRATE", "");
        EXPECT_EQ(get_port(), c.port) << c.serial;
    }
}

TEST_F(CardConfig, ReadThroughThePortStringFamily)
{
    portStringReader("COM3", "2");
    v_set = get_port();
    reader->swipe(validTrack().toLatin1(), 1);
    EXPECT_EQ(read_card(), validTrack());
    EXPECT_EQ(reader->calls, QStringList({"Init_com(3,9600,N,8,1)", "Rcard(2)", "close_com()"}));
    EXPECT_EQ(reader->lastSize1, 40);
    EXPECT_TRUE(boxes().isEmpty());

    // Port failure: one message with the code, no read, the port still closed, the filler returned.
    for (int code : {0, -1}) {
        reader->calls.clear();
        rt::msgbox_script::clear();
        reader->initResults.push_back(std::int16_t(code));
        const QString got = read_card();
        EXPECT_EQ(got, QString(40, 'F'));
        EXPECT_EQ(reader->calls, QStringList({"Init_com(3,9600,N,8,1)", "close_com()"}));
        EXPECT_EQ(boxes(), QStringList{"错误!|错误返回值:" + QString::number(code)});
    }
    // Read failure: the driver leaves the buffer; nothing is reported here, the check refuses it.
    reader->calls.clear();
    rt::msgbox_script::clear();
    reader->reads.push_back({-3, {}, false});
    EXPECT_EQ(read_card(), QString(40, 'F'));
    EXPECT_TRUE(boxes().isEmpty());
    // A track that is not a number gives track 0; the port string is passed even when it is "error".
    setCard("TRACK", "x");
    v_set = "error";
    reader->calls.clear();
    read_card();
    EXPECT_EQ(reader->calls.value(0), "Init_com(error)");
    EXPECT_EQ(reader->calls.value(1), "Rcard(0)");
}

TEST_F(CardConfig, ReadThroughThePortNumberFamily)
{
    portNumberReader(" COM12 ", "2");
    reader->swipe(validTrack().toLatin1());
    EXPECT_EQ(read_card(), validTrack());
    EXPECT_EQ(reader->calls, QStringList({"readcard(12,2,1,5000)"}));
    EXPECT_EQ(reader->lastSize1, 40);
    EXPECT_EQ(reader->lastSize2, 200);
    // Read failure: no message, the filler comes back.
    reader->calls.clear();
    reader->reads.push_back({-5, {}, false});
    EXPECT_EQ(read_card(), QString(40, 'F'));
    EXPECT_TRUE(boxes().isEmpty());
    // A driver text longer than the buffer is cut at the buffer's size.
    reader->swipe(QByteArray(60, '1'));
    EXPECT_EQ(read_card().size(), 40);
    // No family: no driver call, no message.
    for (const QString& type : {QString(), QString("三晶")}) {
        setCard("TYPE", type);
        reader->calls.clear();
        EXPECT_EQ(read_card(), QString(40, 'F'));
        EXPECT_TRUE(reader->calls.isEmpty());
        EXPECT_TRUE(boxes().isEmpty());
    }
}

// ---- writing -----------------------------------------------------------------------------------------

TEST_F(CardConfig, WriteOutcomes)
{
    const QString t = validTrack();
    struct Case {
        const char* name;
        bool portString;
        std::deque<std::int16_t> init;
        std::deque<std::int16_t> write;
        int flag;
        QStringList calls;
        QStringList messages;
    } cases[] = {
        {"written", true, {}, {1}, kWriteOk, {"Init_com(3,9600,N,8,1)", "Wcard(" + t + ",2)", "close_com()"}, {}},
        {"port 0", true, {0}, {}, kWritePortFailed, {"Init_com(3,9600,N,8,1)", "close_com()"}, {"错误!|错误返回值:0"}},
        {"port -1", true, {-1}, {}, -1, {"Init_com(3,9600,N,8,1)", "close_com()"}, {"错误!|错误返回值:-1"}},
        {"wcard fails", true, {}, {-7}, -7, {"Init_com(3,9600,N,8,1)", "Wcard(" + t + ",2)", "close_com()"}, {}},
        {"wcard says 0", true, {}, {0}, kWriteNoAnswer, {"Init_com(3,9600,N,8,1)", "Wcard(" + t + ",2)", "close_com()"}, {}},
        {"second written", false, {}, {0}, kWriteOk, {"writecard(3,2," + t + ",1,5000)"}, {}},
        {"second fails", false, {}, {5}, 5, {"writecard(3,2," + t + ",1,5000)"}, {"错误!|错误返回值:5"}},
        {"second says 1", false, {}, {1}, kWriteNoAnswer, {"writecard(3,2," + t + ",1,5000)"}, {"错误!|错误返回值:1"}},
    };
    for (Case& c : cases) {
        if (c.portString)
            portStringReader("COM3", "2");
        else
            portNumberReader("COM3", "2");
        reader->calls.clear();
        reader->initResults = c.init;
        reader->writeResults = c.write;
        rt::msgbox_script::clear();
        EXPECT_EQ(write_card("000123"), c.flag) << c.name;
        EXPECT_EQ(reader->calls, c.calls) << c.name;
        EXPECT_EQ(boxes(), c.messages) << c.name;
        EXPECT_EQ(v_set, "3,9600,N,8,1") << c.name;
    }
    // Refusals before any driver call: each is a failure for the opener, never "nothing to report".
    portStringReader();
    reader->calls.clear();
    rt::msgbox_script::clear();
    EXPECT_EQ(write_card("00000123"), kWriteBadCardNo);
    EXPECT_EQ(write_card("12345"), kWriteBadCardNo);
    setCard("VAL_DATE", "");
    EXPECT_EQ(write_card("000123"), kWriteNoTrack);
    EXPECT_EQ(boxes().last(), "错误!|生成磁条信息时出错!请仔细检查系统配置文件");
    setCard("VAL_DATE", "2512");
    setCard("TYPE", "");
    EXPECT_EQ(write_card("000123"), kWriteNoFamily);
    EXPECT_TRUE(reader->calls.isEmpty());
}

// ---- the simulated stripe --------------------------------------------------------------------------

namespace {
bool appendLine(const QString& path, const QByteArray& line)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(line + "\n") == line.size() + 1 && f.flush();
}
QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

TEST_F(CardConfig, SimulatedStripeIsSwipedByWritingALine)
{
    rt::devices::setCardReader(nullptr);  // the default: the simulated reader in the start folder
    portStringReader("COM3", "2");
    v_set = get_port();
    // With no card the read waits, then gives up: the filler is returned; the slot file now exists.
    auto sim = std::make_shared<rt::devices::SimulatedCardReader>(folder + "/cardreader");
    sim->setWaitMs(150);
    rt::devices::setCardReader(sim);
    EXPECT_EQ(read_card(), QString(40, 'F'));
    const QString slot = folder + "/cardreader/COM3.txt";
    EXPECT_EQ(sim->slotFile(3), slot);
    ASSERT_TRUE(QFile::exists(slot));

    // Two swipes in the file: each read takes the first line; a CR line end is dropped.
    ASSERT_TRUE(appendLine(slot, validTrack("000123").toLatin1() + "\r"));
    ASSERT_TRUE(appendLine(slot, validTrack("000456").toLatin1()));
    EXPECT_EQ(read_card(), validTrack("000123"));
    EXPECT_EQ(read_card(), validTrack("000456"));
    EXPECT_EQ(fileText(slot), "");

    // The other family, with its own wait (cmto) and port number.
    portNumberReader("COM4", "2");
    ASSERT_TRUE(appendLine(sim->slotFile(4), validTrack("000789").toLatin1()));
    EXPECT_EQ(read_card(), validTrack("000789"));

    // Writing waits for a swipe (any line: the blank card) and records the written track.
    ASSERT_TRUE(appendLine(sim->slotFile(4), ""));
    EXPECT_EQ(write_card("000777"), kWriteOk);
    EXPECT_EQ(fileText(sim->writtenFile(4)), validTrack("000777").toLatin1() + "\n");
    portStringReader("COM3", "2");
    ASSERT_TRUE(appendLine(slot, "blank"));
    EXPECT_EQ(write_card("000778"), kWriteOk);
    EXPECT_EQ(fileText(sim->writtenFile(3)), validTrack("000778").toLatin1() + "\n");
    // No swipe within the wait: a failure code, nothing recorded.
    rt::msgbox_script::clear();
    EXPECT_NE(write_card("000779"), kWriteOk);
    EXPECT_EQ(fileText(sim->writtenFile(3)), validTrack("000778").toLatin1() + "\n");
    // A port string that names no port cannot be opened.
    setCard("SERIAL", "COM10");
    v_set = get_port();
    rt::msgbox_script::clear();
    read_card();
    EXPECT_EQ(boxes(), QStringList{"错误!|错误返回值:0"});
}

TEST_F(CardConfig, SimulatedStripeReportsAFolderThatCannotBeUsed)
{
    // The slot's folder is a file: the port cannot be opened, the write fails and nothing is lost.
    QFile blocker(folder + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto sim = std::make_shared<rt::devices::SimulatedCardReader>(folder + "/blocked");
    sim->setWaitMs(50);
    rt::devices::setCardReader(sim);
    portStringReader("COM3", "2");
    v_set = get_port();
    EXPECT_EQ(read_card(), QString(40, 'F'));
    EXPECT_EQ(boxes(), QStringList{"错误!|错误返回值:-1"});
    rt::msgbox_script::clear();
    EXPECT_EQ(write_card("000123"), -1);
    EXPECT_EQ(boxes(), QStringList{"错误!|错误返回值:-1"});
}
