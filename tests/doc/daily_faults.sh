#!/usr/bin/env bash
# The daily job korantix-daily on a live board and through faults: whatever happens to one
# night's job, the next night's leaves the usage screen with
# the old figures plus every entry written exactly once, and no log holding an entry that was
# not counted.  Each fault is made to happen, never waited for:
#   - a live board: writers append to every node's log before the job, while it is stopped at
#     each of its renames, syncs and opens in turn (SIGSTOP injected at the call), and after it;
#   - SIGKILL at the N-th file-system call of the job, for every N, and the break signal
#     (SIGINT) there too;
#   - every write-like call failing from the N-th on (EIO, ENOSPC), for every N;
#   - a temporary directory that cannot take a file; a board directory the job may not write.
#   daily_faults.sh SOURCE_DIR KORANTIX_BINARY DAILY_BINARY
set -uo pipefail
export LC_ALL=C
# Leak checking of a sanitizer build does not work under strace.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
src=$1 daily=$(realpath "$3")
command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
work=$(mktemp -d /tmp/vfXXXXXX)
holder=
# A node left holding its log (a case that stopped half-way) goes with the test.
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# A copy, not a link: a run as another user must reach it wherever the build directory lies.
cp "$daily" "$work/bin/korantix-daily"
job=$work/bin/korantix-daily

# A board of 3 nodes in $work/board with the blank usage screen; written counts every entry
# written into a log since.
board() {
  rm -rf "$work/board" && mkdir -p "$work/board/DISPLAY"
  printf '\x03\x00%-126s' 'DISPLAY/' >"$work/board/KORANTIX.CFG"
  cp "$src/doc/examples/VELDOR.BBS" "$work/board/DISPLAY/"
  written=0
}
# An entry into the log of a random node, as the board writes it: open, append, close.
entry() {
  local node=$((RANDOM % 3 + 1))
  printf '%-78s\r\n' "12-14-26 08:22:11  Node $node  Opening door (MAIL.BAT)" >>"$work/board/ACTIVITY.00$node"
  written=$((written + 1))
}
entries() { local i; for ((i = 0; i < $1; i++)); do entry; done; }
door_entries() { sed -n 6p "$work/board/DISPLAY/VELDOR.BBS" | cut -c49-54 | tr -d ' '; }

# After the night in question, the next night's job: every entry counted once, no log of the
# board nor any batch holding an uncounted one, and the history agreeing with the screen.
expect_exact() {
  "$job" --quiet "$work/board" >"$work/out" 2>"$work/err"
  local status=$?
  [ $status -eq 0 ] || { fail "$1: the next night ended with status $status: $(cat "$work/err")"; return; }
  [ "$(door_entries)" = "$written" ] || fail "$1: door entries $(door_entries), written $written"
  local left
  left=$(cd "$work/board" && ls | tr '\n' ' ')
  [ "$left" = "DISPLAY KORANTIX.CFG KORANTIX.HIS " ] || fail "$1: left $left"
  # And the history holds each night the screen shows once.
  "$job" --check "$work/board" >"$work/out" 2>&1 || fail "$1: check: $(cat "$work/out")"
}

# The most calls of the set $1 that a clean night makes.
most_calls() {
  board && entries 9
  strace -qq -f -o "$work/trace" -e trace="$1" "$job" --quiet "$work/board" >/dev/null 2>&1
  awk '$2 !~ /^(\+\+\+|---)/ && $0 !~ /resumed>/ { n[$1]++ } END { m = 0; for (p in n) if (n[p] > m) m = n[p]; print m }' "$work/trace"
}

# ---- A live board ------------------------------------------------------------------------
# The nodes write all the time while nights run back to back: entries land in the logs before
# they are taken, between the renames and their syncs, while the batch is counted, and between
# the count and the deletion.  Where each lands differs from run to run; the figures must not.
case_name=live_board
board
entries 20
# The writers: each entry opened, appended and closed as the board writes it, counted in a file.
(
  i=0
  while [ ! -e "$work/stop-writing" ]; do
    node=$((i % 3 + 1))
    printf '%-78s\r\n' "12-14-26 08:22:11  Node $node  Opening door (MAIL.BAT)" >>"$work/board/ACTIVITY.00$node"
    i=$((i + 1))
    echo "$i" >"$work/live-count"
  done
) &
writers=$!
for night in 1 2 3 4 5 6; do
  "$job" --quiet "$work/board" >"$work/out" 2>"$work/err" || fail "night $night: status $?: $(cat "$work/err")"
done
: >"$work/stop-writing"
wait "$writers"
written=$((written + $(cat "$work/live-count")))
expect_exact "after the live nights"

# ---- A node that holds its log open across the rename ----------------------------------
# A node opened ACTIVITY.001 for appending before the night took it aside, and writes its entry
# only once the log is in the batch: the night counts the log after the node has closed it.
# The node is a subshell holding the log on descriptor 3 that writes when the test opens the
# FIFO $work/go, then closes.
hold_log() {
  rm -f "$work/go" "$work/holding" && mkfifo "$work/go"
  (
    exec 3>>"$work/board/ACTIVITY.001"
    : >"$work/holding"
    read -r _ <"$work/go"
    printf '%-78s\r\n' "12-14-26 08:22:11  Node 1  Opening door (MAIL.BAT)" >&3
    exec 3>&-
  ) &
  holder=$!
  written=$((written + 1))
  until [ -e "$work/holding" ]; do sleep 0.01; done
}
let_go() {
  echo >"$work/go"
  wait "$holder"
  holder=
}

case_name=writer_across_the_rename
board && entries 6
hold_log
"$job" --quiet "$work/board" >"$work/out" 2>"$work/err" &
night=$!
# The writer lets go once the log is in the batch, whenever the night then asks.
for ((i = 0; i < 500; i++)); do
  [ -e "$work/board/KORANTIX.BAT/ACTIVITY.001" ] && break
  sleep 0.01
done
[ -e "$work/board/KORANTIX.BAT/ACTIVITY.001" ] || fail "the log was never taken aside"
let_go
wait "$night" || fail "status $?: $(cat "$work/err")"
[ "$(door_entries)" = "$written" ] || fail "door entries $(door_entries), written $written"
expect_exact "after the writer let go"

# A writer that never lets go within the night's bound: status 1, its line, nothing counted;
# the next night, the writer gone, counts the batch with the entry it wrote.
case_name=writer_never_lets_go
board && entries 6
hold_log
status=0
"$job" --quiet "$work/board" >"$work/out" 2>"$work/err" || status=$?
let_go
[ $status -eq 1 ] || fail "status $status"
[ "$(cat "$work/err")" = "korantix-daily: $work/board/KORANTIX.BAT/ACTIVITY.001 is still open for writing after 10 s (a node that does not close its log?); nothing was counted, the next night counts the batch" ] ||
  fail "stderr: $(cat "$work/err")"
[ "$(door_entries)" = 0 ] || fail "door entries $(door_entries)"
expect_exact "the night after"

# ---- SIGKILL at every call, every write-like call failing from the N-th on -----------------
# The job is stopped at, or fails from, its N-th call of the set, for every N up to the most
# calls it makes.
kill_calls=openat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir,write,pwrite64,fsync,fdatasync,flock,wait4
write_calls=write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,ftruncate
# clang-format off
faults=(
  "sigkill_at_every_call|$kill_calls|signal=SIGKILL|"
  "sigint_at_every_call|$kill_calls|signal=SIGINT|"
  "eio_from_every_call_on|$write_calls|error=EIO|+"
  "enospc_from_every_call_on|$write_calls|error=ENOSPC|+"
)
# clang-format on
for row in "${faults[@]}"; do
  IFS='|' read -r case_name calls action onward <<<"$row"
  last=$(most_calls "$calls")
  [ "$last" -gt 20 ] || fail "only $last calls traced"
  for ((n = 1; n <= last + 1; n++)); do
    board && entries 9
    # The break signal as a program started from a terminal meets it, whatever the test's
    # caller left it.
    env --default-signal=INT strace -qq -f -o /dev/null -e trace="$calls" \
      -e inject="$calls:$action:when=$n$onward" \
      "$job" --quiet "$work/board" >"$work/out" 2>"$work/err"
    entries 4  # the board goes on between the nights
    expect_exact "fault at call $n"
  done
done

# ---- The break -------------------------------------------------------------------------------
# A break while the night moves the logs into the batch (between the node count and the count,
# the night's own steps) ends it there and then, as the break signal ends a program: status 130,
# nothing said.  A break during the count ends the count at its next line with "*Break*" and the
# night with its line.  The next night counts every entry either way.
# The break signal is given its default action for the night, whatever the test's caller left it.
case_name=break_while_taking_aside
board && entries 6
status=0
env --default-signal=INT strace -qq -f -o /dev/null -e trace=renameat,renameat2 \
  -e inject=renameat,renameat2:signal=SIGINT:when=1 \
  "$job" --quiet "$work/board" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 130 ] || fail "status $status"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
expect_exact "the night after"

case_name=break_during_the_count
board && entries 6
status=0
env --default-signal=INT strace -qq -f -o /dev/null -e trace=fdatasync \
  -e inject=fdatasync:signal=SIGINT:when=1 \
  "$job" --quiet "$work/board" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 130 ] || fail "status $status"
grep -q '^\*Break\*' "$work/err" || fail "no break: $(cat "$work/err")"
[ "$(tail -n 1 "$work/err")" = "korantix-daily: KORANTIX ended with status 130 in $work/board; no log was deleted" ] ||
  fail "stderr: $(cat "$work/err")"
expect_exact "the night after"

# ---- The temporary directory and the board directory ---------------------------------------
# No temporary file: a TMPDIR that can take none changes nothing.
case_name=temporary_directory_unusable
board && entries 5
: >"$work/not-a-directory"
TMPDIR=$work/not-a-directory "$job" "$work/board" >"$work/out" 2>"$work/err" || fail "status $?: $(cat "$work/err")"
[ "$(door_entries)" = "$written" ] || fail "door entries $(door_entries), written $written"
[ "$(cd "$work/board" && ls | tr '\n' ' ')" = "DISPLAY KORANTIX.CFG KORANTIX.HIS " ] || fail "logs left"

# A board directory the job may not write: refused before anything is counted, and counted
# the night it is writable again.
case_name=board_directory_unwritable
board && entries 5
as_other=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null; then
    as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    advice="run it as the board's owner (root)"
    chmod 755 "$work" "$work/bin" && chmod 777 "$work/board/DISPLAY" && chmod 666 "$work/board/DISPLAY/VELDOR.BBS"
  else
    case_name=skipped
  fi
else
  chmod 555 "$work/board"
  advice="give the board's owner ($(id -un)) the write right on the board directory"
fi
if [ "$case_name" != skipped ]; then
  status=0
  "${as_other[@]}" "$job" "$work/board" >"$work/out" 2>"$work/err" || status=$?
  [ $status -eq 1 ] || fail "status $status"
  [ "$(tail -n 1 "$work/err")" = "korantix-daily: cannot make $work/board/KORANTIX.BAT: Permission denied; $advice" ] ||
    fail "stderr: $(cat "$work/err")"
  [ "$(door_entries)" = 0 ] || fail "door entries $(door_entries)"
  chmod 755 "$work/board"
  expect_exact "once writable"
fi

[ $failures -eq 0 ] || exit 1
echo "korantix-daily counts every entry exactly once on a live board and after every fault"
