#!/bin/sh
# The check of the built objects with one object planted at a time beside them: a layer that
# calls a function of a layer above or beside it, or a program folder that calls one of a
# folder it does not use, through a declaration of its own and without its header, fails the
# check, which names the planted source and the function; the calls the layers allow pass, and
# so do the objects as they are built.
#
#   planted_calls.sh CMAKE CXX NM CXXFILT SOURCE_ROOT -- GROUP: OBJECT... (as check_calls.cmake)
set -eu
cmake=$1
cxx=$2
nm=$3
cxxfilt=$4
root=$5
shift 5
[ "$1" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() {
  "$cmake" -DNM="$nm" -DCXXFILT="$cxxfilt" -P "$root/runtime/check_calls.cmake" -- "$@" \
    >"$work/out" 2>&1
}

# Compiles the planted source `$2` of group `$1` (a layer, or a program folder) into an object
# of the folder the check takes its layer from; prints the group marker and the object.
plant() {
  folder=$work/$1
  mkdir -p "$folder"
  printf '%s\n' "$2" >"$folder/planted.cc"
  if ! "$cxx" -std=c++20 -c "$folder/planted.cc" -o "$folder/planted.cc.o" 2>"$work/compile"; then
    cat "$work/compile" >&2
    return 1
  fi
  case $1 in
    base | values | terminal | files | console | frame) echo "runtime: $folder/planted.cc.o" ;;
    *) echo "$1: $folder/planted.cc.o" ;;
  esac
}

if ! check "$@"; then
  echo "FAIL the-objects-as-built: the check refuses them"
  cat "$work/out"
  failures=$((failures + 1))
fi

# Name | group of the planted object | its source | the function the report names.  Each must
# fail the check.
refused='base-calls-the-frame|base|namespace rt { void end_program(); } void planted() { rt::end_program(); }|rt::end_program()
values-calls-the-terminal-beside|values|namespace rt { class Terminal; Terminal& terminal(); } void* planted() { return &rt::terminal(); }|rt::terminal()
files-calls-the-console-beside|files|namespace rt { void console_flush(); } void planted() { rt::console_flush(); }|rt::console_flush()
terminal-calls-the-files-above|terminal|namespace rt { void close_all_files(); } void planted() { rt::close_all_files(); }|rt::close_all_files()
library-calls-a-program|frame|namespace korantix { struct UpdateOptions; void korantix_run(const UpdateOptions&); } void planted(const korantix::UpdateOptions& o) { korantix::korantix_run(o); }|korantix::korantix_run(korantix::UpdateOptions const&)
config-calls-the-updater|config|namespace korantix { struct UpdateOptions; void korantix_run(const UpdateOptions&); } void planted(const korantix::UpdateOptions& o) { korantix::korantix_run(o); }|korantix::korantix_run(korantix::UpdateOptions const&)
updater-calls-the-daily-job|updater|namespace daily { struct NightOptions; class Ledger; class NightOutput; int run_night(const NightOptions&, Ledger&, NightOutput&); } int planted(const daily::NightOptions& o, daily::Ledger& l, daily::NightOutput& out) { return daily::run_night(o, l, out); }|daily::run_night(daily::NightOptions const&, daily::Ledger&, daily::NightOutput&)
updater-calls-config|updater|namespace plovante { void plovante_run(); } void planted() { plovante::plovante_run(); }|plovante::plovante_run()'

# Name | group | source: each must pass.
allowed='frame-calls-base|frame|namespace rt { [[noreturn]] void raise_error(int, const char*, unsigned); } void planted() { rt::raise_error(5, "", 1); }
console-calls-the-terminal-below|console|namespace rt { class Terminal; Terminal& terminal(); } void* planted() { return &rt::terminal(); }
updater-calls-the-library|updater|namespace rt { void end_program(); } void planted() { rt::end_program(); }
daily-job-calls-the-updater|daily|namespace korantix { struct UpdateOptions; void korantix_run(const UpdateOptions&); } void planted(const korantix::UpdateOptions& o) { korantix::korantix_run(o); }
calls-outside-the-tree|base|#include <cstdio>\nvoid planted() { std::puts(""); }'

while IFS='|' read -r name group source function; do
  source=$(printf '%b' "$source")
  function=$(printf '%b' "$function")
  planted=$(plant "$group" "$source") || {
    echo "FAIL $name: the planted source does not compile"
    failures=$((failures + 1))
    continue
  }
  # shellcheck disable=SC2086
  if check "$@" $planted; then
    echo "FAIL $name: a $group object calling $function passes the check"
    failures=$((failures + 1))
  elif ! grep -qF "planted.cc ($group) calls $function," "$work/out"; then
    echo "FAIL $name: the report does not name the planted $group object and $function"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  rm -rf "${work:?}/$group"
done <<CASES
$refused
CASES

while IFS='|' read -r name group source; do
  source=$(printf '%b' "$source")
  planted=$(plant "$group" "$source") || {
    echo "FAIL $name: the planted source does not compile"
    failures=$((failures + 1))
    continue
  }
  # shellcheck disable=SC2086
  if ! check "$@" $planted; then
    echo "FAIL $name: a $group object with '$source' is refused"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  rm -rf "${work:?}/$group"
done <<CASES
$allowed
CASES

[ "$failures" -eq 0 ] || exit 1
echo "call check: every planted call across the layers refused, every allowed call passed"
