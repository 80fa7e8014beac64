# The layering check of the sources, run as a step of every build (cmake -P), over the tree
# named by TREE_DIR.  Each folder of runtime/ is a layer; a source file of the run-time library
# may include the headers of its own layer and of the layers below it (`below_<layer>`), never
# one above or beside it, and nothing of the programs or the tests.  Above the library stand the programs: updater/
# (KORANTIX) and config/ (PLOVANTE) each include the library, shared/ and their own headers,
# never each other's; shared/, the one file the two share, includes only the library and shared/.
# daily/ (korantix-daily) includes the library, the updater's procedure, shared/ and its history
# daily/history/, which includes only itself and daily/ (the ledger it is told through).
# Both include forms are read, "..." and <...>: an angle-bracket include of a header of the tree
# (its path begins with one of its top folders) is held to the same rule as a quoted one.  A file
# that breaks the rule fails the build, with the file and the header.
#
#   frame     the program frame: start-up, the ends of a program, the board lock, the clock
#   console   the console writer and the screen, printed items, the line editor, console input
#   files     DOS names, their host files, the record files
#   terminal  the host terminal, its escape sequences, the keys it sends, the code page's glyphs
#   values    texts and numbers, and the conversions between them
#   base      the run-time errors, system calls, memory, notes, signals, the break
#
# values and terminal stand side by side on base, as files and console do above them: neither of
# a pair knows the other, and files knows nothing of the terminal.
cmake_minimum_required(VERSION 3.25)

set(layers base values terminal files console frame)
set(below_base "")
set(below_values base)
set(below_terminal base)
set(below_files base values)
set(below_console base values terminal)
set(below_frame base values terminal files console)

# What each program folder may include besides the whole run-time library.
set(programs updater config daily daily/history shared)
set(uses_updater updater shared)
# The daily job runs the updater's procedure in its own process.
set(uses_daily daily daily/history updater shared)
# The history of the nights, the daily job's own library, knows only itself and the ledger the
# night tells it through.
set(uses_daily/history daily/history daily)
set(uses_config config shared)
set(uses_shared shared)

# The top folders of the tree whose headers an angle-bracket include may name; any other
# angle-bracket include is a header of the system or of a test library.
set(tree_folders runtime updater config daily shared support fuzz bench tests)

# The includes of `source`, both forms, as "q:header" or "a:header" in `out`.
function(includes_of source out)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      list(APPEND found "q:${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      list(APPEND found "a:${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Whether an include names a header of the tree and must follow the rule: every quoted one, and
# an angle-bracket one whose first folder is a top folder of the tree.
function(is_tree_header include out)
  set(${out} FALSE PARENT_SCOPE)
  if(include MATCHES "^q:")
    set(${out} TRUE PARENT_SCOPE)
  elseif(include MATCHES "^a:([^/]+)/")
    if(CMAKE_MATCH_1 IN_LIST tree_folders)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# The layer of the run-time library that `header` belongs to, in `layer_out`; empty when it is
# no header of the library.
function(library_layer header layer_out)
  set(${layer_out} "" PARENT_SCOPE)
  if(header MATCHES "^runtime/([a-z_]+)/[^/]+$")
    if(CMAKE_MATCH_1 IN_LIST layers)
      set(${layer_out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(broken "")

# Adds `include` of `source` to the broken ones, as it is written, with the place it stands in.
macro(report source include)
  file(RELATIVE_PATH name "${TREE_DIR}" "${source}")
  string(SUBSTRING "${include}" 2 -1 shown)
  if(include MATCHES "^a:")
    set(shown "<${shown}>")
  else()
    set(shown "\"${shown}\"")
  endif()
  string(APPEND broken "  ${name} (${where}) includes ${shown}\n")
endmacro()

foreach(layer IN LISTS layers)
  set(where "layer ${layer}")
  file(GLOB sources "${TREE_DIR}/runtime/${layer}/*.h" "${TREE_DIR}/runtime/${layer}/*.cc")
  foreach(source IN LISTS sources)
    includes_of("${source}" includes)
    foreach(include IN LISTS includes)
      is_tree_header("${include}" checked)
      if(NOT checked)
        continue()
      endif()
      string(SUBSTRING "${include}" 2 -1 header)
      library_layer("${header}" used)
      set(allowed FALSE)
      if(NOT used STREQUAL "")
        if(used STREQUAL layer OR used IN_LIST below_${layer})
          set(allowed TRUE)
        endif()
      endif()
      if(NOT allowed)
        report("${source}" "${include}")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(program IN LISTS programs)
  set(where "program folder ${program}")
  file(GLOB sources "${TREE_DIR}/${program}/*.h" "${TREE_DIR}/${program}/*.cc")
  foreach(source IN LISTS sources)
    includes_of("${source}" includes)
    foreach(include IN LISTS includes)
      is_tree_header("${include}" checked)
      if(NOT checked)
        continue()
      endif()
      string(SUBSTRING "${include}" 2 -1 header)
      library_layer("${header}" used)
      if(NOT used STREQUAL "")
        continue()
      endif()
      set(own FALSE)
      if(header MATCHES "^([a-z_]+(/[a-z_]+)?)/[^/]+$")
        if(CMAKE_MATCH_1 IN_LIST uses_${program})
          set(own TRUE)
        endif()
      endif()
      if(NOT own)
        report("${source}" "${include}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB strays LIST_DIRECTORIES true "${TREE_DIR}/runtime/*")
foreach(stray IN LISTS strays)
  get_filename_component(stray_name "${stray}" NAME)
  if(IS_DIRECTORY "${stray}")
    if(stray_name IN_LIST layers)
      continue()
    endif()
  elseif(NOT stray_name MATCHES "\\.(h|cc)$")
    continue()
  endif()
  string(APPEND broken "  runtime/${stray_name} stands in no layer\n")
endforeach()

if(broken)
  message(FATAL_ERROR "The layers of the sources are broken:\n${broken}"
                      "A layer of the run-time library includes only its own headers and those "
                      "of the layers below it; a program includes the library, shared/ and its "
                      "own headers; shared/ includes the library and shared/.")
endif()
file(TOUCH "${STAMP}")
