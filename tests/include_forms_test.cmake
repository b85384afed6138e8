# Runs the layer gate's include reading (layering.cmake) and the widget check (money_tables.cmake) on a
# small source tree written here: a file of ledger/ that reaches a window header of card/ through "../",
# one that names it bare, and files whose includes take the accepted forms. Each check must refuse the
# two; the layer gate also the files of app/ and reports/ that include a header private to two others, and
# not those two. The widget check must find the widget header the "../" include leads to. The money tables' check
# must also refuse the files outside runtime/ that reach a database connection by its name or by the
# benchmarks' handle, and pass runtime/'s own; a "//" inside a string hides nothing after it, and a write
# in a comment is none.
# Run as: cmake -DWORK_DIR=<empty folder> -DWIDGETS_INCLUDE=<Qt Widgets include folder> -P include_forms_test.cmake
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/card/w_readcard.h "#pragma once\n#include <QWidget>\n")
file(WRITE ${tree}/card/w_readcard.cpp "#include \"card/w_readcard.h\"\n#include \"w_readcard.h\"\n")
file(WRITE ${tree}/ledger/money.h "#pragma once\n#include <QString>\n")
file(WRITE ${tree}/ledger/posting.cpp "#include \"ledger/money.h\"\n#include \"money.h\"\n#include <vector>\n")
file(WRITE ${tree}/ledger/reach_up.cpp "#include \"ledger/money.h\"\n  #  include \"../card/w_readcard.h\"\n")
file(WRITE ${tree}/ledger/bare.cpp "#include \"w_readcard.h\"\n")
file(WRITE ${tree}/card/rawsql.cpp "QSqlQuery q(QSqlDatabase::database(QSqlDatabase::connectionNames().first()));\n")
file(WRITE ${tree}/ledger/copy.cpp "QSqlDatabase c = QSqlDatabase :: cloneDatabase(t, name);\n")
file(WRITE ${tree}/members/handle.cpp "QSqlQuery q(bench::BareHandle::of(t));\n")
file(WRITE ${tree}/card/afterurl.cpp "const char* u = \"http://example.invalid\"; QSqlQuery q(QSqlDatabase::database(n));\n")
file(WRITE ${tree}/members/pathwrite.cpp "QString p = \"a//b\"; t.execute(\"update sell_user set ye = 0\");\n")
file(WRITE ${tree}/members/commented.cpp "// t.execute(\"update sell_user set ye = 0\");\n/* delete from lsz */ int x = '\\'';\n")
file(WRITE ${tree}/app/schema_internal.h "#pragma once\n")
file(WRITE ${tree}/app/schema.cpp "#include \"app/schema_internal.h\"\n")
file(WRITE ${tree}/app/identity.cpp "#include \"schema_internal.h\"\n")
file(WRITE ${tree}/app/codes.cpp "#include \"schema_internal.h\"\n")
file(WRITE ${tree}/reports/peek.cpp "#include \"app/schema_internal.h\"\n")
file(WRITE ${tree}/runtime/transaction.cpp "QSqlDatabase db = QSqlDatabase::addDatabase(\"QSQLITE\", m_connName);\n")

set(refused
  "ledger/reach_up.cpp includes \"../card/w_readcard.h\""
  "ledger/bare.cpp includes \"w_readcard.h\", which is not in its own folder ledger/")
set(problems "")
foreach(check layering money_tables)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DWIDGETS_INCLUDE=${WIDGETS_INCLUDE}
                          -P ${CMAKE_CURRENT_LIST_DIR}/${check}.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(expected ${refused})
  if(check STREQUAL "layering")
    list(APPEND expected
         "app/codes.cpp includes app/schema_internal.h, which only app/schema.cpp and app/identity.cpp may include"
         "reports/peek.cpp includes app/schema_internal.h, which only app/schema.cpp and app/identity.cpp may include")
  endif()
  if(check STREQUAL "money_tables")
    list(APPEND expected "card/w_readcard.h (reached from ledger/) includes the widget header QWidget"
         "card/rawsql.cpp reaches a database connection past the transaction layer: qsqldatabase::database("
         "ledger/copy.cpp reaches a database connection past the transaction layer: qsqldatabase :: clonedatabase("
         "members/handle.cpp reaches a database connection past the transaction layer: barehandle::"
         "card/afterurl.cpp reaches a database connection past the transaction layer: qsqldatabase::database("
         "members/pathwrite.cpp writes outside ledger/: update sell_user")
  endif()
  if(rc EQUAL 0)
    string(APPEND problems "  ${check} passed the tree\n")
  endif()
  foreach(e ${expected})
    string(FIND "${out}" "${e}" at)
    if(at EQUAL -1)
      string(APPEND problems "  ${check} did not say: ${e}\n")
    endif()
  endforeach()
  foreach(fine "card/w_readcard.cpp includes" "ledger/posting.cpp includes" "includes \"ledger/money.h\""
               "app/schema.cpp includes" "app/identity.cpp includes"
               "runtime/transaction.cpp" "members/commented.cpp")
    string(FIND "${out}" "${fine}" at)
    if(NOT at EQUAL -1)
      string(APPEND problems "  ${check} refused an include of an accepted form: ${fine}\n")
    endif()
  endforeach()
  string(APPEND outputs "---- ${check}\n${out}")
endforeach()
if(problems)
  message(FATAL_ERROR "The include checks missed what they should refuse:\n${problems}${outputs}")
endif()
