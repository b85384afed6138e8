# The forms an include takes, so that a file reaches another folder only through the include folders its
# layer is given: a quoted include names "folder/file.h" from the top of the sources, or a bare "file.h"
# of the including file's own folder. A path with "./" or "../" in it, or a bare name found elsewhere,
# is searched beside the including file or in any include folder, and so passes the layer gate unseen.

# Checks the includes of `file` (relative to `source_dir`): appends a line to the variable named by
# `failures_var` for each include of a refused form, and sets the variable named by `targets_var` to the
# files of the sources that the quoted includes lead to (relative; refused ones included, where they lead),
# for a check that follows them.
function(check_include_forms source_dir file failures_var targets_var)
  file(STRINGS ${source_dir}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  get_filename_component(own "${file}" DIRECTORY)
  set(failures "${${failures_var}}")
  set(targets "")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quoted FALSE)
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(quoted TRUE)
    endif()
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "(^|/)\\.\\.?(/|$)")
      string(APPEND failures "  ${file} includes \"${name}\": a path through ./ or ../ passes the layer gate; name the header as folder/file.h\n")
      get_filename_component(at "${source_dir}/${own}/${name}" ABSOLUTE)
      file(RELATIVE_PATH at "${source_dir}" "${at}")
      list(APPEND targets "${at}")
    elseif(quoted AND NOT name MATCHES "/")
      if(EXISTS "${source_dir}/${own}/${name}")
        list(APPEND targets "${own}/${name}")
      else()
        string(APPEND failures "  ${file} includes \"${name}\", which is not in its own folder ${own}/: name the header as folder/file.h\n")
      endif()
    elseif(quoted)
      # The compiler looks beside the including file first.
      if(own AND EXISTS "${source_dir}/${own}/${name}")
        list(APPEND targets "${own}/${name}")
      else()
        list(APPEND targets "${name}")
      endif()
    endif()
  endforeach()
  set(${failures_var} "${failures}" PARENT_SCOPE)
  set(${targets_var} "${targets}" PARENT_SCOPE)
endfunction()

# The source files (.cpp, .h, relative to `source_dir`) of every folder but build folders (those holding
# a CMakeCache.txt), hidden ones and those named in the further arguments.
function(source_files source_dir out_var)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${source_dir} ${source_dir}/*)
  set(sources "")
  foreach(d ${folders})
    list(FIND ARGN "${d}" skipped)
    if(IS_DIRECTORY ${source_dir}/${d} AND skipped EQUAL -1 AND NOT d MATCHES "^\\."
       AND NOT EXISTS ${source_dir}/${d}/CMakeCache.txt)
      file(GLOB_RECURSE s RELATIVE ${source_dir} ${source_dir}/${d}/*.cpp ${source_dir}/${d}/*.h)
      list(APPEND sources ${s})
    endif()
  endforeach()
  set(${out_var} "${sources}" PARENT_SCOPE)
endfunction()
