# The layering check of the run-time library, run as a step of every build (cmake -P).  Each
# folder of runtime/ is a layer; a source file may include the headers of its own layer and of
# the layers below it, never one above or beside it, and nothing of the programs or the tests.
# A file that breaks the rule fails the build, with the file, the line and the header.
#
#   frame     the program frame: start-up, the ends of a program, the board lock, the clock
#   console   the terminal and the screen, keys, the line editor, console input
#   files     DOS names, their host files, the record files
#   values    texts and numbers, and the conversions between them
#   base      the run-time errors, system calls, memory, notes, signals, the break
#
# files and console stand side by side: neither knows the other.
cmake_minimum_required(VERSION 3.25)

set(rank_base 0)
set(rank_values 1)
set(rank_files 2)
set(rank_console 2)
set(rank_frame 3)
set(layers base values files console frame)

set(broken "")
foreach(layer IN LISTS layers)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cc")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      set(allowed FALSE)
      if(header MATCHES "^runtime/([a-z_]+)/[^/]+$")
        set(used "${CMAKE_MATCH_1}")
        if(DEFINED rank_${used})
          if(used STREQUAL layer OR rank_${used} LESS rank_${layer})
            set(allowed TRUE)
          endif()
        endif()
      endif()
      if(NOT allowed)
        file(RELATIVE_PATH name "${SOURCE_DIR}/.." "${source}")
        string(APPEND broken "  ${name} (layer ${layer}) includes \"${header}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB strays LIST_DIRECTORIES true "${SOURCE_DIR}/*")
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
  message(FATAL_ERROR "The run-time library's layers are broken:\n${broken}"
                      "A layer includes only its own headers and those of the layers below it.")
endif()
file(TOUCH "${STAMP}")
