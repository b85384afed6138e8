#include "runtime/profile.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
QString writeFile(const QString& name, const QByteArray& content)
{
    const QString path = testsupport::tempDir() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}
}  // namespace

TEST(Profile, ReadsWithLegacySemantics)
{
    const QString ini = writeFile("read.ini",
                                  "[SETUP]\r\nINPUT_FLG=1\r\n"
                                  "[FTP Setup]\r\nFTP ServerName = ftp.example \r\n"
                                  "[SMS Setup]\r\nPORT=8080\r\n"
                                  "[LOGIN_MESSAGE]\r\nUNIT=1.总店\r\n");
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"setup", "INPUT_FLG", "1"},          // section names without regard to case
        {"ftp setup", "FTP SERVERNAME", "ftp.example"},  // blanks inside names, value trimmed
        {"SMS Setup", "Port", "8080"},        // key written as PORT, read as Port
        {"LOGIN_MESSAGE", "UNIT", "1.总店"},  // Chinese values
        {"LOGIN_MESSAGE", "USER", "dflt"},    // missing key
        {"nosuch", "UNIT", "dflt"},           // missing section
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::ProfileString(ini, c.section, c.key, "dflt"), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_EQ(rt::ProfileString(testsupport::tempDir() + "/missing.ini", "a", "b", ""), "");
}

TEST(Profile, WritesCreateReplaceAndKeepOthers)
{
    const QString ini = testsupport::tempDir() + "/write.ini";
    QFile::remove(ini);
    ASSERT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "USER", "01.管理员"), 1);
    // A new file is readable by its owner only.
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_EQ(rt::SetProfileString(ini, "setup", "INPUT_FLG", "0"), 1);
    ASSERT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "UNIT", "1.总店"), 1);
    ASSERT_EQ(rt::SetProfileString(ini, "login_message", "user", "02.收银"), 1);
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "USER"), "02.收银");
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "UNIT"), "1.总店");
    EXPECT_EQ(rt::ProfileString(ini, "SETUP", "input_flg"), "0");

    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text.count("[LOGIN_MESSAGE]"), 1);
    EXPECT_EQ(text.count("USER="), 1);
}

TEST(Profile, WriteIntoUnwritableFolderFails)
{
    EXPECT_EQ(rt::SetProfileString("/proc/no/such/dir/vash.ini", "a", "b", "c"), -1);
}
