// The stored-value posting on both engines: top-ups and reversals in both business modes, the refusals,
// whole-or-nothing under an injected failure at every statement, and the receipt of the row posted.
#include "app/dbvalues.h"
#include "runtime/dataview/dataview.h"
#include "tests/storedvalue/sv_fixture.h"
#include "transactions/receipt.h"
#include "transactions/w_reprintsv.h"

#include <QProcess>

using namespace kestova;
using namespace svtest;
using rt::Decimal;

namespace {
class SvPosting : public SvDb {};
}  // namespace

TEST_P(SvPosting, TopUpAndReversalInBothModes)
{
    for (int mode : {0, 1}) {
        g_jfbz = mode;
        const QString card = mode ? "000127" : "000123";
        if (mode) {
            addCard(card, "钱八", "0");
            exec("update sell_user set StoredValue = 50 where id = ?", {card});
        }
        // First top-up at the unit makes the card's account there with the points columns at 0.
        StoredValueOutcome o = post_storedvalue(sqlca(), entry("100", card));
        ASSERT_EQ(o.result, StoredValueResult::Posted) << mode << o.errorText.toStdString();
        EXPECT_EQ(o.storedBalance, Decimal(150)) << mode;
        QVariantList s = sv(card);
        EXPECT_EQ(dec(s[0]), Decimal(150)) << mode;
        EXPECT_EQ(s[1].toInt(), 1) << mode;
        EXPECT_EQ(dec(s[2]), Decimal(100)) << mode;
        QVariantList u = unitSv(1, card);
        ASSERT_EQ(u.size(), 4) << mode;
        EXPECT_EQ(dec(u[0]), Decimal(100)) << mode;
        EXPECT_EQ(u[1].toInt(), 1) << mode;
        EXPECT_EQ(dec(u[3]), Decimal(0)) << mode;
        // A reversal: count, balance and cumulative total go down, journal code 12.
        o = post_storedvalue(sqlca(), entry("-20.5", card));
        ASSERT_EQ(o.result, StoredValueResult::Posted) << mode;
        s = sv(card);
        EXPECT_EQ(dec(s[0]), *Decimal::parse("129.5")) << mode;
        EXPECT_EQ(s[1].toInt(), 0) << mode;
        EXPECT_EQ(dec(s[2]), *Decimal::parse("79.5")) << mode;
        u = unitSv(1, card);
        EXPECT_EQ(dec(u[0]), *Decimal::parse("79.5")) << mode;
        EXPECT_EQ(u[1].toInt(), 0) << mode;
        const QVariantList j = row("select tsncode , user_dw , fse , ye , StoredValue_fse , StoredValue , dgy , beiyong1 , "
                                   "beiyong2 , unit , rq from lsz where lsh = ?",
                                   {o.lsh});
        EXPECT_EQ(j[0].toInt(), 12);
        EXPECT_EQ(j[1].toString(), "男");
        EXPECT_EQ(dec(j[2]), Decimal(0));
        EXPECT_EQ(dec(j[3]), Decimal(120));
        EXPECT_EQ(dec(j[4]), *Decimal::parse("-20.5"));
        // The balance after it: the card's, or in merchant-alliance mode the unit's, as the window shows it.
        EXPECT_EQ(dec(j[5]), *Decimal::parse(mode ? "79.5" : "129.5")) << mode;
        EXPECT_EQ(j[6].toString(), "无");
        EXPECT_EQ(j[7].toString(), "管理员");
        EXPECT_EQ(j[8].toString(), "现金");
        EXPECT_EQ(j[9].toInt(), 1);
        // One time stamp on the card, the unit account and the journal.
        EXPECT_EQ(datetime_of(j[10]), datetime_of(s[3]));
        EXPECT_EQ(datetime_of(row("select lastdate from user_unit_trade where user_id = ? and unit = 1", {card}).value(0)),
                  datetime_of(s[3]));
    }
}

TEST_P(SvPosting, RefusalsWriteNothing)
{
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs , UnitStoredValue , "
         "UnitStoredValue_nums , UnitStoredValueAll ) values ( '000123' , '张三' , 2 , 0 , 0 , 0 , 10 , 1 , 10 )");
    struct Case {
        const char* what;
        int jfbz, unit;
        const char* card;
        const char* amount;
        StoredValueResult result;
    } cases[] = {
        {"unknown card", 0, 1, "000999", "100", StoredValueResult::CardRefused},
        {"frozen card", 0, 1, "000124", "100", StoredValueResult::CardRefused},
        {"closed card", 0, 1, "000125", "-1", StoredValueResult::CardRefused},
        {"reversal above the card's balance", 0, 2, "000123", "-50.01", StoredValueResult::BalanceShort},
        {"reversal where the card has no account", 0, 1, "000123", "-5", StoredValueResult::NoUnitAccount},
        {"reversal above the unit's balance", 1, 2, "000123", "-10.01", StoredValueResult::BalanceShort},
        {"reversal at a unit without account", 1, 3, "000123", "-1", StoredValueResult::NoUnitAccount},
    };
    for (const Case& c : cases) {
        g_jfbz = c.jfbz;
        g_unit = c.unit;
        const QVariantList before = sv(c.card);
        const QVariantList unitBefore = unitSv(c.unit, c.card);
        EXPECT_EQ(post_storedvalue(sqlca(), entry(c.amount, c.card)).result, c.result) << c.what;
        EXPECT_EQ(sv(c.card), before) << c.what;
        EXPECT_EQ(unitSv(c.unit, c.card), unitBefore) << c.what;
        EXPECT_EQ(journalRows(), 0) << c.what;
    }
    // The whole balance can be reversed: to 0, not below.
    g_jfbz = 1;
    g_unit = 2;
    EXPECT_EQ(post_storedvalue(sqlca(), entry("-10", "000123")).result, StoredValueResult::Posted);
    EXPECT_EQ(dec(unitSv(2)[0]), Decimal(0));
    EXPECT_EQ(dec(sv()[0]), Decimal(40));
}

TEST_P(SvPosting, AFailureAtAnyStatementLeavesNothingBehind)
{
    g_unit = 100;
    rt::fault::reset();
    ASSERT_EQ(post_storedvalue(sqlca(), entry("5")).result, StoredValueResult::Posted);
    const int statements = rt::fault::statementCount();
    ASSERT_GE(statements, 4);
    for (int k = 1; k <= statements; ++k) {
        g_unit = 100 + k;  // each time the card's first top-up at a unit, which makes its account
        const QVariantList before = sv();
        const int rows = journalRows();
        const int accounts = unitRows();
        rt::fault::arm(k, rt::fault::Action::Fail);
        const StoredValueOutcome o = post_storedvalue(sqlca(), entry("7"));
        rt::fault::reset();
        EXPECT_NE(o.result, StoredValueResult::Posted) << "statement " << k;
        EXPECT_EQ(o.lsh, -1) << "statement " << k;
        EXPECT_EQ(sv(), before) << "statement " << k;
        EXPECT_EQ(journalRows(), rows) << "statement " << k;
        EXPECT_EQ(unitRows(), accounts) << "statement " << k;
    }
    EXPECT_EQ(post_storedvalue(sqlca(), entry("7")).result, StoredValueResult::Posted);
}

TEST_P(SvPosting, ReceiptAndReprintBySerial)
{
    const StoredValueOutcome top = post_storedvalue(sqlca(), entry("1234.5"));
    ASSERT_EQ(top.result, StoredValueResult::Posted);
    const StoredValueOutcome rev = post_storedvalue(sqlca(), entry("-4.5"));
    ASSERT_EQ(rev.result, StoredValueResult::Posted);
    exec("insert into lsz ( rq , user_id , tsncode , user_name , fse , ye , StoredValue_fse , StoredValue , bz , unit ) "
         "values ( '2012-06-01 10:00:00' , '000123' , 2 , '张三' , 5 , 125 , 0 , 0 , 0 , 1 )");
    const qint64 points = row("select max(lsh) from lsz").value(0).toLongLong();

    // The serial typed for a reprint: a whole number of a stored-value row, bound, never pasted.
    const struct {
        QString typed;
        qint64 serial;
    } serials[] = {
        {QString::number(top.lsh), top.lsh},
        {" " + QString::number(rev.lsh) + " ", rev.lsh},
        {QString::number(points), -1},
        {"99999", -1},
        {"", -1},
        {"abc", -1},
        {QString::number(top.lsh) + " or 1=1", -1},
        {"1.5", -1},
    };
    for (const auto& s : serials)
        EXPECT_EQ(storedvalue_serial(s.typed), s.serial) << s.typed.toStdString();

    const QString dir = cardtest::newFolder();
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    for (const StoredValueOutcome* o : {&top, &rev}) {
        rt::DataView dv;
        QString pdf;
        rt::msgbox_script::clear();
        ASSERT_EQ(print_receipt(dv, sqlca(), o->lsh, &pdf, "d_printsv"), 1);
        EXPECT_EQ(cardtest::boxes(), QStringList({"交易清单已保存|没有找到打印机，交易清单已保存为 PDF 文件：\n" + pdf}));
        ASSERT_EQ(dv.rowcount(), 1);
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains("积分交易清单")) << text.toStdString();
        EXPECT_TRUE(text.contains("本次储值:")) << text.toStdString();
        EXPECT_TRUE(text.contains("000123")) << text.toStdString();
        if (o == &top) {
            EXPECT_EQ(dv.getitemdisplay(1, dv.columnIndex("lsz_tsncode")), "现金储值");
            EXPECT_TRUE(text.contains("1,234.50")) << text.toStdString();
            EXPECT_TRUE(text.contains("1,284.50")) << text.toStdString();
        } else {
            EXPECT_EQ(dv.getitemdisplay(1, dv.columnIndex("lsz_tsncode")), "现金储值冲正");
            EXPECT_TRUE(text.contains("-4.50")) << text.toStdString();
            EXPECT_TRUE(text.contains("1,280.00")) << text.toStdString();
        }
    }
    qunsetenv("LOYALTY_PRINT_DIR");
}

// A counter of an older version that clears the journal makes it anew without the postings' mark column:
// the posting puts it back, as the upgrade at log-in does, and is posted with its mark, also after a read
// left open (on the server a unit of work). Within a window's write not yet saved it is not put back, which
// would commit that write: the clerk is told to save or give up the changes first, and the write stays open.
TEST_P(SvPosting, JournalMadeAnewWithoutTheMarkColumnTakesThePosting)
{
    rt::Transaction& t = sqlca();
    const auto dropMark = [this] {
        exec("drop index IX_lsz_postmark");
        exec("alter table lsz drop column postmark");
    };
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        {"nothing open", [] {}},
        {"a read left open", [&] { EXPECT_GT(t.selectValue("select count(*) from sell_user").toInt(), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dropMark();
        const Decimal before = dec(sv()[0]);
        c.before();
        const StoredValueOutcome o = post_storedvalue(t, entry("100"));
        EXPECT_EQ(o.result, StoredValueResult::Posted) << qPrintable(o.errorText);
        EXPECT_EQ(dec(sv()[0]), before + Decimal(100));
        EXPECT_EQ(row("select count(*) from lsz where postmark is not null").value(0).toInt(), 1);
        // The column is unique again.
        EXPECT_LT(t.execute("insert into lsz ( rq , user_id , user_name , postmark ) select rq , user_id , "
                            "user_name , postmark from lsz"),
                  0);
        t.rollback();
    }
    dropMark();
    const Decimal before = dec(sv()[0]);
    ASSERT_EQ(t.execute("insert into dgy ( dgy , frist ) values ( ? , 0 )", {"窗口"}), 0) << qPrintable(t.sqlErrText);
    const StoredValueOutcome o = post_storedvalue(t, entry("100"));
    EXPECT_EQ(o.result, StoredValueResult::JournalFailed);
    // In the clerk's words alone: the engine's text of the missing column adds nothing a clerk can act on.
    EXPECT_EQ(o.errorText, QString("流水账缺少记账标记列，需要在没有未保存的修改时补上，本次未记账。请先保存或放弃当前未保存的"
                                   "修改，再重新操作。"));
    EXPECT_TRUE(t.inWork());
    ASSERT_EQ(t.commit(), 0) << qPrintable(t.sqlErrText);
    EXPECT_EQ(row("select count(*) from dgy where dgy = '窗口'").value(0).toInt(), 1);
    EXPECT_EQ(dec(sv()[0]), before);
    EXPECT_EQ(post_storedvalue(t, entry("100")).result, StoredValueResult::Posted);
    EXPECT_EQ(dec(sv()[0]), before + Decimal(100));
}

INSTANTIATE_TEST_SUITE_P(Engines, SvPosting, ::testing::ValuesIn(testsupport::engines()));
