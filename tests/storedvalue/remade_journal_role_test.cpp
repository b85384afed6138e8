// The journal made anew by the server's superuser (a journal clearing, the start of a business day, the
// system's initialisation) while the tables belong to the shop's administrator role or to the superuser,
// with or without a counters' role granted exactly what the program advises: the journal keeps its owner
// and every role's rights on it, the owner and the counters go on posting, running the statistics, reading
// the journal and clearing it, and the journal's numbers start again.
#include "app/dbhelpers.h"
#include "ledger/clearing.h"
#include "ledger/upkeep.h"
#include "mainwin/statistics.h"
#include "reports/day_cycle.h"
#include "tests/storedvalue/sv_fixture.h"
#include "tests/support/serverrole.h"

#include <functional>
#include <optional>

using namespace kestova;
using cardtest::boxes;

namespace {

class RemadeJournalRole : public svtest::SvDb {
protected:
    // The journal's owner, and how many of its indexes and of the sequences of its columns belong to
    // another role.
    QString journalOwner()
    {
        return row("SELECT pg_get_userbyid(c.relowner) || ' ' || (SELECT count(*) FROM pg_class o WHERE o.relowner "
                   "<> c.relowner AND (o.oid IN (SELECT indexrelid FROM pg_index WHERE indrelid = c.oid) OR o.oid = "
                   "pg_get_serial_sequence('lsz', 'lsh')::regclass)) FROM pg_class c WHERE c.oid = 'lsz'::regclass")
            .value(0)
            .toString();
    }
    // What each role may do with the journal and with its sequence, from their access lists (an owner's
    // rights where none was ever granted), a line each.
    QString journalRights()
    {
        return rows("SELECT o.what || ' ' || coalesce(pg_get_userbyid(nullif(x.grantee, 0)), 'PUBLIC') || ' ' || "
                    "x.privilege_type || ' ' || x.is_grantable FROM (SELECT 'table' AS what, coalesce(relacl, "
                    "acldefault('r', relowner)) AS acl FROM pg_class WHERE oid = 'lsz'::regclass UNION ALL SELECT "
                    "'sequence', coalesce(relacl, acldefault('s', relowner)) FROM pg_class WHERE oid = "
                    "pg_get_serial_sequence('lsz', 'lsh')::regclass) o CROSS JOIN LATERAL aclexplode(o.acl) x "
                    "ORDER BY 1")
            .join('\n');
    }
};

}  // namespace

TEST_P(RemadeJournalRole, TheOwnerAndACountersRoleWorkOnAfterASuperuserMakesTheJournalAnew)
{
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    rt::Transaction& admin = sqlca();
    const QString superuser = value("SELECT current_user").toString();
    ASSERT_TRUE(value("SELECT rolsuper FROM pg_roles WHERE rolname = current_user").toBool());
    const struct {
        const char* what;
        const char* owner;  // the suffix of the role that owns the tables; none: the superuser owns them
        const char* clerk;  // the suffix of the counters' role granted the advice; none: no such role
        // The superuser holds a right of its own on the journal, granted as to any other role.
        bool ownGrant;
    } cases[] = {
        {"tables of the superuser, the advice's role", nullptr, "clerk", false},
        {"tables of the shop's role, no grant ever made", "shop", nullptr, false},
        {"tables of the shop's role, the advice's role and the superuser's own grant", "shop", "clerk", true},
        // Names that a statement must quote, of the owner and of the counters' role.
        {"a capital letter", "Shop", "Clerk", false},
        {"a space", "shop owner", "counter one", false},
        {"a quote", "shop\"s", "o\"clerk", false},
    };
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
    int cards = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testsupport::ServerRole> owner, clerk;
        if (c.owner) {
            owner.emplace(where, c.owner);
            owner->ownsTables();
        }
        if (c.clerk) {
            clerk.emplace(where, c.clerk);
            // The advice as the program words it: each of its GRANT lines, nothing more.
            int advised = 0;
            for (const QString& line : grant_advice(clerk->name).split("\r\n")) {
                if (line.startsWith("GRANT ")) {
                    clerk->admin(line);
                    ++advised;
                }
            }
            ASSERT_EQ(advised, 2);
        }
        if (c.ownGrant)
            exec("GRANT SELECT ON lsz TO CURRENT_USER");
        commit();
        const QString owned = (owner ? owner->name : superuser) + " 0";
        ASSERT_EQ(journalOwner(), owned);
        const QString rights = journalRights();

        // The roles that post: the counters' role, and the owner's where it is not the superuser.
        std::vector<std::unique_ptr<rt::Transaction>> counters;
        for (const auto* role : {&clerk, &owner}) {
            if (!*role)
                continue;
            counters.push_back(std::make_unique<rt::Transaction>());
            (*role)->settings(*counters.back());
            ASSERT_EQ(counters.back()->connect(), 0) << qPrintable(counters.back()->sqlErrText);
        }
        for (const auto& r : remakes) {
            SCOPED_TRACE(r.what);
            ASSERT_TRUE(r.remake()) << qPrintable(admin.sqlErrText);
            EXPECT_EQ(journalOwner(), owned);
            EXPECT_EQ(journalRights(), rights);
            rt::msgbox_script::clear();

            // A card sold and topped up by each counter: the journal's numbers start again at 1.
            QStringList journal;
            for (const auto& counter : counters) {
                const QString card = QString("%1").arg(200 + ++cards, 6, 10, QChar('0'));
                CardSale sale = aSale;
                sale.cardno = card;
                const CardSaleOutcome sold = sell_card(*counter, sale);
                EXPECT_EQ(sold.result, CardSaleResult::Sold) << qPrintable(sold.errorText);
                if (journal.isEmpty()) {
                    EXPECT_EQ(sold.lsh, 1);
                }
                const StoredValueOutcome topUp = post_storedvalue(*counter, entry("100", card));
                EXPECT_EQ(topUp.result, StoredValueResult::Posted) << qPrintable(topUp.errorText);
                journal << card << card;
            }
            // The statistics and the journal, read by each counter.
            for (const auto& counter : counters) {
                EXPECT_EQ(tongji_report(*counter, "本月交易", "所有操作员", {}), 0) << qPrintable(counter->sqlErrText);
                EXPECT_EQ(counter->commit(), 0) << qPrintable(counter->sqlErrText);
                EXPECT_EQ(counter->selectValue("SELECT string_agg(user_id, ' ' ORDER BY lsh) FROM lsz").toString(),
                          journal.join(' '))
                    << qPrintable(counter->sqlErrText);
                EXPECT_EQ(counter->commit(), 0);
            }
            // The owner clears the journal it was left.
            if (owner) {
                rt::Transaction& own = *counters.back();
                EXPECT_EQ(journal::clear_journal(own), journal::ClearStep::None) << qPrintable(own.sqlErrText);
            }
            EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
        }
        // Outside the jobs that make it anew, the journal is given to no other role.
        if (owner) {
            EXPECT_NE(admin.execute("ALTER TABLE lsz OWNER TO CURRENT_USER"), 0);
            EXPECT_EQ(admin.sqlDbCode, rt::Transaction::kMoneyTableRefused) << qPrintable(admin.sqlErrText);
            admin.rollback();
            EXPECT_EQ(journalOwner(), owned);
        }
        for (const auto& counter : counters)
            counter->disconnect();
    }
}

TEST_P(RemadeJournalRole, TheStatisticsWorkTableMadeWhereMissingIsTheOwnersWhoeverRunsTheReport)
{
    // The shop's role owns the tables and a counters' role holds the advice; the statistics' work table is
    // missing. Made by the superuser's report, it is the shop's role's with the counters' rights on it:
    // the owner and the counters' role run the report after it. A counters' role that may not give it to
    // the owner is refused, makes none of its own and is told who may make it.
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    rt::Transaction& admin = sqlca();
    testsupport::ServerRole owner(where, "shop"), clerk(where, "clerk");
    owner.ownsTables();
    for (const QString& line : grant_advice(clerk.name).split("\r\n"))
        if (line.startsWith("GRANT "))
            clerk.admin(line);
    auto roleOf = [&](testsupport::ServerRole& role) {
        auto t = std::make_unique<rt::Transaction>();
        role.settings(*t);
        EXPECT_EQ(t->connect(), 0) << qPrintable(t->sqlErrText);
        return t;
    };
    const auto shop = roleOf(owner), counter = roleOf(clerk);
    owner.admin("DROP TABLE tongji_tmp");

    EXPECT_EQ(tongji_report(admin, "本月交易", "所有操作员", {}), 0) << qPrintable(admin.sqlErrText);
    ASSERT_EQ(admin.commit(), 0);
    EXPECT_EQ(value("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'tongji_tmp'::regclass").toString(),
              owner.name);
    EXPECT_TRUE(value("SELECT has_table_privilege(?, 'tongji_tmp', 'SELECT, INSERT, UPDATE, DELETE')", {clerk.name})
                    .toBool());
    commit();
    for (rt::Transaction* t : {shop.get(), counter.get()}) {
        EXPECT_EQ(tongji_report(*t, "本月交易", "所有操作员", {}), 0) << qPrintable(t->sqlErrText);
        EXPECT_EQ(t->commit(), 0);
    }
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));

    // The counters' role may not make it for the owner, whether or not it may make tables: refused by the
    // server, it makes none of its own and is told to run the report once under the owner, never to grant
    // itself what it holds.
    owner.admin("DROP TABLE tongji_tmp");
    commit();
    const QString told = "数据库错误|数据库“" + counter->database + "”中缺少统计用的数据表 tongji_tmp，登录角色“" +
                         clerk.name + "”无权建立它，不能统计。本次没有修改任何数据。\r\n\r\n请在数据库连接设置中改用"
                         "本系统各数据表的所有者（角色“" + owner.name + "”）登录本系统，统计一次，就会建立这个数据表。";
    for (const bool mayCreate : {false, true}) {
        SCOPED_TRACE(mayCreate ? "the role may make tables" : "the role may not make tables");
        if (mayCreate)
            clerk.admin("GRANT CREATE ON SCHEMA public TO " + clerk.quoted);
        rt::msgbox_script::clear();
        EXPECT_EQ(tongji_report(*counter, "本月交易", "所有操作员", {}), -1);
        EXPECT_EQ(boxes(), QStringList{told}) << qPrintable(boxes().join('\n'));
        EXPECT_EQ(value("SELECT to_regclass('tongji_tmp') IS NULL").toBool(), true);
        commit();
    }
}

TEST_P(RemadeJournalRole, AMemberOfTheOwnersRoleIsToldTheGrantWhereTheOwnerMayNotMakeTables)
{
    // A superuser handed the tables to the shop's role and gave it no right to make tables in the schema; a
    // member of that role clears the journal. Refused before anything changes, in words that give the grant;
    // after the grant the clearing goes through and the journal is still the shop's role's.
    if (GetParam() != "postgresql")
        GTEST_SKIP() << "roles and their rights are the server's";
    testsupport::ServerRole owner(where, "shop"), member(where, "manager");
    owner.ownsTables();
    const QString schema = value("SELECT current_schema()").toString();
    const bool publicCreates = value("SELECT has_schema_privilege('public', current_schema(), 'CREATE')").toBool();
    commit();
    owner.admin("REVOKE CREATE ON SCHEMA " + schema + " FROM " + owner.quoted);
    if (publicCreates)
        owner.admin("REVOKE CREATE ON SCHEMA " + schema + " FROM PUBLIC");
    owner.admin("GRANT " + owner.quoted + " TO " + member.quoted);
    rt::Transaction t;
    member.settings(t);
    ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
    const StoredValueOutcome topUp = post_storedvalue(t, entry("100"));
    ASSERT_EQ(topUp.result, StoredValueResult::Posted) << qPrintable(topUp.errorText);
    const int rows = value("SELECT count(*) FROM lsz").toInt();
    const int archived = value("SELECT count(*) FROM his_lsz").toInt();
    commit();
    ASSERT_GT(rows, 0);

    journal::DbFailure failure;
    EXPECT_EQ(journal::clear_journal(t, &failure), journal::ClearStep::Drop);
    t.rollback();
    EXPECT_TRUE(failure.toldAsJobRefusal(t, "清理流水账"));
    EXPECT_EQ(failure.text.toStdString(),
              ("登录角色“" + member.name + "”不能在数据库“" + t.database + "”中为本系统数据表的所有者（角色“" + owner.name +
               "”）建立数据表：角色“" + owner.name + "”无权在模式“" + schema +
               "”中建立数据表。\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再试：\r\nGRANT CREATE ON SCHEMA \"" +
               schema + "\" TO " + owner.quoted + ";")
                  .toStdString());
    EXPECT_EQ(value("SELECT count(*) FROM lsz").toInt(), rows);
    EXPECT_EQ(value("SELECT count(*) FROM his_lsz").toInt(), archived);
    EXPECT_EQ(journalOwner(), owner.name + " 0");
    commit();

    // The grant the words give.
    owner.admin(failure.text.section("\r\n", -1).chopped(1));
    EXPECT_EQ(journal::clear_journal(t), journal::ClearStep::None) << qPrintable(t.sqlErrText);
    EXPECT_EQ(value("SELECT count(*) FROM lsz").toInt(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM his_lsz").toInt(), archived + rows);
    EXPECT_EQ(journalOwner(), owner.name + " 0");
    commit();
    t.disconnect();
    if (publicCreates)
        owner.admin("GRANT CREATE ON SCHEMA " + schema + " TO PUBLIC");
    EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Engines, RemadeJournalRole, ::testing::ValuesIn(testsupport::engines()));
