/*
 * Tests reading and writing of INI-style configuration files through rt::ProfileString,
 * rt::SetProfileString and rt::SetProfileStrings. Most tests put known bytes on disk, call the
 * runtime, then check either the value read back or the raw file, since a value can read correctly
 * while neighbouring bytes were damaged. A write reports 1 on success and -1 on failure, with the
 * reason left in rt::ProfileWriteError. Two child-process bodies serve the cases that one process
 * cannot show alone: a write without administrator's rights, and two writers at the same time. The
 * parent judges these by exit code, output and the file left behind.
 */
#include "runtime/profile.h"
#include "tests/support/child.h"
#include "tests/support/fulldisk.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The QFile is closed by its destructor on return, so the content is flushed before the caller
// hands the path to the runtime. Calling it again with the same name replaces the whole content,
// which the change test uses to play another program.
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
    // The last two cases separate a missing key from a missing section; both must end in the
    // caller's default.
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
    // A file that does not exist reads like a missing key: the default comes back, here an empty
    // text.
    EXPECT_EQ(rt::ProfileString(testsupport::tempDir() + "/missing.ini", "a", "b", ""), "");
}

TEST(Profile, WritesCreateReplaceAndKeepOthers)
{
    const QString ini = testsupport::tempDir() + "/write.ini";
    // A file left by an earlier run would keep its old mode and keys, so it goes first; the next
    // write then has to create the file.
    QFile::remove(ini);
    ASSERT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "USER", "01.管理员"), 1);
    // A new file is readable by its owner only.
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_EQ(rt::SetProfileString(ini, "setup", "INPUT_FLG", "0"), 1);
    ASSERT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "UNIT", "1.总店"), 1);
    // Section and key differ in case from the first write, so this must replace USER's value
    // instead of adding a second entry.
    ASSERT_EQ(rt::SetProfileString(ini, "login_message", "user", "02.收银"), 1);
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "USER"), "02.收银");
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "UNIT"), "1.总店");
    EXPECT_EQ(rt::ProfileString(ini, "SETUP", "input_flg"), "0");

    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The counts respect case, so exactly 1 means there is no duplicate and also that the spelling
    // of the first write survived the later lower-case one.
    EXPECT_EQ(text.count("[LOGIN_MESSAGE]"), 1);
    EXPECT_EQ(text.count("USER="), 1);
}

TEST(Profile, WriteIntoUnwritableFolderFails)
{
    // Folders cannot be created under /proc even by root, so the failure does not depend on which
    // user runs the tests.
    EXPECT_EQ(rt::SetProfileString("/proc/no/such/dir/vash.ini", "a", "b", "c"), -1);
}

// Sections of the same name are searched as one, and the first of two equal keys wins:
// dupfirst.ini gives COM1. A header followed by a comment still ends the section before it, so
// SERIAL is not found under SHOW. A key that is present but empty gives an empty text, not the
// default.
TEST(Profile, ReadsOddlyShapedFiles)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char *section, *key, *expected;
    } cases[] = {
        {"bom.ini", "\xEF\xBB\xBF[CARD]\r\nSERIAL=COM2\r\n", "CARD", "SERIAL", "COM2"},
        {"lf.ini", "[CARD]\nSERIAL=COM3\nTRACK=2\n", "card", "TRACK", "2"},
        {"cr.ini", "[CARD]\rSERIAL=COM4\r", "CARD", "SERIAL", "COM4"},
        {"eq.ini", "[SMS Setup]\r\nSMS_PWD=ab==\r\n", "SMS Setup", "SMS_PWD", "ab=="},
        {"before.ini", "SERIAL=COM9\r\n[CARD]\r\nTRACK=3\r\n", "CARD", "SERIAL", "dflt"},
        {"comment.ini", "[CARD]\r\n;SERIAL=COM7\r\nSERIAL=COM1\r\n", "CARD", "SERIAL", "COM1"},
        {"dup.ini", "[CARD]\r\nTRACK=2\r\n[SHOW]\r\nValid=1\r\n[card]\r\nSERIAL=COM5\r\n", "CARD", "SERIAL", "COM5"},
        {"dupfirst.ini", "[CARD]\r\nSERIAL=COM1\r\n[CARD]\r\nSERIAL=COM2\r\n", "CARD", "SERIAL", "COM1"},
        {"headcomment.ini", "[SHOW]\r\nValid=1\r\n[CARD] ; reader\r\nSERIAL=COM6\r\n", "SHOW", "SERIAL", "dflt"},
        {"headcomment2.ini", "[SHOW]\r\nValid=1\r\n[CARD] ; reader\r\nSERIAL=COM6\r\n", "CARD", "SERIAL", "COM6"},
        {"empty.ini", "[CARD]\r\nSERIAL=\r\n", "CARD", "SERIAL", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::ProfileString(writeFile(c.name, c.content), c.section, c.key, "dflt"), QString::fromUtf8(c.expected))
            << c.name;
}

TEST(Profile, WritesKeepTheFileSound)
{
    // Writing into a file with LF endings, a BOM, comments, keys before any section and a duplicate section.
    const QString ini = writeFile("mixed.ini", "\xEF\xBB\xBFloose=1\n; note\n[CARD]\nSERIAL=COM1\n[SHOW]\nValid=1\n"
                                               "[card]\nTRACK=2\n");
    // TRACK stands only in the second [card] block. A write that looked at the first block alone
    // would add a key there.
    ASSERT_EQ(rt::SetProfileString(ini, "Card", "track", "3"), 1);
    // Adds a key to a section that exists; the next write needs a new section and has a value that
    // itself contains equals signs.
    ASSERT_EQ(rt::SetProfileString(ini, "SHOW", "LsCycle", "4"), 1);
    ASSERT_EQ(rt::SetProfileString(ini, "SMS Setup", "SMS_PWD", "a=b="), 1);
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"CARD", "TRACK", "3"}, {"CARD", "SERIAL", "COM1"}, {"SHOW", "Valid", "1"}, {"SHOW", "LsCycle", "4"},
        {"SMS Setup", "SMS_PWD", "a=b="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::ProfileString(ini, c.section, c.key), QString::fromUtf8(c.expected)) << c.section << "/" << c.key;
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("loose=1"));
    EXPECT_TRUE(text.contains("; note"));

    // A value with a line break must not start a line of its own (a new key or section).
    ASSERT_EQ(rt::SetProfileString(ini, "SHOW", "Valid", "0\r\nTRACK=7\n[PRINT]\rPRINT_FLAG=1"), 1);
    EXPECT_EQ(rt::ProfileString(ini, "SHOW", "TRACK", "dflt"), "dflt");
    EXPECT_EQ(rt::ProfileString(ini, "PRINT", "PRINT_FLAG", "dflt"), "dflt");
    // Only the start of the value is fixed; what takes the place of the line breaks is left open.
    EXPECT_TRUE(rt::ProfileString(ini, "SHOW", "Valid").startsWith("0"));
}

namespace {
// A file that cannot be opened gives an empty array, which fails the comparisons below because
// their expected content is never empty.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A configuration file of more than a page: its replacement cannot fit on the full disk.
QByteArray largeIni()
{
    QByteArray b = "[LOGIN_MESSAGE]\r\nUNIT=1 总店\r\nUSER=0001 管理员\r\n[DATABASE Setup]\r\n";
    // Lines with a one-digit number take 47 bytes and the others 48, so the loop alone adds 10 *
    // 47 + 90 * 48 = 4790 bytes, more than a 4096-byte page.
    for (int i = 0; i < 100; ++i)
        b += "KEY" + QByteArray::number(i) + "=" + QByteArray(40, 'a' + i % 26) + "\r\n";
    return b;
}
}  // namespace

TEST(Profile, FullDiskLeavesTheFileByteForByte)
{
    testsupport::FullDisk disk;
    const QByteArray before = largeIni();
    // The file has to be written while there is still room, so this comes before fill().
    ASSERT_TRUE(disk.prepare("vash.ini", before));
    const QString ini = disk.dir() + "/vash.ini";
    ASSERT_TRUE(disk.fill()) << qPrintable(disk.how() + ": " + disk.why());
    std::printf("full disk by %s\n", qPrintable(disk.how()));
    EXPECT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "UNIT", "2 分店"), -1);
    EXPECT_FALSE(rt::ProfileWriteError().isEmpty());
    // Several keys in one call must fail as a whole: the byte comparison below would show either
    // of them having been written.
    EXPECT_EQ(rt::SetProfileStrings(ini, {{"DATABASE Setup", "DBPWD", "x"}, {"DATABASE Setup", "DBNAME", "y"}}), -1);
    EXPECT_EQ(bytesOf(ini), before);
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "UNIT"), "1 总店");
}

TEST(Profile, KeepsTheCodePageAndUntouchedBytes)
{
    // A UTF-8 file with one invalid byte stays UTF-8; a file in the Chinese code page stays in it. Lines
    // that are not written keep their bytes, line ends included.
    const QByteArray gbUnit = QByteArray("\xD7\xDC\xB5\xEA");  // 总店 in GB18030
    // The first file mixes LF and CRLF and holds 0xFF, which is never valid in UTF-8. That one
    // byte must not make the reader take the file for the Chinese code page, or 总店 would be
    // misread and 收银 written in the wrong bytes.
    struct Case {
        const char* name;
        QByteArray content;
        const char* readUnit;
        QByteArray writtenUser;  // the bytes of USER after writing 收银
    } cases[] = {
        {"badbyte.ini", "[LOGIN_MESSAGE]\nUNIT=1 总店\nNOTE=\xFF\r\nUSER=0001\n", "1 总店", "USER=收银"},
        {"gb.ini", "[LOGIN_MESSAGE]\r\nUNIT=1 " + gbUnit + "\r\nUSER=0001\r\n", "1 总店",
         "USER=\xCA\xD5\xD2\xF8"},
    };
    for (const Case& c : cases) {
        const QString ini = writeFile(c.name, c.content);
        EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "UNIT"), QString::fromUtf8(c.readUnit)) << c.name;
        ASSERT_EQ(rt::SetProfileString(ini, "LOGIN_MESSAGE", "USER", QStringLiteral("收银")), 1);
        QByteArray expected = c.content;
        // The expected file is the input with just the USER entry exchanged, so a changed line
        // end, a re-encoded 0xFF or a moved line anywhere else fails the comparison.
        expected.replace("USER=0001", c.writtenUser);
        EXPECT_EQ(bytesOf(ini), expected) << c.name;
        EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "USER"), QStringLiteral("收银")) << c.name;
    }
}

TEST(Profile, SaveTightensAnExistingFileToOwnerOnly)
{
    const QString ini = writeFile("open.ini", "[SHOW]\r\nValid=1\r\n");
    // Opens the file to group and others first, so that the check after the write shows the save
    // itself removing those rights.
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    ASSERT_EQ(rt::SetProfileString(ini, "SHOW", "Valid", "0"), 1);
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(Profile, ReadsChangesAndParsesOncePerChange)
{
    const QString ini = writeFile("change.ini", "[SHOW]\r\nValid=1\r\n");
    // This first read gives the runtime a chance to remember the content. If it judged freshness
    // by size and whole seconds alone, the read after the rewrite would still return 1.
    EXPECT_EQ(rt::ProfileString(ini, "SHOW", "Valid"), "1");
    // Changed by another program, same size, within the same second.
    writeFile("change.ini", "[SHOW]\r\nValid=2\r\n");
    EXPECT_EQ(rt::ProfileString(ini, "SHOW", "Valid"), "2");
}

// Each round is a separate save: with prefix A, round 3 writes A3=3. The first failed save ends
// the child with 1, which the parent sees as its exit code.
TEST_CHILD(profile_writer)
{
    // args: file, prefix, count
    const int n = args.value(2).toInt();
    for (int i = 0; i < n; ++i)
        if (rt::SetProfileString(args.value(0), "SHOW", args.value(1) + QString::number(i), QString::number(i)) != 1)
            return 1;
    return 0;
}

// Root is not bound by file modes, so the rights are dropped before writing. Groups go first and
// the user id last, because without root the groups could no longer be changed. Exit code 2 means
// the rights could not be dropped, 1 that the write did not fail with -1, and 0 that it was
// refused as expected.
TEST_CHILD(profile_plain_user)
{
    // args: file. Writes one key as a user without the administrator's rights; prints why it failed.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
        return 2;
    const int rc = rt::SetProfileString(args.value(0), "LOGIN_MESSAGE", "UNIT", "2 分店");
    std::fputs(rt::ProfileWriteError().toUtf8().constData(), stdout);
    return rc == -1 ? 0 : 1;
}

TEST(Profile, AReadOnlyFileIsToldAsReadOnly)
{
    // a folder anybody may write to, holding a file that nobody may write
    const QString dir = QDir::tempPath() + QString("/readonly-profile-%1").arg(QCoreApplication::applicationPid());
    QDir(dir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(dir));
    // mkpath is subject to the umask, so the mode is set explicitly. With the folder open to
    // everyone, the refusal has to come from the file's own mode.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    const QString ini = dir + "/vash.ini";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[LOGIN_MESSAGE]\r\nUNIT=1 总店\r\n");
    f.close();
    // The mode is set only after the content is written and closed. From here the child, too, can
    // read the file but not write it.
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0444), 0);
    auto child = testsupport::startChild("profile_plain_user", {ini});
    ASSERT_TRUE(testsupport::waitForEnd(*child, 60000));
    EXPECT_EQ(child->exitCode(), 0);
    // Standard output must hold exactly the reason text, which says that the configuration file is
    // read-only, without write permission.
    EXPECT_EQ(QString::fromUtf8(child->readAllStandardOutput()), "配置文件是只读文件（没有写权限）");
    EXPECT_EQ(rt::ProfileString(ini, "LOGIN_MESSAGE", "UNIT"), "1 总店");
    QDir(dir).removeRecursively();
}

TEST(Profile, TwoProcessesWritingKeysLoseNoUpdate)
{
    const QString ini = writeFile("two.ini", "[SHOW]\r\nValid=1\r\n");
    const int n = 60;
    // Both children are started before either is waited for, so that their saves can overlap. If
    // one saved from a copy read before the other's save, the other's key would vanish.
    auto a = testsupport::startChild("profile_writer", {ini, "A", QString::number(n)});
    auto b = testsupport::startChild("profile_writer", {ini, "B", QString::number(n)});
    ASSERT_TRUE(testsupport::waitForEnd(*a, 120000) && testsupport::waitForEnd(*b, 120000));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
    // All 120 keys are checked, 60 from each child, since a lost update leaves no other trace:
    // both writers would still have ended with 0.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rt::ProfileString(ini, "SHOW", "A" + QString::number(i)), QString::number(i));
        EXPECT_EQ(rt::ProfileString(ini, "SHOW", "B" + QString::number(i)), QString::number(i));
    }
}
