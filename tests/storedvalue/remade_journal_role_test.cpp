// A counters' role granted exactly what the program advises, while the administrator makes the journal anew
// (a journal clearing, the start of a business day, the system's initialisation): the counters go on posting,
// running the statistics and reading the journal under that role, and the journal's numbers start again.
#include "app/dbhelpers.h"
#include "ledger/clearing.h"
#include "ledger/upkeep.h"
#include "mainwin/statistics.h"
#include "reports/day_cycle.h"
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/serverrole.h"

#include <functional>

using namespace kestova;
using cardtest::boxes;

namespace {

class RemadeJournalRole : public svtest::SvDb {};

}  // namespace

TEST_P(RemadeJournalRole, ACountersRoleGrantedTheAdviceWorksOnAfterTheJournalIsMadeAnew)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    testsupport::ServerRole clerk(where, "clerk");
    // The advice as the program words it: each of its GRANT lines, nothing more.
    int advised = 0;
    for (const QString& line : grant_advice(clerk.name).split("\r\n")) {
        if (line.startsWith("GRANT ")) {
            clerk.admin(line);
            ++advised;
        }
    }
    ASSERT_EQ(advised, 2);
    rt::Transaction counter;
    clerk.settings(counter);
    ASSERT_EQ(counter.connect(), 0) << qPrintable(counter.sqlErrText);

    rt::Transaction& admin = sqlca();
    const struct {
        const char* what;
        std::function<bool()> remake;
    } remakes[] = {
        {"journal clearing", [&] { return journal::clear_journal(admin) == journal::ClearStep::None; }},
        {"start of the business day",
         [&] {
             exec("UPDATE xtcs SET jdbz = '0'");
             admin.commit();
             return journal::start_business_day(admin, rt::now(), nullptr) == 0;
         }},
        {"initialisation", [&] { return initialise_system(admin) == InitStep::None; }},
    };
    const CardSale aSale = postings().sale;
    int round = 0;
    for (const auto& r : remakes) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.remake()) << qPrintable(admin.sqlErrText);
        // The sequence that numbers the new journal keeps the role's right too.
        EXPECT_TRUE(row("SELECT has_sequence_privilege(?, pg_get_serial_sequence('lsz', 'lsh'), 'USAGE')", {clerk.name})
                        .value(0)
                        .toBool());
        rt::msgbox_script::clear();

        // A card sold and topped up by the counter: the journal's numbers start again at 1.
        const QString card = QString("00019%1").arg(++round);
        CardSale sale = aSale;
        sale.cardno = card;
        const CardSaleOutcome sold = sell_card(counter, sale);
        EXPECT_EQ(sold.result, CardSaleResult::Sold) << qPrintable(sold.errorText);
        EXPECT_EQ(sold.lsh, 1);
        const StoredValueOutcome topUp = post_storedvalue(counter, entry("100", card));
        EXPECT_EQ(topUp.result, StoredValueResult::Posted) << qPrintable(topUp.errorText);

        // The statistics and the journal, read by the counter.
        EXPECT_EQ(tongji_report(counter, "本月交易", "所有操作员", {}), 0) << qPrintable(counter.sqlErrText);
        EXPECT_EQ(counter.commit(), 0) << qPrintable(counter.sqlErrText);
        EXPECT_EQ(counter.selectValue("SELECT string_agg(user_id, ' ' ORDER BY lsh) FROM lsz").toString(),
                  card + ' ' + card)
            << qPrintable(counter.sqlErrText);
        EXPECT_EQ(counter.commit(), 0);
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
    }
    counter.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Engines, RemadeJournalRole, ::testing::ValuesIn(testsupport::engines()));
