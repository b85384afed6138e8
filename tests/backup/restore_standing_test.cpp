// The restore on the server keeps what stood: what the shop made on the system's tables since the backup
// that the drop of a table takes with it is made again.
#include "backup/backup.h"
#include "tests/backup/rolesfixture.h"

using namespace kestova;

namespace {

class RestoreStanding : public BackupRoles {
protected:
    // The owner's backup of the database into a new folder `name`, the shop's name in it being
    // "备份时的名称"; empty where it failed.
    QString backedUp(const QString& name)
    {
        const QString file = folder(name) + "/points.bak";
        QString error;
        setName("备份时的名称");
        EXPECT_TRUE(backup::backupDatabase(as(shop.get()), file, &error)) << qPrintable(error);
        return error.isEmpty() ? file : QString();
    }
};

// Made by the shop on the journal since the backup, each gone with the journal's drop and made again as it
// stood, after a restore under the superuser and under the owner: a rule, a statistics object, a sequence
// owned by a column (at the value it stood at), and the journal's membership in a publication (with its
// columns and its row filter).
TEST_P(RestoreStanding, WhatTheDropOfATableTakesWithItIsMadeAgain)
{
    const QString file = backedUp("made");
    ASSERT_FALSE(file.isEmpty());
    const struct {
        const char* what;
        QStringList made;  // by the superuser, given to the owner
        QString shown;     // what stands, as rows
    } cases[] = {
        {"a rule",
         {"CREATE RULE journal_kept AS ON DELETE TO lsz DO INSTEAD NOTHING"},
         "SELECT pg_get_ruledef(oid) FROM pg_rewrite WHERE ev_class = 'lsz'::regclass"},
        {"a statistics object",
         {"CREATE STATISTICS journal_units ON unit, user_id FROM lsz",
          "ALTER STATISTICS journal_units OWNER TO " + shop->quoted},
         "SELECT pg_get_statisticsobjdef(oid) || ' ' || pg_get_userbyid(stxowner) FROM pg_statistic_ext WHERE "
         "stxrelid = 'lsz'::regclass"},
        {"a sequence owned by a column",
         {"CREATE SEQUENCE journal_marks INCREMENT BY 5", "ALTER SEQUENCE journal_marks OWNER TO " + shop->quoted,
          "ALTER SEQUENCE journal_marks OWNED BY lsz.postmark", "SELECT setval('journal_marks', 42)"},
         "SELECT s.last_value || ' ' || s.is_called || ' ' || pg_get_userbyid(c.relowner) || ' ' || "
         "COALESCE(pg_get_serial_sequence('lsz', 'postmark'), '') || ' ' || c.relacl::text FROM journal_marks s, "
         "pg_class c WHERE c.oid = 'journal_marks'::regclass"},
        {"a membership in a publication",
         {"CREATE PUBLICATION journal_out WITH (publish = 'insert')",
          "ALTER PUBLICATION journal_out OWNER TO " + shop->quoted,
          "ALTER PUBLICATION journal_out ADD TABLE lsz (lsh, unit) WHERE (unit > 0)"},
         "SELECT pubname || ' ' || tablename || ' ' || attnames::text || ' ' || rowfilter FROM pg_publication_tables"},
    };
    for (const auto& c : cases)
        for (const QString& sql : c.made)
            clerk->admin(sql);
    clerk->admin("GRANT SELECT ON journal_marks TO " + clerk->quoted);
    QList<QStringList> before;
    for (const auto& c : cases) {
        before << rows(c.shown);
        EXPECT_EQ(before.last().size(), 1) << c.what;
    }
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        setName("后来改的名称");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        for (int i = 0; i < int(std::size(cases)); ++i)
            EXPECT_EQ(rows(cases[i].shown).join('\n').toStdString(), before[i].join('\n').toStdString())
                << cases[i].what;
        EXPECT_EQ(value("SELECT nextval('journal_marks')").toInt(), 47);
        clerk->admin("SELECT setval('journal_marks', 42)");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreStanding, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
