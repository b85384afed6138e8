// The restore's reading of the database's catalogue and its words for what the catalogue shows.
//
// Owned objects are told apart by their address (pg_identify_object_as_address), which names the same object
// after it was dropped and made anew; statements name them by their identity (pg_identify_object). Every
// statement here names the catalogue's objects with their schema: the restore's script runs with no schema on
// the search path.
#include "backup/restore_pg_catalog.h"

#include "app/dbhelpers.h"
#include "backup/archive_text.h"
#include "backup/pgtools.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>

namespace kestova::backup {

QByteArray textOf(const QByteArray& utf8)
{
    return "pg_catalog.convert_from(pg_catalog.decode('" + utf8.toBase64() + "', 'base64'), 'UTF8')";
}

namespace {

QStringList jsonStrings(const QVariant& json)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toString().toUtf8()).array())
        out << v.toString();
    return out;
}

// The role may act as another: SET ROLE, which from version 16 on the server grants apart from membership.
const char* const kActsAs =
    "CASE WHEN pg_catalog.current_setting('server_version_num')::int >= 160000 THEN 'SET' ELSE 'MEMBER' END";

// Every object of the database that has an owner, outside the server's own schemas, the extensions' own
// objects (an extension keeps its objects) and the routines and types another object makes for itself (a
// range type's constructors), which follow it: its catalogue and oid, owner, rights and the kind of its
// rights (as acldefault takes it; none where it has none), its address as pg_identify_object_as_address
// gives it (type, names, args: the same object found again after it was made anew), its identity as
// statements name it, its kind in words (a domain apart from a type), its name as the clerk reads it, and
// its name as the archive's DROP statement gives it (a routine's arguments with their names). `entry` is the
// object's identity as listedEntry() reads an entry of the archive's listing: kind, a tab, schema ("-" for
// none) and name, line breaks read as spaces; `follows`, for what the drop of a table takes with it (a sequence of a
// column, a statistics object), the table as the listing names it, with its oid, schema and name apart
// (`table_oid`, `table_schema`, `table_name`), and `internal`, whether it belongs to the table's definition
// (an identity column's sequence) rather than standing beside it.
QString ownedObjects()
{
    // The catalogues whose objects need nothing but their owner and rights read: catalogue (and the class
    // its objects are addressed by), owner column, rights column and kind, the listing's word for them,
    // their name and schema columns, the table they follow, and whether the server's own objects stand in it.
    static const struct {
        const char *catalog, *classOf, *owner, *acl, *aclKind, *word, *name, *schema, *follows;
        bool builtIn;
    } kCatalogs[] = {
        {"pg_collation", "pg_collation", "collowner", nullptr, nullptr,
         "COLLATION", "collname", "collnamespace", nullptr, true},
        {"pg_conversion", "pg_conversion", "conowner", nullptr, nullptr,
         "CONVERSION", "conname", "connamespace", nullptr, true},
        {"pg_operator", "pg_operator", "oprowner", nullptr, nullptr,
         "OPERATOR", "oprname", "oprnamespace", nullptr, true},
        {"pg_opclass", "pg_opclass", "opcowner", nullptr, nullptr,
         "OPERATOR CLASS", "opcname", "opcnamespace", nullptr, true},
        {"pg_opfamily", "pg_opfamily", "opfowner", nullptr, nullptr,
         "OPERATOR FAMILY", "opfname", "opfnamespace", nullptr, true},
        {"pg_ts_dict", "pg_ts_dict", "dictowner", nullptr, nullptr,
         "TEXT SEARCH DICTIONARY", "dictname", "dictnamespace", nullptr, true},
        {"pg_ts_config", "pg_ts_config", "cfgowner", nullptr, nullptr,
         "TEXT SEARCH CONFIGURATION", "cfgname", "cfgnamespace", nullptr, true},
        {"pg_statistic_ext", "pg_statistic_ext", "stxowner", nullptr, nullptr,
         "STATISTICS", "stxname", "stxnamespace", "stxrelid", false},
        {"pg_largeobject_metadata", "pg_largeobject", "lomowner", "lomacl", "L",
         "BLOB", "oid", nullptr, nullptr, false},
        {"pg_event_trigger", "pg_event_trigger", "evtowner", nullptr, nullptr,
         "EVENT TRIGGER", "evtname", nullptr, nullptr, false},
        {"pg_foreign_data_wrapper", "pg_foreign_data_wrapper", "fdwowner", "fdwacl", "F",
         "FOREIGN DATA WRAPPER", "fdwname", nullptr, nullptr, false},
        {"pg_foreign_server", "pg_foreign_server", "srvowner", "srvacl", "S",
         "SERVER", "srvname", nullptr, nullptr, false},
        {"pg_language", "pg_language", "lanowner", "lanacl", "l",
         "PROCEDURAL LANGUAGE", "lanname", nullptr, nullptr, true},
        {"pg_publication", "pg_publication", "pubowner", nullptr, nullptr,
         "PUBLICATION", "pubname", nullptr, nullptr, false},
    };
    const auto column = [](const char* c) { return c ? QString("x.") + c : QString("NULL"); };
    QString others;
    for (const auto& k : kCatalogs)
        others += QString("    UNION ALL SELECT 'pg_catalog.%1'::pg_catalog.regclass, x.oid, x.%2, %3, %4, '%5', %6, "
                          "x.%7::text, %8, false FROM pg_catalog.%9 x%10\n")
                      .arg(k.classOf, k.owner, column(k.acl),
                           k.aclKind ? QString("'") + k.aclKind + "'" : QString("NULL"), k.word, column(k.schema),
                           k.name, column(k.follows), k.catalog,
                           k.builtIn ? QString(" WHERE x.oid >= 16384") : QString());
    return QStringLiteral(R"sql(SELECT ob.classid, ob.objid, ob.owner, ob.acl, ob.aclkind, i.type, i.identity,
    a.object_names AS names, a.object_args AS args,
    CASE WHEN ty.typtype = 'd' THEN 'domain' ELSE i.type END AS kind,
    CASE WHEN ob.classid = 'pg_catalog.pg_class'::pg_catalog.regclass THEN ob.objid::pg_catalog.regclass::text
      ELSE i.identity END AS shown,
    CASE WHEN p.oid IS NOT NULL THEN pg_catalog.format('%I.%I(%s)', pn.nspname, p.proname,
      pg_catalog.pg_get_function_identity_arguments(p.oid)) ELSE i.identity END AS dropname,
    ob.word || E'\t' || pg_catalog.translate(COALESCE(sn.nspname, '-') || ' ' || ob.tag, E'\n\r', '  ') AS entry,
    'TABLE' || E'\t' || pg_catalog.translate(fn.nspname || ' ' || f.relname, E'\n\r', '  ') AS follows, ob.internal,
    f.oid AS table_oid, fn.nspname AS table_schema, f.relname AS table_name
  FROM (
    SELECT 'pg_catalog.pg_namespace'::pg_catalog.regclass AS classid, n.oid AS objid, n.nspowner AS owner,
        n.nspacl AS acl, 'n'::"char" AS aclkind, 'SCHEMA' AS word, NULL::pg_catalog.oid AS nsp, n.nspname::text AS tag,
        NULL::pg_catalog.oid AS follows, false AS internal
      FROM pg_catalog.pg_namespace n WHERE n.nspname <> 'information_schema' AND n.nspname !~ '^pg_'
    UNION ALL SELECT 'pg_catalog.pg_class'::pg_catalog.regclass, c.oid, c.relowner, c.relacl,
        CASE c.relkind WHEN 'S' THEN 's' ELSE 'r' END::"char",
        CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'S' THEN 'SEQUENCE'
          WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END, c.relnamespace, c.relname::text, d.refobjid, d.deptype = 'i'
      FROM pg_catalog.pg_class c LEFT JOIN LATERAL (SELECT d.refobjid, d.deptype FROM pg_catalog.pg_depend d
        WHERE c.relkind = 'S' AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.objid = c.oid
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refobjsubid > 0 AND d.deptype IN ('a', 'i')
        LIMIT 1) d ON true
      WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND c.oid >= 16384
    UNION ALL SELECT 'pg_catalog.pg_proc'::pg_catalog.regclass, p.oid, p.proowner, p.proacl, 'f',
        CASE p.prokind WHEN 'p' THEN 'PROCEDURE' WHEN 'a' THEN 'AGGREGATE' ELSE 'FUNCTION' END, p.pronamespace,
        p.proname || '(' || CASE WHEN p.prokind = 'a' AND p.pronargs = 0 THEN '*'
          ELSE COALESCE((SELECT pg_catalog.string_agg(pg_catalog.format_type(pa.t, NULL), ', ' ORDER BY pa.k)
            FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY pa(t, k)), '') END || ')',
        NULL, false
      FROM pg_catalog.pg_proc p WHERE p.oid >= 16384
    UNION ALL SELECT 'pg_catalog.pg_type'::pg_catalog.regclass, t.oid, t.typowner, t.typacl, 'T',
        CASE t.typtype WHEN 'd' THEN 'DOMAIN' ELSE 'TYPE' END, t.typnamespace, t.typname::text, NULL, false
      FROM pg_catalog.pg_type t WHERE t.oid >= 16384 AND t.typtype <> 'm' AND (t.typrelid = 0 OR EXISTS (SELECT 1
        FROM pg_catalog.pg_class r WHERE r.oid = t.typrelid AND r.relkind = 'c'))
      AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_type e WHERE e.typarray = t.oid)
  )sql") + others + QStringLiteral(R"sql(
  ) ob
  CROSS JOIN LATERAL pg_catalog.pg_identify_object(ob.classid, ob.objid, 0) i
  CROSS JOIN LATERAL pg_catalog.pg_identify_object_as_address(ob.classid, ob.objid, 0) a
  LEFT JOIN pg_catalog.pg_namespace sn ON sn.oid = ob.nsp
  LEFT JOIN pg_catalog.pg_type ty ON ob.classid = 'pg_catalog.pg_type'::pg_catalog.regclass AND ty.oid = ob.objid
  LEFT JOIN pg_catalog.pg_proc p ON ob.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND p.oid = ob.objid
  LEFT JOIN pg_catalog.pg_namespace pn ON pn.oid = p.pronamespace
  LEFT JOIN pg_catalog.pg_class f ON f.oid = ob.follows
  LEFT JOIN pg_catalog.pg_namespace fn ON fn.oid = f.relnamespace
  WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = ob.classid AND d.objid = ob.objid
      AND (d.deptype = 'e' OR d.deptype = 'i' AND ob.classid <> 'pg_catalog.pg_class'::pg_catalog.regclass))
    AND (i.schema IS NULL OR i.schema <> 'information_schema' AND i.schema !~ '^pg_'))sql");
}

// The comment on the object `oid` (an SQL expression) of the catalogue `catalogue` ("pg_class"), or on its
// column `column`, as obj_description() and col_description() give it. Read here from pg_description: those
// functions, written in SQL, cost the server a call of its own for each row they are asked for.
QString commentOn(const QString& oid, const QString& catalogue, const QString& column = QStringLiteral("0"))
{
    return "(SELECT dsc.description FROM pg_catalog.pg_description dsc WHERE dsc.objoid = " + oid +
           " AND dsc.classoid = 'pg_catalog." + catalogue + "'::pg_catalog.regclass AND dsc.objsubid = " + column + ")";
}

// What the catalogue holds of a table, less its ids and what follows its definition (its columns, keys,
// indexes, triggers and rules counted, what the table made anew changes of necessity: its storage, its
// statistics, its row type), as JSON, for the table `c` (an alias of pg_class): its storage parameters,
// replica identity, row-level security, persistence, comment and whatever else a later server adds. Its
// access method by name: one the archive makes (CREATE ACCESS METHOD) is made anew under another oid.
const char* const kClassIds =
    "ARRAY['oid', 'relfilenode', 'reltype', 'reloftype', 'relnamespace', 'relowner', 'relam', 'relpages', "
    "'reltuples', 'relallvisible', 'reltoastrelid', 'relfrozenxid', 'relminmxid', 'relrewrite', 'relacl', "
    "'relhasindex', 'relhasrules', 'relhastriggers', 'relhassubclass', 'relnatts', 'relchecks', 'relpartbound', "
    "'relispartition']";
QString tableRow(const QString& c)
{
    return "((pg_catalog.to_jsonb(" + c + ") - " + kClassIds +
           "::text[] - 'relkind') || pg_catalog.jsonb_build_object('comment', " + commentOn(c + ".oid", "pg_class") +
           ", 'access method', (SELECT am.amname FROM pg_catalog.pg_am am WHERE am.oid = " + c + ".relam)))";
}
// The same of a column `a` of the table `c`: what follows its type and definition left out, its statistics
// target, storage, compression, options and comment kept.
QString columnRow(const QString& a, const QString& c)
{
    return "((pg_catalog.to_jsonb(" + a + ") - ARRAY['attrelid', 'attnum', 'atttypid', 'attlen', 'atttypmod', "
           "'attbyval', 'attalign', 'attndims', 'attnotnull', 'atthasdef', 'atthasmissing', 'attmissingval', "
           "'attidentity', 'attgenerated', 'attisdropped', 'attislocal', 'attinhcount', 'attcollation', 'attacl', "
           "'attcacheoff']::text[]) || pg_catalog.jsonb_build_object('comment', " +
           commentOn(c + ".oid", "pg_class", a + ".attnum") + "))";
}

// Everything that stands on the table `rel` (an oid; `schema` and `table` its names) that the drop of the
// table takes with it: triggers, indexes no constraint makes, constraints, policies, rules, statistics
// objects and the sequences its columns own. Each with its kind, schema and name; the catalogue and oid it
// has; its identity as listedEntry() reads the archive's entry of it; its name as its definition writes it;
// its whole catalogue row less the ids of it and of other objects (what those name is given by the object's
// definition, which stands in for them), its comment included; and the statement that puts its comment on
// it (none where it has none). Where `whole` is false, the row holds its comment alone: all the standing step
// needs of what the archive makes again itself.
QString standsOn(const QString& rel, const QString& schema, const QString& table, bool whole = true)
{
    const QString sql = QStringLiteral(R"sql(SELECT s.kind, s.schema, s.name, s.cat, s.oid,
    s.word || E'\t' || pg_catalog.translate(s.schema || ' ' || s.tag, E'\n\r', '  ') AS key, s.qname,
    s.row || pg_catalog.jsonb_build_object('comment', s.comment) AS row,
    CASE WHEN s.comment IS NOT NULL THEN pg_catalog.format('COMMENT ON %s IS %L', s.target, s.comment) END AS note,
    s.target
  FROM (
    SELECT 'trigger' AS kind, 'TRIGGER' AS word, @S::text AS schema, tg.tgname::text AS name, @T || ' ' || tg.tgname AS tag,
        'pg_catalog.pg_trigger'::pg_catalog.regclass::pg_catalog.oid AS cat, tg.oid, pg_catalog.quote_ident(tg.tgname) AS qname,
        pg_catalog.format('TRIGGER %I ON %I.%I', tg.tgname, @S, @T) AS target,
        )sql") + commentOn("tg.oid", "pg_trigger") + QStringLiteral(R"sql( AS comment,
        @ROW[(pg_catalog.to_jsonb(tg) - ARRAY['oid', 'tgrelid', 'tgparentid', 'tgfoid', 'tgconstrrelid', 'tgconstrindid',
          'tgconstraint', 'tgqual', 'tgattr']::text[]) || pg_catalog.jsonb_build_object('def',
          pg_catalog.pg_get_triggerdef(tg.oid), 'function', tg.tgfoid::pg_catalog.regprocedure::text)]ROW@ AS row
      FROM pg_catalog.pg_trigger tg WHERE tg.tgrelid = @R AND NOT tg.tgisinternal
    UNION ALL SELECT 'index', 'INDEX', @S, ic.relname::text, ic.relname, 'pg_catalog.pg_class'::pg_catalog.regclass,
        ic.oid, pg_catalog.quote_ident(ic.relname), pg_catalog.format('INDEX %I.%I', @S, ic.relname),
        )sql") + commentOn("ic.oid", "pg_class") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(x) - ARRAY['indexrelid', 'indrelid', 'indkey', 'indexprs', 'indpred', 'indclass',
          'indcollation', 'indcheckxmin']::text[]) || (pg_catalog.to_jsonb(ic) - @C::text[])
          || pg_catalog.jsonb_build_object('def', pg_catalog.pg_get_indexdef(x.indexrelid))]ROW@
      FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class ic ON ic.oid = x.indexrelid
      WHERE x.indrelid = @R AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k
        WHERE k.conindid = x.indexrelid AND k.conrelid = @R AND k.contype IN ('p', 'u', 'x'))
    UNION ALL SELECT 'constraint', CASE k.contype WHEN 'f' THEN 'FK CONSTRAINT' ELSE 'CONSTRAINT' END, @S,
        k.conname::text, @T || ' ' || k.conname, 'pg_catalog.pg_constraint'::pg_catalog.regclass, k.oid,
        pg_catalog.quote_ident(k.conname), pg_catalog.format('CONSTRAINT %I ON %I.%I', k.conname, @S, @T),
        )sql") + commentOn("k.oid", "pg_constraint") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(k) - ARRAY['oid', 'conrelid', 'connamespace', 'contypid', 'conindid', 'conparentid',
          'confrelid', 'conkey', 'confkey', 'conpfeqop', 'conppeqop', 'conffeqop', 'conexclop', 'conbin',
          'confdelsetcols']::text[]) || pg_catalog.jsonb_build_object('def', pg_catalog.pg_get_constraintdef(k.oid))]ROW@
      FROM pg_catalog.pg_constraint k WHERE k.conrelid = @R AND k.contype IN ('c', 'u', 'x', 'p', 'f') AND k.conislocal
    UNION ALL SELECT 'policy', 'POLICY', @S, p.polname::text, @T || ' ' || p.polname,
        'pg_catalog.pg_policy'::pg_catalog.regclass, p.oid, pg_catalog.quote_ident(p.polname),
        pg_catalog.format('POLICY %I ON %I.%I', p.polname, @S, @T),
        )sql") + commentOn("p.oid", "pg_policy") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(p) - ARRAY['oid', 'polrelid', 'polqual', 'polwithcheck']::text[])
          || pg_catalog.jsonb_build_object('using', pg_catalog.pg_get_expr(p.polqual, p.polrelid),
            'check', pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid))]ROW@
      FROM pg_catalog.pg_policy p WHERE p.polrelid = @R
    UNION ALL SELECT 'rule', 'RULE', @S, r.rulename::text, @T || ' ' || r.rulename,
        'pg_catalog.pg_rewrite'::pg_catalog.regclass, r.oid, pg_catalog.quote_ident(r.rulename),
        pg_catalog.format('RULE %I ON %I.%I', r.rulename, @S, @T),
        )sql") + commentOn("r.oid", "pg_rewrite") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(r) - ARRAY['oid', 'ev_class', 'ev_qual', 'ev_action']::text[])
          || pg_catalog.jsonb_build_object('def', pg_catalog.pg_get_ruledef(r.oid))]ROW@
      FROM pg_catalog.pg_rewrite r WHERE r.ev_class = @R AND r.rulename <> '_RETURN'
    UNION ALL SELECT 'statistics', 'STATISTICS', xn.nspname::text, x.stxname::text, x.stxname,
        'pg_catalog.pg_statistic_ext'::pg_catalog.regclass, x.oid, pg_catalog.format('%I.%I', xn.nspname, x.stxname),
        pg_catalog.format('STATISTICS %I.%I', xn.nspname, x.stxname),
        )sql") + commentOn("x.oid", "pg_statistic_ext") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(x) - ARRAY['oid', 'stxrelid', 'stxnamespace', 'stxowner', 'stxkeys', 'stxexprs']::text[])
          || pg_catalog.jsonb_build_object('def', pg_catalog.pg_get_statisticsobjdef(x.oid))]ROW@
      FROM pg_catalog.pg_statistic_ext x JOIN pg_catalog.pg_namespace xn ON xn.oid = x.stxnamespace
      WHERE x.stxrelid = @R
    UNION ALL SELECT 'sequence', 'SEQUENCE', sn.nspname::text, q.relname::text, q.relname,
        'pg_catalog.pg_class'::pg_catalog.regclass, q.oid, pg_catalog.quote_ident(q.relname),
        pg_catalog.format('SEQUENCE %I.%I', sn.nspname, q.relname),
        )sql") + commentOn("q.oid", "pg_class") + QStringLiteral(R"sql(,
        @ROW[(pg_catalog.to_jsonb(sq) - 'seqrelid') || (pg_catalog.to_jsonb(q) - @C::text[])
          || pg_catalog.jsonb_build_object('column', a.attname, 'last', CASE WHEN
            pg_catalog.has_sequence_privilege(q.oid, 'SELECT,USAGE') THEN pg_catalog.pg_sequence_last_value(q.oid) END)]ROW@
      FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class q ON q.oid = d.objid AND q.relkind = 'S'
      JOIN pg_catalog.pg_namespace sn ON sn.oid = q.relnamespace
      JOIN pg_catalog.pg_sequence sq ON sq.seqrelid = q.oid
      JOIN pg_catalog.pg_attribute a ON a.attrelid = @R AND a.attnum = d.refobjsubid
      WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refobjid = @R
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a'
  ) s)sql");
    // Each row between @ROW[ and ]ROW@.
    static const QRegularExpression rows(QStringLiteral("@ROW\\[(.*?)\\]ROW@"),
                                         QRegularExpression::DotMatchesEverythingOption);
    return QString(sql)
        .replace(rows, whole ? QStringLiteral("\\1") : QStringLiteral("'{}'::pg_catalog.jsonb"))
        .replace("@R", rel)
        .replace("@S", schema)
        .replace("@T", table)
        .replace("@C", kClassIds);
}

// The same objects as standsOn() names, only by their names, for every table of `tables` (a relation with
// the columns `now`, the table's oid, and `schema`, the name of its schema) at once: the table, each
// object's kind, schema and name, and whether it has a comment. Read in one query for all the tables, which
// costs a fraction of standsOn() for each. Where the two differ, what stood is looked for here and not found,
// and its table is read whole and given back what it lacks: a kind left out here costs time, never a loss.
QString namesStandingOn(const QString& tables)
{
    const QString sql = QStringLiteral(R"sql(SELECT s.rel, s.kind, s.schema, s.name, dsc.description IS NOT NULL AS noted
  FROM (
    SELECT t.now AS rel, 'trigger' AS kind, t.schema, tg.tgname::text AS name,
        'pg_catalog.pg_trigger'::pg_catalog.regclass::pg_catalog.oid AS cat, tg.oid
      FROM @T t JOIN pg_catalog.pg_trigger tg ON tg.tgrelid = t.now AND NOT tg.tgisinternal
    UNION ALL SELECT t.now, 'index', t.schema, ic.relname::text, 'pg_catalog.pg_class'::pg_catalog.regclass, ic.oid
      FROM @T t JOIN pg_catalog.pg_index x ON x.indrelid = t.now JOIN pg_catalog.pg_class ic ON ic.oid = x.indexrelid
      WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid = x.indexrelid
        AND k.conrelid = t.now AND k.contype IN ('p', 'u', 'x'))
    UNION ALL SELECT t.now, 'constraint', t.schema, k.conname::text, 'pg_catalog.pg_constraint'::pg_catalog.regclass, k.oid
      FROM @T t JOIN pg_catalog.pg_constraint k ON k.conrelid = t.now AND k.contype IN ('c', 'u', 'x', 'p', 'f')
        AND k.conislocal
    UNION ALL SELECT t.now, 'policy', t.schema, p.polname::text, 'pg_catalog.pg_policy'::pg_catalog.regclass, p.oid
      FROM @T t JOIN pg_catalog.pg_policy p ON p.polrelid = t.now
    UNION ALL SELECT t.now, 'rule', t.schema, r.rulename::text, 'pg_catalog.pg_rewrite'::pg_catalog.regclass, r.oid
      FROM @T t JOIN pg_catalog.pg_rewrite r ON r.ev_class = t.now AND r.rulename <> '_RETURN'
    UNION ALL SELECT t.now, 'statistics', xn.nspname::text, x.stxname::text,
        'pg_catalog.pg_statistic_ext'::pg_catalog.regclass, x.oid
      FROM @T t JOIN pg_catalog.pg_statistic_ext x ON x.stxrelid = t.now
      JOIN pg_catalog.pg_namespace xn ON xn.oid = x.stxnamespace
    UNION ALL SELECT t.now, 'sequence', sn.nspname::text, q.relname::text, 'pg_catalog.pg_class'::pg_catalog.regclass, q.oid
      FROM @T t JOIN pg_catalog.pg_depend d ON d.refobjid = t.now
        AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a'
      JOIN pg_catalog.pg_class q ON q.oid = d.objid AND q.relkind = 'S'
      JOIN pg_catalog.pg_namespace sn ON sn.oid = q.relnamespace
      JOIN pg_catalog.pg_sequence sq ON sq.seqrelid = q.oid
      JOIN pg_catalog.pg_attribute a ON a.attrelid = t.now AND a.attnum = d.refobjsubid
  ) s
  LEFT JOIN pg_catalog.pg_description dsc ON dsc.objoid = s.oid AND dsc.classoid = s.cat AND dsc.objsubid = 0)sql");
    return QString(sql).replace("@T", tables);
}

// The columns of the relation `rel` (an oid), dropped ones too, in order, as a JSON array: each with its
// number, name, type and type modifier, whether it is not null and whether it is dropped. A column's data
// is gone or read otherwise where any of these differ.
QString columnsOf(const QString& rel)
{
    return "COALESCE((SELECT pg_catalog.jsonb_agg(pg_catalog.jsonb_build_array(a.attnum, a.attname, a.atttypid, "
           "a.atttypmod, a.attnotnull, a.attisdropped) ORDER BY a.attnum) FROM pg_catalog.pg_attribute a "
           "WHERE a.attrelid = " + rel + " AND a.attnum > 0), '[]')";
}

// The look at the owned objects: each with its oid and, for a relation, its columns. One row, one JSON text
// (an array).
QString lookObjectsQuery()
{
    return QStringLiteral(R"sql(SELECT COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('type', x.type,
      'names', x.names, 'args', x.args, 'owner', x.owner, 'acl', x.acl, 'identity', x.identity, 'entry', x.entry,
      'follows', x.follows, 'internal', x.internal,
      'of_table', CASE WHEN x.internal THEN pg_catalog.json_build_object('oid', x.table_oid, 'schema', x.table_schema,
        'name', x.table_name) END, 'oid', x.objid,
      'columns', CASE WHEN x.classid = 'pg_catalog.pg_class'::pg_catalog.regclass THEN )sql") + columnsOf("x.objid") +
           QStringLiteral(R"sql( END)) FROM ()sql") + ownedObjects() + QStringLiteral(R"sql() x), '[]')::text)sql");
}

// The look at the tables: every table, sequence and view with the rights on its columns; every table with
// its own catalogue row and its columns', its row-level security and comments, what stands on it that
// dropping it drops (standsOn, by its names and comment: what the listing does not name is read whole
// afterwards by standsWholeQuery(), from which the standing step makes it again) and its membership in
// publications (each publication by its name, with the statement that adds the table again). The definitions
// are read with no schema on the search path: they name every object with its schema. One row of two JSON
// texts (arrays): the relations, the tables.
QString lookTablesQuery()
{
    return QStringLiteral(R"sql(SELECT COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('oid', c.oid,
      'kind', c.relkind, 'schema', n.nspname, 'name', c.relname,
      'columns', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('name', a.attname, 'acl', a.attacl))
        FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
        AND a.attacl IS NOT NULL), '[]')))
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND n.nspname <> 'information_schema'
    AND n.nspname !~ '^pg_'), '[]')::text,
  COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('oid', c.oid, 'schema', n.nspname,
      'name', c.relname, 'rls', c.relrowsecurity, 'force', c.relforcerowsecurity,
      'comment', )sql") + commentOn("c.oid", "pg_class") + QStringLiteral(R"sql(,
      'class', )sql") + tableRow("c") + QStringLiteral(R"sql(,
      'replident_index', (SELECT ic.relname FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class ic
        ON ic.oid = x.indexrelid WHERE x.indrelid = c.oid AND x.indisreplident),
      'columns', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('name', a.attname,
          'comment', )sql") + commentOn("c.oid", "pg_class", "a.attnum") + QStringLiteral(R"sql(,
          'row', )sql") + columnRow("a", "c") +
           QStringLiteral(R"sql(, 'storage', ty.typstorage))
        FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type ty ON ty.oid = a.atttypid
        WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), '[]'),
      'stands', COALESCE((SELECT pg_catalog.json_agg(st) FROM ()sql") +
           standsOn("c.oid", "n.nspname", "c.relname", false) +
           QStringLiteral(R"sql() st), '[]'),
      'published', COALESCE((SELECT pg_catalog.json_agg(pg_catalog.json_build_object('name', b.pubname,
          'def', pg_catalog.format('ALTER PUBLICATION %I ADD TABLE ONLY %I.%I%s%s', b.pubname, n.nspname, c.relname,
            CASE WHEN pg_catalog.jsonb_typeof(pg_catalog.to_jsonb(pr) -> 'prattrs') = 'array' THEN ' (' ||
              (SELECT pg_catalog.string_agg(pg_catalog.quote_ident(a.attname), ', ' ORDER BY e.k)
               FROM pg_catalog.jsonb_array_elements_text(pg_catalog.to_jsonb(pr) -> 'prattrs') WITH ORDINALITY e(num, k)
               JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = e.num::pg_catalog.int2) || ')'
              ELSE '' END,
            COALESCE(' WHERE (' || (pg_catalog.to_jsonb(pt) ->> 'rowfilter') || ')', ''))))
        FROM pg_catalog.pg_publication_rel pr JOIN pg_catalog.pg_publication b ON b.oid = pr.prpubid
        LEFT JOIN pg_catalog.pg_publication_tables pt ON pt.pubname = b.pubname AND pt.schemaname = n.nspname
          AND pt.tablename = c.relname
        WHERE pr.prrelid = c.oid), '[]')))
    FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p') AND n.nspname <> 'information_schema' AND n.nspname !~ '^pg_'), '[]')::text)sql");
}


// ---- the whole catalogue ------------------------------------------------------------------------------
//
// What the database holds beyond the owned objects, each row known by its identity (the server's own
// objects by their catalogue and oid, which they keep): the rights on the system's own objects and on the
// objects of extensions where they differ from the server's defaults, every comment, every constraint, each
// column's definition (type, NOT NULL, default, collation, identity, generation), the default privileges and
// the extensions. One row, one JSON text: an array of [key, value, entry, entry2, default privileges], the
// key "<part>\t<type>\t<identity>", the value a digest of what the row holds, and the entries the identities
// (as listedEntry() reads the listing) of the object of the backup that the row belongs to (none where no
// entry of the backup may change it: the system's own objects). The comments on the system's own objects
// are one row for each catalogue, a digest of them all (a sum, which needs them in no order).
const char* const kWholeCatalogue = R"sql(WITH sys AS MATERIALIZED (
    SELECT n.oid FROM pg_catalog.pg_namespace n WHERE n.nspname IN ('pg_catalog', 'information_schema', 'pg_toast')
  ), member AS MATERIALIZED (
    SELECT d.classid, d.objid, e.extname FROM pg_catalog.pg_depend d
      JOIN pg_catalog.pg_extension e ON e.oid = d.refobjid
    WHERE d.deptype = 'e' AND d.refclassid = 'pg_catalog.pg_extension'::pg_catalog.regclass
  ), rel AS MATERIALIZED (
    SELECT c.oid, c.relkind, n.nspname, c.relname,
        CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' WHEN 'S' THEN 'SEQUENCE'
          WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'i' THEN 'INDEX' WHEN 'I' THEN 'INDEX' WHEN 'c' THEN 'TYPE'
          ELSE 'TABLE' END || E'\t' || pg_catalog.translate(n.nspname || ' ' || c.relname, E'\n\r', '  ') AS entry,
        CASE tc.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'TABLE' END || E'\t' ||
          pg_catalog.translate(tn.nspname || ' ' || tc.relname, E'\n\r', '  ') AS table_entry
      FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      LEFT JOIN pg_catalog.pg_index x ON x.indexrelid = c.oid
      LEFT JOIN pg_catalog.pg_class tc ON tc.oid = x.indrelid
      LEFT JOIN pg_catalog.pg_namespace tn ON tn.oid = tc.relnamespace
    WHERE NOT c.relnamespace IN (SELECT oid FROM sys) AND n.nspname !~ '^pg_temp'
      AND NOT EXISTS (SELECT 1 FROM member m WHERE m.classid = 'pg_catalog.pg_class'::pg_catalog.regclass
        AND m.objid = c.oid)
  ), granted AS (
    SELECT 'pg_catalog.pg_proc'::pg_catalog.regclass AS cat, p.oid AS ob, 0 AS sub, p.pronamespace AS nsp,
        p.proacl AS acl, pg_catalog.acldefault('f', p.proowner) AS def
      FROM pg_catalog.pg_proc p WHERE p.proacl IS NOT NULL
    UNION ALL SELECT 'pg_catalog.pg_class'::pg_catalog.regclass, c.oid, 0, c.relnamespace, c.relacl,
        pg_catalog.acldefault(CASE c.relkind WHEN 'S' THEN 's' ELSE 'r' END::"char", c.relowner)
      FROM pg_catalog.pg_class c WHERE c.relacl IS NOT NULL
    UNION ALL SELECT 'pg_catalog.pg_type'::pg_catalog.regclass, t.oid, 0, t.typnamespace, t.typacl,
        pg_catalog.acldefault('T', t.typowner) FROM pg_catalog.pg_type t WHERE t.typacl IS NOT NULL
    UNION ALL SELECT 'pg_catalog.pg_namespace'::pg_catalog.regclass, n.oid, 0, n.oid, n.nspacl,
        pg_catalog.acldefault('n', n.nspowner) FROM pg_catalog.pg_namespace n WHERE n.nspacl IS NOT NULL
    UNION ALL SELECT 'pg_catalog.pg_language'::pg_catalog.regclass, l.oid, 0,
        CASE WHEN l.oid < 16384 THEN (SELECT oid FROM sys LIMIT 1) END, l.lanacl,
        pg_catalog.acldefault('l', l.lanowner) FROM pg_catalog.pg_language l WHERE l.lanacl IS NOT NULL
  )
SELECT COALESCE(pg_catalog.json_agg(pg_catalog.json_build_array(w.k, w.v, w.entry, w.entry2, w.d)), '[]')::text
FROM (
  -- The rights on the system's own objects and on the objects of extensions, where they differ from the
  -- server's defaults.
  SELECT CASE WHEN m.extname IS NULL
        THEN 'rights' || E'\t' || g.cat::pg_catalog.oid || E'\t' || g.ob || ' ' || g.sub
        ELSE 'rights' || E'\t' || i.type || E'\t' || i.identity END AS k,
      pg_catalog.md5((SELECT pg_catalog.string_agg(e.grantee::text || ' ' || e.privilege_type || ' ' ||
        e.is_grantable::text, ',' ORDER BY e.grantee, e.privilege_type, e.is_grantable)
        FROM pg_catalog.aclexplode(g.acl) e)) AS v,
      'EXTENSION' || E'\t- ' || m.extname AS entry, NULL AS entry2, NULL::pg_catalog.json AS d
    FROM granted g
    LEFT JOIN member m ON m.classid = g.cat AND m.objid = g.ob
    LEFT JOIN pg_catalog.pg_init_privs ip ON ip.classoid = g.cat AND ip.objoid = g.ob AND ip.objsubid = g.sub
    -- The name only for an extension's object, the rows that differ from the defaults first: OFFSET 0 keeps
    -- the condition ahead of the call, so that the server looks up no name it does not use.
    LEFT JOIN LATERAL (SELECT * FROM pg_catalog.pg_identify_object(g.cat, g.ob, g.sub) WHERE m.extname IS NOT NULL
      OFFSET 0) i ON true
    WHERE (g.nsp IN (SELECT oid FROM sys) OR m.extname IS NOT NULL) AND g.acl IS DISTINCT FROM COALESCE(ip.initprivs, g.def)
  -- The comments on the system's own objects, a digest for each catalogue.
  UNION ALL
  SELECT 'comment' || E'\t' || 'catalogue' || E'\t' || d.classoid::pg_catalog.regclass::text,
      pg_catalog.count(*) || ' ' || pg_catalog.sum(pg_catalog.hashtextextended(d.objoid || '.' || d.objsubid || ':' ||
        d.description, 0)), NULL, NULL, NULL
    FROM pg_catalog.pg_description d
    WHERE d.objoid < 16384 AND NOT (d.classoid = 'pg_catalog.pg_namespace'::pg_catalog.regclass
      AND NOT d.objoid IN (SELECT oid FROM sys))
    GROUP BY d.classoid
  -- Every other comment, but for those of the extensions' own objects.
  UNION ALL
  SELECT 'comment' || E'\t' || i.type || E'\t' || i.identity, pg_catalog.md5(d.description),
      COALESCE(r.entry, kr.entry, rr.entry,
        CASE d.classoid
          WHEN 'pg_catalog.pg_proc'::pg_catalog.regclass THEN (SELECT CASE p.prokind WHEN 'p' THEN 'PROCEDURE'
              WHEN 'a' THEN 'AGGREGATE' ELSE 'FUNCTION' END || E'\t' || pg_catalog.translate(pn.nspname || ' ' ||
              p.proname || '(' || CASE WHEN p.prokind = 'a' AND p.pronargs = 0 THEN '*' ELSE
              COALESCE((SELECT pg_catalog.string_agg(pg_catalog.format_type(pa.t, NULL), ', ' ORDER BY pa.k)
                FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY pa(t, k)), '') END || ')',
              E'\n\r', '  ')
            FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace pn ON pn.oid = p.pronamespace WHERE p.oid = d.objoid)
          WHEN 'pg_catalog.pg_type'::pg_catalog.regclass THEN (SELECT CASE t.typtype WHEN 'd' THEN 'DOMAIN'
              ELSE 'TYPE' END || E'\t' || pg_catalog.translate(tn.nspname || ' ' || t.typname, E'\n\r', '  ')
            FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace WHERE t.oid = d.objoid)
          WHEN 'pg_catalog.pg_namespace'::pg_catalog.regclass THEN 'SCHEMA' || E'\t- ' || i.name
          WHEN 'pg_catalog.pg_largeobject'::pg_catalog.regclass THEN 'BLOB' || E'\t- ' || d.objoid
          WHEN 'pg_catalog.pg_extension'::pg_catalog.regclass THEN 'EXTENSION' || E'\t- ' || i.name
          ELSE CASE i.type WHEN 'foreign-data wrapper' THEN 'FOREIGN DATA WRAPPER' WHEN 'language'
              THEN 'PROCEDURAL LANGUAGE' WHEN 'statistics object' THEN 'STATISTICS' WHEN 'server' THEN 'SERVER'
              ELSE pg_catalog.upper(i.type) END || E'\t' ||
            pg_catalog.translate(COALESCE(i.schema, '-') || ' ' || COALESCE(i.name, i.identity), E'\n\r', '  ')
        END),
      COALESCE(r.table_entry, CASE d.classoid WHEN 'pg_catalog.pg_namespace'::pg_catalog.regclass
        THEN 'COMMENT' || E'\t- SCHEMA ' || i.name END),
      NULL
    FROM (SELECT * FROM pg_catalog.pg_description d
      WHERE NOT (d.objoid < 16384 AND NOT (d.classoid = 'pg_catalog.pg_namespace'::pg_catalog.regclass
          AND NOT d.objoid IN (SELECT oid FROM sys)))
        AND NOT EXISTS (SELECT 1 FROM member m WHERE m.classid = d.classoid AND m.objid = d.objoid) OFFSET 0) d
    CROSS JOIN LATERAL pg_catalog.pg_identify_object(d.classoid, d.objoid, d.objsubid) i
    LEFT JOIN rel r ON d.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass AND r.oid = d.objoid
    LEFT JOIN pg_catalog.pg_constraint k ON d.classoid = 'pg_catalog.pg_constraint'::pg_catalog.regclass
      AND k.oid = d.objoid
    LEFT JOIN rel kr ON kr.oid = k.conrelid
    LEFT JOIN LATERAL (SELECT COALESCE(tg.tgrelid, po.polrelid, ru.ev_class) AS oid
        FROM (SELECT 1) one
        LEFT JOIN pg_catalog.pg_trigger tg ON d.classoid = 'pg_catalog.pg_trigger'::pg_catalog.regclass
          AND tg.oid = d.objoid
        LEFT JOIN pg_catalog.pg_policy po ON d.classoid = 'pg_catalog.pg_policy'::pg_catalog.regclass
          AND po.oid = d.objoid
        LEFT JOIN pg_catalog.pg_rewrite ru ON d.classoid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass
          AND ru.oid = d.objoid) on_table ON true
    LEFT JOIN rel rr ON rr.oid = on_table.oid
    WHERE i.schema IS NULL OR NOT i.schema IN ('pg_catalog', 'information_schema')
  -- Every constraint of a table or domain outside the server's schemas and the extensions.
  UNION ALL
  SELECT 'definition' || E'\t' || i.type || E'\t' || i.identity,
      pg_catalog.md5(pg_catalog.concat_ws(' ', pg_catalog.pg_get_constraintdef(k.oid), k.condeferrable,
        k.condeferred, k.convalidated, k.connoinherit, k.conislocal)),
      COALESCE(r.entry, 'DOMAIN' || E'\t' || pg_catalog.translate(tn.nspname || ' ' || t.typname, E'\n\r', '  ')),
      NULL, NULL
    FROM pg_catalog.pg_constraint k
    LEFT JOIN rel r ON r.oid = k.conrelid
    LEFT JOIN pg_catalog.pg_type t ON t.oid = k.contypid
    LEFT JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace
    CROSS JOIN LATERAL pg_catalog.pg_identify_object('pg_catalog.pg_constraint'::pg_catalog.regclass, k.oid, 0) i
    WHERE NOT k.connamespace IN (SELECT oid FROM sys) AND (r.oid IS NOT NULL OR k.conrelid = 0 AND t.oid IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM member m WHERE m.classid = 'pg_catalog.pg_type'::pg_catalog.regclass
        AND m.objid = t.oid))
  -- Each column's definition.
  UNION ALL
  SELECT 'definition' || E'\t' || 'table column' || E'\t' ||
        pg_catalog.format('%I.%I.%I', r.nspname, r.relname, a.attname),
      pg_catalog.md5(pg_catalog.concat_ws(' ', pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull,
        a.attidentity, a.attgenerated, co.collname, pg_catalog.pg_get_expr(ad.adbin, ad.adrelid))),
      r.entry, NULL, NULL
    FROM rel r JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
    LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation
    WHERE r.relkind IN ('r', 'p', 'v', 'm', 'f')
  -- The default privileges, each with what makes it again.
  UNION ALL
  SELECT 'default privileges' || E'\t' || 'default privileges' || E'\t' || pg_catalog.format('FOR ROLE %I%s ON %s',
        pg_catalog.pg_get_userbyid(da.defaclrole), ' IN SCHEMA ' || pg_catalog.quote_ident(n.nspname), o.words),
      pg_catalog.md5((SELECT pg_catalog.string_agg(e.grantee::text || ' ' || e.privilege_type || ' ' ||
        e.is_grantable::text, ',' ORDER BY e.grantee, e.privilege_type, e.is_grantable)
        FROM pg_catalog.aclexplode(da.defaclacl) e)),
      'DEFAULT ACL' || E'\t' || pg_catalog.translate(COALESCE(n.nspname, '-'), E'\n\r', '  ') ||
        ' DEFAULT PRIVILEGES FOR ' || o.words, NULL,
      pg_catalog.json_build_object('role', pg_catalog.pg_get_userbyid(da.defaclrole), 'schema', n.nspname,
        'objects', o.words, 'acl', da.defaclacl::text)
    FROM pg_catalog.pg_default_acl da
    LEFT JOIN pg_catalog.pg_namespace n ON n.oid = da.defaclnamespace
    CROSS JOIN LATERAL (SELECT CASE da.defaclobjtype WHEN 'r' THEN 'TABLES' WHEN 'S' THEN 'SEQUENCES'
      WHEN 'f' THEN 'FUNCTIONS' WHEN 'T' THEN 'TYPES' ELSE 'SCHEMAS' END AS words) o
  -- The extensions: owner, schema and version.
  UNION ALL
  SELECT 'definition' || E'\t' || 'extension' || E'\t' || pg_catalog.quote_ident(e.extname),
      pg_catalog.md5(pg_catalog.concat_ws(' ', pg_catalog.pg_get_userbyid(e.extowner), n.nspname, e.extversion)),
      'EXTENSION' || E'\t- ' || e.extname, NULL, NULL
    FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace
) w)sql";

// The last check of the restore, after the standing step, in one statement: the default privileges in a
// schema that stood, which the drop of the schema takes with it, made again as they stood (but where the
// backup's listing names them: then they are the backup's); then the whole catalogue as kWholeCatalogue reads
// it compared with what it read before the script (@{before}), row by row by its identity. A row that differs
// (made, gone or changed) where no entry of the backup's listing (@{listing}, the identities of the entries
// restored) names the object it belongs to fails the unit of work with SQLSTATE kNotKept and, as its detail,
// [type, identity, "gone" | "made" | "definition" | "rights" | "comment"]. @{now} is kWholeCatalogue itself.
const char* const kWholeCheck = R"sql(DO $points_whole$
DECLARE
  before pg_catalog.jsonb := @{before}::pg_catalog.jsonb;
  listed text[] := ARRAY(SELECT pg_catalog.json_array_elements_text(@{listing}::pg_catalog.json));
  diff record;
  item record;
  what_type text;
  what_identity text;
BEGIN
  FOR diff IN SELECT b.value -> 4 AS d FROM pg_catalog.jsonb_array_elements(before) b
      WHERE b.value ->> 0 LIKE E'default privileges\t%' AND b.value -> 4 ->> 'schema' IS NOT NULL
        AND NOT (b.value ->> 2) = ANY (listed)
        AND EXISTS (SELECT 1 FROM pg_catalog.pg_namespace n WHERE n.nspname = b.value -> 4 ->> 'schema')
        AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_default_acl da
          JOIN pg_catalog.pg_namespace n ON n.oid = da.defaclnamespace
          WHERE n.nspname = b.value -> 4 ->> 'schema'
            AND pg_catalog.pg_get_userbyid(da.defaclrole) = b.value -> 4 ->> 'role'
            AND CASE da.defaclobjtype WHEN 'r' THEN 'TABLES' WHEN 'S' THEN 'SEQUENCES' WHEN 'f' THEN 'FUNCTIONS'
              WHEN 'T' THEN 'TYPES' ELSE 'SCHEMAS' END = b.value -> 4 ->> 'objects')
  LOOP
    FOR item IN SELECT e.grantee, e.privilege_type, e.is_grantable
        FROM pg_catalog.aclexplode((diff.d ->> 'acl')::pg_catalog.aclitem[]) e LOOP
      EXECUTE pg_catalog.format('ALTER DEFAULT PRIVILEGES FOR ROLE %I IN SCHEMA %I GRANT %s ON %s TO %s%s',
        diff.d ->> 'role', diff.d ->> 'schema', item.privilege_type, diff.d ->> 'objects',
        CASE WHEN item.grantee = 0 THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(item.grantee)) END,
        CASE WHEN item.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END);
    END LOOP;
  END LOOP;
  FOR diff IN SELECT pg_catalog.split_part(w.k, E'\t', 1) AS part, pg_catalog.split_part(w.k, E'\t', 2) AS type,
        pg_catalog.split_part(w.k, E'\t', 3) AS identity, w.what
      FROM (SELECT COALESCE(b.k, a.k) AS k,
          CASE WHEN b.k IS NULL THEN 'made' WHEN a.k IS NULL THEN 'gone' ELSE 'changed' END AS what
        FROM (SELECT e.value ->> 0 AS k, e.value ->> 1 AS v, e.value ->> 2 AS entry, e.value ->> 3 AS entry2
          FROM pg_catalog.jsonb_array_elements(before) e) b
        FULL JOIN (SELECT e.value ->> 0 AS k, e.value ->> 1 AS v, e.value ->> 2 AS entry, e.value ->> 3 AS entry2
          FROM pg_catalog.json_array_elements((@{now})::pg_catalog.json) e) a ON a.k = b.k
        WHERE a.v IS DISTINCT FROM b.v
          AND NOT COALESCE(b.entry = ANY (listed) OR b.entry2 = ANY (listed) OR a.entry = ANY (listed)
            OR a.entry2 = ANY (listed), false)) w
      ORDER BY w.k
      LIMIT 1
  LOOP
    what_type := diff.type;
    what_identity := diff.identity;
    -- The system's own objects are read by their catalogue and oid: named here.
    IF diff.type ~ '^[0-9]+$' THEN
      SELECT i.type, i.identity INTO what_type, what_identity FROM pg_catalog.pg_identify_object(diff.type::pg_catalog.oid,
        pg_catalog.split_part(diff.identity, ' ', 1)::pg_catalog.oid, pg_catalog.split_part(diff.identity, ' ', 2)::integer) i;
    END IF;
    RAISE EXCEPTION USING ERRCODE = '@{kNotKept}',
      MESSAGE = pg_catalog.format('%s %s stood before the restore and is not as it stood (%s %s)', what_type,
        what_identity, diff.part, diff.what),
      DETAIL = pg_catalog.json_build_array(what_type, what_identity, CASE WHEN diff.part IN ('rights', 'comment') THEN diff.part
        WHEN diff.what = 'changed' THEN CASE diff.part WHEN 'default privileges' THEN 'rights' ELSE diff.part END
        ELSE diff.what END)::text;
  END LOOP;
END
$points_whole$)sql";

// `sql` with each of its named parameters (@{name}) replaced by the text given for it.
QByteArray withParameters(QByteArray sql, std::initializer_list<std::pair<const char*, QByteArray>> given)
{
    for (const auto& [name, text] : given)
        sql.replace("@{" + QByteArray(name) + "}", text);
    return sql;
}

// The names an object's row holds of itself, and its comment: what an object renamed since differs by.
const char* const kNames = "ARRAY['tgname', 'relname', 'polname', 'rulename', 'stxname', 'conname', 'comment']::text[]";

// The columns of the table `c` as columnRow() gives them, by their names.
QString columnRows(const QString& c)
{
    return "COALESCE((SELECT pg_catalog.jsonb_object_agg(a.attname, " + columnRow("a", c) +
           ") FROM pg_catalog.pg_attribute a WHERE a.attrelid = " + c + ".oid AND a.attnum > 0 AND NOT a.attisdropped), "
           "'{}')";
}
// Options ("name=value") as a JSON array, none where `json` is null.
QString optionsOf(const QString& json)
{
    return "COALESCE(NULLIF(" + json + ", 'null'::pg_catalog.jsonb), '[]'::pg_catalog.jsonb)";
}
// Their names.
QString optionKeys(const QString& json)
{
    return "ARRAY(SELECT pg_catalog.split_part(ok.ok, '=', 1) FROM pg_catalog.jsonb_array_elements_text(" +
           optionsOf(json) + ") ok(ok))";
}
// The options of `was` whose names `now` lacks, as a text array.
QString optionsMissing(const QString& was, const QString& now)
{
    return "ARRAY(SELECT w FROM pg_catalog.jsonb_array_elements_text(" + optionsOf(was) +
           ") w WHERE NOT pg_catalog.split_part(w, '=', 1) = ANY (" + optionKeys(now) + "))";
}
// The options of the text array `options` as SET (…) takes them.
QString optionList(const QString& options)
{
    return "(SELECT pg_catalog.string_agg(pg_catalog.format('%s = %L', pg_catalog.split_part(w, '=', 1), "
           "pg_catalog.substr(w, pg_catalog.strpos(w, '=') + 1)), ', ') FROM pg_catalog.unnest(" + options + ") w)";
}
// Whether the options of `is` differ from those of `was` only by what the archive set (`archive`): every
// option of `was` whose name the archive did not set is in `is`, and every option of `is` is in `was` or
// set by the archive.
QString optionsKept(const QString& was, const QString& is, const QString& archive)
{
    return "(NOT EXISTS (SELECT 1 FROM pg_catalog.jsonb_array_elements_text(" + optionsOf(was) + ") ow(ow) WHERE NOT "
           "pg_catalog.split_part(ow.ow, '=', 1) = ANY (" + optionKeys(archive) + ") AND NOT " + optionsOf(is) +
           " ? ow.ow) AND NOT EXISTS (SELECT 1 FROM pg_catalog.jsonb_array_elements_text(" + optionsOf(is) +
           ") oi(oi) WHERE NOT " + optionsOf(was) + " ? oi.oi AND NOT " + optionsOf(archive) + " ? oi.oi))";
}

// The statements that give each object back what it had, from the look, and check that every object of the
// look is kept; but for what one restore gives it, which stands where the text holds kGiven: the look's
// objects, relations and tables (as the look's queries answered them), the identities of the archive's
// entries (listedEntry) and their catalogues and oids as JSON arrays, and the role what the restore made
// anew goes to, in that order.
const char kGiven = '\x01';
QString standingBlock()
{
    const QString given(kGiven);
    const QString owned = "(" + ownedObjects() + ")";
    const QString before =
        "pg_catalog.jsonb_to_recordset(look_objects) AS x(type text, names text[], args text[], owner "
        "pg_catalog.oid, acl pg_catalog.aclitem[], identity text, entry text, follows text, internal boolean, "
        "of_table pg_catalog.jsonb, oid pg_catalog.oid, columns pg_catalog.jsonb)";
    // What has an owner as `now_objects` holds it.
    const QString now = "pg_catalog.jsonb_to_recordset(now_objects) AS y(classid pg_catalog.oid, objid pg_catalog.oid, "
                        "owner pg_catalog.oid, acl pg_catalog.aclitem[], aclkind \"char\", type text, identity text, "
                        "names text[], args text[])";
    const QString same = "y.type = x.type AND y.names = x.names AND y.args = x.args";
    // Each column of what stood as a relation of the look (x) and as it stands now (a), with the rights the
    // look holds on it (w).
    const QString columnRights =
        "pg_catalog.json_to_recordset(look_relations)\n"
        "            AS x(oid pg_catalog.oid, kind text, schema text, name text, columns pg_catalog.json)\n"
        "          JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema\n"
        "          JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind::text = x.kind\n"
        "          JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
        "          LEFT JOIN pg_catalog.json_to_recordset(x.columns) AS w(name text, acl pg_catalog.aclitem[]) "
        "ON w.name = a.attname";
    // Each role's rights in `acl` (the owner's default where it has none) without their grantor, in order.
    const auto rights = [](const QString& acl, const QString& kind, const QString& owner) {
        return "(SELECT pg_catalog.array_agg(r.grantee::text || ' ' || r.privilege_type || ' ' || r.is_grantable::text "
               "ORDER BY r.grantee, r.privilege_type, r.is_grantable) FROM pg_catalog.aclexplode(COALESCE(" + acl +
               ", pg_catalog.acldefault(" + kind + ", " + owner + "))) r)";
    };
    return QStringLiteral(R"sql(DO $points_restore$
DECLARE
  -- The objects and the tables as jsonb, read once: each pass below reads them again.
  look_objects pg_catalog.jsonb := )sql") + given + QStringLiteral(R"sql(::pg_catalog.jsonb;
  look_relations pg_catalog.json := )sql") + given + QStringLiteral(R"sql(::pg_catalog.json;
  look_tables pg_catalog.jsonb := )sql") + given + QStringLiteral(R"sql(::pg_catalog.jsonb;
  listing pg_catalog.json := )sql") + given + QStringLiteral(R"sql(::pg_catalog.json;
  listed text[] := ARRAY(SELECT DISTINCT pg_catalog.json_array_elements_text(listing));
  -- The catalogue and oid each entry of the listing had where the archive was made ("<catalog> <oid>").
  listed_oids text[] := ARRAY(SELECT pg_catalog.json_array_elements_text()sql") + given + QStringLiteral(R"sql(::pg_catalog.json));
  tables_owner text := )sql") + given + QStringLiteral(R"sql(;
  maker pg_catalog.oid := (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname = current_user);
  o record;
  g record;
  step_sql text;
  now_owner pg_catalog.oid;
  now_objects pg_catalog.jsonb;
  stale boolean := true;
  -- What this step made again on the tables ("<table oid> <kind> <schema> <name>"), and each table as the
  -- archive left it (its row and its columns' rows, by the table's oid).
  made_again text[] := '{}';
  -- Of those, what has an owner (a sequence, a statistics object), by its type and identity as
  -- pg_identify_object gives them: new, and as it stood.
  remade text[] := '{}';
  archived pg_catalog.jsonb := '{}';
  now_stands pg_catalog.jsonb;
  -- The tables this step changed anything on (what it did not change stands as the archive left it).
  touched pg_catalog.oid[] := '{}';
  -- The tables the archive did not leave as they stood, with everything on them.
  processed pg_catalog.oid[];
  -- The constraints that stood on each table and are the backup's own ("<table oid> <name>"), renamed since.
  backups_own text[] := '{}';
  options text[];
BEGIN
  -- What stood on each table and is not there (the archive made the table anew, or took it away): triggers,
  -- indexes, constraints, policies, rules, statistics objects and sequences by their names (a trigger and a
  -- rule in the state it stood in, a sequence with its value, owned by its column where the table has it),
  -- the membership in publications; then what the archive left at its default on what stands on the table,
  -- on the table itself and on its columns: comments, storage parameters, replica identity, row-level
  -- security, statistics targets, column options, storage and compression. What the archive itself set
  -- stays. Made first: what has an owner gets it back below.
  -- Each table as the archive left it (its row and its columns' rows; what stands on it, below, where the
  -- table needs something), by its oid.
  archived := COALESCE((SELECT pg_catalog.jsonb_object_agg(c.oid::text, pg_catalog.jsonb_build_object(
      'class', )sql") + tableRow("c") + QStringLiteral(R"sql(, 'columns', )sql") + columnRows("c") + QStringLiteral(R"sql())
    FROM pg_catalog.jsonb_to_recordset(look_tables) AS x(schema text, name text)
    JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
    JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind IN ('r', 'p')), '{}');
  -- A table the archive left as it stood, with everything on it, needs nothing: its row and its columns' as
  -- they stood, nothing that stood on it gone or without the comment it had, in every publication it was in.
  -- What stands on it is told by its names alone here, read for all the tables at once; whole (below) only
  -- for the tables that need something.
  processed := ARRAY(WITH t AS MATERIALIZED (SELECT c.oid AS now, x.*
        FROM pg_catalog.jsonb_to_recordset(look_tables) AS x(schema text, name text, class pg_catalog.jsonb,
          columns pg_catalog.json, stands pg_catalog.json, published pg_catalog.json)
        JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
        JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind IN ('r', 'p')),
      stands_now AS MATERIALIZED ()sql") + namesStandingOn("t") + QStringLiteral(R"sql()
    SELECT t.now FROM t
      WHERE t.class IS DISTINCT FROM archived -> (t.now::text) -> 'class'
        OR EXISTS (SELECT 1 FROM pg_catalog.json_to_recordset(t.columns) AS m(name text, row pg_catalog.jsonb)
          WHERE archived -> (t.now::text) -> 'columns' -> m.name IS DISTINCT FROM m.row)
        OR EXISTS (SELECT 1 FROM pg_catalog.json_to_recordset(t.stands) AS b(kind text, schema text, name text, note text)
          LEFT JOIN stands_now a ON a.rel = t.now AND a.kind = b.kind AND a.schema = b.schema AND a.name = b.name
          WHERE a.kind IS NULL OR b.note IS NOT NULL AND NOT a.noted)
        OR EXISTS (SELECT 1 FROM pg_catalog.json_to_recordset(t.published) AS m(name text)
          WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_publication_rel r
            JOIN pg_catalog.pg_publication b ON b.oid = r.prpubid WHERE r.prrelid = t.now AND b.pubname = m.name)));
  IF processed <> '{}' THEN
    archived := archived || COALESCE((SELECT pg_catalog.jsonb_object_agg(c.oid::text, (archived -> (c.oid::text)) ||
        pg_catalog.jsonb_build_object('stands', (SELECT COALESCE(pg_catalog.jsonb_agg(a), '[]') FROM ()sql") +
           standsOn("c.oid", "n.nspname", "c.relname") + QStringLiteral(R"sql() a)))
      FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      WHERE c.oid = ANY (processed)), '{}');
  END IF;
  FOR o IN SELECT * FROM (SELECT c.oid AS now, c.relrowsecurity AS now_rls, c.relforcerowsecurity AS now_force, x.*,
          archived -> (c.oid::text) -> 'class' AS now_class, archived -> (c.oid::text) -> 'columns' AS now_columns,
          archived -> (c.oid::text) -> 'stands' AS now_stands
        FROM pg_catalog.jsonb_to_recordset(look_tables) AS x(oid pg_catalog.oid, schema text, name text,
          rls boolean, force boolean, comment text, class pg_catalog.jsonb, replident_index text, columns pg_catalog.json,
          stands pg_catalog.json, published pg_catalog.json)
        JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
        JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind IN ('r', 'p')) t
      WHERE t.now = ANY (processed)
    LOOP
    now_stands := o.now_stands;
    -- What the shop renamed since the backup (or made anew under another name) the archive made again under
    -- the name it had then: on the same table, of the same kind, the same but for its name, under a name that
    -- did not stand, where the name that stood is not there. It is taken away, and made again below as it
    -- stood, once. (The oid the listing gives does not tell it: it is gone once a restore made the object anew.)
    FOR g IN SELECT DISTINCT a.target
        FROM pg_catalog.json_to_recordset(o.stands) AS b(kind text, schema text, name text, qname text, row pg_catalog.jsonb)
        JOIN pg_catalog.jsonb_to_recordset(now_stands) AS a(kind text, schema text, name text, qname text,
          row pg_catalog.jsonb, target text) ON a.kind = b.kind AND a.name <> b.name
        WHERE b.kind IN ('trigger', 'index', 'policy', 'rule', 'statistics')
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.json_to_recordset(o.stands) AS d(kind text, schema text, name text)
            WHERE d.kind = a.kind AND d.schema = a.schema AND d.name = a.name)
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.jsonb_to_recordset(now_stands) AS d(kind text, schema text, name text)
            WHERE d.kind = b.kind AND d.schema = b.schema AND d.name = b.name)
          AND (NOT a.row ? 'def' OR pg_catalog.strpos(a.row ->> 'def', a.qname) > 0)
          AND CASE WHEN a.row ? 'def' THEN pg_catalog.jsonb_set(a.row, '{def}', pg_catalog.to_jsonb(pg_catalog.overlay(
              a.row ->> 'def', b.qname, pg_catalog.strpos(a.row ->> 'def', a.qname), pg_catalog.length(a.qname))))
              ELSE a.row END - )sql") + kNames + QStringLiteral(R"sql(
            = b.row - )sql") + kNames + QStringLiteral(R"sql( LOOP
      touched := touched || o.now;
      EXECUTE 'DROP ' || g.target;
    END LOOP;
    -- A constraint of the backup's renamed since stands under the backup's name, which the archive made it
    -- again with, and is not made again under the name it stood with: the listing names it by the catalogue
    -- and oid it stood with, or the table holds, under a name that did not stand, one the same but for its
    -- name where the name that stood is not there (a check constraint is no entry of its own, nor one the
    -- restore made anew since).
    backups_own := backups_own || ARRAY(SELECT o.now || ' ' || b.name
        FROM pg_catalog.json_to_recordset(o.stands) AS b(kind text, name text, cat pg_catalog.oid, oid pg_catalog.oid,
          row pg_catalog.jsonb)
        WHERE b.kind = 'constraint'
          AND NOT EXISTS (SELECT 1 FROM pg_catalog.jsonb_to_recordset(now_stands) AS d(kind text, name text)
            WHERE d.kind = b.kind AND d.name = b.name)
          AND ((b.cat || ' ' || b.oid) = ANY (listed_oids)
            OR EXISTS (SELECT 1 FROM pg_catalog.jsonb_to_recordset(now_stands) AS a(kind text, name text,
                row pg_catalog.jsonb)
              WHERE a.kind = b.kind AND a.name <> b.name AND a.row - )sql") + kNames + QStringLiteral(R"sql( = b.row - )sql") +
           kNames + QStringLiteral(R"sql(
                AND NOT EXISTS (SELECT 1 FROM pg_catalog.json_to_recordset(o.stands) AS d(kind text, name text)
                  WHERE d.kind = a.kind AND d.name = a.name))));
    -- Each as it stood, from its catalogue row: the statement that makes it and what follows that statement.
    FOR g IN SELECT m.* FROM (
          SELECT b.kind, b.schema, b.name, CASE b.kind
              WHEN 'constraint' THEN pg_catalog.format('ALTER TABLE %I.%I ADD CONSTRAINT %I %s', o.schema, o.name,
                b.name, b.row ->> 'def')
              WHEN 'policy' THEN pg_catalog.format('CREATE POLICY %I ON %I.%I AS %s FOR %s TO %s%s%s', b.name, o.schema,
                o.name, CASE WHEN (b.row ->> 'polpermissive')::boolean THEN 'PERMISSIVE' ELSE 'RESTRICTIVE' END,
                CASE b.row ->> 'polcmd' WHEN 'r' THEN 'SELECT' WHEN 'a' THEN 'INSERT' WHEN 'w' THEN 'UPDATE'
                  WHEN 'd' THEN 'DELETE' ELSE 'ALL' END,
                (SELECT pg_catalog.string_agg(CASE WHEN r.r::pg_catalog.oid = 0 THEN 'PUBLIC'
                   ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(r.r::pg_catalog.oid)) END, ', ')
                 FROM pg_catalog.jsonb_array_elements_text(b.row -> 'polroles') r(r)),
                ' USING (' || (b.row ->> 'using') || ')', ' WITH CHECK (' || (b.row ->> 'check') || ')')
              WHEN 'rule' THEN pg_catalog.rtrim(b.row ->> 'def', ';')
              WHEN 'sequence' THEN pg_catalog.format('CREATE %sSEQUENCE %I.%I AS %s INCREMENT BY %s MINVALUE %s '
                  || 'MAXVALUE %s START WITH %s CACHE %s %sCYCLE',
                CASE WHEN b.row ->> 'relpersistence' = 'u' THEN 'UNLOGGED ' ELSE '' END, b.schema, b.name,
                pg_catalog.format_type((b.row ->> 'seqtypid')::pg_catalog.oid, NULL), b.row ->> 'seqincrement',
                b.row ->> 'seqmin', b.row ->> 'seqmax', b.row ->> 'seqstart', b.row ->> 'seqcache',
                CASE WHEN (b.row ->> 'seqcycle')::boolean THEN '' ELSE 'NO ' END)
              ELSE b.row ->> 'def' END AS def,
            CASE
              WHEN b.kind IN ('trigger', 'rule') AND COALESCE(b.row ->> 'tgenabled', b.row ->> 'ev_enabled') <> 'O'
                THEN pg_catalog.json_build_array(pg_catalog.format('ALTER TABLE %I.%I %s %s %I', o.schema, o.name,
                  CASE COALESCE(b.row ->> 'tgenabled', b.row ->> 'ev_enabled') WHEN 'D' THEN 'DISABLE'
                    WHEN 'R' THEN 'ENABLE REPLICA' ELSE 'ENABLE ALWAYS' END, pg_catalog.upper(b.kind), b.name))
              WHEN b.kind = 'index' AND (b.row ->> 'indisclustered')::boolean
                THEN pg_catalog.json_build_array(pg_catalog.format('ALTER TABLE %I.%I CLUSTER ON %I', o.schema,
                  o.name, b.name))
              WHEN b.kind = 'statistics' AND COALESCE((b.row ->> 'stxstattarget')::int, -1) >= 0
                THEN pg_catalog.json_build_array(pg_catalog.format('ALTER STATISTICS %I.%I SET STATISTICS %s',
                  b.schema, b.name, b.row ->> 'stxstattarget'))
              WHEN b.kind = 'sequence' AND b.row ->> 'last' IS NOT NULL
                THEN pg_catalog.json_build_array(pg_catalog.format(
                  'SELECT pg_catalog.setval(%L::pg_catalog.regclass, %s)', pg_catalog.format('%I.%I', b.schema, b.name),
                  b.row ->> 'last'))
            END AS after,
            CASE WHEN b.kind = 'sequence' THEN b.row ->> 'column' END AS owned_by
          FROM pg_catalog.json_to_recordset(o.stands) AS b(kind text, schema text, name text, row pg_catalog.jsonb)
          UNION ALL SELECT 'publication', NULL, p.name, p.def, NULL, NULL
          FROM pg_catalog.json_to_recordset(o.published) AS p(name text, def text)) m
        WHERE NOT (m.kind = 'constraint' AND (o.now || ' ' || m.name) = ANY (backups_own)) AND NOT CASE m.kind
          WHEN 'trigger' THEN EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t WHERE t.tgrelid = o.now AND t.tgname = m.name)
          WHEN 'policy' THEN EXISTS (SELECT 1 FROM pg_catalog.pg_policy p WHERE p.polrelid = o.now AND p.polname = m.name)
          WHEN 'rule' THEN EXISTS (SELECT 1 FROM pg_catalog.pg_rewrite r WHERE r.ev_class = o.now AND r.rulename = m.name)
          WHEN 'constraint' THEN EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conrelid = o.now
            AND k.conname = m.name)
          WHEN 'statistics' THEN EXISTS (SELECT 1 FROM pg_catalog.pg_statistic_ext s JOIN pg_catalog.pg_namespace sn
            ON sn.oid = s.stxnamespace WHERE sn.nspname = m.schema AND s.stxname = m.name)
          -- A table joins no publication that is gone: the check below names it.
          WHEN 'publication' THEN NOT EXISTS (SELECT 1 FROM pg_catalog.pg_publication b WHERE b.pubname = m.name)
            OR EXISTS (SELECT 1 FROM pg_catalog.pg_publication_rel r JOIN pg_catalog.pg_publication b
              ON b.oid = r.prpubid WHERE r.prrelid = o.now AND b.pubname = m.name)
          ELSE pg_catalog.to_regclass(pg_catalog.format('%I.%I', m.schema, m.name)) IS NOT NULL END LOOP
      touched := touched || o.now;
      EXECUTE g.def;
      FOR step_sql IN SELECT pg_catalog.json_array_elements_text(g.after) LOOP
        touched := touched || o.now;
        EXECUTE step_sql;
      END LOOP;
      IF EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = o.now AND a.attname = g.owned_by
          AND NOT a.attisdropped) THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('ALTER SEQUENCE %I.%I OWNED BY %I.%I.%I', g.schema, g.name, o.schema, o.name,
          g.owned_by);
      END IF;
      made_again := made_again || (o.now || ' ' || g.kind || ' ' || COALESCE(g.schema, '') || ' ' || g.name);
      IF g.kind IN ('sequence', 'statistics') THEN
        remade := remade || (CASE g.kind WHEN 'sequence' THEN 'sequence' ELSE 'statistics object' END || ' ' ||
          pg_catalog.format('%I.%I', g.schema, g.name));
      END IF;
    END LOOP;
    -- Comments, on what the archive made without one and on what was made again above.
    FOR g IN SELECT b.note FROM pg_catalog.json_to_recordset(o.stands) AS b(kind text, schema text, name text, note text)
        LEFT JOIN pg_catalog.jsonb_to_recordset(now_stands) AS a(kind text, schema text, name text, note text)
          ON a.kind = b.kind AND a.schema = b.schema AND a.name = b.name
        WHERE b.note IS NOT NULL AND a.note IS NULL
          AND NOT (b.kind = 'constraint' AND (o.now || ' ' || b.name) = ANY (backups_own)) LOOP
      touched := touched || o.now;
      EXECUTE g.note;
    END LOOP;
    options := )sql") + optionsMissing("o.class -> 'reloptions'", "o.now_class -> 'reloptions'") + QStringLiteral(R"sql(;
    IF options <> '{}' THEN
      touched := touched || o.now;
      EXECUTE pg_catalog.format('ALTER TABLE %I.%I SET (%s)', o.schema, o.name, )sql") + optionList("options") +
           QStringLiteral(R"sql();
    END IF;
    IF o.class ->> 'relreplident' <> 'd' AND o.now_class ->> 'relreplident' = 'd'
        AND (o.class ->> 'relreplident' <> 'i' OR o.replident_index IS NOT NULL) THEN
      touched := touched || o.now;
      EXECUTE pg_catalog.format('ALTER TABLE %I.%I REPLICA IDENTITY %s', o.schema, o.name,
        CASE o.class ->> 'relreplident' WHEN 'f' THEN 'FULL' WHEN 'n' THEN 'NOTHING'
          ELSE pg_catalog.format('USING INDEX %I', o.replident_index) END);
    END IF;
    IF o.rls AND NOT o.now_rls THEN
      touched := touched || o.now;
      EXECUTE pg_catalog.format('ALTER TABLE %I.%I ENABLE ROW LEVEL SECURITY', o.schema, o.name);
    END IF;
    IF o.force AND NOT o.now_force THEN
      touched := touched || o.now;
      EXECUTE pg_catalog.format('ALTER TABLE %I.%I FORCE ROW LEVEL SECURITY', o.schema, o.name);
    END IF;
    IF o.comment IS NOT NULL AND )sql") + commentOn("o.now", "pg_class") + QStringLiteral(R"sql( IS NULL THEN
      touched := touched || o.now;
      EXECUTE pg_catalog.format('COMMENT ON TABLE %I.%I IS %L', o.schema, o.name, o.comment);
    END IF;
    FOR g IN SELECT m.name, m.comment, m.row, m.storage, o.now_columns -> m.name AS now_row
        FROM pg_catalog.json_to_recordset(o.columns) AS m(name text, comment text, row pg_catalog.jsonb, storage text)
        WHERE o.now_columns ? m.name LOOP
      IF g.comment IS NOT NULL AND g.now_row ->> 'comment' IS NULL THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('COMMENT ON COLUMN %I.%I.%I IS %L', o.schema, o.name, g.name, g.comment);
      END IF;
      IF COALESCE((g.row ->> 'attstattarget')::int, -1) >= 0 AND COALESCE((g.now_row ->> 'attstattarget')::int, -1) < 0 THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('ALTER TABLE %I.%I ALTER COLUMN %I SET STATISTICS %s', o.schema, o.name, g.name,
          g.row ->> 'attstattarget');
      END IF;
      options := )sql") + optionsMissing("g.row -> 'attoptions'", "g.now_row -> 'attoptions'") +
           QStringLiteral(R"sql(;
      IF options <> '{}' THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('ALTER TABLE %I.%I ALTER COLUMN %I SET (%s)', o.schema, o.name, g.name, )sql") +
           optionList("options") + QStringLiteral(R"sql();
      END IF;
      IF g.row ->> 'attstorage' <> g.storage AND g.now_row ->> 'attstorage' = g.storage THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('ALTER TABLE %I.%I ALTER COLUMN %I SET STORAGE %s', o.schema, o.name, g.name,
          CASE g.row ->> 'attstorage' WHEN 'p' THEN 'PLAIN' WHEN 'e' THEN 'EXTERNAL' WHEN 'm' THEN 'MAIN'
            ELSE 'EXTENDED' END);
      END IF;
      IF COALESCE(g.row ->> 'attcompression', '') <> '' AND COALESCE(g.now_row ->> 'attcompression', '') = '' THEN
        touched := touched || o.now;
        EXECUTE pg_catalog.format('ALTER TABLE %I.%I ALTER COLUMN %I SET COMPRESSION %s', o.schema, o.name, g.name,
          CASE g.row ->> 'attcompression' WHEN 'l' THEN 'lz4' ELSE 'pglz' END);
      END IF;
    END LOOP;
  END LOOP;
  -- What has an owner, as it stands (`now_objects`): read again only after a step below changed an owner or
  -- a right, so that each step and the check see it as it is.
  FOR pass IN 1..3 LOOP
    IF stale THEN
      now_objects := (SELECT pg_catalog.jsonb_agg(pg_catalog.jsonb_build_object('classid', y.classid::pg_catalog.oid,
          'objid', y.objid, 'owner', y.owner, 'acl', y.acl, 'aclkind', y.aclkind, 'type', y.type,
          'identity', y.identity, 'names', y.names, 'args', y.args)) FROM )sql") + owned + QStringLiteral(R"sql( y);
      stale := false;
    END IF;
    IF pass = 1 THEN
      -- What stood before gets back its owner; what the restore made anew under the role logged in goes to the
      -- owner of the system's tables, but for what only a superuser may own (event triggers, foreign-data
      -- wrappers). Schemas first; a sequence of a column follows its table.
      FOR o IN SELECT * FROM (
        SELECT y.classid, y.objid, y.type, y.identity, pg_catalog.pg_get_userbyid(x.owner) AS owner_to, y.owner
          FROM )sql") + before + " JOIN " + now + " ON " + same + QStringLiteral(R"sql(
        UNION ALL
        SELECT y.classid, y.objid, y.type, y.identity, tables_owner, y.owner FROM )sql") + now + QStringLiteral(R"sql(
          WHERE tables_owner <> '' AND tables_owner <> current_user AND y.owner = maker
          AND y.type NOT IN ('event trigger', 'foreign-data wrapper')
          AND NOT EXISTS (SELECT 1 FROM )sql") + before + " WHERE " + same + QStringLiteral(R"sql()
        ) u ORDER BY u.classid <> 'pg_catalog.pg_namespace'::pg_catalog.regclass, u.type = 'sequence'
      LOOP
        now_owner := o.owner;
        IF o.type = 'sequence' THEN
          SELECT c.relowner INTO now_owner FROM pg_catalog.pg_class c WHERE c.oid = o.objid;
        END IF;
        CONTINUE WHEN pg_catalog.pg_get_userbyid(now_owner) = o.owner_to;
        stale := true;
        EXECUTE pg_catalog.format('ALTER %s %s OWNER TO %I', CASE o.type WHEN 'statistics object' THEN 'STATISTICS'
          WHEN 'foreign-data wrapper' THEN 'FOREIGN DATA WRAPPER' ELSE pg_catalog.upper(o.type) END, o.identity,
          o.owner_to);
      END LOOP;
    ELSIF pass = 2 THEN
      -- Each role's rights as they stood, on each object and then on the columns of its tables, granted by its
      -- owner. The columns are read once the objects' rights are given back: a table's REVOKE takes the rights
      -- on its columns with it.
      FOR rights_step IN 1..2 LOOP
      FOR o IN
        SELECT 1 AS step, CASE y.aclkind WHEN 'n' THEN 'SCHEMA' WHEN 'r' THEN 'TABLE' WHEN 's' THEN 'SEQUENCE'
            WHEN 'f' THEN 'ROUTINE' WHEN 'T' THEN 'TYPE' WHEN 'L' THEN 'LARGE OBJECT' WHEN 'F' THEN 'FOREIGN DATA WRAPPER'
            WHEN 'S' THEN 'FOREIGN SERVER' ELSE 'LANGUAGE' END AS word, y.identity AS target, '' AS col,
            COALESCE(y.acl, pg_catalog.acldefault(y.aclkind, y.owner)) AS now_acl,
            COALESCE(x.acl, pg_catalog.acldefault(y.aclkind, x.owner)) AS was_acl
          FROM )sql") + before + " JOIN " + now + " ON " + same + QStringLiteral(R"sql( WHERE rights_step = 1 AND y.aclkind IS NOT NULL
        UNION ALL
        SELECT 2, 'TABLE', pg_catalog.format('%I.%I', x.schema, x.name), pg_catalog.format(' (%I)', a.attname),
            a.attacl, w.acl
          FROM )sql") + columnRights + QStringLiteral(R"sql(
          WHERE rights_step = 2 AND (a.attacl IS NOT NULL OR w.acl IS NOT NULL)
      LOOP
        CONTINUE WHEN o.now_acl IS NOT DISTINCT FROM o.was_acl;
        stale := true;
        FOR g IN SELECT DISTINCT e.grantee FROM pg_catalog.aclexplode(o.now_acl) e LOOP
          EXECUTE pg_catalog.format('REVOKE ALL%s ON %s %s FROM %s CASCADE', o.col, o.word, o.target,
            CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END);
        END LOOP;
        FOR g IN SELECT e.grantee, e.privilege_type, e.is_grantable FROM pg_catalog.aclexplode(o.was_acl) e LOOP
          EXECUTE pg_catalog.format('GRANT %s%s ON %s %s TO %s%s', g.privilege_type, o.col, o.word, o.target,
            CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(g.grantee)) END,
            CASE WHEN g.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END);
        END LOOP;
      END LOOP;
      END LOOP;
    ELSE
      -- The whole promise: every object that stood before is there with its owner and each role's rights on it.
      -- Where the archive's listing names it, its owner and rights may be the archive's, but it stands again,
      -- its address the same: the listing's text does not tell a schema or name with a blank from the next
      -- (schema "a b" with table "c" and schema "a" with table "b c" are listed alike). What belongs to a
      -- table's definition (an identity column's sequence) may be gone where the listing names the table and
      -- the restore made the table anew under the same schema and name: the archive holds that table. What a
      -- table's drop takes with it beside the table was made again above. What the listing does not name is
      -- the object that stood, its oid the same, and a relation has the columns it had (their data is in
      -- them), but for what the drop of a table the listing names takes with it and what this step made
      -- again. Else the unit of work fails naming the object (a table before what follows it and what
      -- belongs to its definition).
      FOR o IN SELECT x.type, x.identity,
            CASE WHEN y.objid IS NULL THEN 'gone' WHEN k.kept AND y.objid <> x.oid THEN 'replaced'
              WHEN k.columns <> x.columns THEN 'columns' WHEN y.owner <> x.owner THEN 'owner' ELSE 'rights' END AS what
          FROM )sql") + before + " LEFT JOIN " + now + " ON " + same + QStringLiteral(R"sql(
          LEFT JOIN pg_catalog.unnest(listed) l(id) ON l.id = x.entry AND y.objid IS NOT NULL
          LEFT JOIN pg_catalog.unnest(listed) t(id) ON x.internal AND t.id = x.follows AND EXISTS (SELECT 1
              FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname = x.of_table ->> 'schema' AND c.relname = x.of_table ->> 'name'
                AND c.relkind IN ('r', 'p') AND c.oid <> (x.of_table ->> 'oid')::pg_catalog.oid)
          LEFT JOIN pg_catalog.unnest(listed) f(id) ON f.id = x.follows
          LEFT JOIN (SELECT DISTINCT r.id FROM pg_catalog.unnest(remade) r(id)) r ON r.id = x.type || ' ' || x.identity
          CROSS JOIN LATERAL (SELECT f.id IS NULL AND r.id IS NULL AS kept) kept
          CROSS JOIN LATERAL (SELECT kept.kept, CASE WHEN kept.kept AND x.columns IS NOT NULL AND y.objid IS NOT NULL
              THEN )sql") + columnsOf("y.objid") + QStringLiteral(R"sql( END AS columns) k
          WHERE l.id IS NULL AND t.id IS NULL
            AND (y.objid IS NULL OR k.kept AND y.objid <> x.oid OR y.owner <> x.owner
              OR y.aclkind IS NOT NULL AND )sql") +
               rights("y.acl", "y.aclkind", "y.owner") + " IS DISTINCT FROM " + rights("x.acl", "y.aclkind", "x.owner") +
               QStringLiteral(R"sql(
              OR k.columns <> x.columns)
          ORDER BY x.internal IS TRUE, x.follows IS NOT NULL
          LIMIT 1
      LOOP
        RAISE EXCEPTION USING ERRCODE = ')sql") + kNotKept + QStringLiteral(R"sql(',
          MESSAGE = pg_catalog.format('%s %s stood before the restore and %s', o.type, o.identity, CASE o.what
            WHEN 'gone' THEN 'is gone' WHEN 'replaced' THEN 'was made anew' WHEN 'columns' THEN 'has other columns'
            WHEN 'owner' THEN 'has another owner' ELSE 'has other rights' END),
          DETAIL = pg_catalog.json_build_array(o.type, o.identity, o.what)::text;
      END LOOP;
      -- Each role's rights on the columns of what stood, as they stood (whoever granted them).
      FOR o IN SELECT pg_catalog.format('%I.%I.%I', x.schema, x.name, a.attname) AS identity
          FROM )sql") + columnRights + QStringLiteral(R"sql(
          WHERE (a.attacl IS NOT NULL OR w.acl IS NOT NULL)
            AND (SELECT pg_catalog.array_agg(r.grantee::text || ' ' || r.privilege_type || ' ' || r.is_grantable::text
                   ORDER BY r.grantee, r.privilege_type, r.is_grantable) FROM pg_catalog.aclexplode(a.attacl) r)
              IS DISTINCT FROM (SELECT pg_catalog.array_agg(r.grantee::text || ' ' || r.privilege_type || ' ' ||
                   r.is_grantable::text ORDER BY r.grantee, r.privilege_type, r.is_grantable)
                 FROM pg_catalog.aclexplode(w.acl) r)
          LIMIT 1
      LOOP
        RAISE EXCEPTION USING ERRCODE = ')sql") + kNotKept + QStringLiteral(R"sql(',
          MESSAGE = pg_catalog.format('table column %s stood before the restore and has other rights', o.identity),
          DETAIL = pg_catalog.json_build_array('table column', o.identity, 'rights')::text;
      END LOOP;
      -- What stood on the system's tables as the catalogue holds it: what this step made again, whole; the
      -- comments it put back; the table's own row and its columns', less what the archive set itself (a
      -- property the archive left at its default stands as it stood). What the archive made stays as the
      -- archive holds it. Else the unit of work fails naming the object and what differs. A table the
      -- archive left as it stood is as it stood (where the archive left every table so, none is read again).
      IF processed <> '{}' THEN
        FOR g IN SELECT w.* FROM (SELECT c.oid AS now, x.*,
              CASE WHEN c.oid = ANY (touched) THEN )sql") + tableRow("c") +
           QStringLiteral(R"sql( ELSE archived -> (c.oid::text) -> 'class' END AS now_class,
              CASE WHEN c.oid = ANY (touched) THEN )sql") + columnRows("c") +
           QStringLiteral(R"sql( ELSE archived -> (c.oid::text) -> 'columns' END AS now_columns
            FROM pg_catalog.jsonb_to_recordset(look_tables) AS x(schema text, name text, class pg_catalog.jsonb,
              columns pg_catalog.json, stands pg_catalog.json)
            JOIN pg_catalog.pg_namespace n ON n.nspname = x.schema
            JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relname = x.name AND c.relkind IN ('r', 'p')
            WHERE c.oid = ANY (processed)) tb
          CROSS JOIN LATERAL (
          SELECT b.kind, CASE WHEN b.kind IN ('index', 'statistics', 'sequence')
                THEN pg_catalog.format('%I.%I', b.schema, b.name)
                ELSE pg_catalog.format('%I ON %I.%I', b.name, tb.schema, tb.name) END AS identity,
              CASE WHEN a.kind IS NULL THEN 'gone' ELSE 'changed' END AS what,
              (SELECT pg_catalog.string_agg(e.k, ', ' ORDER BY e.k) FROM pg_catalog.jsonb_each(b.row) e(k, v)
                WHERE a.row -> e.k IS DISTINCT FROM e.v) AS property
            FROM pg_catalog.json_to_recordset(tb.stands) AS b(kind text, schema text, name text, row pg_catalog.jsonb)
            LEFT JOIN (SELECT s0.kind, s0.schema, s0.name, s0.row FROM ()sql") +
           standsOn("tb.now", "tb.schema", "tb.name") + QStringLiteral(R"sql() s0 WHERE tb.now = ANY (touched)
              UNION ALL SELECT s1.* FROM pg_catalog.jsonb_to_recordset(archived -> (tb.now::text) -> 'stands')
                AS s1(kind text, schema text, name text, row pg_catalog.jsonb) WHERE NOT tb.now = ANY (touched)) a
              ON a.kind = b.kind AND a.schema = b.schema AND a.name = b.name
            WHERE NOT (b.kind = 'constraint' AND (tb.now || ' ' || b.name) = ANY (backups_own)) AND (a.kind IS NULL
              OR (tb.now || ' ' || b.kind || ' ' || b.schema || ' ' || b.name) = ANY (made_again) AND a.row <> b.row
              OR b.row ->> 'comment' IS NOT NULL AND a.row ->> 'comment' IS NULL)
            UNION ALL
            SELECT 'table', pg_catalog.format('%I.%I', tb.schema, tb.name), 'changed', e.k
            FROM pg_catalog.jsonb_each(tb.class) e(k, v),
            LATERAL (SELECT archived -> (tb.now::text) -> 'class' -> e.k AS v) r
            WHERE tb.now_class -> e.k IS DISTINCT FROM e.v AND NOT COALESCE(CASE e.k
              WHEN 'reloptions' THEN )sql") + optionsKept("e.v", "tb.now_class -> e.k", "r.v") + QStringLiteral(R"sql(
              WHEN 'relreplident' THEN r.v <> '"d"'
              WHEN 'relrowsecurity' THEN r.v <> 'false'
              WHEN 'relforcerowsecurity' THEN r.v <> 'false'
              WHEN 'comment' THEN r.v <> 'null'
              ELSE false END, false)
            UNION ALL
            SELECT 'table column', pg_catalog.format('%I.%I.%I', tb.schema, tb.name, m.name), 'changed', e.k
            FROM pg_catalog.json_to_recordset(tb.columns) AS m(name text, row pg_catalog.jsonb, storage text)
            CROSS JOIN pg_catalog.jsonb_each(m.row) e(k, v),
            LATERAL (SELECT archived -> (tb.now::text) -> 'columns' -> m.name -> e.k AS v) r
            WHERE tb.now_columns ? m.name AND tb.now_columns -> m.name -> e.k IS DISTINCT FROM e.v
              AND NOT COALESCE(CASE e.k
              WHEN 'attoptions' THEN )sql") + optionsKept("e.v", "tb.now_columns -> m.name -> e.k", "r.v") +
           QStringLiteral(R"sql(
              WHEN 'attstattarget' THEN COALESCE((r.v #>> '{}')::int, -1) >= 0
              WHEN 'attstorage' THEN r.v #>> '{}' <> m.storage
              WHEN 'attcompression' THEN COALESCE(r.v #>> '{}', '') <> ''
              WHEN 'comment' THEN r.v <> 'null'
              ELSE false END, false)
          ) w
          LIMIT 1
        LOOP
          RAISE EXCEPTION USING ERRCODE = ')sql") + kNotKept + QStringLiteral(R"sql(',
            MESSAGE = pg_catalog.format('%s %s stood before the restore and %s (%s)', g.kind, g.identity,
              CASE g.what WHEN 'gone' THEN 'is gone' ELSE 'is not as it stood' END, g.property),
            DETAIL = pg_catalog.json_build_array(g.kind, g.identity, g.what, g.property)::text;
        END LOOP;
      END IF;
    END IF;
  END LOOP;
END
$points_restore$)sql");
}

// The kind of an object in the clerk's words, from its type as pg_identify_object gives it.
QString kindOf(const QString& type)
{
    static const QHash<QString, QString> words{
        {"table", "数据表"}, {"view", "视图"}, {"materialized view", "物化视图"}, {"sequence", "序列"},
        {"foreign table", "外部表"}, {"type", "类型"}, {"domain", "域"},
        {"function", "函数"}, {"procedure", "过程"}, {"aggregate", "聚合函数"}, {"schema", "模式"},
        {"collation", "排序规则"}, {"conversion", "编码转换"}, {"operator", "操作符"}, {"operator class", "操作符类"},
        {"operator family", "操作符族"}, {"text search dictionary", "全文检索词典"},
        {"text search configuration", "全文检索配置"}, {"statistics object", "统计对象"}, {"large object", "大对象"},
        {"event trigger", "事件触发器"}, {"language", "过程语言"}, {"foreign-data wrapper", "外部数据包装器"},
        {"server", "外部服务器"}, {"publication", "发布"}, {"trigger", "触发器"}, {"index", "索引"},
        {"constraint", "约束"}, {"policy", "策略"}, {"rule", "规则"}, {"statistics", "统计对象"},
        {"table column", "数据表的列"}, {"table constraint", "约束"}, {"domain constraint", "域的约束"},
        {"extension", "扩展"}, {"default privileges", "默认权限"}, {"catalogue", "系统目录"}};
    return words.value(type, QStringLiteral("对象"));
}

// The words of ALTER … OWNER TO for an object of `type`.
QString alterOf(const QString& type)
{
    return type == "statistics object"    ? QStringLiteral("STATISTICS")
           : type == "foreign-data wrapper" ? QStringLiteral("FOREIGN DATA WRAPPER")
                                            : type.toUpper();
}

// The server lets no role but a superuser own an event trigger or a foreign-data wrapper.
bool onlySuperusersOwn(const QString& type)
{
    return type == "event trigger" || type == "foreign-data wrapper";
}

// An object of another role that the restore would drop and could not give back: its kind in words, its
// name as the clerk reads it, the words of ALTER for it, its identity and its owner, and whether only a
// superuser may own it.
struct OthersObject {
    QString kind, shown, alter, identity, owner;
    bool superusersOnly = false;
};

// The refusal that names `objects` with the ALTER ... OWNER TO that gives each to the owner, or with the
// superuser's restore alone where one of them only a superuser may own (empty: none).
QString othersObjectsWords(const Database& db, const Standing& s, const QList<OthersObject>& objects)
{
    if (objects.isEmpty())
        return {};
    QStringList named, statements, superusersOnly;
    for (const OthersObject& o : objects) {
        named << o.kind + "“" + o.shown + "”（属于" + roleWords(o.owner) + "）";
        statements << "ALTER " + o.alter + " " + o.identity + " OWNER TO " + quote_ident(s.owner) + ";";
        if (o.superusersOnly && !superusersOnly.contains(o.kind))
            superusersOnly << o.kind;
    }
    const QString owner = roleWords(s.owner);
    const QString it = objects.size() == 1 ? QStringLiteral("它") : QStringLiteral("它们");
    const QString words = refusedTo(db, s) + "恢复要以本系统数据表的所有者（" + owner +
                          "）删除并重新建立备份中的对象，而数据库中的" + named.join("、") + "不属于" + owner + "，" + owner +
                          "不能删除" + it + "后按原来的所有者重新建立";
    const QString bySuperuser = "在数据库连接设置中改用数据库的超级用户登录，再恢复数据（" + it + "仍归原来的所有者）。";
    // What only a superuser may own cannot be given to the owner: the superuser's restore is the one way.
    if (!superusersOnly.isEmpty())
        return words + "；" + superusersOnly.join("和") + "只能属于超级用户，不能交给" + owner + "。" + kNothingChanged +
               "\r\n\r\n请" + bySuperuser;
    return words + "。" + kNothingChanged + "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，把" + it + "交给" + owner +
           "，然后再恢复数据：\r\n" + statements.join("\r\n") + "\r\n或" + bySuperuser;
}

}  // namespace

bool readStanding(rt::ServerScript& session, const QString& archiveOwner, Standing& s, QString* error)
{
    const auto refused = [&] { return fail(error, "无法查询数据库的权限：" + session.refusal().text); };
    // A session of another role shows no backend_type to a role without pg_read_all_stats: every session
    // with a role counts unless the server shows it is not a client's. The server's own workers
    // (autovacuum) have none. Acting as another role is SET ROLE: from version 16 on the server grants it
    // apart from membership (kActsAs).
    QVariantList row;
    if (!session.run(
            "SELECT current_user, r.rolsuper, pg_catalog.pg_get_userbyid(c.relowner), COALESCE(o.rolcanlogin, true), "
            "(SELECT pg_catalog.json_agg(m.rolname ORDER BY m.rolname) FROM pg_catalog.pg_roles m WHERE m.rolcanlogin "
            "AND NOT m.rolsuper AND m.oid <> c.relowner AND pg_catalog.pg_has_role(m.oid, c.relowner, " +
                QByteArray(kActsAs) + "))::text, "
            "(SELECT pg_catalog.json_agg(a.pid) FROM pg_catalog.pg_stat_activity a WHERE a.datname = "
            "pg_catalog.current_database() AND a.pid <> pg_catalog.pg_backend_pid() AND (a.backend_type = 'client "
            "backend' OR a.backend_type IS NULL AND a.usesysid IS NOT NULL))::text, "
            "(SELECT pg_catalog.json_agg(e.extname) FROM pg_catalog.pg_extension e)::text, "
            "(SELECT pg_catalog.json_agg(g.rolname) FROM pg_catalog.pg_roles g)::text, "
            "EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.coninhcount > 0) "
            "FROM pg_catalog.pg_roles r LEFT JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass('sell_user') "
            "LEFT JOIN pg_catalog.pg_roles o ON o.oid = c.relowner WHERE r.rolname = current_user",
            &row))
        return refused();
    // The server's words for true and false.
    const auto yes = [&](int i) { return row.value(i).toString() == QLatin1String("t"); };
    s.role = row.value(0).toString();
    s.superuser = yes(1);
    s.tablesOwner = row.value(2).toString();
    s.ownerLogsIn = yes(3);
    s.members = jsonStrings(row.value(4));
    for (const QJsonValue& pid : QJsonDocument::fromJson(row.value(5).toString().toUtf8()).array())
        s.otherSessions << pid.toInt();
    const QStringList extensions = jsonStrings(row.value(6)), roles = jsonStrings(row.value(7));
    s.extensions = QSet<QString>(extensions.begin(), extensions.end());
    s.roles = QSet<QString>(roles.begin(), roles.end());
    s.inheritedConstraints = yes(8);

    // The server says whether the role may act as the owner: it is asked, and the answer undone.
    s.owner = s.role;
    const QString candidate = !s.tablesOwner.isEmpty() ? s.tablesOwner
                              : s.roles.contains(archiveOwner) ? archiveOwner
                                                               : QString();
    if (candidate.isEmpty() || candidate == s.role)
        return true;
    if (session.run("SET ROLE " + quote_ident(candidate).toUtf8())) {
        s.owner = candidate;
        if (!session.run("RESET ROLE"))
            return refused();
    } else if (!s.tablesOwner.isEmpty()) {
        if (session.refusal().sqlstate != QLatin1String("42501"))
            return refused();
        s.actsAsOwner = false;
        s.serverText = session.refusal().text;
    }
    return true;
}


QString makerOf(const Standing& s)
{
    return s.superuser ? s.role : s.owner;
}

// The look's joins are written in the order they are best taken: the server plans it as written, which
// takes it a tenth of the time that weighing every order does. Nor is it compiled to machine code: where the
// catalogues have grown (thousands of objects, or the rows of dropped ones not yet vacuumed away) the server
// would spend a second and more compiling what runs in a tenth of that. The script's statements after it are
// planned as the server would; the whole catalogue's last check, after the standing step, as written again.
const char* const kPlannedAsWritten =
    "SET LOCAL join_collapse_limit = 1;\nSET LOCAL from_collapse_limit = 1;\nSET LOCAL jit = off;\n";
QByteArray lookScript()
{
    // Two queries, each planned and its plan let go before the next: the server's memory for one, not both.
    return "BEGIN;\nSET client_min_messages = warning;\nSELECT pg_catalog.set_config('search_path', '', true);\n" +
           QByteArray(kPlannedAsWritten) + "SELECT (" + lookObjectsQuery().toUtf8() + ");\n" +
           lookTablesQuery().toUtf8() + ";\nRESET join_collapse_limit;\nRESET from_collapse_limit;\nRESET jit;\n";
}

QByteArray lookWholeScript()
{
    return "BEGIN;\nSELECT pg_catalog.set_config('search_path', '', true);\n" + QByteArray(kPlannedAsWritten) +
           "SELECT (" + kWholeCatalogue + ");\nROLLBACK;\n";
}

namespace {
// Under a superuser, the statement that keeps the standing step from firing the shop's event triggers
// (pg_restore makes the archive's after its rights); empty under any other role, which may not set it.
QByteArray quietSteps(const Standing& s)
{
    return s.superuser ? "SET LOCAL session_replication_role = replica;\n" : QByteArray();
}
}  // namespace

namespace {
// The identity of a routine's entry (listedEntry) with its arguments' types as the server writes them.
QString plainRoutine(const QString& identity)
{
    static const QStringList routines{"FUNCTION\t", "PROCEDURE\t", "AGGREGATE\t"};
    const qsizetype open = identity.indexOf('(');
    for (const QString& kind : routines)
        if (identity.startsWith(kind) && open > 0 && identity.endsWith(')'))
            return identity.left(open) + plainIdentifiers(identity.mid(open));
    return identity;
}
}  // namespace

std::optional<ListedEntry> listedEntry(const QString& line, const QSet<QString>& roles)
{
    // The descriptions pg_dump gives its entries.
    static const QStringList kinds{
        "ACCESS METHOD", "ACL", "AGGREGATE", "BLOB", "BLOB METADATA", "BLOBS", "CAST", "CHECK CONSTRAINT",
        "COLLATION", "COMMENT", "CONSTRAINT", "CONVERSION", "DATABASE", "DATABASE PROPERTIES", "DEFAULT",
        "DEFAULT ACL", "DOMAIN", "ENCODING", "EVENT TRIGGER", "EXTENSION", "FK CONSTRAINT", "FOREIGN DATA WRAPPER",
        "FOREIGN TABLE", "FUNCTION", "INDEX", "INDEX ATTACH", "LARGE OBJECT", "LARGE OBJECTS", "MATERIALIZED VIEW",
        "MATERIALIZED VIEW DATA", "OPERATOR", "OPERATOR CLASS", "OPERATOR FAMILY", "POLICY", "PROCEDURAL LANGUAGE",
        "PROCEDURE", "PUBLICATION", "PUBLICATION TABLE", "PUBLICATION TABLES IN SCHEMA", "ROW SECURITY", "RULE",
        "SCHEMA", "SEARCHPATH", "SECURITY LABEL", "SEQUENCE", "SEQUENCE OWNED BY", "SEQUENCE SET", "SERVER",
        "SHELL TYPE", "STATISTICS", "STDSTRINGS", "SUBSCRIPTION", "SUBSCRIPTION TABLE", "TABLE", "TABLE ATTACH",
        "TABLE DATA", "TEXT SEARCH CONFIGURATION", "TEXT SEARCH DICTIONARY", "TEXT SEARCH PARSER",
        "TEXT SEARCH TEMPLATE", "TRANSFORM", "TRIGGER", "TYPE", "USER MAPPING", "VIEW"};
    static const QRegularExpression entry(QStringLiteral("^\\d+; (\\d+) (\\d+) (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const auto m = entry.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    const QString what = m.captured(3);
    QString kind;
    for (const QString& k : kinds)
        if (k.size() > kind.size() && what.startsWith(k + ' '))
            kind = k;
    if (kind.isEmpty())
        return std::nullopt;
    QString rest = what.mid(kind.size() + 1);
    // An empty owner leaves the line ending in its blank; an owner with blanks is a role the server has.
    if (rest.endsWith(' ')) {
        rest.chop(1);
    } else {
        qsizetype cut = rest.lastIndexOf(' ');
        for (const QString& role : roles)
            if (role.contains(' ') && rest.endsWith(' ' + role) && rest.size() - role.size() - 1 < cut)
                cut = rest.size() - role.size() - 1;
        if (cut <= 0)
            return std::nullopt;
        rest.truncate(cut);
    }
    return ListedEntry{m.captured(1).toUInt(), m.captured(2).toUInt(), kind + '\t' + rest};
}

Listed listedOf(const QStringList& listing, const QSet<QString>& roles)
{
    Listed out;
    for (const QString& line : listing)
        if (const auto e = listedEntry(line, roles)) {
            out.identities << e->identity;
            if (const QString plain = plainRoutine(e->identity); plain != e->identity)
                out.identities << plain;
            if (e->catalog != 0 && e->oid != 0)
                out.oids << QString::number(e->catalog) + ' ' + QString::number(e->oid);
        }
    return out;
}

QList<quint32> tablesWithUnlisted(const QByteArray& lookTables, const Listed& listing)
{
    const QSet<QString> listed(listing.identities.begin(), listing.identities.end());
    QList<quint32> out;
    for (const QJsonValue& table : QJsonDocument::fromJson(lookTables).array())
        for (const QJsonValue& stands : table[QLatin1String("stands")].toArray())
            if (!listed.contains(stands[QLatin1String("key")].toString())) {
                // An oid, as the server writes it in JSON: a text.
                out << table[QLatin1String("oid")].toString().toUInt();
                break;
            }
    return out;
}

QByteArray standsWholeQuery(const QList<quint32>& tables)
{
    QStringList oids;
    for (const quint32 oid : tables)
        oids << QString::number(oid);
    return (QStringLiteral("SELECT COALESCE((SELECT pg_catalog.json_object_agg(c.oid, (SELECT "
                           "COALESCE(pg_catalog.json_agg(st), '[]') FROM (") +
            standsOn("c.oid", "n.nspname", "c.relname") +
            QStringLiteral(") st)) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE c.oid = ANY ('{") + oids.join(',') + QStringLiteral("}'::pg_catalog.oid[])), '{}')::text"))
        .toUtf8();
}

QByteArray standingScript(const Standing& s, const Look& look, const Listed& listing)
{
    const QByteArray listed =
        textOf(QJsonDocument(QJsonArray::fromStringList(listing.identities)).toJson(QJsonDocument::Compact));
    // The step's text is the same for every restore but for what the restore gives it: written once, and
    // put together with that in one piece (the look may run to megabytes).
    static const QList<QByteArray> parts = standingBlock().toUtf8().split(kGiven);
    // What stands on the tables with what the listing does not name, read whole, in place of its names.
    const QByteArray tables =
        look.stands.isEmpty()
            ? textOf(look.tables)
            : "(SELECT COALESCE(pg_catalog.jsonb_agg(CASE WHEN w.w ? (t.t ->> 'oid') THEN pg_catalog.jsonb_set(t.t, "
              "'{stands}', w.w -> (t.t ->> 'oid')) ELSE t.t END ORDER BY t.k), '[]') FROM "
              "pg_catalog.jsonb_array_elements(" + textOf(look.tables) + "::pg_catalog.jsonb) WITH ORDINALITY t(t, k), "
              "(SELECT " + textOf(look.stands) + "::pg_catalog.jsonb AS w) w)";
    const QByteArray given[] = {textOf(look.objects), textOf(look.relations), tables, listed,
                                textOf(QJsonDocument(QJsonArray::fromStringList(listing.oids)).toJson(QJsonDocument::Compact)),
                                textOf(s.owner.toUtf8())};
    static const QByteArray whole = withParameters(kWholeCheck, {{"now", kWholeCatalogue}, {"kNotKept", kNotKept}});
    const QByteArray check = withParameters(whole, {{"before", textOf(look.whole)}, {"listing", listed}});
    Q_ASSERT(parts.size() == std::size(given) + 1);
    // The step's statements read the catalogues, which machine code never pays for (kPlannedAsWritten).
    QByteArray out = quietSteps(s) + "SET client_min_messages = error;\nSET LOCAL jit = off;\n"
                     "SELECT pg_catalog.set_config('search_path', 'pg_catalog, pg_temp', true);\n";
    qsizetype size = out.size() + check.size() + 4;
    for (const QByteArray& part : parts)
        size += part.size();
    for (const QByteArray& text : given)
        size += text.size();
    out.reserve(size);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        out += parts[i];
        if (i < qsizetype(std::size(given)))
            out += given[i];
    }
    out += ";\n" + QByteArray(kPlannedAsWritten) + check + ";\n";
    return out;
}

// The standing step's SQLSTATE where an object of the look is not kept: of a class the server never uses.
extern const char* const kNotKept = "PR001";

Dropped droppedBy(const std::vector<QByteArray>& drops)
{
    static const QRegularExpression drop(QStringLiteral("^DROP (.+?) IF EXISTS (.+);$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // A large object is unlinked, by its oid alone or where it still exists.
    static const QRegularExpression unlink(QStringLiteral(
        "^SELECT pg_catalog\\.lo_unlink\\((?:'(\\d+)'\\)|oid\\) FROM pg_catalog\\.pg_largeobject_metadata WHERE oid = '(\\d+)');$"));
    static const QSet<QString> relations{"TABLE", "VIEW", "MATERIALIZED VIEW", "SEQUENCE", "FOREIGN TABLE"};
    static const QSet<QString> routines{"FUNCTION", "PROCEDURE", "AGGREGATE"};
    Dropped d;
    for (const QByteArray& statement : drops) {
        const QString text = QString::fromUtf8(statement);
        if (const auto lo = unlink.match(text); lo.hasMatch()) {
            d.objects.append(QJsonArray{QStringLiteral("LARGE OBJECT"), lo.captured(1) + lo.captured(2)});
            continue;
        }
        const auto m = drop.match(text);
        if (!m.hasMatch())
            continue;
        const QString word = m.captured(1), name = m.captured(2);
        d.objects.append(QJsonArray{word, name});
        // As the server names it, where pg_dump quoted every name.
        if (const QString plain = plainIdentifiers(name); plain != name)
            d.objects.append(QJsonArray{word, plain});
        if (relations.contains(word))
            d.relations << name;
        else if (routines.contains(word))
            d.routines << name;
        else if (word == "SCHEMA")
            d.schemas << name;
    }
    return d;
}

std::optional<QSet<QByteArray>> inheritedConstraintDrops(rt::ServerScript& session,
                                                         const std::vector<QByteArray>& drops, const Dropped& dropped)
{
    // A constraint's drop as pg_restore --clean --if-exists writes it.
    static const QRegularExpression constraint(
        QStringLiteral("^ALTER TABLE IF EXISTS ONLY (.+) DROP CONSTRAINT IF EXISTS (.+);$"),
        QRegularExpression::DotMatchesEverythingOption);
    QJsonArray asked;
    for (size_t i = 0; i < drops.size(); ++i)
        if (const auto m = constraint.match(QString::fromUtf8(drops[i]));
            m.hasMatch() && dropped.relations.contains(m.captured(1)))
            asked.append(QJsonArray{qint64(i), m.captured(1), m.captured(2)});
    QSet<QByteArray> inherited;
    if (asked.isEmpty())
        return inherited;
    // The names as the statements write them, quoted where they must be: the table's read as the server
    // reads a name in a statement, the constraint's unquoted.
    QVariantList row;
    if (!session.run("SELECT pg_catalog.json_agg(e.i)::text FROM (SELECT (d ->> 0)::integer AS i, "
                     "pg_catalog.to_regclass(d ->> 1) AS rel, (pg_catalog.parse_ident(d ->> 2))[1] AS con FROM "
                     "pg_catalog.json_array_elements(" +
                         textOf(QJsonDocument(asked).toJson(QJsonDocument::Compact)) +
                         "::pg_catalog.json) d) e WHERE EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE "
                         "k.conrelid = e.rel AND k.conname = e.con AND k.coninhcount > 0)",
                     &row))
        return std::nullopt;
    for (const QJsonValue& i : QJsonDocument::fromJson(row.value(0).toString().toUtf8()).array())
        inherited << drops[size_t(i.toInteger())];
    return inherited;
}

std::optional<QString> othersObjectsBefore(rt::ServerScript& session, const Database& db, const Standing& s,
                                           const Dropped& dropped)
{
    if (s.superuser || dropped.objects.isEmpty())
        return QString();
    // A table's name as the clerk reads it is as the session's own search path shows it (the look set none
    // for the unit of work; the script sets its own).
    QVariantList row;
    if (!session.run("SET LOCAL search_path TO DEFAULT") || !session.run("SET LOCAL jit = off") ||
        !session.run(
            "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(y.kind, y.shown, y.type, y.identity, "
            "pg_catalog.pg_get_userbyid(y.owner)) ORDER BY y.type = 'schema', y.type = 'sequence', y.shown)::text FROM (" +
                ownedObjects().toUtf8() + ") y WHERE NOT pg_catalog.pg_has_role(" + textOf(s.owner.toUtf8()) +
                "::pg_catalog.name, y.owner, " + kActsAs + ") AND EXISTS (SELECT 1 FROM pg_catalog.json_array_elements(" +
                textOf(QJsonDocument(dropped.objects).toJson(QJsonDocument::Compact)) +
                "::pg_catalog.json) d WHERE d ->> 1 = y.dropname AND d ->> 0 = CASE y.kind WHEN 'statistics object' "
                "THEN 'STATISTICS' WHEN 'foreign-data wrapper' THEN 'FOREIGN DATA WRAPPER' ELSE "
                "pg_catalog.upper(y.kind) END)",
            &row) ||
        !session.run("RESET jit"))
        return std::nullopt;
    QList<OthersObject> others;
    for (const QJsonValue& v : QJsonDocument::fromJson(row.value(0).toString().toUtf8()).array()) {
        const QJsonArray o = v.toArray();
        others.append({kindOf(o[0].toString()), o[1].toString(), alterOf(o[0].toString()), o[3].toString(),
                       o[4].toString(), onlySuperusersOwn(o[2].toString())});
    }
    return othersObjectsWords(db, s, others);
}

extern const char* const kNothingChanged = "数据未能恢复，当前数据库没有改变。";

QString refusedTo(const Database& db, const Standing& s)
{
    return "登录角色“" + s.role + "”无权恢复数据库“" + db.database.trimmed() + "”：";
}

QString roleWords(const QString& role)
{
    return "角色“" + role + "”";
}

namespace {

QString cannotRestore(const Database& db)
{
    return "不能恢复数据库“" + db.database.trimmed() + "”：";
}

QString kindWords(const QString& relkind)
{
    return relkind == "v" ? QStringLiteral("视图") : relkind == "m" ? QStringLiteral("物化视图")
         : relkind == "S" ? QStringLiteral("序列") : relkind == "f" ? QStringLiteral("外部表")
                          : QStringLiteral("数据表");
}

QString alterWord(const QString& relkind)
{
    return relkind == "v" ? QStringLiteral("VIEW") : relkind == "m" ? QStringLiteral("MATERIALIZED VIEW")
         : relkind == "S" ? QStringLiteral("SEQUENCE") : relkind == "f" ? QStringLiteral("FOREIGN TABLE")
                          : QStringLiteral("TABLE");
}

}  // namespace

// The role logged in may not act as the owner of the system's tables. An owner that may not log in is
// named with the members that may.
QString ownersJobWords(const Database& db, const Standing& s)
{
    const QString owner = roleWords(s.tablesOwner);
    QString logIn = owner + "（或可以代行该角色的角色）";
    if (!s.ownerLogsIn) {
        QStringList members;
        for (const QString& m : s.members)
            members << "“" + m + "”";
        logIn = members.isEmpty()      ? QStringLiteral("该角色的成员")
                : members.size() == 1 ? "它的成员角色" + members.first()
                                      : "它的成员角色" + members.join("、") + "之一";
    }
    return refusedTo(db, s) + "恢复要删除并重新建立其中本系统的全部数据表，只有数据表的所有者（" + owner + "）" +
           (s.ownerLogsIn ? "" : "及其成员") + "才能做。" + kNothingChanged + "\r\n\r\n" +
           (s.ownerLogsIn ? QString() : owner + "不能登录，") + "请在数据库连接设置中改用" + logIn +
           "登录，然后重新运行软件，再恢复数据。";
}

// An object that stood before the restore, is not the backup's and would not be kept as it stood.
QString notKeptWords(const Database& db, const QString& detail)
{
    const QJsonArray d = QJsonDocument::fromJson(detail.toUtf8()).array();
    const QString object = "不在备份里的" + kindOf(d.at(0).toString()) + "“" + d.at(1).toString() + "”";
    const QString what = d.at(2).toString();
    // What stood on the system's tables and would not be as it stood.
    if (what == "changed" || (what == "gone" && d.size() > 3))
        return cannotRestore(db) + "恢复后" + kindOf(d.at(0).toString()) + "“" + d.at(1).toString() + "”" +
               (what == "gone" ? QStringLiteral("会不见") : "的" + d.at(3).toString() + "不能保持恢复前的样子") +
               "，而恢复应保留备份之后在本系统数据表上所做的改动。" + kNothingChanged +
               "\r\n\r\n请把详情交给数据库管理员。";
    // The rights on a column of what stood, which could not be given back as they stood.
    if (d.at(0).toString() == "table column" && what == "rights")
        return cannotRestore(db) + "恢复后" + kindOf(d.at(0).toString()) + "“" + d.at(1).toString() + "”" +
               "上各角色的权限不能保持恢复前的样子。" + kNothingChanged + "\r\n\r\n请把详情交给数据库管理员。";
    static const QHash<QString, QString> part{{"owner", "的所有者"}, {"columns", "的列"}, {"definition", "的定义"},
                                              {"comment", "的注释"}};
    return cannotRestore(db) + "恢复会" +
           (what == "gone"       ? "删除" + object
            : what == "replaced" ? "删除并重新建立" + object
            : what == "made"     ? "建立" + object
                                 : "改动" + object + part.value(what, QStringLiteral("的权限"))) +
           "，而恢复只应改动备份中的对象。" + kNothingChanged +
           "\r\n\r\n备份文件可能已损坏或被改动：请改用另一份备份恢复，或把详情交给数据库管理员。";
}

QString Diagnosis::words(Phase phase, const QString& sqlstate, const QStringList& newExtensions,
                         const QString& message)
{
    if (connectServer(m_db, m_db.database.trimmed(), m_t) != 0)
        return {};
    if (phase == Phase::Drops && sqlstate == "42501")
        return othersObjects();
    if (phase == Phase::Drops && sqlstate == "2BP01")
        return dependents();
    if (phase == Phase::Extensions && sqlstate == "42501")
        return extensions(newExtensions);
    if (phase == Phase::Objects && sqlstate == "42501") {
        const QString words = schemas();
        return words.isEmpty() ? rowSecurity(message) : words;
    }
    return {};
}

QString Diagnosis::names(const QStringList& list) const
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}
QJsonArray Diagnosis::rows(const QString& sql, const QVariantList& params)
{
    const QVariant v = m_t.selectValue(sql, params);
    return m_t.sqlCode == 0 ? QJsonDocument::fromJson(v.toString().toUtf8()).array() : QJsonArray();
}

// Objects the drops meet that belong to a role whose objects the owner may not drop.
QString Diagnosis::othersObjects()
{
    const QJsonArray found = rows(
        "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(c.relkind, c.oid::regclass::text, "
        "pg_catalog.format('%I.%I', n.nspname, c.relname), pg_catalog.pg_get_userbyid(c.relowner)) ORDER BY "
        "c.relkind = 'S', c.oid::regclass::text)::text FROM (SELECT DISTINCT pg_catalog.to_regclass(x) AS oid FROM "
        "pg_catalog.json_array_elements_text(?::pg_catalog.json) x) t JOIN pg_catalog.pg_class c ON c.oid = t.oid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE NOT pg_catalog.pg_has_role(?::pg_catalog.name, c.relowner, "
        "'USAGE')",
        {names(m_dropped.relations), m_s.owner});
    QList<OthersObject> others;
    for (const QJsonValue& v : found) {
        const QJsonArray r = v.toArray();
        others.append({kindWords(r[0].toString()), r[1].toString(), alterWord(r[0].toString()), r[2].toString(),
                       r[3].toString()});
    }
    return othersObjectsWords(m_db, m_s, others);
}

// Objects outside the archive that depend on what the archive drops: the server drops nothing that
// another object needs. A view is named by itself (not its rule), a foreign key with its table; what
// belongs to a dropped table itself, or is dropped by the restore too, is not in the way.
QString Diagnosis::dependents()
{
    const QJsonArray found = rows(
        "WITH t AS (SELECT pg_catalog.to_regclass(x) AS oid FROM pg_catalog.json_array_elements_text("
        "?::pg_catalog.json) x), p AS (SELECT pg_catalog.to_regprocedure(x) AS oid FROM "
        "pg_catalog.json_array_elements_text(?::pg_catalog.json) x), d AS (SELECT DISTINCT CASE WHEN v.oid IS "
        "NOT NULL THEN v.relkind::text WHEN k.contype = 'f' THEN 'f' ELSE 'o' END AS kind, "
        "COALESCE(v.oid::regclass::text, kt.oid::regclass::text, '') AS name, CASE WHEN k.contype = 'f' THEN "
        "k.conname::text ELSE '' END AS key FROM pg_catalog.pg_class j JOIN pg_catalog.pg_depend dep ON "
        "dep.deptype = 'n' AND (dep.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND dep.refobjid = "
        "j.oid OR dep.refclassid = 'pg_catalog.pg_type'::pg_catalog.regclass AND dep.refobjid = j.reltype) "
        "LEFT JOIN pg_catalog.pg_rewrite r ON dep.classid = 'pg_catalog.pg_rewrite'::pg_catalog.regclass AND "
        "r.oid = dep.objid LEFT JOIN pg_catalog.pg_class v ON v.oid = r.ev_class AND v.relkind IN ('v', 'm') "
        "LEFT JOIN pg_catalog.pg_constraint k ON dep.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass "
        "AND k.oid = dep.objid LEFT JOIN pg_catalog.pg_class kt ON kt.oid = k.conrelid "
        "LEFT JOIN pg_catalog.pg_attrdef ad ON dep.classid = 'pg_catalog.pg_attrdef'::pg_catalog.regclass AND "
        "ad.oid = dep.objid LEFT JOIN pg_catalog.pg_trigger tg ON dep.classid = "
        "'pg_catalog.pg_trigger'::pg_catalog.regclass AND tg.oid = dep.objid "
        "LEFT JOIN pg_catalog.pg_policy pol ON dep.classid = 'pg_catalog.pg_policy'::pg_catalog.regclass AND "
        "pol.oid = dep.objid "
        "WHERE j.oid IN (SELECT oid FROM t) AND COALESCE(r.ev_class, k.conrelid, ad.adrelid, tg.tgrelid, "
        "pol.polrelid, CASE WHEN dep.classid = 'pg_catalog.pg_class'::pg_catalog.regclass THEN dep.objid END, 0) "
        "NOT IN (SELECT oid FROM t WHERE oid IS NOT NULL) AND NOT (dep.classid = "
        "'pg_catalog.pg_proc'::pg_catalog.regclass AND dep.objid IN (SELECT oid FROM p WHERE oid IS NOT NULL))) "
        "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(d.kind, d.name, d.key) ORDER BY d.kind, "
        "d.name, d.key)::text FROM d",
        {names(m_dropped.relations), names(m_dropped.routines)});
    // What stands in a schema the archive drops and makes anew, and the archive does not hold: the server
    // drops no schema that is not empty. A table of data is moved out and back, never dropped. A sequence of
    // a column (serial, identity) goes with its table, dropped or moved, and is not moved apart: the server
    // refuses that.
    const QJsonArray inSchemas = rows(
        "WITH s AS (SELECT pg_catalog.to_regnamespace(x) AS oid FROM pg_catalog.json_array_elements_text("
        "?::pg_catalog.json) x), t AS (SELECT pg_catalog.to_regclass(x) AS oid FROM "
        "pg_catalog.json_array_elements_text(?::pg_catalog.json) x), m AS (SELECT c.oid, c.relkind, c.relname, "
        "n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
        "c.relnamespace IN (SELECT oid FROM s WHERE oid IS NOT NULL) AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S') "
        "AND c.oid NOT IN (SELECT oid FROM t WHERE oid IS NOT NULL)) SELECT pg_catalog.json_agg("
        "pg_catalog.json_build_array(m.relkind, pg_catalog.format('%I.%I', m.nspname, m.relname), m.nspname, "
        "pg_catalog.quote_ident(m.relname), pg_catalog.quote_ident(m.nspname)) ORDER BY m.nspname, m.relname)::text "
        "FROM m WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = "
        "'pg_catalog.pg_class'::pg_catalog.regclass AND d.objid = m.oid AND d.deptype IN ('a', 'i') AND "
        "d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND (d.refobjid IN (SELECT oid FROM t WHERE oid "
        "IS NOT NULL) OR d.refobjid IN (SELECT oid FROM m)))",
        {names(m_dropped.schemas), names(m_dropped.relations)});
    // What else stands in such a schema that the archive does not hold (a function, a type made since; not
    // what an extension brings, nor an extension): named, to be moved out of the schema and back, or dropped.
    // Compared with the archive's drops by its identity, a routine also by the name with its arguments'
    // names that pg_dump's drop gives it.
    const QJsonArray othersInSchemas = rows(
        "WITH s AS (SELECT pg_catalog.to_regnamespace(x) AS oid FROM pg_catalog.json_array_elements_text("
        "?::pg_catalog.json) x), g AS (SELECT e->>1 AS x FROM pg_catalog.json_array_elements(?::pg_catalog.json) e) "
        "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(o.type, o.identity, n.nspname, "
        "pg_catalog.quote_ident(n.nspname)) ORDER BY n.nspname, o.identity)::text FROM pg_catalog.pg_depend d "
        "JOIN pg_catalog.pg_namespace n ON n.oid = d.refobjid LEFT JOIN pg_catalog.pg_proc p ON d.classid = "
        "'pg_catalog.pg_proc'::pg_catalog.regclass AND p.oid = d.objid CROSS JOIN LATERAL "
        "pg_catalog.pg_identify_object(d.classid, d.objid, d.objsubid) o WHERE d.refclassid = "
        "'pg_catalog.pg_namespace'::pg_catalog.regclass AND d.deptype = 'n' AND d.refobjid IN (SELECT oid FROM s "
        "WHERE oid IS NOT NULL) AND d.classid NOT IN ('pg_catalog.pg_class'::pg_catalog.regclass, "
        "'pg_catalog.pg_extension'::pg_catalog.regclass) AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend e "
        "WHERE e.classid = d.classid AND e.objid = d.objid AND e.deptype = 'e') AND o.identity NOT IN (SELECT x "
        "FROM g) AND (p.oid IS NULL OR pg_catalog.format('%I.%I(%s)', n.nspname, p.proname, "
        "pg_catalog.pg_get_function_identity_arguments(p.oid)) NOT IN (SELECT x FROM g))",
        {names(m_dropped.schemas),
         QString::fromUtf8(QJsonDocument(m_dropped.objects).toJson(QJsonDocument::Compact))});
    QStringList named;
    bool others = false;
    for (const QJsonValue& v : found) {
        const QJsonArray r = v.toArray();
        const QString kind = r[0].toString(), name = r[1].toString();
        if (kind == "f")
            named << "数据表“" + name + "”的外键“" + r[2].toString() + "”";
        else if (kind == "o")
            others = true;
        else
            named << kindWords(kind) + "“" + name + "”";
    }
    QStringList moved, schemas, out, back;
    const bool publicStays = !m_dropped.schemas.contains("public");
    for (const QJsonValue& v : inSchemas) {
        const QJsonArray r = v.toArray();
        const QString kind = r[0].toString(), schema = r[2].toString();
        moved << kindWords(kind) + "“" + r[1].toString() + "”";
        if (!schemas.contains("“" + schema + "”"))
            schemas << "“" + schema + "”";
        out << "ALTER " + alterWord(kind) + " " + r[1].toString() + " SET SCHEMA public;";
        back << "ALTER " + alterWord(kind) + " public." + r[3].toString() + " SET SCHEMA " + r[4].toString() + ";";
    }
    // A routine, type or domain is moved as a table is (its identity begins with its schema as a statement
    // names it); what no statement here moves leaves the statements out.
    static const QSet<QString> movable{"function", "procedure", "aggregate", "type", "domain"};
    bool allMovable = true;
    for (const QJsonValue& v : othersInSchemas) {
        const QJsonArray r = v.toArray();
        const QString type = r[0].toString(), identity = r[1].toString(), schema = r[2].toString(),
                      quoted = r[3].toString();
        moved << kindOf(type) + "“" + identity + "”";
        if (!schemas.contains("“" + schema + "”"))
            schemas << "“" + schema + "”";
        allMovable = allMovable && movable.contains(type) && identity.startsWith(quoted + ".");
        out << "ALTER " + alterOf(type) + " " + identity + " SET SCHEMA public;";
        back << "ALTER " + alterOf(type) + " public." + identity.mid(quoted.size() + 1) + " SET SCHEMA " + quoted + ";";
    }
    if (others)
        named << "其他对象（见详情）";
    QString what, advice;
    if (!named.isEmpty() || moved.isEmpty()) {
        const QString which = named.isEmpty() ? QStringLiteral("其他对象（见详情）") : named.join("、");
        const bool one = named.size() == 1 && !others;
        what = "恢复要删除并重新建立备份中的数据表，而该数据库中不在备份里的" + which +
               "依赖其中的数据表，数据库服务器不允许删除被依赖的表。";
        advice = "请数据库管理员先记下" + QString(one ? "它" : "这些对象") + "的定义并删除，恢复数据之后再按原定义重新建立。";
    }
    if (!moved.isEmpty()) {
        const QString it = moved.size() == 1 ? QStringLiteral("它") : QStringLiteral("它们");
        what += "恢复要删除并重新建立备份中的模式" + schemas.join("、") + "，而该数据库中不在备份里的" + moved.join("、") +
                "在其中，数据库服务器不允许删除不空的模式。";
        // What is no table of data may go instead, or a backup made since that holds it restore.
        const bool onlyTables = othersInSchemas.isEmpty();
        const bool statements = publicStays && allMovable;
        advice += (advice.isEmpty() ? QString() : QStringLiteral("\r\n")) + "请数据库管理员先把" + it +
                  "移出备份中的模式" + (onlyTables ? QString() : QStringLiteral("（不再需要的也可以删除）")) +
                  "，恢复数据之后再移回原来的模式" +
                  (statements ? "：\r\n" + out.join("\r\n") + "\r\n恢复数据之后：\r\n" + back.join("\r\n")
                              : QStringLiteral("。")) +
                  (onlyTables ? QString()
                              : (statements ? QStringLiteral("\r\n") : QString()) + "或改用备份之后新做的、包含" + it +
                                    "的备份恢复数据。");
    }
    return cannotRestore(m_db) + what + kNothingChanged + "\r\n\r\n" + advice;
}

// Extensions of the archive that the database lacks and the role logged in may not make.
QString Diagnosis::extensions(const QStringList& newExtensions)
{
    // A trusted extension, or one that needs no superuser, is made by a role that may make objects in the
    // database.
    QStringList made;
    for (const QJsonValue& v : rows(
             "SELECT pg_catalog.json_agg(e)::text FROM pg_catalog.json_array_elements_text(?::pg_catalog.json) e "
             "WHERE NOT (pg_catalog.has_database_privilege(?::pg_catalog.name, pg_catalog.current_database(), "
             "'CREATE') AND EXISTS (SELECT 1 FROM pg_catalog.pg_available_extensions a JOIN "
             "pg_catalog.pg_available_extension_versions v ON v.name = a.name AND v.version = a.default_version "
             "WHERE a.name = e AND (v.trusted OR NOT v.superuser)))",
             {names(newExtensions), makerOf(m_s)}))
        made << v.toString();
    if (made.isEmpty())
        return {};
    QStringList named, statements;
    for (const QString& e : made) {
        named << "“" + e + "”";
        statements << "CREATE EXTENSION " + quote_ident(e) + ";";
    }
    return refusedTo(m_db, m_s) + "备份中有当前数据库没有的扩展" + named.join("、") + "，恢复要建立" +
           (made.size() == 1 ? "它" : "它们") + "，数据库服务器不允许这个角色建立。" + kNothingChanged +
           "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n" + statements.join("\r\n");
}

// Tables whose row-level security binds the owner the archive's objects are made under (FORCE ROW LEVEL
// SECURITY on its own, any on another role's), a role that does not bypass it: the script reads them with
// row security off (a materialized view's query, refreshed), which the server refuses where a policy would
// hide rows. Only a table the server's refusal names (by its name, in whatever language the server speaks)
// is named, with the remedy the backup's refusal of the same tables names.
QString Diagnosis::rowSecurity(const QString& message)
{
    const QJsonArray found = rows(
        "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(CASE WHEN n.nspname = 'public' THEN c.relname::text "
        "ELSE n.nspname || '.' || c.relname END, c.relname) ORDER BY n.nspname, c.relname)::text FROM "
        "pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
        "ON n.oid = c.relnamespace JOIN pg_catalog.pg_roles r ON r.rolname = ?::pg_catalog.name WHERE c.relkind IN "
        "('r', 'p') AND c.relrowsecurity AND NOT r.rolsuper AND NOT r.rolbypassrls AND (c.relforcerowsecurity OR NOT "
        "pg_catalog.pg_has_role(r.oid, c.relowner, 'USAGE')) AND n.nspname <> 'information_schema' AND n.nspname "
        "!~ '^pg_'",
        {m_s.owner});
    QStringList tables;
    for (const QJsonValue& v : found)
        if (message.contains(v.toArray().at(1).toString()))
            tables << v.toArray().at(0).toString();
    if (tables.isEmpty())
        return {};
    const QString owner = roleWords(m_s.owner);
    return refusedTo(m_db, m_s) + "恢复要以本系统数据表的所有者（" + owner + "）重新建立备份中的对象并读取数据表，而数据表 " +
           tables.join("、") + " 设有行级安全策略，" + owner + "只能读到策略允许它读的行，数据库服务器不允许恢复这样读取。" +
           kNothingChanged + "\r\n\r\n请数据库管理员在该数据库中执行：\r\nALTER ROLE " + quote_ident(m_s.owner) +
           " BYPASSRLS;\r\n或在数据库连接设置中改用数据库的超级用户登录，再恢复数据。";
}

// Schemas of the archive's tables where the owner may not make them.
QString Diagnosis::schemas()
{
    const QJsonArray found = rows(
        "SELECT pg_catalog.json_agg(DISTINCT n.nspname)::text FROM pg_catalog.json_array_elements_text("
        "?::pg_catalog.json) x JOIN pg_catalog.pg_namespace n ON n.nspname = (pg_catalog.parse_ident(x))[1] "
        "WHERE pg_catalog.array_length(pg_catalog.parse_ident(x), 1) = 2 AND NOT "
        "pg_catalog.has_schema_privilege(?::pg_catalog.name, n.oid, 'CREATE')",
        {names(m_dropped.relations), m_s.owner});
    if (found.isEmpty())
        return {};
    QStringList named, statements;
    for (const QJsonValue& v : found) {
        named << "“" + v.toString() + "”";
        statements << "GRANT CREATE ON SCHEMA " + quote_ident(v.toString()) + " TO " + quote_ident(m_s.owner) + ";";
    }
    const QString owner = roleWords(m_s.owner);
    return cannotRestore(m_db) + "恢复要以本系统数据表的所有者（" + owner + "）重新建立数据表，而" + owner + "无权在模式" +
           named.join("、") + "中建立数据表。" + kNothingChanged +
           "\r\n\r\n请数据库管理员在该数据库中执行下面的语句，然后再恢复数据：\r\n" + statements.join("\r\n") +
           "\r\n或在数据库连接设置中改用数据库的超级用户登录，再恢复数据（由超级用户在模式" + named.join("、") +
           "中建立数据表，再交给" + owner + "）。";
}


}  // namespace kestova::backup
