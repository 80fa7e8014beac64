#!/bin/sh
# Runs a test command in a session of its own, without a controlling terminal, and with
# standard input from /dev/null.  The programs under test take over the terminal they find:
# started from a terminal, a run asks it where the cursor is and waits for the answer, and
# draws its screen on it.  A test that meant to meet a terminal makes one of its own (tmux);
# every other test must neither wait on the terminal that ctest happened to be started from
# (a console that never answers the cursor query costs each run its whole wait) nor write on
# it.  setsid -w waits for the command and gives back its status when setsid has to fork.
#   without_terminal.sh COMMAND [ARGUMENT...]
exec setsid -w "$@" </dev/null
