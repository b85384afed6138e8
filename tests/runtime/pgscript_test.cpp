#include "runtime/pgscript.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The parts of `script` as "S:" a statement ("S+:" one whose COPY data follows), "C:" a line of a client
// program's commands, "D:" COPY data, "E" its end, "X:" text after a COPY on its line, and last "whole" or
// "cut" as the reader tells the script's end; read whole, or given a byte at a time.
QStringList parts(const QByteArray& script, bool byBytes)
{
    rt::ScriptReader reader;
    QStringList out;
    rt::ScriptReader::Item item;
    const auto take = [&] {
        while (reader.next(item)) {
            using Kind = rt::ScriptReader::Kind;
            const QString text = QString::fromUtf8(item.text);
            out << (item.kind == Kind::Statement   ? (item.copyFollows ? "S+:" : "S:") + text
                    : item.kind == Kind::Command   ? "C:" + text
                    : item.kind == Kind::CopyData  ? "D:" + text
                    : item.kind == Kind::CopyEnd   ? QStringLiteral("E")
                                                   : "X:" + text);
        }
    };
    if (byBytes) {
        for (const char c : script) {
            reader.add(QByteArray(1, c));
            take();
        }
    } else {
        reader.add(script);
    }
    reader.finish();
    take();
    out << (reader.endedWhole() ? "whole" : "cut");
    // COPY data handed over in pieces is one piece to the reader of it.
    for (int i = out.size() - 1; i > 0; --i)
        if (out[i].startsWith("D:") && out[i - 1].startsWith("D:"))
            out[i - 1] += out.takeAt(i).mid(2);
    return out;
}

// A script is split where the server ends its statements, whatever the semicolons inside texts, names,
// comments, routine bodies and parentheses; a backslash outside them is a line of its own, never SQL and
// never data; COPY data runs to its line "\."; a script that ends inside a statement, a comment, a text
// or COPY data is told cut.
TEST(ScriptReader, SplitsAScriptAsTheServerReadsIt)
{
    const struct {
        const char* what;
        QByteArray script;
        QStringList parts;
    } cases[] = {
        {"texts and names", "SELECT 'a;b', \"c;\"\"d\"; SELECT 2;",
         {"S:SELECT 'a;b', \"c;\"\"d\";", "S:SELECT 2;", "whole"}},
        {"a backslash in a text is itself", "SELECT 'x\\'; SELECT 2;", {"S:SELECT 'x\\';", "S:SELECT 2;", "whole"}},
        {"E'…' escapes", "SELECT E'it\\'s;'; SELECT 2;", {"S:SELECT E'it\\'s;';", "S:SELECT 2;", "whole"}},
        {"standard_conforming_strings off",
         "SET standard_conforming_strings = off;\nSELECT 'x\\'; SELECT 2';\n",
         {"S:SET standard_conforming_strings = off;", "S:SELECT 'x\\'; SELECT 2';", "whole"}},
        {"dollar quotes", "DO $f$ BEGIN PERFORM 1; END $f$; SELECT $$;$$, a$b FROM t;",
         {"S:DO $f$ BEGIN PERFORM 1; END $f$;", "S:SELECT $$;$$, a$b FROM t;", "whole"}},
        {"comments", "/* a /* nested; */ still; */ SELECT 1; -- one; two\nSELECT 2 /* ; */;",
         {"S:SELECT 1;", "S:SELECT 2 /* ; */;", "whole"}},
        {"a routine's body in SQL",
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 1 END; END;\n"
         "SELECT 2;",
         {"S:CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 1 END; END;",
          "S:SELECT 2;", "whole"}},
        {"parentheses", "CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); DELETE FROM b); BEGIN;",
         {"S:CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); DELETE FROM b);", "S:BEGIN;", "whole"}},
        {"commands", "\\restrict k\nDROP TABLE x; \\! id > f\nSELECT 1 \\g\r\nSELECT '\\! no', $$\\! no$$; -- \\! no\n",
         {"C:\\restrict k", "S:DROP TABLE x;", "C:\\! id > f", "C:\\g", "S:SELECT '\\! no', $$\\! no$$;", "whole"}},
        {"COPY data", "COPY t (a) FROM stdin;\n1\t\\N\n\\\\.x\n\\.\nSELECT 2;\n",
         {"S+:COPY t (a) FROM stdin;", "D:1\t\\N\n\\\\.x\n", "E", "S:SELECT 2;", "whole"}},
        {"text after a COPY on its line", "COPY t FROM stdin; \\! id\n\\.\n",
         {"S+:COPY t FROM stdin;", "X:\\! id", "E", "whole"}},
        {"the script's end", "COPY t FROM stdin;\n1\n", {"S+:COPY t FROM stdin;", "D:1\n", "E", "cut"}},
        {"a last statement without its semicolon", "SELECT 1; SELECT 2", {"S:SELECT 1;", "S:SELECT 2", "cut"}},
        {"an open comment at the end", "SELECT 1;\n/* x;\n", {"S:SELECT 1;", "cut"}},
        {"an open text at the end", "SELECT 1;\nSELECT 'x;\n", {"S:SELECT 1;", "S:SELECT 'x;\n", "cut"}},
        {"an open dollar text at the end", "DO $f$ x;", {"S:DO $f$ x;", "cut"}},
        {"a line comment runs to the end", "SELECT 1; -- done", {"S:SELECT 1;", "whole"}},
        {"a COPY with no data at the end", "COPY t FROM stdin;", {"S+:COPY t FROM stdin;", "E", "cut"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.parts.join("\n|").toStdString();
        EXPECT_EQ(parts(c.script, false).join("\n|").toStdString(), expected);
        EXPECT_EQ(parts(c.script, true).join("\n|").toStdString(), expected);
    }
}

}  // namespace
