#!/usr/bin/env bash
# The daily job korantix-daily, end to end on real boards (KORANTIX only prepares them):
# after a successful update it deletes exactly the logs that run counted (nodes 1 to the
# configured count, each under the name KORANTIX opens, whatever its letter case), taken aside
# into KORANTIX.BAT before the count; after a failed run it deletes nothing and tells why on
# standard error, the logs taken aside waiting in the batch for the next run, which settles a
# batch left behind exactly once before it takes new logs.
#   daily.sh SOURCE_DIR KORANTIX_BINARY DAILY_BINARY
set -uo pipefail
export LC_ALL=C
src=$1 korantix=$(realpath "$2") daily=$(realpath "$3")
work=$(mktemp -d /tmp/vdXXXXXX)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

# The job alone in a directory of its own: it needs no other program.
mkdir -p "$work/bin"
cp "$daily" "$work/bin/korantix-daily"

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

expect_success() {  # LEFT DOOR_ENTRIES DELETED-LINE [STDERR]
  [ "$status" -eq 0 ] || fail "status $status, stderr: $err"
  [ "$err" = "${4:-}" ] || fail "stderr: $err"
  [ "$(files_left)" = "$1" ] || fail "left: $(files_left)"
  [ "$(door_entries)" = "$2" ] || fail "door entries $(door_entries), not $2"
  [ "$(tail -n 1 "$work/out")" = "$3" ] || fail "last line: $(tail -n 1 "$work/out")"
  grep -q $'\r' "$work/out" && fail "carriage returns in the output"
  grep -q '^VELDOR.BBS updated....All done$' "$work/out" || fail "no closing line: $out"
}

# The successful runs: CASE COUNT LEFT DOOR_ENTRIES DELETED-LINE LOG... STDERR
# (LEFT: the board's entries afterwards, in byte order; DISPLAY and KORANTIX.CFG always stay;
# a good night leaves the history KORANTIX.HIS; STDERR: the notes of logs above the count,
# which stay, with \n between lines.)
# clang-format off
successes=(
  "mixed_case_names|3|ACTIVITY.001.bak DISPLAY KORANTIX.CFG KORANTIX.HIS |6|korantix-daily: deleted activity.001 Activity.002 ACTIVITY.003|activity.001=1 Activity.002=2 ACTIVITY.003=3 ACTIVITY.001.bak=9"
  "more_logs_than_nodes|3|ACTIVITY.004 DISPLAY KORANTIX.CFG KORANTIX.HIS activity.005 |6|korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003|ACTIVITY.001=1 ACTIVITY.002=2 ACTIVITY.003=3 ACTIVITY.004=4 activity.005=5|KORANTIX: BOARD/ACTIVITY.004 lies above the node count 3: not counted\nKORANTIX: BOARD/activity.005 lies above the node count 3: not counted"
  "exact_name_before_other_case|1|DISPLAY KORANTIX.CFG KORANTIX.HIS activity.001 |1|korantix-daily: deleted ACTIVITY.001|ACTIVITY.001=1 activity.001=7"
  "first_other_case_in_byte_order|1|DISPLAY KORANTIX.CFG KORANTIX.HIS activity.001 |2|korantix-daily: deleted Activity.001|Activity.001=2 activity.001=7"
  "missing_log_not_made|3|DISPLAY KORANTIX.CFG KORANTIX.HIS |4|korantix-daily: deleted ACTIVITY.001 ACTIVITY.003|ACTIVITY.001=1 ACTIVITY.003=3"
  "nodes_from_ten_on|12|ACTIVITY.013 DISPLAY KORANTIX.CFG KORANTIX.HIS |22|korantix-daily: deleted ACTIVITY.001 ACTIVITY.003 activity.010 ACTIVITY.012|ACTIVITY.001=1 ACTIVITY.003=1 activity.010=10 ACTIVITY.012=10 ACTIVITY.013=9|KORANTIX: BOARD/ACTIVITY.013 lies above the node count 12: not counted"
  "no_log_at_all|2|DISPLAY KORANTIX.CFG KORANTIX.HIS |0|korantix-daily: deleted no log|"
)
# clang-format on
for row in "${successes[@]}"; do
  IFS='|' read -r case_name count left entries deleted logs notes <<<"$row"
  # shellcheck disable=SC2086
  board "$count" $logs
  run_daily "$work/bin/korantix-daily"
  expect_success "$left" "$entries" "$deleted" "$(printf '%b' "${notes//BOARD/$work/board}")"
done

# A night runs no other program: with nothing on PATH it counts as well.
case_name=nothing_on_path
board 2 ACTIVITY.001=1 ACTIVITY.002=1 ACTIVITY.003=1
run_daily env -i PATH=/nonexistent "$work/bin/korantix-daily"
expect_success "ACTIVITY.003 DISPLAY KORANTIX.CFG KORANTIX.HIS " 2 "korantix-daily: deleted ACTIVITY.001 ACTIVITY.002" \
  "KORANTIX: $work/board/ACTIVITY.003 lies above the node count 2: not counted"

# The failed runs keep every log and end with KORANTIX's status: LEFT is "board" when the job
# stopped before it took the logs, "batch" when they wait in KORANTIX.BAT for the next run.
expect_failure() {  # STATUS STDERR-PATTERN [LEFT]
  local left="ACTIVITY.001 ACTIVITY.002 DISPLAY KORANTIX.CFG activity.003 "
  [ "${3:-batch}" = batch ] && left="DISPLAY KORANTIX.BAT KORANTIX.CFG "
  [ "$status" -eq "$1" ] || fail "status $status, not $1"
  [ -z "$out" ] || fail "stdout: $out"
  [[ $err == $2 ]] || fail "stderr: $err"
  [ "$(files_left)" = "$left" ] || fail "left: $(files_left)"
  if [ "${3:-batch}" = batch ]; then
    [ "$(cd "$work/board/KORANTIX.BAT" && ls | tr '\n' ' ')" = "ACTIVITY.001 ACTIVITY.002 activity.003 " ] ||
      fail "batch: $(ls "$work/board/KORANTIX.BAT")"
  fi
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
expect_failure 1 "*Illegal function call in line 12 of module VELDOR   at address "*$'\n'"$no_log_deleted" board

case_name=usage_screen_is_a_directory
failed_board
rm "$work/board/DISPLAY/VELDOR.BBS" && mkdir "$work/board/DISPLAY/VELDOR.BBS"
run_daily "$work/bin/korantix-daily"
expect_failure 1 "*"$'\n'"Path/File access error in line 110 of module VELDOR   at address "*$'\n'"$no_log_deleted"

# One lock keeps nights and runs of the programs apart, the board directory's: held by another,
# the night does nothing at all.
case_name=another_run_under_way
failed_board
run_daily flock -n "$work/board" "$work/bin/korantix-daily"
expect_failure 1 "Another run is under way in $work/board; nothing was done." board

case_name=board_directory_missing
status=0
"$work/bin/korantix-daily" "$work/nowhere" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "status $status"
grep -q "^korantix-daily: cannot enter the board directory $work/nowhere$" "$work/err" ||
  fail "stderr: $(cat "$work/err")"

case_name=arguments
for args in "" "a b" "-x" "--quiet"; do
  status=0
  # shellcheck disable=SC2086
  "$work/bin/korantix-daily" $args >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$args': status $status"
  [ "$(tail -n 1 "$work/err")" = "usage: korantix-daily [--dry-run] [--quiet] BOARD_DIR" ] ||
    fail "'$args': $(cat "$work/err")"
done

case_name=help_and_version
"$work/bin/korantix-daily" --help >"$work/out" 2>&1 || fail "--help: status $?"
grep -q '^usage: korantix-daily \[--dry-run\] \[--quiet\] BOARD_DIR$' "$work/out" || fail "help: $(cat "$work/out")"
grep -q -- '--dry-run' "$work/out" && grep -q -- '--quiet' "$work/out" || fail "help lacks options"
[ "$("$work/bin/korantix-daily" --version)" = "korantix-daily $("$korantix" --version | cut -d' ' -f2)" ] ||
  fail "version: $("$work/bin/korantix-daily" --version)"

# The dry run: KORANTIX's dry run and the logs the job would take; nothing moved or written.
case_name=dry_run
board 3 ACTIVITY.001=1 activity.002=2 ACTIVITY.004=4
before=$(cd "$work/board" && find . -type f -exec md5sum {} + | sort)
run_daily "$work/bin/korantix-daily" --dry-run
[ "$status" -eq 0 ] || fail "status $status: $err"
grep -q '^Dry run....All done$' "$work/out" || fail "no dry run: $out"
# Then the rows the night would add to the history, a line per node.
grep -q '^korantix-daily: would take ACTIVITY.001 activity.002$' "$work/out" || fail "would take: $out"
[ "$(sed -n '/^korantix-daily: would add to /,$p' "$work/out" | tail -n +2 | tr '\n' '|')" = \
  "  node 1: 1 door entries, 0 uploads, 0 downloads|  node 2: 2 door entries, 0 uploads, 0 downloads|  node 3: 0 door entries, 0 uploads, 0 downloads|" ] ||
  fail "would add: $out"
[ "$(cd "$work/board" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "the board changed"
[ "$(files_left)" = "ACTIVITY.001 ACTIVITY.004 DISPLAY KORANTIX.CFG activity.002 " ] || fail "left: $(files_left)"

# --quiet: nothing on a good night; a failure still on standard error.
case_name=quiet
board 2 ACTIVITY.001=1 ACTIVITY.002=2
run_daily "$work/bin/korantix-daily" --quiet
[ "$status" -eq 0 ] && [ -z "$out" ] && [ -z "$err" ] || fail "status $status, out '$out', err '$err'"
[ "$(door_entries)" = 3 ] || fail "door entries $(door_entries)"
rm -r "$work/board/DISPLAY"
run_daily "$work/bin/korantix-daily" -q
[ "$status" -eq 1 ] && [ -z "$out" ] || fail "status $status, out '$out'"
[[ $err == *"Path not found in line 110"*"no log was deleted" ]] || fail "err: $err"

# A batch left behind is settled first, exactly once, before new logs are taken: the logs of
# the night before wait in KORANTIX.BAT (a failed count), the new ones in the board.
#   CASE | SETUP (run in the board) | STATUS | DOOR_ENTRIES (after the setup, then after the
#   job) | LEFT | STDERR-PATTERN
# clang-format off
left_behind=(
  "not_counted_is_counted_first|:|0|0 then 7|DISPLAY KORANTIX.CFG KORANTIX.HIS |"
  "marked_done_is_deleted|mv KORANTIX.BAT KORANTIX.DON|0|0 then 4|DISPLAY KORANTIX.CFG KORANTIX.HIS |"
  "counted_is_deleted|made|0|3 then 7|DISPLAY KORANTIX.CFG KORANTIX.HIS |"
  "screen_changed_since_is_kept|made; edited_by_hand|1|99 then 99|ACTIVITY.001 DISPLAY KORANTIX.BAT KORANTIX.CFG |*VELDOR.BBS shows neither the lines before nor those after the count of*"
)
# clang-format on
for row in "${left_behind[@]}"; do
  IFS='|' read -r case_name setup want_status want_entries left pattern <<<"$row"
  board 1 ACTIVITY.001=3
  mkdir "$work/board/KORANTIX.BAT" && mv "$work/board/ACTIVITY.001" "$work/board/KORANTIX.BAT/"
  board_logs_again() { printf '%-78s\r\n' "x (MAIL.BAT)" "x (MAIL.BAT)" "x (MAIL.BAT)" "x (MAIL.BAT)" >"$work/board/ACTIVITY.001"; }
  # "made": the count of the batch went through, the job was killed before it marked it done.
  made() { "$korantix" --logs KORANTIX.BAT --receipt KORANTIX.BAT/RECEIPT.KOR >/dev/null; }
  # The door figure (line 6, columns 49-54) set to 99 by hand.
  edited_by_hand() { printf '    99' | dd of=DISPLAY/VELDOR.BBS bs=1 seek=448 conv=notrunc 2>/dev/null; }
  (cd "$work/board" && eval "$setup")
  after_setup=$(door_entries)
  board_logs_again
  run_daily "$work/bin/korantix-daily"
  [ "$status" -eq "$want_status" ] || fail "status $status: $err"
  [ "$after_setup then $(door_entries)" = "$want_entries" ] ||
    fail "door entries $after_setup then $(door_entries), not $want_entries"
  # shellcheck disable=SC2053
  [[ $err == $pattern ]] || fail "stderr: $err"
  [ "$(files_left)" = "$left" ] || fail "left: $(files_left)"
  # A good night leaves the screen and the history as one.
  if [ "$want_status" -eq 0 ]; then
    "$work/bin/korantix-daily" --check "$work/board" >"$work/out" 2>&1 || fail "check: $(cat "$work/out")"
  fi
done

# A log that cannot be taken aside stops the job before anything is counted: a line names it,
# status 1, the screen unchanged.
case_name=log_is_a_directory
board 2 ACTIVITY.001=1
mkdir "$work/board/ACTIVITY.002"
run_daily "$work/bin/korantix-daily"
[ "$status" -eq 1 ] || fail "status $status"
[ "$err" = "korantix-daily: cannot take $work/board/ACTIVITY.002 aside: it is no regular file; replace it with the node's log file" ] ||
  fail "stderr: $err"
[ "$(door_entries)" = 0 ] || fail "door entries $(door_entries)"
[ "$(files_left)" = "ACTIVITY.001 ACTIVITY.002 DISPLAY KORANTIX.CFG " ] || fail "left: $(files_left)"

# Output that cannot be written: a command that only prints says so with status 1; a night
# that counted stays counted, its logs deleted, status 0, and standard error says what was lost.
# clang-format off
full_outputs=(
  "version_to_a_full_disk|--version|1"
  "help_to_a_full_disk|--help|1"
  "dry_run_to_a_full_disk|--dry-run BOARD|1"
  "night_to_a_full_disk|BOARD|0"
)
# clang-format on
for row in "${full_outputs[@]}"; do
  IFS='|' read -r case_name args want_status <<<"$row"
  board 1 ACTIVITY.001=2
  status=0
  # shellcheck disable=SC2086
  "$work/bin/korantix-daily" ${args//BOARD/$work/board} >/dev/full 2>"$work/err" || status=$?
  err=$(cat "$work/err")
  [ "$status" -eq "$want_status" ] || fail "status $status: $err"
  [[ $err == "korantix-daily: write error on standard output: No space left on device"* ]] || fail "stderr: $err"
  if [ "$case_name" = night_to_a_full_disk ]; then
    [ "$(door_entries)" = 2 ] || fail "door entries $(door_entries)"
    [ "$(files_left)" = "DISPLAY KORANTIX.CFG KORANTIX.HIS " ] || fail "left: $(files_left)"
    [[ $err == *"; the night's work was done, only its output was lost: the screen was updated and the logs counted were deleted" ]] || fail "stderr: $err"
  fi
done

# A log of 4 GiB or more cannot be counted: named, with what to do, before anything is taken.
case_name=log_too_long
board 2 ACTIVITY.001=1
truncate -s 5G "$work/board/ACTIVITY.002"
run_daily "$work/bin/korantix-daily"
[ "$status" -eq 1 ] || fail "status $status"
[[ $err == "korantix-daily: cannot count $work/board/ACTIVITY.002: it holds 4 GiB or more"*"move it out of the board directory"* ]] || fail "stderr: $err"
[ "$(files_left)" = "ACTIVITY.001 ACTIVITY.002 DISPLAY KORANTIX.CFG " ] || fail "left: $(files_left)"
rm -f "$work/board/ACTIVITY.002"

# Under systemd (INVOCATION_ID set) a board the sandbox hides gets a line that points at it.
case_name=sandbox_hides_the_board
status=0
INVOCATION_ID=0123 "$work/bin/korantix-daily" "$work/hidden" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "status $status"
[[ $(cat "$work/err") == "korantix-daily: cannot enter the board directory $work/hidden; under systemd the service's sandbox"*"drop-in"* ]] ||
  fail "stderr: $(cat "$work/err")"

# A night is one process: it starts no program and makes no other process.
case_name=one_process
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
  board 2 ACTIVITY.001=1 ACTIVITY.002=1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$work/trace" \
    -e trace=execve,execveat,fork,vfork,clone,clone3 "$work/bin/korantix-daily" --quiet "$work/board" ||
    fail "status $?"
  calls=$(grep -cE '^[0-9]+ +(execve|execveat|fork|vfork|clone|clone3)\(' "$work/trace")
  [ "$calls" -eq 1 ] || fail "$calls process calls: $(cat "$work/trace")"
  [ "$(door_entries)" = 2 ] || fail "door entries $(door_entries)"
fi

# Under systemd a file system kept read-only (strace makes every write fail so) gets the count's
# report and a line that points at the sandbox.
case_name=sandbox_keeps_it_read_only
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
  board 1 ACTIVITY.001=2
  # Leak checking of a sanitizer build does not work under strace.
  run_daily env INVOCATION_ID=0123 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=EROFS \
    "$work/bin/korantix-daily"
  [ "$status" -eq 1 ] || fail "status $status"
  [[ $err == *"Read-only file system"*$'\n'"korantix-daily: KORANTIX ended with status 1 in $work/board; no log was deleted; under systemd the service's sandbox"*"drop-in"* ]] ||
    fail "stderr: $err"
  [ "$(door_entries)" = 0 ] || fail "door entries $(door_entries)"
fi

# A receipt that cannot be read is damage, never an update not made: the batch is kept, the
# screen as it is, and the line says how to tell and what to do.
case_name=damaged_receipt
board 1 ACTIVITY.001=3
mkdir "$work/board/KORANTIX.BAT" && mv "$work/board/ACTIVITY.001" "$work/board/KORANTIX.BAT/"
(cd "$work/board" && "$korantix" --logs KORANTIX.BAT --receipt KORANTIX.BAT/RECEIPT.KOR >/dev/null)
printf 'X' | dd of="$work/board/KORANTIX.BAT/RECEIPT.KOR" bs=1 seek=100 conv=notrunc 2>/dev/null
run_daily "$work/bin/korantix-daily"
[ "$status" -eq 1 ] || fail "status $status"
[[ $err == "korantix-daily: $work/board/KORANTIX.BAT/RECEIPT.KOR, the receipt of the batch left behind, is damaged"*"remove the receipt"* ]] || fail "stderr: $err"
[ "$(door_entries)" = 3 ] || fail "door entries $(door_entries)"
[ -e "$work/board/KORANTIX.BAT/ACTIVITY.001" ] || fail "the batch was not kept"

[ $failures -eq 0 ] || exit 1
echo "korantix-daily takes the logs aside, deletes exactly those counted, none after a failed run, and settles a batch left behind once"
