// The redemption posting: each kind of gift, redemption and reversal, the gift's stock at its limit and
// between two counters, the card's account at the unit, refusals, a failure at any statement, the receipt.
#include "runtime/dataview/dataview.h"
#include "runtime/transaction.h"
#include "tests/redemption/redeem_fixture.h"
#include "tests/support/testdb.h"
#include "transactions/counter_form.h"
#include "transactions/receipt.h"

#include <QDir>
#include <QProcess>

using namespace kestova;
using namespace redeemtest;
using rt::Decimal;

namespace {
// Calls post_redemption directly, without the window, and proves each outcome by reading the
// tables back: the card in sell_user, the journal in lsz, the stock in jfdhsp and the unit's
// account in user_unit_trade. The fixture's redemption(id) copies the gift and the card's balance
// as they are at that moment, so the order of building an entry, changing the data and posting
// decides which check is exercised. Postings add up within a test unless it resets the balance or
// empties lsz itself. The parameterised tests run once per database engine; the notice text needs
// no database.
class Redemption : public RedeemDb {};
}  // namespace

// Gift 4 belongs to unit 1 but has used 2 of its limit of 2, so it is missing from the first list.
// Gift 2 carries unit 999 and therefore shows up at both units.
TEST_P(Redemption, OfferedGiftsAreTheUnitsAndEveryUnitsWithPiecesLeft)
{
    QStringList names;
    for (const Gift& g : offered_gifts(sqlca(), 1))
        names << g.name.trimmed();
    EXPECT_EQ(names, QStringList({"电饭煲", "雨伞", "退货券"}));
    names.clear();
    for (const Gift& g : offered_gifts(sqlca(), 2))
        names << g.name.trimmed();
    EXPECT_EQ(names, QStringList({"雨伞", "台灯"}));
    Decimal points;
    EXPECT_EQ(gift_points(sqlca(), giftOf(2), points), GiftRead::Found);
    EXPECT_EQ(points, Decimal(50));
    exec("delete from jfdhsp where id = 2");
    // The Gift passed in still carries 50 points, yet the answer is None: the points come from the
    // table and not from the caller's copy.
    EXPECT_EQ(gift_points(sqlca(), Gift{2, "雨伞", 999, Decimal(50)}, points), GiftRead::None);
}

TEST_P(Redemption, EachKindOfGiftPostsCardJournalAndStock)
{
    struct Case {
        const char* what;
        // The cases must name different gifts, because the loop resets the card and the journal
        // but not the stock. Gift 3 starts with 3 pieces used, hence 4 after its posting.
        int gift;
        int tsncode;
        // Starting from 120: 120 - 100 = 20, 120 - 50 = 70, and the voucher's negative points add,
        // 120 - (-20) = 140.
        int balance;     // the card's points after
        int usedAfter;
        bool lastDateMoves;
    } cases[] = {
        {"gift of the unit", 1, 1, 20, 1, true},
        {"gift of every unit", 2, 1, 70, 1, true},
        {"voucher (negative points)", 3, 3, 140, 4, false},
    };
    for (const Case& c : cases) {
        // The date is put back to 2011 so that the check below can tell a posting that moves it to
        // 2012 from the voucher, which must leave it alone. This has to come before redemption(),
        // which reads the balance into the entry.
        exec("update sell_user set ye = 120 , scfsrq = '2011-12-31 18:22:05' where id = '000123'");
        exec("delete from lsz");
        const RedeemOutcome out = post_redemption(sqlca(), redemption(c.gift));
        ASSERT_EQ(out.result, RedeemResult::Posted) << c.what;
        EXPECT_EQ(out.balance, Decimal(c.balance)) << c.what;
        EXPECT_EQ(dec(card()[0]), Decimal(c.balance)) << c.what;
        EXPECT_EQ(dec(card()[1]), Decimal::parse("350.5").value()) << c.what;  // cumulative points stay
        EXPECT_EQ(card()[4].toDateTime().date().year(), c.lastDateMoves ? 2012 : 2011) << c.what;
        EXPECT_EQ(used(c.gift), c.usedAfter) << c.what;
        // The values are checked by position, so a column added to this list shifts the indexes
        // below unless it goes last. The select has no filter and relies on lsz having been
        // emptied for this case.
        const QVariantList j = row("select lsh , tsncode , user_id , user_name , user_dw , fse , ye , jfsp , dgy , "
                                   "beiyong1 , beiyong2 , unit , bz , rq from lsz");
        EXPECT_EQ(j[0].toLongLong(), out.lsh) << c.what;
        EXPECT_EQ(j[1].toInt(), c.tsncode) << c.what;
        EXPECT_EQ(j[2].toString(), "000123");
        EXPECT_EQ(j[3].toString(), "张三");
        EXPECT_EQ(j[4].toString(), "青禾公司");  // the employer, not the sex
        EXPECT_EQ(dec(j[5]), giftOf(c.gift).points) << c.what;
        EXPECT_EQ(dec(j[6]), Decimal(c.balance)) << c.what;
        EXPECT_EQ(j[7].toString().trimmed(), giftOf(c.gift).name.trimmed()) << c.what;
        EXPECT_EQ(j[8].toString(), "无");
        EXPECT_EQ(j[9].toString(), "管理员");
        EXPECT_EQ(j[10].toString(), "柜台");
        EXPECT_EQ(j[11].toInt(), 1);
        EXPECT_EQ(j[12].toInt(), 0);
        EXPECT_EQ(j[13].toDateTime(), QDateTime(QDate(2012, 6, 1), QTime(10, 30, 15)));
    }
}

TEST_P(Redemption, TheLastPieceGoesOnceForAGiftAndForAVoucher)
{
    ASSERT_EQ(post_redemption(sqlca(), redemption(2)).result, RedeemResult::Posted);
    EXPECT_EQ(gift_in_stock(sqlca(), giftOf(2)), GiftRead::None);
    const QVariantList before = card();
    // The entry is built anew and holds the current balance of 70, so the refusal comes from the
    // stock (1 used of 1) and not from a changed balance.
    EXPECT_EQ(post_redemption(sqlca(), redemption(2)).result, RedeemResult::GiftExhausted);
    EXPECT_EQ(card(), before);
    EXPECT_EQ(journalRows(), 1);
    EXPECT_EQ(used(2), 1);
    // A voucher (negative points, code 3) with a limit of 2: each posting takes a piece, the third is
    // refused with nothing written.
    gift(6, "代金券", -10, 2, 0, 1);
    ASSERT_EQ(post_redemption(sqlca(), redemption(6)).result, RedeemResult::Posted);
    ASSERT_EQ(post_redemption(sqlca(), redemption(6)).result, RedeemResult::Posted);
    EXPECT_EQ(used(6), 2);
    EXPECT_EQ(gift_in_stock(sqlca(), giftOf(6)), GiftRead::None);
    const QVariantList after = card();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(post_redemption(sqlca(), redemption(6)).result, RedeemResult::GiftExhausted);
    EXPECT_EQ(card(), after);
    EXPECT_EQ(used(6), 2);
    // One row for the umbrella and two for the vouchers; the three refused postings added none.
    EXPECT_EQ(journalRows(), 3);
}

// The journal keeps the leading code with its trailing blank for a staff entry, the name as typed
// for another guide, and 无 when there is none.
TEST_P(Redemption, TheGuideIsTheStaffCodeAsTheEarningRecordsIt)
{
    // A staff entry longer than the guide list's column, chosen at a staff list: it stays the one default
    // guide, and the redemption that takes it (from its hidden list) posts under the staff code.
    const QString staffEntry = "00012 " + QString(20, QChar(0x674E));
    ASSERT_TRUE(choose_default_guide(sqlca(), staffEntry));
    ASSERT_TRUE(choose_default_guide(sqlca(), staffEntry));  // chosen again: no second row
    ASSERT_EQ(row("select count(*) from dgy where frist = 1").value(0).toInt(), 1);
    const QString listed = row("select dgy from dgy where frist = 1").value(0).toString();
    // The entry has 26 characters, 6 of code and blank plus 20 of name. The list keeps the first
    // 20, so the code survives whole and can still be taken from the shortened entry.
    EXPECT_EQ(listed, staffEntry.left(20));
    EXPECT_EQ(row("select count(*) from dgy where dgy like '00012%'").value(0).toInt(), 1);

    const struct {
        const char* what;
        QString guide, recorded;
    } cases[] = {
        {"long staff entry", listed, "00012 "},
        {"staff entry", "10002 吴磊", "10002 "},
        {"typed guide", "小王", "小王"},
        {"no guide", "无", "无"},
        {"empty list", "", "无"},
    };
    // Gift 1 has a limit of 5 and each of the five cases takes a piece, so a sixth case would need
    // more stock. The card goes from 120 to -380 on the way: the posting itself sets no floor at
    // zero, and the window compares the amount with the balance beforehand.
    for (const auto& c : cases) {
        exec("delete from lsz");
        RedeemEntry e = redemption(1);
        e.guide = c.guide;
        ASSERT_EQ(post_redemption(sqlca(), e).result, RedeemResult::Posted) << c.what;
        EXPECT_EQ(row("select dgy from lsz").value(0).toString(), c.recorded) << c.what;
    }
    // The earning of the same staff entry records the same key.
    exec("delete from lsz");
    EarnEntry earn = entry(10);
    earn.staff = staff_code(staffEntry);
    ASSERT_EQ(post_earning(sqlca(), earn).result, EarnResult::Posted);
    EXPECT_EQ(row("select dgy from lsz").value(0).toString(), "00012 ");
}

// The race is played in sequence on one thread: both entries and both stock checks are done before
// either posting, so the second posting acts on an outdated view of the stock.
TEST_P(Redemption, TwoCountersRacingForTheLastPieceOneWins)
{
    // Both counters saw the piece in stock; each posts on its own connection for its own card.
    rt::Transaction other;
    testsupport::applySettings(where, other);
    ASSERT_EQ(other.connect(), 0) << other.sqlErrText.toStdString();
    // Card 000124 is frozen in the fixture and would be refused for that. Using two cards also
    // keeps the balance check out of the way, since neither posting changes the other's card.
    exec("update sell_user set bz = '0' where id = '000124'");
    const RedeemEntry mine = redemption(2);
    const RedeemEntry theirs = redemption(2, "000124");
    ASSERT_EQ(gift_in_stock(sqlca(), mine.gift), GiftRead::Found);
    ASSERT_EQ(gift_in_stock(other, theirs.gift), GiftRead::Found);
    const RedeemResult a = post_redemption(other, theirs).result;
    const RedeemResult b = post_redemption(sqlca(), mine).result;
    other.disconnect();
    EXPECT_EQ(a, RedeemResult::Posted);
    EXPECT_EQ(b, RedeemResult::GiftExhausted);
    EXPECT_EQ(used(2), 1);
    EXPECT_EQ(journalRows(), 1);
    EXPECT_EQ(dec(card()[0]), Decimal(120));
    EXPECT_EQ(dec(card("000124")[0]), Decimal(70));
}

TEST_P(Redemption, TheUnitAccountMovesWhereTheCardHasOne)
{
    // No account at the unit: none is made.
    ASSERT_EQ(post_redemption(sqlca(), redemption(1)).result, RedeemResult::Posted);
    EXPECT_EQ(unitRows(), 0);
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints , unitljjf , unitjfcs ) values "
         "( '000123' , '张三' , 1 , 80 , 90 , 3 )");
    exec("update sell_user set ye = 120 where id = '000123'");
    g_jfbz = 1;
    ASSERT_EQ(post_redemption(sqlca(), redemption(1)).result, RedeemResult::Posted);
    const QVariantList u = row("select unitpoints , unitljjf , lastdate from user_unit_trade where user_id = '000123'");
    // 80 - 100 = -20: the unit's account may go below zero here, while its cumulative 90 stays.
    // The voucher further down brings it back, -20 + 20 = 0.
    EXPECT_EQ(dec(u[0]), Decimal(-20));
    EXPECT_EQ(dec(u[1]), Decimal(90));
    EXPECT_EQ(u[2].toDateTime().date(), QDate(2012, 6, 1));
    ASSERT_EQ(post_redemption(sqlca(), redemption(3)).result, RedeemResult::Posted);
    EXPECT_EQ(dec(row("select unitpoints from user_unit_trade where user_id = '000123'").value(0)), Decimal(0));
}

TEST_P(Redemption, RefusedCardsAndAChangedBalanceChangeNothing)
{
    for (const char* id : {"000124", "000125", "999999"}) {
        RedeemEntry e = redemption(1);
        // Only the card number is swapped; the entry keeps the balance loaded for 000123. The
        // expected answer is still CardRefused and not BalanceChanged.
        e.cardno = id;
        EXPECT_EQ(post_redemption(sqlca(), e).result, RedeemResult::CardRefused) << id;
    }
    // Must be built before the update: it remembers 120 while the table then holds 121. The final
    // 121 shows that the other counter's point is kept.
    const RedeemEntry e = redemption(1);
    exec("update sell_user set ye = ye + 1 where id = '000123'");  // another counter posted meanwhile
    EXPECT_EQ(post_redemption(sqlca(), e).result, RedeemResult::BalanceChanged);
    EXPECT_EQ(dec(card()[0]), Decimal(121));
    EXPECT_EQ(used(1), 0);
    EXPECT_EQ(journalRows(), 0);
}

// A first clean posting counts the statements, then the posting is repeated with statement 1, 2
// and so on failing. Each failed pass must restore the starting state, which also keeps the
// numbering the same for the next pass.
TEST_P(Redemption, AFailureAtAnyStatementLeavesNothingBehind)
{
    exec("insert into user_unit_trade ( user_id , name , unit , unitpoints ) values ( '000123' , '张三' , 1 , 300 )");
    // Built before the counter is reset, so that whatever the entry reads is not counted as part
    // of the posting.
    const RedeemEntry first = redemption(1);
    rt::fault::reset();
    ASSERT_EQ(post_redemption(sqlca(), first).result, RedeemResult::Posted);
    const int statements = rt::fault::statementCount();
    // Guards the loop: with a count near zero it would pass while testing hardly anything.
    ASSERT_GE(statements, 5);
    for (int k = 1; k <= statements; ++k) {
        const QVariantList before = card();
        const QVariantList account = row("select unitpoints from user_unit_trade");
        const int rows = journalRows();
        const int pieces = used(1);
        const RedeemEntry e = redemption(1);
        // Armed after the snapshots and the entry are read, and reset straight after the posting,
        // so that the fault can hit only the posting and not the checks around it.
        rt::fault::arm(k, rt::fault::Action::Fail);
        const RedeemOutcome o = post_redemption(sqlca(), e);
        rt::fault::reset();
        EXPECT_NE(o.result, RedeemResult::Posted) << "statement " << k;
        EXPECT_EQ(card(), before) << "statement " << k;
        EXPECT_EQ(row("select unitpoints from user_unit_trade"), account) << "statement " << k;
        EXPECT_EQ(journalRows(), rows) << "statement " << k;
        EXPECT_EQ(used(1), pieces) << "statement " << k;
    }
    // After all the failures a plain posting still goes through on the same connection.
    EXPECT_EQ(post_redemption(sqlca(), redemption(1)).result, RedeemResult::Posted);
}

TEST_P(Redemption, TheReceiptPrintsThisPostingsRowToPdf)
{
    const RedeemOutcome mine = post_redemption(sqlca(), redemption(1));
    ASSERT_EQ(mine.result, RedeemResult::Posted);
    exec("update sell_user set bz = '0' where id = '000124'");
    // A later posting for another card makes the receipt find its row by mine.lsh; printing the
    // newest row would show 000124.
    ASSERT_EQ(post_redemption(sqlca(), redemption(2, "000124")).result, RedeemResult::Posted);
    const QString dir = cardtest::newFolder();
    qputenv("LOYALTY_PRINT_DIR", dir.toUtf8());
    rt::DataView dv;
    QString pdf;
    // An EXPECT and not an ASSERT, so that a failure here still reaches qunsetenv and the print
    // folder does not leak into later tests.
    EXPECT_EQ(print_receipt(dv, sqlca(), mine.lsh, &pdf), 1);
    qunsetenv("LOYALTY_PRINT_DIR");
    EXPECT_TRUE(QFile::exists(pdf));
    ASSERT_EQ(dv.rowcount(), 1);
    EXPECT_EQ(dv.getitemnumber(1, "lsz_lsh"), double(mine.lsh));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    // pdftotext must be installed on the test machine; if it cannot start or takes over 20
    // seconds, the test stops here.
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("000123")) << text.toStdString();
    EXPECT_FALSE(text.contains("000124")) << text.toStdString();
    // The balance left after the gift, 120 - 100.
    EXPECT_TRUE(text.contains("20.00")) << text.toStdString();
}

// 男 gives 先生, and an empty sex gives 女士. Negative points are printed with their sign.
TEST(RedemptionText, NoticeSalutesBySex)
{
    EXPECT_EQ(redemption_sms_text("张三", "男", "000123", Decimal(100), Decimal(20)),
              "尊敬的张三先生：您的卡号为000123的会员卡，今日使用积分100分，积分余额20分，谢谢！");
    EXPECT_EQ(redemption_sms_text("李四", "", "000124", Decimal(-20), Decimal(140)),
              "尊敬的李四女士：您的卡号为000124的会员卡，今日使用积分-20分，积分余额140分，谢谢！");
}

INSTANTIATE_TEST_SUITE_P(Engines, Redemption, ::testing::ValuesIn(testsupport::engines()));
