# Builds each layer probe (tests/CMakeLists.txt) and checks the outcome: a probe that includes a header
# of a higher layer must fail to compile because the header is not found from its layer; a probe that
# includes a header of its own layer or a lower one must compile. Then reads the includes of every source
# file: one that the compiler would find beside the file rather than through the layer's include folders
# ("../folder/file.h", or a bare name of another folder) is refused, since no probe sees it, and so is an
# include of a header private to other files (PRIVATE_HEADERS).
# Run as: cmake -DSOURCE_DIR=<source folder> [-DBUILD_DIR=<build folder>] -P layering.cmake
# (without a build folder only the includes are read).
include(${CMAKE_CURRENT_LIST_DIR}/include_forms.cmake)
set(failures "")
set(LAYER_PROBES "")
if(BUILD_DIR)
  include(${BUILD_DIR}/layer_probes/cases.cmake)
endif()
foreach(probe IN LISTS LAYER_PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(layer "${${probe}_LAYER}")
  set(header "${${probe}_HEADER}")
  if(${probe}_EXPECT STREQUAL "fails")
    # The header itself must be missing, not one that it includes in turn (GCC's and Clang's words).
    string(FIND "${out}" "${header}: No such file or directory" gcc_at)
    string(FIND "${out}" "'${header}' file not found" clang_at)
    if(rc EQUAL 0)
      string(APPEND failures "  ${layer} reaches ${header} of a higher layer\n")
    elseif(gcc_at EQUAL -1 AND clang_at EQUAL -1)
      string(APPEND failures "  ${layer} including ${header} failed for another reason:\n${out}\n")
    endif()
  elseif(NOT rc EQUAL 0)
    string(APPEND failures "  ${layer} cannot include ${header} of its own or a lower layer:\n${out}\n")
  endif()
endforeach()
# Headers private to the files named with them: no other file includes one, whatever its layer.
set(PRIVATE_HEADERS
  "app/schema_internal.h app/schema.cpp app/identity.cpp")
source_files(${SOURCE_DIR} sources)
foreach(f ${sources})
  check_include_forms(${SOURCE_DIR} ${f} failures reached)
  foreach(p ${PRIVATE_HEADERS})
    separate_arguments(p UNIX_COMMAND "${p}")
    list(POP_FRONT p header)
    list(FIND reached "${header}" at)
    list(FIND p "${f}" own)
    if(NOT at EQUAL -1 AND own EQUAL -1)
      list(JOIN p " and " owners)
      string(APPEND failures "  ${f} includes ${header}, which only ${owners} may include\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Layering broken:\n${failures}")
endif()
