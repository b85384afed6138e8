# One door to the money tables: the journal (lsz), the card table (sell_user) and the unit accounts
# (user_unit_trade) are written only by the posting layer in ledger/, and ledger/ holds no widgets.
#
# A first warning: the transaction layer itself refuses such writes outside the posting layer's door. This
# scans the program's sources (every folder but ledger/, and the tests and benchmarks, whose fixtures
# write rows of their own) for a statement that writes one of the three tables: INSERT, UPDATE, DELETE,
# TRUNCATE or DROP TABLE on it, a data view whose update table is one of them, and a door to them
# (ledger/door.h, tests/support/fixturedoor.h, a PostingWork) included or opened there. Adjacent string
# literals are joined first, so that a statement split over literals is seen whole. A statement whose
# table is a variable is not seen: such generic writers (data views, code-table editors) serve other tables.
# Then follows every header ledger/ includes, its own and those of lower layers, and fails on any Qt Widgets
# header among them, and on an include that reaches another folder past the include folders ("../", a
# bare name not of the including file's folder), which the layer gate cannot see.
# The raw connection stays in runtime/ as well: any code reaches a Qt connection by its name, past the
# transaction layer and its door, so QSqlDatabase::database, cloneDatabase and addDatabase fail in every
# folder but runtime/ (tests and benchmarks aside), ledger/ among them, and so does the benchmarks' handle
# (bench::BareHandle) used there.
#
# Run as: cmake -DSOURCE_DIR=<source folder> -DWIDGETS_INCLUDE=<Qt Widgets include folder> -P money_tables.cmake
include(${CMAKE_CURRENT_LIST_DIR}/include_forms.cmake)

# The writes that stay outside the posting layer: file, the statement as found (lower case, blanks
# folded), and why it stays (no semicolon in it). An entry that no longer matches fails too, so that the
# list stays true.
set(ALLOWED
)

# Comments go first (an example in a comment is no write), but only outside strings and character
# literals: a "//" in "http://..." starts none. The text is cut into strings (raw ones with their
# delimiter, as far as a regular expression reads them), comments and runs of other characters; the
# semicolons and square brackets, which would split that list or join its items, become line ends and
# angle brackets first.
macro(strip_comments var)
  string(REPLACE ";" "\n" ${var} "${${var}}")
  string(REPLACE "[" "<" ${var} "${${var}}")
  string(REPLACE "]" ">" ${var} "${${var}}")
  string(REGEX MATCHALL
    "r\"[a-z0-9_]*\\(([^)]|\\)[^a-z0-9_\"])*\\)[a-z0-9_]*\"|\"([^\"\\\n]|\\\\.)*\"|'([^'\\\n]|\\\\.)*'|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/|([^\"'/r]|r+[^\"'/r])+|."
    pieces "${${var}}")
  set(${var} "")
  foreach(piece IN LISTS pieces)
    if(NOT piece MATCHES "^/[/*]")
      string(APPEND ${var} "${piece}")
    endif()
  endforeach()
endmacro()

set(TABLES "lsz|sell_user|user_unit_trade")
set(WRITE "(^|[^a-z0-9_])(insert[ \t\r\n]+(or[ \t\r\n]+[a-z]+[ \t\r\n]+)?into|update|delete[ \t\r\n]+from|truncate([ \t\r\n]+table)?|drop[ \t\r\n]+table([ \t\r\n]+if[ \t\r\n]+exists)?|update[ \t]*=)[ \t\r\n]*(${TABLES})([^a-z0-9_]|$)")

# The source folders, without build folders (those holding a CMakeCache.txt) and hidden ones.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(sources "")
foreach(d ${folders})
  if(IS_DIRECTORY ${SOURCE_DIR}/${d} AND NOT d MATCHES "^(tests|bench|\\..*)$"
     AND NOT EXISTS ${SOURCE_DIR}/${d}/CMakeCache.txt)
    file(GLOB_RECURSE s RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${d}/*.cpp ${SOURCE_DIR}/${d}/*.h ${SOURCE_DIR}/${d}/*.dv)
    list(APPEND sources ${s})
  endif()
endforeach()
set(failures "")
set(seen "")
foreach(f ${sources})
  file(READ ${SOURCE_DIR}/${f} text)
  string(TOLOWER "${text}" text)
  strip_comments(text)
  if(NOT f MATCHES "^runtime/" AND text MATCHES
     "(qsqldatabase[ \t\r\n]*::[ \t\r\n]*(database|clonedatabase|adddatabase)([^a-z0-9_]|$)|barehandle[ \t\r\n]*::)")
    string(APPEND failures "  ${f} reaches a database connection past the transaction layer: ${CMAKE_MATCH_1}\n")
  endif()
  if(f MATCHES "^ledger/")
    continue()
  endif()
  string(REGEX REPLACE "\"[ \t\r\n]*\"" "" text "${text}")
  string(REGEX MATCHALL "${WRITE}" found "${text}")
  # The doors to the money tables, and the posting layer's unit of work that opens one, belong to the
  # posting layer (and the door of the fixtures to the tests).
  if(text MATCHES "(ledger/door\\.h|fixturedoor\\.h|(ledgerdoor|fixturedoor|postingwork)([ \t]+[a-z_0-9]+)?[ \t]*[({])")
    string(APPEND failures "  ${f} opens a door to the money tables outside ledger/: ${CMAKE_MATCH_1}\n")
  endif()
  foreach(m ${found})
    string(REGEX REPLACE "^[^a-z]" "" m "${m}")
    string(REGEX REPLACE "[^a-z0-9_]$" "" m "${m}")
    string(REGEX REPLACE "[ \t\r\n]+" " " m "${m}")
    set(entry "${f}|${m}")
    set(allowed FALSE)
    foreach(a ${ALLOWED})
      string(FIND "${a}" "${entry}|" at)
      if(at EQUAL 0)
        set(allowed TRUE)
        list(APPEND seen "${entry}")
      endif()
    endforeach()
    if(NOT allowed)
      string(APPEND failures "  ${f} writes outside ledger/: ${m}\n")
    endif()
  endforeach()
endforeach()
foreach(a ${ALLOWED})
  string(REGEX MATCH "^[^|]+\\|[^|]+" entry "${a}")
  list(FIND seen "${entry}" at)
  if(at EQUAL -1)
    string(APPEND failures "  allowed write not found any more (remove it from the list): ${entry}\n")
  endif()
endforeach()

# No widgets in ledger/: the Qt Widgets headers, directly or through any project header it reaches.
file(GLOB widget_headers RELATIVE ${WIDGETS_INCLUDE} ${WIDGETS_INCLUDE}/Q*)
list(LENGTH widget_headers n)
if(n LESS 20)
  message(FATAL_ERROR "No Qt Widgets headers in ${WIDGETS_INCLUDE}")
endif()
file(GLOB_RECURSE todo RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/ledger/*.cpp ${SOURCE_DIR}/ledger/*.h)
set(done "")
while(todo)
  list(POP_FRONT todo f)
  list(FIND done "${f}" at)
  if(NOT at EQUAL -1 OR NOT EXISTS ${SOURCE_DIR}/${f})
    continue()
  endif()
  list(APPEND done "${f}")
  file(STRINGS ${SOURCE_DIR}/${f} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "<(QtWidgets/)?(Q[A-Za-z]+)>")
      list(FIND widget_headers "${CMAKE_MATCH_2}" w)
      if(NOT w EQUAL -1 OR CMAKE_MATCH_1)
        string(APPEND failures "  ${f} (reached from ledger/) includes the widget header ${CMAKE_MATCH_2}\n")
      endif()
    endif()
  endforeach()
  check_include_forms(${SOURCE_DIR} ${f} failures reached)
  list(APPEND todo ${reached})
endwhile()

if(failures)
  message(FATAL_ERROR "The money tables have more than one door:\n${failures}")
endif()
