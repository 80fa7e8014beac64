# The layers of the run-time library and the program folders above it, written once for the
# build (runtime/CMakeLists.txt), the include check (check_layers.cmake) and the check of the
# built objects (check_calls.cmake).
#
#   frame     the program frame: start-up, the ends of a program, the board lock, the clock
#   console   the console writer and the screen, printed items, the line editor, console input
#   files     DOS names, their host files, the record files
#   terminal  the host terminal, its escape sequences, the keys it sends, the code page's glyphs
#   values    texts and numbers, and the conversions between them
#   base      the run-time errors, system calls, memory, notes, signals, the break
#
# Each folder of runtime/ is a layer, and a layer uses its own files and those of the layers
# below it (`below_<layer>`), never one above or beside it: values and terminal stand side by
# side on base, as files and console do above them; neither of a pair knows the other, and files
# knows nothing of the terminal.
set(layers base values terminal files console frame)
set(below_base "")
set(below_values base)
set(below_terminal base)
set(below_files base values)
set(below_console base values terminal)
set(below_frame base values terminal files console)

# Above the library stand the program folders, each of which uses the whole library and the
# folders listed here (`uses_<folder>`, its own first).  KORANTIX (updater/) and PLOVANTE
# (config/) never use each other's files; shared/ holds the headers both take (the
# configuration record, the display file's path) and uses only the library and itself; the
# daily job (daily/) takes the updater's procedure, and nothing takes the daily job's; its
# history of the nights (daily/history/) knows only itself and the ledger the night tells it
# through (daily/ledger.h).
set(programs updater config shared daily daily/history)
set(uses_updater updater shared)
set(uses_config config shared)
set(uses_shared shared)
set(uses_daily daily daily/history updater shared)
set(uses_daily/history daily/history daily)
# Only the daily job keeps its history in a database: the database's header and library belong
# to daily/ (its history, daily/history/) alone.
set(daily_only_headers sqlite3.h)
