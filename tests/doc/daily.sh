#!/usr/bin/env bash
# The daily job doc/examples/korantix-daily, end to end with the real KORANTIX on real boards:
# after a successful update it deletes exactly the logs that run counted (nodes 1 to the
# configured count, each under the name KORANTIX opened, whatever its letter case), and after a
# failed run it deletes nothing and tells why on standard error.
#   daily.sh SOURCE_DIR KORANTIX_BINARY
set -uo pipefail
export LC_ALL=C
src=$1 korantix=$(realpath "$2")
daily=$src/doc/examples/korantix-daily
work=$(mktemp -d /tmp/vdXXXXXX)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# KORANTIX beside the script, as both installs lay them out.
mkdir -p "$work/bin"
cp "$daily" "$work/bin/korantix-daily"
ln -s "$korantix" "$work/bin/KORANTIX"

# A board in $work/board: KORANTIX.CFG for COUNT nodes and the display directory DISPLAY/,
# the blank usage screen, and the logs given as NAME=ENTRIES (ENTRIES door entries, each an
# 80-byte record, after one record without any).
board() {
  local count=$1 given name entries i
  shift
  rm -rf "$work/board" && mkdir -p "$work/board/DISPLAY"
  {
    printf "\\x$(printf %02x $((count & 255)))\\x$(printf %02x $((count >> 8 & 255)))"
    printf '%-126s' 'DISPLAY/'
  } >"$work/board/KORANTIX.CFG"
  cp "$src/doc/examples/VELDOR.BBS" "$work/board/DISPLAY/"
  for given in "$@"; do
    name=${given%%=*} entries=${given#*=}
    printf '%-78s\r\n' "12-14-26 08:18:04  Node 1  Dale Prentice connected" >"$work/board/$name"
    for ((i = 0; i < entries; i++)); do
      printf '%-78s\r\n' "12-14-26 08:22:11  Node 1  Opening door (MAIL.BAT)" >>"$work/board/$name"
    done
  done
}
files_left() { (cd "$work/board" && ls | tr '\n' ' '); }
door_entries() { sed -n 6p "$work/board/DISPLAY/VELDOR.BBS" | cut -c49-54 | tr -d ' '; }

run_daily() {  # runs the job on the board; sets status, out and err
  "$@" "$work/board" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}

expect_success() {  # LEFT DOOR_ENTRIES DELETED-LINE
  [ "$status" -eq 0 ] || fail "status $status, stderr: $err"
  [ -z "$err" ] || fail "stderr: $err"
  [ "$(files_left)" = "$1" ] || fail "left: $(files_left)"
  [ "$(door_entries)" = "$2" ] || fail "door entries $(door_entries), not $2"
  [ "$(tail -n 1 "$work/out")" = "$3" ] || fail "last line: $(tail -n 1 "$work/out")"
  grep -q $'\r' "$work/out" && fail "carriage returns in the output"
  grep -q '^VELDOR.BBS updated....All done$' "$work/out" || fail "no closing line: $out"
}

# The successful runs: CASE COUNT LEFT DOOR_ENTRIES DELETED-LINE LOG...
# (LEFT: the board's entries afterwards, in byte order; DISPLAY and KORANTIX.CFG always stay.)
# clang-format off
successes=(
  "mixed_case_names|3|ACTIVITY.001.bak DISPLAY KORANTIX.CFG |6|korantix-daily: deleted activity.001 Activity.002 ACTIVITY.003|activity.001=1 Activity.002=2 ACTIVITY.003=3 ACTIVITY.001.bak=9"
  "more_logs_than_nodes|3|ACTIVITY.004 DISPLAY KORANTIX.CFG activity.005 |6|korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003|ACTIVITY.001=1 ACTIVITY.002=2 ACTIVITY.003=3 ACTIVITY.004=4 activity.005=5"
  "exact_name_before_other_case|1|DISPLAY KORANTIX.CFG activity.001 |1|korantix-daily: deleted ACTIVITY.001|ACTIVITY.001=1 activity.001=7"
  "first_other_case_in_byte_order|1|DISPLAY KORANTIX.CFG activity.001 |2|korantix-daily: deleted Activity.001|Activity.001=2 activity.001=7"
  "missing_log_created_and_deleted|3|DISPLAY KORANTIX.CFG |4|korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003|ACTIVITY.001=1 ACTIVITY.003=3"
  "nodes_from_ten_on|12|ACTIVITY.013 DISPLAY KORANTIX.CFG |22|korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003 ACTIVITY.004 ACTIVITY.005 ACTIVITY.006 ACTIVITY.007 ACTIVITY.008 ACTIVITY.009 activity.010 ACTIVITY.011 ACTIVITY.012|ACTIVITY.001=1 ACTIVITY.003=1 activity.010=10 ACTIVITY.012=10 ACTIVITY.013=9"
)
# clang-format on
for row in "${successes[@]}"; do
  IFS='|' read -r case_name count left entries deleted logs <<<"$row"
  # shellcheck disable=SC2086
  board "$count" $logs
  run_daily "$work/bin/korantix-daily"
  expect_success "$left" "$entries" "$deleted"
done

# Found on PATH when it is not beside the script (cron's PATH line, an install elsewhere).
case_name=korantix_on_path
board 2 ACTIVITY.001=1 ACTIVITY.002=1 ACTIVITY.003=1
run_daily env PATH="$work/bin:/usr/bin:/bin" "$daily"
expect_success "ACTIVITY.003 DISPLAY KORANTIX.CFG " 2 "korantix-daily: deleted ACTIVITY.001 ACTIVITY.002"

# The failed runs keep every log and end with KORANTIX's status.
expect_failure() {  # STATUS STDERR-PATTERN
  [ "$status" -eq "$1" ] || fail "status $status, not $1"
  [ -z "$out" ] || fail "stdout: $out"
  [[ $err == $2 ]] || fail "stderr: $err"
  [ "$(files_left)" = "ACTIVITY.001 ACTIVITY.002 DISPLAY KORANTIX.CFG activity.003 " ] ||
    fail "left: $(files_left)"
}
failed_board() { board 3 ACTIVITY.001=1 ACTIVITY.002=2 activity.003=3; }
no_log_deleted="korantix-daily: KORANTIX ended with status 1 in $work/board; no log was deleted"

case_name=display_directory_missing
failed_board
printf '\x03\x00%-126s' 'NOWHERE/' >"$work/board/KORANTIX.CFG"
run_daily "$work/bin/korantix-daily"
expect_failure 1 "Date screen updated ... *"$'\n'"Path not found in line 110 of module VELDOR   at address "*$'\n'"$no_log_deleted"

case_name=no_node
failed_board
printf '\x00\x00%-126s' 'DISPLAY/' >"$work/board/KORANTIX.CFG"
run_daily "$work/bin/korantix-daily"
expect_failure 1 "Date screen updated ... *"$'\n'"Illegal function call in line 12 of module VELDOR   at address "*$'\n'"$no_log_deleted"

case_name=usage_screen_is_a_directory
failed_board
rm "$work/board/DISPLAY/VELDOR.BBS" && mkdir "$work/board/DISPLAY/VELDOR.BBS"
run_daily "$work/bin/korantix-daily"
expect_failure 1 "*"$'\n'"Path/File access error in line 110 of module VELDOR   at address "*$'\n'"$no_log_deleted"

case_name=another_run_under_way
failed_board
run_daily flock -n "$work/board" "$work/bin/korantix-daily"
expect_failure 1 "Another run is under way in $work/board; nothing was done."$'\n'"$no_log_deleted"

case_name=korantix_not_found
failed_board
mkdir -p "$work/alone" "$work/tools" && cp "$daily" "$work/alone/"
for tool in sh dirname readlink mktemp rm tr sed cat; do ln -sf "$(command -v $tool)" "$work/tools/"; done
run_daily env PATH="$work/tools" "$work/alone/korantix-daily"
expect_failure 127 "korantix-daily: KORANTIX is neither beside * nor on PATH"

case_name=board_directory_missing
status=0
"$work/bin/korantix-daily" "$work/nowhere" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "status $status"
grep -q "^korantix-daily: cannot enter the board directory $work/nowhere$" "$work/err" ||
  fail "stderr: $(cat "$work/err")"

case_name=arguments
for args in "" "a b" "-x"; do
  status=0
  # shellcheck disable=SC2086
  "$work/bin/korantix-daily" $args >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$args': status $status"
  [ "$(cat "$work/err")" = "usage: korantix-daily BOARD_DIR" ] || fail "'$args': $(cat "$work/err")"
done

[ $failures -eq 0 ] || exit 1
echo "korantix-daily deletes exactly the logs counted, and none after a failed run"
