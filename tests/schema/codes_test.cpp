// Code-to-text functions, pick-list resets, journal sums, the log file and the compaction stand-in.
#include "app/codes.h"
#include "app/schema.h"
#include "tests/schema/dbfixture.h"
#include "tests/support/boxprobe.h"

#include <QDir>
#include <QFile>

using kestova::chg_bz;
using kestova::chg_tcode;
using kestova::get_levname;

TEST(CodeTexts, LevelsFlagsAndTransactionCodes)
{
    // The match is exact: "9" is the administrator, but "9 " with a trailing blank falls through
    // to the unknown text, as do an empty string, a null string and the unlisted digit 2.
    const std::pair<QString, const char*> levels[] = {
        {"9", "管理员"}, {"0", "主管"}, {"8", "操作员"}, {"1", "查询员"},
        {"9 ", "未知"},  {"", "未知"},  {QString(), "未知"}, {"2", "未知"},
    };
    for (const auto& [code, text] : levels)
        EXPECT_EQ(get_levname(code), QString::fromUtf8(text)) << "level '" << qPrintable(code) << "'";

    // A null flag must not convert to 0 and read as success; it lands with the unlisted value 2 in
    // the uncertain text.
    const std::pair<QVariant, const char*> flags[] = {
        {0, "成功"}, {1, "失败"}, {2, "不确定交易"}, {QVariant(), "不确定交易"}};
    for (const auto& [code, text] : flags)
        EXPECT_EQ(chg_bz(code), QString::fromUtf8(text)) << qPrintable(code.toString());

    // Codes 1 to 6 have texts of their own; 7, 13, 0 and null share the catch-all.
    const std::pair<QVariant, const char*> codes[] = {
        {1, "使用积分"}, {2, "添加积分"}, {3, "使用积分冲正"}, {4, "添加积分冲正"}, {5, "销户"},
        {6, "开户"},     {7, "其他交易"}, {13, "其他交易"},    {0, "其他交易"},    {QVariant(), "其他交易"}};
    for (const auto& [code, text] : codes)
        EXPECT_EQ(chg_tcode(code), QString::fromUtf8(text)) << qPrintable(code.toString());
}

// TEST_P takes its suite name from this class, so these tests get their own name and run per
// engine on MainDb's empty database.
class Helpers : public MainDb {};

TEST_P(Helpers, UnitNamesAreTrimmedAndMissingUnitsEmpty)
{
    newDatabase();
    exec("INSERT INTO unit (id, name, prems, bz) VALUES (?, ?, ?, ?)", {2, "分店  ", 1, 0});
    // The name is left out, so unit 3 exists with a NULL name, a different case from a unit that
    // has no row.
    exec("INSERT INTO unit (id, prems, bz) VALUES (?, ?, ?)", {3, 1, 0});
    db().commit();
    EXPECT_EQ(kestova::get_unitname(1), "总店");
    EXPECT_EQ(kestova::get_unitname(2), "分店");
    const QString missing = kestova::get_unitname(12345);
    EXPECT_TRUE(missing.isEmpty());
    // The two outcomes can be told apart: a unit without a row gives an empty string that is not
    // null, while unit 3 below gives a null one.
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(kestova::get_unitname(3).isNull());
    EXPECT_TRUE(boxes().isEmpty());
}

struct PickList {
    void (*reset)();
    const char* table;
    const char* column;
    bool flagged;  // the table has the column frist
    // Takes one bound value, the entry's text, and is run once for each of the two rows.
    const char* seed;  // inserts two rows of its own
    const char* confirmation;
};

const PickList kPickLists[] = {
    {kestova::clear_dgy, "dgy", "dgy", true, "INSERT INTO dgy (dgy, frist) VALUES (?, 0)", "即将清理零时导购员信息，请确认？"},
    {kestova::clear_dw, "sell_dw", "dw", false, "INSERT INTO sell_dw (dw) VALUES (?)", "即将清理零时单位信息，请确认？"},
    {kestova::clear_zz, "sell_zz", "jtzz", false, "INSERT INTO sell_zz (jtzz) VALUES (?)", "即将清理零时住址信息，请确认？"},
    {kestova::clear_jfsp, "jfsp", "jfsp", true, "INSERT INTO jfsp (jfsp, unit) VALUES (?, 1)",
     "即将清理零时积分商品信息，请确认？"},
    {kestova::clear_jfdhsp, "jfdhsp", "jfdhsp", true, "INSERT INTO jfdhsp (jfdhsp, unitid) VALUES (?, 1)",
     "即将清理零时积分兑换商品信息，请确认？"},
};

TEST_P(Helpers, PickListResetLeavesOnlyTheDefaultRow)
{
    newDatabase();
    for (const PickList& p : kPickLists) {
        SCOPED_TRACE(p.table);
        exec(p.seed, {"甲"});
        exec(p.seed, {"乙"});
        db().commit();
        const int before = count(p.table);

        // The log is emptied for each list, since the size check below expects exactly the one
        // confirmation of this reset.
        rt::msgbox_script::clear();
        // Answer 2 declines the OK/Cancel box, so the row count must stay as it was; answer 1
        // further down accepts it.
        rt::msgbox_script::answer(2);
        p.reset();
        EXPECT_EQ(count(p.table), before);
        // An ASSERT, because front() on an empty log would be undefined.
        ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
        const auto& box = rt::msgbox_script::log().front();
        EXPECT_EQ(box.title, "提示");
        EXPECT_EQ(box.text, p.confirmation);
        EXPECT_EQ(box.icon, rt::Icon::Exclamation);
        EXPECT_EQ(box.buttons, rt::Buttons::OKCancel);

        // The second round resets a list that already holds only the default row: it must end with
        // one row again, not two.
        for (int round = 0; round < 2; ++round) {
            rt::msgbox_script::answer(1);
            p.reset();
            EXPECT_EQ(count(p.table), 1);
            EXPECT_EQ(value(QString("SELECT %1 FROM %2").arg(p.column, p.table)).toString(), "无");
            if (p.flagged) {
                EXPECT_EQ(value(QString("SELECT frist FROM %1").arg(p.table)).toInt(), 1);
            }
        }
        db().commit();
    }
}

// The failure is told once the deleted rows are given up: while its box waits, another counter writes the
// list (its statement limit scaled down to 2 s on the server).
TEST_P(Helpers, FailedPickListResetRollsBackAndReports)
{
    newDatabase();
    // An employer list that refuses the default row: the insert after the delete fails.
    exec("DROP TABLE sell_dw");
    // The CHECK accepts the two seeded rows and rejects only the default text, so the delete
    // succeeds and the insert after it fails.
    exec("CREATE TABLE sell_dw (dw VARCHAR(40) CHECK (dw <> '无'))");
    exec("INSERT INTO sell_dw (dw) VALUES (?)", {"甲"});
    exec("INSERT INTO sell_dw (dw) VALUES (?)", {"乙"});
    // Committed first, so that the rollback inside the reset undoes its own delete and not these
    // rows.
    db().commit();
    rt::Transaction other;
    connectOther(other, false);
    // If the reset still held its locks while the box is open, the write would fail at this limit
    // instead of waiting on.
    other.statementTimeout = 2;
    {
        testsupport::BoxProbe boxes([&] {
            // Setting dw to itself needs a lock on every row but changes no data; the rollback
            // then frees those locks before the reset goes on.
            const int rc = other.execute("UPDATE sell_dw SET dw = dw");
            other.rollback();
            return QString("the other counter's write %1").arg(rc);
        });
        kestova::clear_dw();
        // Two boxes give four entries: each box's title and text, followed by what the probe
        // returned while it was open. Entry 3 is therefore the write tried during the error box,
        // and 0 means it went through.
        ASSERT_EQ(boxes.seen.size(), 4) << qPrintable(boxes.seen.join('\n'));
        EXPECT_EQ(boxes.seen[0].toStdString(), "提示|即将清理零时单位信息，请确认？");
        EXPECT_TRUE(boxes.seen[2].startsWith("数据库错误|")) << qPrintable(boxes.seen[2]);
        EXPECT_EQ(boxes.seen[3].toStdString(), "the other counter's write 0");
    }
    // Both seeded rows are back, so the delete was rolled back along with the failed insert.
    EXPECT_EQ(count("sell_dw"), 2);
    other.disconnect();
}

TEST_P(Helpers, JournalSumsCountPostedRowsOfTheirCodes)
{
    newDatabase();
    // With no rows to add up, the two sums answer -1, while the count answers a plain 0.
    EXPECT_EQ(kestova::lsz_ljje(), rt::Decimal(-1));
    EXPECT_EQ(kestova::get_czje(), rt::Decimal(-1));
    EXPECT_EQ(kestova::get_ljrc(), 0);

    // (code, flag, points): a reversal with flag 1 is not a posted row.
    const std::tuple<int, int, const char*> rows[] = {
        {1, 0, "10.5"}, {3, 1, "2"}, {3, 0, "-1.25"}, {2, 0, "100"}, {4, 1, "7"}};
    for (const auto& [code, flag, points] : rows)
        exec("INSERT INTO lsz (rq, tsncode, user_id, user_name, fse, bz, unit) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {"2024-03-01 09:00:00", code, "000001", "张三", points, flag, 1});
    db().commit();
    // 10.5 (code 1) plus -1.25 (code 3) is 9.25; the code 3 row of 2 points has flag 1 and is left
    // out.
    EXPECT_EQ(kestova::lsz_ljje(), rt::Decimal::parse("9.25"));
    // Only the code 2 row of 100 counts; the 7 points of code 4 carry flag 1.
    EXPECT_EQ(kestova::get_czje(), rt::Decimal(100));
    EXPECT_EQ(kestova::get_ljrc(), 3);
    EXPECT_TRUE(boxes().isEmpty());

    // A count that fails is reported and is not taken for an empty journal.
    exec("DROP TABLE lsz");
    // Once committed, the drop cannot be undone by a rollback in the functions under test.
    db().commit();
    EXPECT_EQ(kestova::get_ljrc(), -1);
    // The sum gives -1 for a failure as well as for an empty journal, so only the message box
    // tells the two apart.
    EXPECT_EQ(kestova::lsz_ljje(), rt::Decimal(-1));
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes().front().startsWith("数据库错误|"));
}

// Without this the TEST_P bodies above would not run; each runs once per engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, Helpers, ::testing::ValuesIn(testsupport::engines()), engineName);

TEST(LogFile, AppendsTextAndSeparator)
{
    const QString dir = testsupport::tempDir() + "/log";
    QDir().mkpath(dir);
    const QString old = QDir::currentPath();
    // The log's name is relative, so the file lands in the current directory; the test moves to a
    // directory of its own.
    ASSERT_TRUE(QDir::setCurrent(dir));
    // Entries are appended, so text left by an earlier run would break the exact comparison below.
    QFile::remove("points_log.txt");
    EXPECT_EQ(kestova::write_log("开户 000001"), 0);
    EXPECT_EQ(kestova::write_log("  second  "), 0);
    QFile f("points_log.txt");
    // Opened without the Text flag, so that the "\r\n" line ends arrive unconverted.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString sep(48, '=');
    // Each entry is its trimmed text, a line end, 48 equals signs and another line end; "  second
    // " loses its outer blanks.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "开户 000001\r\n" + sep + "\r\nsecond\r\n" + sep + "\r\n");
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(old);
}

TEST(Compaction, MissingFileAndUnavailableEngine)
{
    rt::msgbox_script::clear();
    EXPECT_EQ(kestova::compactandrepairaccessdb(testsupport::tempDir() + "/no/such.mdb"), -1);
    ASSERT_EQ(rt::msgbox_script::log().size(), 1u);
    EXPECT_EQ(rt::msgbox_script::log()[0].text, "数据库文件不存在！");

    const QString file = testsupport::tempDir() + "/points.mdb";
    {
        // The block closes the file before the compaction starts, so the four bytes are written
        // out and no handle stays open.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    rt::msgbox_script::clear();
    // Only a nonzero result is required here, unlike the exact -1 for a missing file.
    EXPECT_NE(kestova::compactandrepairaccessdb(file), 0);
    ASSERT_EQ(rt::msgbox_script::log().size(), 2u);
    EXPECT_TRUE(QString::fromStdString(rt::msgbox_script::log()[0].text).endsWith("temp.mdb"));
    EXPECT_EQ(rt::msgbox_script::log()[1].text, "创建零时数据库失败！");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A failed compaction must leave the original file's content untouched.
    EXPECT_EQ(f.readAll(), "data");
    // The script's log is shared between tests, so these boxes are removed before the next one.
    rt::msgbox_script::clear();
}
