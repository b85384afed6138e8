// The restore on the server keeps what stood: what the shop made on the system's tables since the backup
// that the drop of a table takes with it is made again, the restore's own steps do not fire the shop's
// event triggers, and an archive that takes away an object it does not hold is refused with nothing
// changed, naming the object, whatever it wrote into the session.
#include "backup/backup.h"
#include "backup/restore_pg_catalog.h"
#include "tests/backup/rolesfixture.h"

#include <QRegularExpression>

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
    // `crafted` refused under the superuser and under the owner in words that hold `told`, the shop's name
    // and what `kept` reads as they stood.
    void refusedAsItStood(const QString& crafted, const QString& told, const char* kept, const std::string& keptBefore)
    {
        for (const testsupport::ServerRole* role : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            setName("现在的名称");
            QString error, details;
            EXPECT_FALSE(restore(role, crafted, &error, &details));
            EXPECT_TRUE(error.contains(told) && error.contains("数据未能恢复，当前数据库没有改变。"))
                << qPrintable(error + "\n" + details);
            EXPECT_EQ(name(), "现在的名称");
            EXPECT_EQ(value(kept).toString().toStdString(), keptBefore);
        }
    }
    // `file` restored under the owner: the shop's name as the backup holds it, what `kept` reads as it stood.
    void restoredAsItStood(const QString& file, const char* kept, const std::string& keptBefore)
    {
        QString error, details;
        ASSERT_TRUE(restore(shop.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(value(kept).toString().toStdString(), keptBefore);
    }
    // Statements of the owner of the tables on its own connection.
    void asOwner(const QStringList& statements)
    {
        rt::Transaction t;
        shop->settings(t);
        t.autoCommit = true;
        ASSERT_EQ(t.connect(), 0) << qPrintable(t.sqlErrText);
        for (const QString& sql : statements)
            EXPECT_EQ(testsupport::FixtureDoor(t).execute(sql), 0) << qPrintable(sql + ": " + t.sqlErrText);
    }
};

// Made by the shop on the journal since the backup, each gone with the journal's drop and made again as it
// stood, after a restore under the superuser and under the owner: a rule, a statistics object, a sequence
// owned by a column (at the value it stood at), and the journal's membership in a publication (with its
// columns and its row filter). An identity column added since goes with the journal the backup makes anew,
// and its sequence with it: no reason to refuse the restore.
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
        clerk->admin("ALTER TABLE lsz ADD COLUMN since_no int GENERATED BY DEFAULT AS IDENTITY");
        setName("后来改的名称");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "备份时的名称");
        EXPECT_EQ(value("SELECT count(*) FROM pg_attribute WHERE attrelid = 'lsz'::regclass AND attname = 'since_no'")
                      .toInt(), 0);
        for (int i = 0; i < int(std::size(cases)); ++i)
            EXPECT_EQ(rows(cases[i].shown).join('\n').toStdString(), before[i].join('\n').toStdString())
                << cases[i].what;
        EXPECT_EQ(value("SELECT nextval('journal_marks')").toInt(), 47);
        clerk->admin("SELECT setval('journal_marks', 42)");
    }
}

// The shop's event trigger (the superuser's, noting each command that changes the database in a table the
// backup holds): the superuser's restore makes it as the archive holds it, and the restore's own steps
// after it (the archive's rights given, owners and rights given back) note nothing. The table holds the
// backup's notes alone.
TEST_P(RestoreStanding, TheRestoresOwnStepsDoNotFireTheShopsEventTrigger)
{
    for (const QString& sql :
         {QString("CREATE TABLE ddl_log (tag text, at timestamp DEFAULT clock_timestamp())"),
          "ALTER TABLE ddl_log OWNER TO " + shop->quoted,
          QString("CREATE FUNCTION ddl_noted() RETURNS event_trigger LANGUAGE plpgsql AS "
                  "'BEGIN INSERT INTO public.ddl_log (tag) VALUES (tg_tag); END'"),
          QString("CREATE EVENT TRIGGER ddl_noted ON ddl_command_end EXECUTE FUNCTION ddl_noted()"),
          QString("CREATE TABLE noted_once (a int)"), "ALTER TABLE noted_once OWNER TO " + shop->quoted})
        clerk->admin(sql);
    const char* const notes = "SELECT tag || ' ' || at FROM ddl_log ORDER BY at";
    const QStringList backedUpNotes = rows(notes);
    ASSERT_EQ(backedUpNotes.size(), 2) << qPrintable(backedUpNotes.join('\n'));
    const QString file = backedUp("noted");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("CREATE TABLE noted_since (a int)");
    ASSERT_EQ(rows(notes).size(), 3);

    setName("后来改的名称");
    QString error, details;
    ASSERT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows(notes).join('\n').toStdString(), backedUpNotes.join('\n').toStdString());
    EXPECT_EQ(ownedByOthers(shop->name), QStringList{"noted_since:" + where.logId});
    clerk->admin("CREATE TABLE noted_after (a int)");
    EXPECT_EQ(rows(notes).size(), 3);
}

// A foreign-data wrapper the backup holds and the database no longer has: the superuser's restore makes it
// again and it stays the superuser's, as the server lets only a superuser own one.
TEST_P(RestoreStanding, WhatOnlyASuperuserMayOwnIsMadeAgainAndStaysTheSuperusers)
{
    clerk->admin("CREATE FOREIGN DATA WRAPPER points_wrapper");
    const QString file = backedUp("wrapper");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("DROP FOREIGN DATA WRAPPER points_wrapper");
    QString error, details;
    ASSERT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(rows("SELECT fdwname || ':' || pg_get_userbyid(fdwowner) FROM pg_foreign_data_wrapper WHERE fdwname "
                   "= 'points_wrapper'"),
              QStringList{"points_wrapper:" + where.logId});
}

// An archive whose rights entries were changed to drop a function it does not hold (a same-length change
// of the archive's text, which leaves it whole), one of them also writing over the look as a session
// setting: refused as a file pg_dump did not write (a drop comes only before the first statement that makes
// something, and pg_dump sets no setting of the program's), the first changed statement under details, the
// function still there and nothing changed, under the superuser and under the owner.
TEST_P(RestoreStanding, AnArchiveThatDropsAnObjectItDoesNotHoldIsRefusedNamingIt)
{
    const QString one = "granted_one_" + QString("x").repeated(50), two = "granted_two_" + QString("x").repeated(50);
    asOwner({"CREATE TABLE " + one + " (a int)", "GRANT SELECT ON " + one + " TO PUBLIC",
             "CREATE TABLE " + two + " (a int)", "GRANT SELECT ON " + two + " TO PUBLIC"});
    const QString file = backedUp("crafted");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("CREATE FUNCTION card_count() RETURNS bigint LANGUAGE sql AS 'SELECT count(*) FROM public.sell_user'");
    asOwner({"CREATE FUNCTION points_since() RETURNS int LANGUAGE sql AS 'SELECT 1'"});
    const QByteArray bytes = readAll(file);
    const auto grant = [](const QString& table) {
        return ("GRANT SELECT ON TABLE public." + table + " TO PUBLIC;\n").toUtf8();
    };
    const struct {
        const char* what;
        QByteArray forOne, forTwo;  // what the rights entries hold instead (empty: as they were)
        const char* function;
    } cases[] = {
        {"the superuser's function dropped", "DROP FUNCTION public.card_count();", {}, "card_count"},
        {"the look written over and the owner's function dropped",
         "SET points_restore.before = '{\"objects\":[],\"relations\":[],\"tables\":[]}';",
         "DROP FUNCTION public.points_since();", "points_since"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = bytes;
        for (const auto& [table, instead] : {std::pair{one, c.forOne}, std::pair{two, c.forTwo}}) {
            if (instead.isEmpty())
                continue;
            const QByteArray was = grant(table);
            ASSERT_EQ(changed.count(was), 1);
            ASSERT_LT(instead.size(), was.size());
            changed.replace(was, instead + QByteArray(was.size() - instead.size() - 1, ' ') + "\n");
        }
        const QString craftedFile = folder("crafted") + "/crafted.bak";
        writeAll(craftedFile, changed);
        for (const testsupport::ServerRole* role : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
            SCOPED_TRACE(role ? "under the owner" : "under the superuser");
            setName("现在的名称");
            QString error, details;
            EXPECT_FALSE(restore(role, craftedFile, &error, &details));
            EXPECT_EQ(error.toStdString(),
                      "备份文件中有不是数据库语句的内容，可能已损坏或被改动，数据未能恢复，当前数据库没有改变。");
            EXPECT_EQ(details.toStdString(), c.forOne.toStdString());
            EXPECT_EQ(name(), "现在的名称");
            EXPECT_EQ(value("SELECT count(*) FROM pg_proc WHERE proname = ?", {c.function}).toInt(), 1);
        }
    }
    setName("现在的名称");
    QString error, details;
    ASSERT_TRUE(restore(shop.get(), file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(name(), "备份时的名称");
    EXPECT_EQ(value("SELECT count(*) FROM pg_proc WHERE proname IN ('card_count', 'points_since')").toInt(), 2);
}

// Entries of the archive whose listing reads as a table the shop made since, each archive with one statement
// changed (a same-length change of the archive's text) to take away what the shop made: an entry whose name
// begins with the table's ("victim x" and public.victim), and one whose schema and name split otherwise at a
// blank (public."x y" and "public x".y, listed alike), their drops changed to drop that table (each dropped
// since, so that the archive makes it again), each refused naming what it would take away; and a right of
// the archive changed to drop the identity of a column of "public x".y, whose sequence belongs to the
// table's definition, refused as a file not written by pg_dump (an ALTER of a table no entry of it made).
// The tables with their rows and the identity still there and nothing changed, under the superuser and
// under the owner. The archive as it was restores, and "public x".y stands as it stood.
TEST_P(RestoreStanding, AnEntryListedAlikeExcusesNoLossOfWhatTheShopMadeSince)
{
    const QString granted = "granted_" + QString("x").repeated(50);
    asOwner({"CREATE TABLE \"victim x\" (a int)", "CREATE TABLE \"x y\" (a int)",
             "CREATE TABLE " + granted + " (a int)", "GRANT SELECT ON " + granted + " TO PUBLIC"});
    const QString file = backedUp("alike");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("CREATE SCHEMA \"public x\" AUTHORIZATION " + shop->quoted);
    asOwner({"DROP TABLE \"victim x\"", "CREATE TABLE victim (a int)", "INSERT INTO victim VALUES (1), (2)",
             "DROP TABLE \"x y\"", "CREATE TABLE \"public x\".y (id int GENERATED BY DEFAULT AS IDENTITY, a int)",
             "INSERT INTO \"public x\".y (a) VALUES (1), (2)"});
    const char* const kept =
        "SELECT (SELECT count(*) FROM victim) || ' ' || (SELECT count(*) FROM \"public x\".y) || ' ' || "
        "COALESCE(pg_get_serial_sequence('\"public x\".y', 'id'), 'no identity')";
    const std::string keptBefore = "2 2 \"public x\".y_id_seq";
    ASSERT_EQ(value(kept).toString().toStdString(), keptBefore);
    const QByteArray bytes = readAll(file);
    const struct {
        const char* what;
        QByteArray was, instead;  // in the archive as pg_dump wrote it, and what it holds instead
        QString named;            // the object the refusal names
    } cases[] = {
        {"a name that begins with the table's", "DROP TABLE public.\"victim x\";\n", "DROP TABLE public.victim;",
         "数据表“public.victim”"},
        {"a schema and name split otherwise", "DROP TABLE public.\"x y\";\n", "DROP TABLE \"public x\".y;",
         "数据表“\"public x\".y”"},
        {"the identity of a column dropped", ("GRANT SELECT ON TABLE public." + granted + " TO PUBLIC;\n").toUtf8(),
         "ALTER TABLE \"public x\".y ALTER COLUMN id DROP IDENTITY;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = bytes;
        ASSERT_EQ(changed.count(c.was), 1);
        ASSERT_LT(c.instead.size(), c.was.size());
        changed.replace(c.was, c.instead + QByteArray(c.was.size() - c.instead.size() - 1, ' ') + "\n");
        const QString crafted = folder("alike") + "/crafted.bak";
        writeAll(crafted, changed);
        refusedAsItStood(crafted, c.named.isEmpty() ? QString(kForeign) : "恢复会删除不在备份里的" + c.named, kept, keptBefore);
    }
    restoredAsItStood(file, kept, keptBefore);
}

// A table the shop made since the backup, with rows, and archives each with statements changed (a
// same-length change of the archive's text) into forms an archive holds: a right of the archive made into
// ALTER TABLE of the shop's table (a column dropped, renamed, of another type or type modifier, made not
// null), and the drop of a table of the archive (dropped since, so that the archive makes it again) made
// into the drop of the shop's table, with a right made into an empty table of the same name, which gets
// back the owner and rights that stood. Each refused as a file not written by pg_dump (an ALTER of a table
// no entry made, a drop of a table the listing does not name), its rows and columns as they stood and
// nothing changed, under the superuser and under the owner. The archive as it was restores.
TEST_P(RestoreStanding, WhatTheListingDoesNotNameKeepsItsColumnsAndIsNotMadeAnew)
{
    const QString granted = "granted_" + QString("x").repeated(50);
    asOwner({"CREATE TABLE gone_since (a int)", "CREATE TABLE " + granted + " (a int)",
             "GRANT SELECT ON " + granted + " TO PUBLIC"});
    const QString file = backedUp("columns");
    ASSERT_FALSE(file.isEmpty());
    asOwner({"DROP TABLE gone_since", "CREATE TABLE since_made (id int, note varchar(20))",
             "INSERT INTO since_made VALUES (1, 'one'), (2, 'two')"});
    const char* const kept =
        "SELECT (SELECT string_agg(id || ':' || note, ',' ORDER BY id) FROM since_made) || ' ' || (SELECT "
        "string_agg(attname || ' ' || format_type(atttypid, atttypmod) || ' ' || attnotnull, ', ' ORDER BY attnum) "
        "FROM pg_attribute WHERE attrelid = 'since_made'::regclass AND attnum > 0)";
    const std::string keptBefore = "1:one,2:two id integer false, note character varying(20) false";
    ASSERT_EQ(value(kept).toString().toStdString(), keptBefore);
    const QByteArray grant = ("GRANT SELECT ON TABLE public." + granted + " TO PUBLIC;\n").toUtf8();
    const QByteArray drop = "DROP TABLE public.gone_since;\n";
    const struct {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> changes;  // in the archive as pg_dump wrote it, and instead
        QString told;
    } cases[] = {
        {"a column dropped", {{grant, "ALTER TABLE public.since_made DROP COLUMN note;"}}, kForeign},
        {"a column renamed", {{grant, "ALTER TABLE public.since_made RENAME COLUMN note TO other;"}}, kForeign},
        {"a column of another type", {{grant, "ALTER TABLE public.since_made ALTER COLUMN id TYPE text;"}}, kForeign},
        {"a column of another type modifier",
         {{grant, "ALTER TABLE public.since_made ALTER COLUMN note TYPE varchar(30);"}}, kForeign},
        {"a column made not null", {{grant, "ALTER TABLE public.since_made ALTER COLUMN id SET NOT NULL;"}}, kForeign},
        {"the table made anew, empty",
         {{drop, "DROP TABLE public.since_made;"},
          {grant, "CREATE TABLE public.since_made (id integer, note character varying(20));"}},
         kForeign},
    };
    const QByteArray bytes = readAll(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = bytes;
        for (const auto& [was, instead] : c.changes) {
            ASSERT_EQ(changed.count(was), 1) << was.constData();
            ASSERT_LT(instead.size(), was.size());
            changed.replace(was, instead + QByteArray(was.size() - instead.size() - 1, ' ') + "\n");
        }
        const QString crafted = folder("columns") + "/crafted.bak";
        writeAll(crafted, changed);
        refusedAsItStood(crafted, c.told, kept, keptBefore);
    }
    restoredAsItStood(file, kept, keptBefore);
}

// A trigger, an index, a policy and a statistics object of the shop's on the system's tables renamed since
// the backup: after each restore (under the superuser, then under the owner, the second also of what the
// first made again) each stands once, under the name it stood with, and one change of a card fires the
// trigger once.
TEST_P(RestoreStanding, WhatWasRenamedSinceTheBackupStandsOnce)
{
    asOwner({"CREATE TABLE card_audit (id text)",
             "CREATE FUNCTION card_audited() RETURNS trigger LANGUAGE plpgsql AS "
             "'BEGIN INSERT INTO public.card_audit VALUES (NEW.id); RETURN NEW; END'",
             "CREATE TRIGGER trg_audit AFTER UPDATE ON sell_user FOR EACH ROW EXECUTE FUNCTION card_audited()",
             "CREATE INDEX journal_by_unit ON lsz (unit)", "CREATE POLICY own_unit ON lsz USING (unit = 1)",
             "CREATE STATISTICS journal_units ON unit, user_id FROM lsz"});
    const QString file = backedUp("renamed");
    ASSERT_FALSE(file.isEmpty());
    asOwner({"ALTER TRIGGER trg_audit ON sell_user RENAME TO trg_audit_renamed",
             "ALTER INDEX journal_by_unit RENAME TO journal_by_unit_renamed",
             "ALTER POLICY own_unit ON lsz RENAME TO own_unit_renamed",
             "ALTER STATISTICS journal_units RENAME TO journal_units_renamed"});
    const char* const standing =
        "SELECT string_agg(n, ' ' ORDER BY n) FROM (SELECT tgname::text AS n FROM pg_trigger WHERE tgrelid = "
        "'sell_user'::regclass AND NOT tgisinternal UNION ALL SELECT c.relname FROM pg_index x JOIN pg_class c ON "
        "c.oid = x.indexrelid WHERE x.indrelid = 'lsz'::regclass AND c.relname LIKE 'journal%' UNION ALL SELECT "
        "polname FROM pg_policy WHERE polrelid = 'lsz'::regclass UNION ALL SELECT stxname FROM pg_statistic_ext "
        "WHERE stxrelid = 'lsz'::regclass) x";
    const QString before = value(standing).toString();
    ASSERT_EQ(before, "journal_by_unit_renamed journal_units_renamed own_unit_renamed trg_audit_renamed");
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(value(standing).toString().toStdString(), before.toStdString());
        clerk->admin("DELETE FROM card_audit");
        clerk->admin("UPDATE sell_user SET name = '李四' WHERE id = '000123'");
        EXPECT_EQ(value("SELECT count(*) FROM card_audit").toInt(), 1);
    }
}

// Triggers and rules of the shop's made on the system's tables since the backup, disabled or enabled for
// replica sessions or always, and an index the journal is clustered on: each comes back in the state it
// stood in.
TEST_P(RestoreStanding, ATriggerOrRuleComesBackInTheStateItStoodIn)
{
    const QString file = backedUp("states");
    ASSERT_FALSE(file.isEmpty());
    asOwner({"CREATE FUNCTION card_kept() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
             "CREATE TRIGGER card_off BEFORE UPDATE ON sell_user FOR EACH ROW EXECUTE FUNCTION card_kept()",
             "ALTER TABLE sell_user DISABLE TRIGGER card_off",
             "CREATE TRIGGER card_always BEFORE UPDATE ON sell_user FOR EACH ROW EXECUTE FUNCTION card_kept()",
             "ALTER TABLE sell_user ENABLE ALWAYS TRIGGER card_always",
             "CREATE RULE journal_off AS ON DELETE TO lsz DO INSTEAD NOTHING", "ALTER TABLE lsz DISABLE RULE journal_off",
             "CREATE RULE journal_replica AS ON UPDATE TO lsz DO INSTEAD NOTHING",
             "ALTER TABLE lsz ENABLE REPLICA RULE journal_replica",
             "CREATE INDEX journal_by_unit ON lsz (unit, rq)", "ALTER TABLE lsz CLUSTER ON journal_by_unit"});
    const char* const states =
        "SELECT tgname || ' ' || tgenabled::text FROM pg_trigger WHERE tgrelid = 'sell_user'::regclass AND NOT tgisinternal "
        "UNION ALL SELECT rulename || ' ' || ev_enabled::text FROM pg_rewrite WHERE ev_class = 'lsz'::regclass "
        "UNION ALL SELECT c.relname || ' clustered' FROM pg_index x JOIN pg_class c ON c.oid = x.indexrelid "
        "WHERE x.indrelid = 'lsz'::regclass AND x.indisclustered ORDER BY 1";
    const QStringList before = rows(states);
    ASSERT_EQ(before, (QStringList{"card_always A", "card_off D", "journal_by_unit clustered", "journal_off D",
                                   "journal_replica R"}));
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(rows(states).join(", ").toStdString(), before.join(", ").toStdString());
    }
}

// The rights a role holds on single columns stay where the owner's default privileges give the same role
// rights on every table the restore makes: giving back the table's rights takes none of the columns'.
TEST_P(RestoreStanding, ColumnRightsStayBesideTheOwnersDefaultPrivileges)
{
    asOwner({"ALTER DEFAULT PRIVILEGES GRANT REFERENCES ON TABLES TO " + clerk->quoted,
             "GRANT SELECT (unit, user_id) ON lsz TO " + clerk->quoted});
    const QString file = backedUp("column rights");
    ASSERT_FALSE(file.isEmpty());
    const char* const rights =
        "SELECT attname || ' ' || attacl::text FROM pg_attribute WHERE attrelid = 'lsz'::regclass AND attacl IS NOT NULL "
        "UNION ALL SELECT 'table ' || COALESCE(relacl::text, '') FROM pg_class WHERE oid = 'lsz'::regclass ORDER BY 1";
    const QStringList before = rows(rights);
    ASSERT_EQ(before.filter(QRegularExpression("^(unit|user_id) .*" + clerk->name)).size(), 2)
        << qPrintable(before.join('\n'));
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        const QStringList now = rows(rights);
        EXPECT_EQ(now.filter(QRegularExpression("^(unit|user_id) ")).join(", ").toStdString(),
                  before.filter(QRegularExpression("^(unit|user_id) ")).join(", ").toStdString());
    }
}

// Comments the shop put since the backup on what stands on the system's tables (the backup's own objects
// and one made since), and constraints and properties of the tables made since: each stands again as it
// stood, after a restore under the superuser and under the owner.
TEST_P(RestoreStanding, CommentsAndPropertiesMadeSinceStandAgain)
{
    asOwner({"CREATE INDEX journal_by_unit ON lsz (unit)", "CREATE POLICY own_unit ON lsz USING (unit = 1)",
             "CREATE RULE journal_kept AS ON DELETE TO lsz DO INSTEAD NOTHING",
             "CREATE SEQUENCE journal_marks OWNED BY lsz.postmark",
             "CREATE STATISTICS journal_units ON unit, user_id FROM lsz",
             "CREATE FUNCTION card_kept() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
             "CREATE TRIGGER card_kept BEFORE UPDATE ON sell_user FOR EACH ROW EXECUTE FUNCTION card_kept()"});
    const QString file = backedUp("properties");
    ASSERT_FALSE(file.isEmpty());
    const struct {
        const char* what;
        QString made;   // by the owner, since the backup
        QString shown;  // what stands, as a value
    } cases[] = {
        {"a comment on an index", "COMMENT ON INDEX journal_by_unit IS '按单位'",
         "SELECT obj_description('journal_by_unit'::regclass, 'pg_class')"},
        {"a comment on a policy", "COMMENT ON POLICY own_unit ON lsz IS '本单位'",
         "SELECT obj_description(oid, 'pg_policy') FROM pg_policy WHERE polname = 'own_unit'"},
        {"a comment on a rule", "COMMENT ON RULE journal_kept ON lsz IS '不删'",
         "SELECT obj_description(oid, 'pg_rewrite') FROM pg_rewrite WHERE rulename = 'journal_kept'"},
        {"a comment on an owned sequence", "COMMENT ON SEQUENCE journal_marks IS '标记'",
         "SELECT obj_description('journal_marks'::regclass, 'pg_class')"},
        {"a comment on a statistics object", "COMMENT ON STATISTICS journal_units IS '统计'",
         "SELECT obj_description(oid, 'pg_statistic_ext') FROM pg_statistic_ext WHERE stxname = 'journal_units'"},
        {"a comment on a trigger", "COMMENT ON TRIGGER card_kept ON sell_user IS '保留'",
         "SELECT obj_description(oid, 'pg_trigger') FROM pg_trigger WHERE tgname = 'card_kept'"},
        {"a comment on an index made since",
         "CREATE INDEX journal_by_day ON lsz (rq); COMMENT ON INDEX journal_by_day IS '按日'",
         "SELECT obj_description('journal_by_day'::regclass, 'pg_class')"},
        {"a CHECK constraint", "ALTER TABLE lsz ADD CONSTRAINT journal_unit_known CHECK (unit >= 0)",
         "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'journal_unit_known'"},
        {"a UNIQUE constraint", "ALTER TABLE sell_user ADD CONSTRAINT card_phone_once UNIQUE (shouji)",
         "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'card_phone_once'"},
        {"a storage parameter", "ALTER TABLE lsz SET (fillfactor = 70)",
         "SELECT reloptions::text FROM pg_class WHERE oid = 'lsz'::regclass"},
        {"a column's statistics target", "ALTER TABLE lsz ALTER COLUMN unit SET STATISTICS 500",
         "SELECT attstattarget FROM pg_attribute WHERE attrelid = 'lsz'::regclass AND attname = 'unit'"},
    };
    QStringList before;
    for (const auto& c : cases) {
        for (const QString& sql : c.made.split("; "))
            asOwner({sql});
        before << value(c.shown).toString();
        EXPECT_FALSE(before.last().isEmpty()) << c.what;
    }
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        for (int i = 0; i < int(std::size(cases)); ++i)
            EXPECT_EQ(value(cases[i].shown).toString().toStdString(), before[i].toStdString()) << cases[i].what;
    }
}

// A property of a table changed since the backup that the restore does not make again (the table made
// unlogged): refused naming the table and the property, nothing changed, under the superuser and under the
// owner.
TEST_P(RestoreStanding, APropertyThatCannotStandAgainIsNamedAndNothingChanges)
{
    asOwner({"CREATE TABLE shop_notes (a int)"});
    const QString file = backedUp("persistence");
    ASSERT_FALSE(file.isEmpty());
    asOwner({"ALTER TABLE shop_notes SET UNLOGGED"});
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        setName("现在的名称");
        QString error, details;
        EXPECT_FALSE(restore(restorer, file, &error, &details));
        EXPECT_EQ(error.toStdString(),
                  ("不能恢复数据库“" + where.database + "”：恢复后数据表“public.shop_notes”的relpersistence不能保持恢复前的样子，"
                   "而恢复应保留备份之后在本系统数据表上所做的改动。数据未能恢复，当前数据库没有改变。\r\n\r\n请把详情交给数据库管理员。")
                      .toStdString());
        EXPECT_TRUE(details.contains("table public.shop_notes stood before the restore and is not as it stood "
                                     "(relpersistence)")) << qPrintable(details);
        EXPECT_EQ(name(), "现在的名称");
        EXPECT_EQ(value("SELECT relpersistence FROM pg_class WHERE oid = 'shop_notes'::regclass").toString(), "u");
    }
}

// Default privileges the owner set in a schema of its own that the backup holds (which the drop of the
// schema takes with it): after a restore under the superuser and under the owner they stand as they stood,
// and a table made afterwards in the schema is readable by the counters' role through them.
TEST_P(RestoreStanding, DefaultPrivilegesOfABackedUpSchemaStay)
{
    shopOwnsDatabase();
    clerk->admin("CREATE SCHEMA extra AUTHORIZATION " + shop->quoted);
    asOwner({"ALTER DEFAULT PRIVILEGES IN SCHEMA extra GRANT SELECT ON TABLES TO " + clerk->quoted,
             "CREATE TABLE extra.notes (a int)"});
    const QString file = backedUp("default privileges");
    ASSERT_FALSE(file.isEmpty());
    const char* const privileges =
        "SELECT pg_get_userbyid(d.defaclrole) || ' ' || n.nspname || ' ' || d.defaclobjtype::text || ' ' "
        "|| d.defaclacl::text FROM pg_default_acl d JOIN pg_namespace n ON n.oid = d.defaclnamespace ORDER BY 1";
    const QStringList before = rows(privileges);
    ASSERT_EQ(before.size(), 1);
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(rows(privileges).join('\n').toStdString(), before.join('\n').toStdString());
        asOwner({"CREATE TABLE extra.made_after (a int)"});
        EXPECT_TRUE(value("SELECT has_table_privilege(?, 'extra.made_after', 'SELECT')", {clerk->name}).toBool());
        asOwner({"DROP TABLE extra.made_after"});
    }
}

// A CHECK and a UNIQUE constraint and the primary key of a table of the backup, renamed since (and renamed
// again before the second restore, once the first made them anew): after a restore under the superuser and
// under the owner each stands once, under the backup's name.
TEST_P(RestoreStanding, ConstraintsRenamedSinceStandOnceUnderTheBackupsNames)
{
    asOwner({"CREATE TABLE kept (id int CONSTRAINT kept_key PRIMARY KEY, a int CONSTRAINT kept_positive CHECK "
             "(a > 0), b int CONSTRAINT kept_once UNIQUE)",
             "INSERT INTO kept VALUES (1, 1, 1)"});
    const QString file = backedUp("renamed constraints");
    ASSERT_FALSE(file.isEmpty());
    const char* const constraints =
        "SELECT string_agg(conname || ' ' || pg_get_constraintdef(oid), ', ' ORDER BY conname) FROM pg_constraint "
        "WHERE conrelid = 'kept'::regclass";
    const char* const indexes =
        "SELECT string_agg(indexrelid::regclass::text, ', ' ORDER BY 1) FROM pg_index WHERE indrelid = 'kept'::regclass";
    const std::string backedUpConstraints = value(constraints).toString().toStdString();
    const std::string backedUpIndexes = value(indexes).toString().toStdString();
    ASSERT_EQ(backedUpIndexes, "kept_key, kept_once");
    for (const testsupport::ServerRole* restorer : {static_cast<testsupport::ServerRole*>(nullptr), shop.get()}) {
        SCOPED_TRACE(restorer ? "under the owner" : "under the superuser");
        asOwner({"ALTER TABLE kept RENAME CONSTRAINT kept_key TO kept_key_since",
                 "ALTER TABLE kept RENAME CONSTRAINT kept_positive TO kept_positive_since",
                 "ALTER TABLE kept RENAME CONSTRAINT kept_once TO kept_once_since"});
        QString error, details;
        ASSERT_TRUE(restore(restorer, file, &error, &details)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(value(constraints).toString().toStdString(), backedUpConstraints);
        EXPECT_EQ(value(indexes).toString().toStdString(), backedUpIndexes);
    }
}

// A right on a system function that the backup holds (granted to the counters' role) and that was revoked
// since stays revoked after the superuser's restore: where the restore is refused, the words name the
// function.
TEST_P(RestoreStanding, ARightOnASystemFunctionRevokedSinceStaysRevoked)
{
    clerk->admin("GRANT EXECUTE ON FUNCTION pg_catalog.pg_ls_dir(text) TO " + clerk->quoted);
    const QString file = backedUp("system right");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("REVOKE EXECUTE ON FUNCTION pg_catalog.pg_ls_dir(text) FROM " + clerk->quoted);
    const char* const granted = "SELECT has_function_privilege(?, 'pg_catalog.pg_ls_dir(text)', 'EXECUTE')";
    ASSERT_FALSE(value(granted, {clerk->name}).toBool());
    setName("现在的名称");
    QString error, details;
    if (!restore(nullptr, file, &error, &details)) {
        EXPECT_TRUE(error.contains("函数“pg_catalog.pg_ls_dir(pg_catalog.text)”的权限")) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "现在的名称");
    }
    EXPECT_FALSE(value(granted, {clerk->name}).toBool());
}

// Extensions under the superuser's restore: a trusted one the backup holds, made by the owner and gone since,
// is made again as the owner's; one the owner made since stays, the owner's.
TEST_P(RestoreStanding, TrustedExtensionsAreTheOwnersAfterTheSuperusersRestore)
{
    clerk->admin("GRANT CREATE ON DATABASE " + quote_ident(where.database) + " TO " + shop->quoted);
    asOwner({"CREATE EXTENSION fuzzystrmatch"});
    const QString file = backedUp("extensions");
    ASSERT_FALSE(file.isEmpty());
    clerk->admin("DROP EXTENSION fuzzystrmatch");
    asOwner({"CREATE EXTENSION citext"});
    const char* const extensions =
        "SELECT string_agg(extname || ' ' || pg_get_userbyid(extowner), ', ' ORDER BY extname) FROM pg_extension "
        "WHERE extname <> 'plpgsql'";
    QString error, details;
    ASSERT_TRUE(restore(nullptr, file, &error, &details)) << qPrintable(error + "\n" + details);
    EXPECT_EQ(value(extensions).toString().toStdString(),
              ("citext " + shop->name + ", fuzzystrmatch " + shop->name).toStdString());
}

// Archives each with a right changed (a same-length change of the archive's text) into a statement that
// changes what no kind of the look holds, on what the backup does not hold: a comment on a table made since
// (named by the whole check), a column's default there (refused as a statement outside its entry). Each
// refused, under the superuser and under the owner; and under the superuser, a comment on one of the
// system's functions. Nothing changed; the archive as it was restores.
TEST_P(RestoreStanding, WhatTheBackupDoesNotHoldIsComparedWhole)
{
    const QString granted = "granted_" + QString("x").repeated(50);
    asOwner({"CREATE TABLE " + granted + " (a int)", "GRANT SELECT ON " + granted + " TO PUBLIC"});
    const QString file = backedUp("whole");
    ASSERT_FALSE(file.isEmpty());
    asOwner({"CREATE TABLE since_made (a int DEFAULT 1)", "COMMENT ON TABLE since_made IS 'made since'"});
    const char* const kept =
        "SELECT obj_description('since_made'::regclass, 'pg_class') || ' ' || pg_get_expr(adbin, adrelid) || ' ' || "
        "COALESCE(obj_description('pg_catalog.now()'::regprocedure, 'pg_proc'), '') FROM pg_attrdef WHERE "
        "adrelid = 'since_made'::regclass";
    const std::string keptBefore = value(kept).toString().toStdString();
    const QByteArray grant = ("GRANT SELECT ON TABLE public." + granted + " TO PUBLIC;\n").toUtf8();
    const struct {
        const char* what;
        QByteArray instead;
        QString told;
        bool ownerToo;
    } cases[] = {
        {"a comment on a table made since", "COMMENT ON TABLE public.since_made IS 'x';",
         "恢复会改动不在备份里的数据表“public.since_made”的注释", true},
        {"a column's default there", "ALTER TABLE public.since_made ALTER a SET DEFAULT 2;",
         // An ALTER of a table the script did not make stands in no entry of pg_dump's: refused before the check.
         "备份文件中有不是数据库语句的内容", true},
        {"a comment on a system function", "COMMENT ON FUNCTION pg_catalog.now() IS 'x';",
         "恢复会改动不在备份里的系统目录“pg_proc”的注释", false},
    };
    const QByteArray bytes = readAll(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray changed = bytes;
        ASSERT_EQ(changed.count(grant), 1);
        ASSERT_LT(c.instead.size(), grant.size());
        changed.replace(grant, c.instead + QByteArray(grant.size() - c.instead.size() - 1, ' ') + "\n");
        const QString crafted = folder("whole") + "/crafted.bak";
        writeAll(crafted, changed);
        if (c.ownerToo) {
            refusedAsItStood(crafted, c.told, kept, keptBefore);
            continue;
        }
        setName("现在的名称");
        QString error, details;
        EXPECT_FALSE(restore(nullptr, crafted, &error, &details));
        EXPECT_TRUE(error.contains(c.told)) << qPrintable(error + "\n" + details);
        EXPECT_EQ(name(), "现在的名称");
        EXPECT_EQ(value(kept).toString().toStdString(), keptBefore);
    }
    restoredAsItStood(file, kept, keptBefore);
}

// The rights on a column of what stood that the restore could not give back as they stood are told as the
// column's rights, of a column that stood before, not as a column outside the backup.
TEST(RestoreStandingWords, ColumnRightsNotKeptAreToldAsTheColumnsRights)
{
    backup::Database db;
    db.database = "points";
    EXPECT_EQ(backup::notKeptWords(db, R"(["table column","public.lsz.unit","rights"])").toStdString(),
              "不能恢复数据库“points”：恢复后数据表的列“public.lsz.unit”上各角色的权限不能保持恢复前的样子。"
              "数据未能恢复，当前数据库没有改变。\r\n\r\n请把详情交给数据库管理员。");
}

INSTANTIATE_TEST_SUITE_P(Engines, RestoreStanding, ::testing::ValuesIn(testsupport::engines()), engineName);

}  // namespace
