# The layering check of the sources, run as a step of every build (cmake -P), over the tree
# named by TREE_DIR.  The layers and the program folders, and what each may use, are written in
# layers.cmake.  A source file of the run-time library may include the headers of its own layer
# and of the layers below it, never one above or beside it, and nothing of the programs or the
# tests.  A file of a program folder includes the library and the headers of the folders it
# uses.  A file that breaks the rule fails the build, with the file and the header.
#
# The includes are read as the preprocessor reads them: in both forms, "..." and <...> (an
# angle-bracket include of a header of the tree, whose path begins with one of its top folders,
# is held to the same rule as a quoted one), with the lines that a backslash continues joined,
# and with the comments before the directive and inside it taken out.  An include inside a
# comment is none.
#
# No unit (a header with its source file of the same name) may reach itself through the
# includes of its files: such a circle is reported with the units on it, in their order.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/layers.cmake")

# The top folders of the tree whose headers an angle-bracket include may name; any other
# angle-bracket include is a header of the system or of a test library.
set(tree_folders runtime updater config shared daily support fuzz bench tests)

# What a block comment is, once it is closed: "/*", anything but "*/", "*/".
set(closed_comment "/\\*([^*]|\\*+[^*/])*\\*+/")

# What follows the end of the block comment that `text` is inside of, in `rest`, and whether
# the comment ends there at all, in `closed`.
function(after_comment text rest closed)
  string(FIND "${text}" "*/" end)
  if(end EQUAL -1)
    set(${closed} FALSE PARENT_SCOPE)
    return()
  endif()
  math(EXPR end "${end} + 2")
  string(SUBSTRING "${text}" ${end} -1 after)
  set(${rest} "${after}" PARENT_SCOPE)
  set(${closed} TRUE PARENT_SCOPE)
endfunction()

# Whether the line of code `code` (no directive) leaves a block comment open at its end, in
# `out`.  Its string and character literals are taken out first, so that a "/*" in a text is
# no comment.
function(leaves_comment_open code out)
  string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
  string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" code "${code}")
  set(open FALSE)
  while(code MATCHES "^([^/]|/[^/*])*(/[/*])(.*)$")
    if(CMAKE_MATCH_2 STREQUAL "//")
      break()
    endif()
    after_comment("${CMAKE_MATCH_3}" code closed)
    if(NOT closed)
      set(open TRUE)
      break()
    endif()
  endwhile()
  set(${out} ${open} PARENT_SCOPE)
endfunction()

# The includes of `source`, both forms, as "q:header" or "a:header" in `out`.
function(includes_of source out)
  file(READ "${source}" text)
  # A backslash at the end of a line joins the next one to it, before anything else is read.
  string(REGEX REPLACE "\\\\\r?\n" "" text "${text}")
  # The characters that a list of CMake would take for its own; no header name holds them.
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(found "")
  set(in_comment FALSE)
  foreach(line IN LISTS lines)
    if(in_comment)
      after_comment("${line}" line closed)
      if(NOT closed)
        continue()
      endif()
      set(in_comment FALSE)
    endif()
    # The comments before the directive: a line that only opens one leaves it open.
    while(line MATCHES "^[ \t]*/\\*(.*)$")
      after_comment("${CMAKE_MATCH_1}" line closed)
      if(NOT closed)
        set(in_comment TRUE)
        break()
      endif()
    endwhile()
    if(in_comment)
      continue()
    endif()
    if(line MATCHES "^[ \t]*(#|%:)")
      # A directive: the comments inside it are spaces to the preprocessor.
      if(line MATCHES "/\\*")
        string(REGEX REPLACE "${closed_comment}" " " line "${line}")
        if(line MATCHES "/\\*")
          set(in_comment TRUE)
        endif()
      endif()
      set(directive "^[ \t]*(#|%:)[ \t]*(include|include_next|import)[ \t]*")
      if(line MATCHES "${directive}\"([^\"]*)\"")
        list(APPEND found "q:${CMAKE_MATCH_3}")
      elseif(line MATCHES "${directive}<([^>]*)>")
        list(APPEND found "a:${CMAKE_MATCH_3}")
      endif()
    elseif(line MATCHES "/\\*")
      leaves_comment_open("${line}" in_comment)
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
# Every unit met, and for each (as a variable named after it) the units its files include.
set(units "")

# The unit of a file of the tree: its path from the top without the extension, and for the
# host's implementation of an interface (`terminal_posix.cc`) the interface's.
function(unit_of path out)
  string(REGEX REPLACE "(_posix\\.cc|\\.h|\\.cc)$" "" unit "${path}")
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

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

# Notes that `source` includes the tree's `header`, for the circles of the units.
macro(note_unit_edge source header)
  file(RELATIVE_PATH from_path "${TREE_DIR}" "${source}")
  unit_of("${from_path}" from_unit)
  unit_of("${header}" to_unit)
  if(NOT from_unit STREQUAL to_unit AND EXISTS "${TREE_DIR}/${header}")
    list(APPEND "includes_of_${from_unit}" "${to_unit}")
    list(APPEND units "${from_unit}" "${to_unit}")
  endif()
endmacro()

# The database's header outside the folder that alone may use it.
macro(check_daily_only source include)
  string(SUBSTRING "${include}" 2 -1 header)
  if(header IN_LIST daily_only_headers)
    report("${source}" "${include}")
  endif()
endmacro()

foreach(layer IN LISTS layers)
  set(where "layer ${layer}")
  file(GLOB sources "${TREE_DIR}/runtime/${layer}/*.h" "${TREE_DIR}/runtime/${layer}/*.cc")
  foreach(source IN LISTS sources)
    includes_of("${source}" includes)
    foreach(include IN LISTS includes)
      is_tree_header("${include}" checked)
      if(NOT checked)
        check_daily_only("${source}" "${include}")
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
      if(allowed)
        note_unit_edge("${source}" "${header}")
      else()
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
        if(NOT program MATCHES "^daily(/|$)")
          check_daily_only("${source}" "${include}")
        endif()
        continue()
      endif()
      string(SUBSTRING "${include}" 2 -1 header)
      library_layer("${header}" used)
      set(own FALSE)
      if(NOT used STREQUAL "")
        set(own TRUE)
      elseif(header MATCHES "^([a-z_]+(/[a-z_]+)?)/[^/]+$")
        if(CMAKE_MATCH_1 IN_LIST uses_${program})
          set(own TRUE)
        endif()
      endif()
      if(own)
        note_unit_edge("${source}" "${header}")
      else()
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

# The circles of the units: from each unit, the units its includes reach, one step at a time,
# each with the unit it was reached from; a unit that reaches itself stands on a circle, which
# is told once, from the first of its units in the order of the paths.
list(REMOVE_DUPLICATES units)
list(SORT units)
set(circles_told "")
foreach(start IN LISTS units)
  set(reached "")
  set(frontier "${start}")
  set(found FALSE)
  while(frontier AND NOT found)
    set(next "")
    foreach(unit IN LISTS frontier)
      foreach(to IN LISTS "includes_of_${unit}")
        if(to STREQUAL start)
          set(found TRUE)
          set(last "${unit}")
          break()
        endif()
        if(NOT to IN_LIST reached)
          list(APPEND reached "${to}")
          list(APPEND next "${to}")
          set("came_from_${to}" "${unit}")
        endif()
      endforeach()
      if(found)
        break()
      endif()
    endforeach()
    set(frontier "${next}")
  endwhile()
  if(NOT found)
    continue()
  endif()
  set(circle "${start}")
  set(unit "${last}")
  while(NOT unit STREQUAL start)
    list(INSERT circle 1 "${unit}")
    set(unit "${came_from_${unit}}")
  endwhile()
  set(members "${circle}")
  list(SORT members)
  list(JOIN members "," key)
  if(key IN_LIST circles_told)
    continue()
  endif()
  list(APPEND circles_told "${key}")
  list(APPEND circle "${start}")
  list(JOIN circle " -> " shown)
  string(APPEND broken "  the includes of the units ${shown} go round in a circle\n")
endforeach()

if(broken)
  message(FATAL_ERROR "The layers of the sources are broken:\n${broken}"
                      "A layer of the run-time library includes only its own headers and those "
                      "of the layers below it; a program folder includes the library and the "
                      "folders it uses (layers.cmake); no unit, a header with its source file, "
                      "reaches itself through its includes.")
endif()
file(TOUCH "${STAMP}")
