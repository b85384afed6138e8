// What the restore does with one statement of the script pg_restore writes from an archive of one database:
// the statement is read as the server reads it, and runs only where its form is one pg_dump writes into such
// an archive. Anything else means the file was made or changed by something other than pg_dump.
#pragma once
#include "runtime/sqlwrites.h"

#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <vector>

namespace kestova::backup {

struct ArchiveStatement {
    enum class Take { Run, LeaveOut, Refuse };
    // What a statement that runs does: a setting of the session, a drop of an object (--clean), the making
    // of an extension or its comment, rights (GRANT or REVOKE on an object, ALTER DEFAULT PRIVILEGES), or
    // the making, altering, commenting or filling of an object.
    enum class Kind { Setting, Drop, Extension, Rights, Object };

    Take take = Take::Refuse;
    Kind kind = Kind::Object;
    // SET standard_conforming_strings: the value it sets, by which the script's next statements are read.
    std::optional<bool> conforming;
    // The statement's words as the server reads them, its closing semicolon left out.
    std::vector<rt::SqlWord> words;
};

// The statement alone, read with standard_conforming_strings as `conforming` says. It runs where it is one
// of: a SET of a setting pg_dump writes with a value it writes; SELECT pg_catalog.set_config('search_path',
// '', false); SELECT pg_catalog.setval(…); the large-object calls pg_dump writes (lo_create, lo_open,
// lowrite, lo_close, and lo_unlink of an object pg_dump names); COPY … FROM stdin; INSERT of rows of values
// (texts, numbers, NULL, true, false, DEFAULT) as pg_dump writes them with its options for INSERT; REFRESH
// MATERIALIZED VIEW; CREATE, ALTER, COMMENT ON or SECURITY LABEL ON an object of the database (never a role,
// user, group, database, tablespace or the system, never given to an owner, never made in the server's own
// schemas, OR REPLACE only of a view or language); GRANT or REVOKE … ON an object;
// ALTER DEFAULT PRIVILEGES; DROP … IF EXISTS and the ALTER … DROP … forms pg_restore --clean --if-exists
// writes. `SET idle_in_transaction_session_timeout = 0` is left out: the program's limit stays. Anything
// else is refused. The order of the script (its BEGIN, COMMIT and the grantor's SET and RESET SESSION
// AUTHORIZATION around rights) is the caller's.
ArchiveStatement archiveStatement(const QByteArray& statement, bool conforming);

// Reading a statement's words (as ArchiveStatement::words holds them) from position `i` on.
namespace sqlwords {
using Words = std::vector<rt::SqlWord>;
inline constexpr size_t kNone = size_t(-1);
// The plain word `text` stands at `i`.
bool word(const Words& w, size_t i, const char* text);
// The plain words `list` stand from `i` on.
bool words(const Words& w, size_t i, std::initializer_list<const char*> list);
// The character `text` stands at `i`.
bool punct(const Words& w, size_t i, const char* text);
// A name, plain or quoted, stands at `i`.
bool name(const Words& w, size_t i);
// Where the first of `texts` stands as a plain word outside parentheses from `i` on; kNone where none does.
size_t top(const Words& w, size_t i, std::initializer_list<const char*> texts);
}  // namespace sqlwords

}  // namespace kestova::backup
