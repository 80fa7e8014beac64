#!/usr/bin/env bash
# Start-up benchmark: the whole-process cost of short runs, KORANTIX and PLOVANTE side by side
# with the plain C program that does the same run (bench/whole.c, C library linked
# dynamically), in one run of the script:
#
#   one        KORANTIX, one node whose log holds one record, output to /dev/null
#   empty250   KORANTIX, 250 nodes with empty logs, output to /dev/null
#   append250  the same, output appended to a file
#   plovante   PLOVANTE, both answers piped in, KORANTIX.CFG created afresh, output to /dev/null
#
#   bench/startup.sh [--pairs N] [--cases LIST] [--korantix PATH] [--plovante PATH]
#                    [--whole PATH] [--spawn-time PATH] [--tmp DIR] [--keep]
#
# Every run is started by spawn_time (bench/spawn_time.c) in a session of its own, without a
# controlling terminal, as a scheduler starts it; the time of the shell around it is not
# counted.  For each case the programs take turns N times (default 101): the program, the C
# program with its syncs (fdatasync of the four lines; fsync of the record and of its
# directory) and the C program without them, in an order that rotates so that none always
# comes first.  The ratio of each turn is taken, and the median of those ratios printed with
# the median times and the spread of the ratios (the quartiles: half of the turns lie between
# them).  --cases runs only the cases named, separated by commas (default: all four).  Peak
# resident memory is GNU time's %M, the largest of three runs; the system calls are counted by
# strace when it can trace.  Before the timed runs, each case is run once and the program's
# output and files are checked to be byte for byte the C program's.  The board directory must
# have a path of valid 8.3 names (a short --tmp such as /tmp gives one).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

pairs=101
korantix="$root/build/bench/updater/KORANTIX"
plovante="$root/build/bench/config/PLOVANTE"
whole="$root/build/bench/bench/whole"
spawn_time="$root/build/bench/bench/spawn_time"
tmp_root=/tmp
keep=0
cases=(one empty250 append250 plovante)

usage() { sed -n '11,12p' "$0" | sed 's/^# *//'; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --cases) IFS=, read -r -a cases <<<"$2"; shift 2 ;;
    --korantix) korantix=$2; shift 2 ;;
    --plovante) plovante=$2; shift 2 ;;
    --whole) whole=$2; shift 2 ;;
    --spawn-time) spawn_time=$2; shift 2 ;;
    --tmp) tmp_root=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) usage ;;
  esac
done

for tool in "$korantix" "$plovante" "$whole" "$spawn_time"; do
  [ -x "$tool" ] || { echo "startup.sh: $tool is missing; build the bench preset first" >&2; exit 2; }
done
korantix=$(realpath "$korantix")
plovante=$(realpath "$plovante")
whole=$(realpath "$whole")
spawn_time=$(realpath "$spawn_time")
[ -x /usr/bin/time ] || { echo "startup.sh: /usr/bin/time (GNU time) is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "startup.sh: python3 is needed" >&2; exit 2; }
[ "$pairs" -ge 1 ] || { echo "startup.sh: --pairs must be at least 1" >&2; exit 2; }

work=$(mktemp -d "$tmp_root/vstuXXX")
cleanup() { if [ "$keep" = 1 ]; then echo "Boards left in $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

# The boards: KORANTIX.CFG (node count low byte first, then "DISP\" padded to 126 characters),
# the logs and the usage screen, kept as VELDOR.ORG and put back before every run.
make_board() {  # DIR NODES RECORDS_IN_LOG_1
  mkdir -p "$1/DISP"
  cp "$root/sample/board/DISPLAY/VELDOR.BBS" "$1/VELDOR.ORG"
  python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
board, nodes, records = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
record = nodes.to_bytes(2, "little", signed=True) + b"DISP\\".ljust(126, b" ")
open(os.path.join(board, "KORANTIX.CFG"), "wb").write(record)
line = b"12-14-26 08:22:11  Node 1  Opening door (MAIL.BAT)".ljust(78) + b"\r\n"
for n in range(1, nodes + 1):
    open(os.path.join(board, "ACTIVITY.%03d" % n), "wb").write(line * records if n == 1 else b"")
EOF
}
make_board "$work/ONE" 1 1
make_board "$work/EMPTY" 250 0
mkdir "$work/CONF"
printf '4\nDISP\\\n' >"$work/ANSWERS"

for c in "${cases[@]}"; do
  case "$c" in one | empty250 | append250 | plovante) ;; *) echo "startup.sh: no case $c" >&2; exit 2 ;; esac
done
programs=(program c_sync c_nosync)

# The directory, the output file and its mode, and the command of program $2 in case $1.
case_dir() { case "$1" in one) echo "$work/ONE" ;; plovante) echo "$work/CONF" ;; *) echo "$work/EMPTY" ;; esac; }
case_out() { case "$1" in append250) echo "$work/APPENDED.OUT a" ;; *) echo "/dev/null w" ;; esac; }
case_in() { case "$1" in plovante) echo "$work/ANSWERS" ;; *) echo /dev/null ;; esac; }
command_of() {
  local sync=()
  [ "$2" = c_nosync ] && sync=(-n)
  case "$1:$2" in
    plovante:program) echo "$plovante" ;;
    plovante:*) echo "$whole configure ${sync[*]}" ;;
    *:program) echo "$korantix" ;;
    *) echo "$whole update ${sync[*]}" ;;
  esac
}
# Puts the files of case $1 back as they were before any run.
reset_case() {
  local dir
  dir=$(case_dir "$1")
  if [ "$1" = plovante ]; then rm -f "$dir/KORANTIX.CFG"; else cp "$dir/VELDOR.ORG" "$dir/DISP/VELDOR.BBS"; fi
}
# One timed run of program $2 in case $1: appends its wall time in microseconds to $1.$2.
time_run() {
  local dir out mode t
  dir=$(case_dir "$1")
  read -r out mode <<<"$(case_out "$1")"
  reset_case "$1"
  # shellcheck disable=SC2046
  t=$(cd "$dir" && "$spawn_time" "$(case_in "$1")" "$out" "$mode" $(command_of "$1" "$2")) ||
    { echo "startup.sh: $2 failed in case $1" >&2; exit 1; }
  echo "$t" >>"$work/$1.$2"
}

# Each case once with its output kept: the program and the C program must leave the same bytes.
echo "Checking that each program and its C counterpart print and write the same bytes ..."
for c in "${cases[@]}"; do
  dir=$(case_dir "$c")
  for p in program c_sync; do
    reset_case "$c"
    # shellcheck disable=SC2046
    (cd "$dir" && "$spawn_time" "$(case_in "$c")" "$work/check.$p" w $(command_of "$c" "$p") >/dev/null) ||
      { echo "startup.sh: $p failed in case $c" >&2; exit 1; }
    if [ "$c" = plovante ]; then cp "$dir/KORANTIX.CFG" "$work/file.$p"; else cp "$dir/DISP/VELDOR.BBS" "$work/file.$p"; fi
  done
  cmp -s "$work/check.program" "$work/check.c_sync" ||
    { echo "startup.sh: case $c: the output differs from the C program's" >&2; diff <(od -c "$work/check.program") <(od -c "$work/check.c_sync") >&2 || true; exit 1; }
  cmp -s "$work/file.program" "$work/file.c_sync" ||
    { echo "startup.sh: case $c: the file written differs from the C program's" >&2; exit 1; }
done

echo "Timing $pairs turns of each case ..."
for c in "${cases[@]}"; do
  for ((r = 0; r < pairs; r++)); do
    for ((k = 0; k < 3; k++)); do time_run "$c" "${programs[$(((r + k) % 3))]}"; done
  done
  rm -f "$work/APPENDED.OUT"
done

# Peak resident memory: GNU time's %M in KiB, the largest of three runs.
peak_rss() {
  local dir out mode best=0 m
  dir=$(case_dir "$1")
  read -r out mode <<<"$(case_out "$1")"
  for _ in 1 2 3; do
    reset_case "$1"
    # shellcheck disable=SC2046
    (cd "$dir" && setsid -w /usr/bin/time -f '%M' -o "$work/rss" $(command_of "$1" "$2") \
      <"$(case_in "$1")" >/dev/null 2>&1) || true
    m=$(tail -n 1 "$work/rss")
    [ "$m" -gt "$best" ] && best=$m
  done
  echo "$best"
}

# System calls of one run, when strace can trace here.
syscalls() {
  local dir
  command -v strace >/dev/null || { echo "-"; return; }
  dir=$(case_dir "$1")
  reset_case "$1"
  # shellcheck disable=SC2046
  if (cd "$dir" && setsid -w strace -qq -f -o "$work/trace" $(command_of "$1" "$2") \
      <"$(case_in "$1")" >/dev/null 2>&1); then
    grep -cv -e '^[0-9 ]*+++' -e '^[0-9 ]*---' "$work/trace"
  else
    echo "-"
  fi
}

# The quantile $2 (0.25, 0.5, 0.75) of the numbers in file $1, between neighbours as needed.
quantile() {
  sort -n "$1" | awk -v q="$2" '{ v[NR] = $1 }
    END { p = 1 + (NR - 1) * q; i = int(p); print (i < NR) ? v[i] + (p - i) * (v[i + 1] - v[i]) : v[i] }'
}
median() { quantile "$1" 0.5; }
# The turn-by-turn ratios of the times in files $1 and $2, into $work/ratios.
ratios() { paste "$1" "$2" | awk '{ print $1 / $2 }' >"$work/ratios"; }
median_ratio() { ratios "$1" "$2"; median "$work/ratios"; }
# The spread of those ratios: "lower quartile-upper quartile".
ratio_spread() {
  ratios "$1" "$2"
  printf '%.2f-%.2f' "$(quantile "$work/ratios" 0.25)" "$(quantile "$work/ratios" 0.75)"
}

echo
echo "Host: $(nproc) CPUs, $(uname -sr), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Turns per case: $pairs; times are medians in ms; ratios are medians of the turns' ratios"
echo
printf '%-10s %9s %9s %9s %7s %10s %8s %8s %8s %8s %8s\n' case program "C sync" "C nosync" \
  "ratio" "spread" "ratio ns" "RSS MiB" "C MiB" calls "C calls"
for c in "${cases[@]}"; do
  printf '%-10s %9.3f %9.3f %9.3f %7.2f %10s %8.2f %8.2f %8.2f %8s %8s\n' "$c" \
    "$(awk -v u="$(median "$work/$c.program")" 'BEGIN { print u / 1000 }')" \
    "$(awk -v u="$(median "$work/$c.c_sync")" 'BEGIN { print u / 1000 }')" \
    "$(awk -v u="$(median "$work/$c.c_nosync")" 'BEGIN { print u / 1000 }')" \
    "$(median_ratio "$work/$c.program" "$work/$c.c_sync")" \
    "$(ratio_spread "$work/$c.program" "$work/$c.c_sync")" \
    "$(median_ratio "$work/$c.program" "$work/$c.c_nosync")" \
    "$(awk -v k="$(peak_rss "$c" program)" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$(peak_rss "$c" c_sync)" 'BEGIN { print k / 1024 }')" \
    "$(syscalls "$c" program)" "$(syscalls "$c" c_sync)"
done
echo
echo "ratio: the program against the C program with its syncs, which is like with like (the"
echo "programs sync what they write); spread: the quartiles of the turns' ratios; ratio ns:"
echo "against the C program without its syncs, which shows what the syncs cost"
