#!/usr/bin/env bash
# Scan benchmark: times KORANTIX over synthetic activity logs side by side with the floor of a
# record-by-record scan that counts lines (bench/floor.c: one pread of 80 bytes and three memmem
# per record, over the record and the tail of the line that runs into it) and, for orientation,
# grep -c -F of the three match texts, in one run with repeated, interleaved runs; prints the
# medians, the ratios and the peak resident memory of each.
#
#   bench/run.sh [--size MB] [--nodes N] [--runs R] [--seed S] [--korantix PATH]
#                [--floor PATH] [--tmp DIR] [--keep]
#
# The logs are made in a scratch board directory under --tmp (default /tmp), with a
# KORANTIX.CFG of N nodes and the display directory DISP holding the sample VELDOR.BBS (put
# back before every run of KORANTIX, so that every run makes the same update); the
# directory is removed afterwards unless --keep.  Before the timed runs, the counts of KORANTIX
# and of the floor are checked against grep -c of each match text.  The path of the scratch directory must consist
# of valid 8.3 names (KORANTIX works with drive-letter paths), which a short --tmp such as /tmp
# gives.  The logs are read once before the timed runs so that every program reads them from
# the page cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

size_mb=200
nodes=4
runs=5
seed=1994
korantix="$root/build/bench/updater/KORANTIX"
floor="$root/build/bench/bench/scan_floor"
tmp_root=/tmp
keep=0

usage() { sed -n '8,9p' "$0" | sed 's/^# *//'; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --korantix) korantix=$2; shift 2 ;;
    --floor) floor=$2; shift 2 ;;
    --tmp) tmp_root=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) usage ;;
  esac
done

for tool in "$korantix" "$floor"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing; build the bench preset first" >&2; exit 2; }
done
korantix=$(realpath "$korantix")
floor=$(realpath "$floor")
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time (GNU time) is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 2; }
[ "$nodes" -ge 1 ] && [ "$nodes" -le 255 ] || { echo "run.sh: --nodes must be 1-255" >&2; exit 2; }
[ "$runs" -ge 1 ] || { echo "run.sh: --runs must be at least 1" >&2; exit 2; }

board=$(mktemp -d "$tmp_root/vbenXXX")
cleanup() { if [ "$keep" = 1 ]; then echo "Board left in $board"; else rm -rf "$board"; fi; }
trap cleanup EXIT

# The board: logs, configuration (node count low byte first, then "DISP\" padded to 126
# characters) and the usage screen.
echo "Writing $size_mb MB of activity logs for $nodes nodes (seed $seed) to $board ..."
python3 "$here/gen_logs.py" "$board" $((size_mb * 1000 * 1000)) "$nodes" "$seed" >/dev/null
python3 - "$board/KORANTIX.CFG" "$nodes" <<'EOF'
import sys
record = int(sys.argv[2]).to_bytes(2, "little", signed=True) + b"DISP\\".ljust(126, b" ")
open(sys.argv[1], "wb").write(record)
EOF
mkdir "$board/DISP"
cp "$root/sample/board/DISPLAY/VELDOR.BBS" "$board/VELDOR.ORG"

logs=()
for ((n = 1; n <= nodes; n++)); do logs+=("$(printf 'ACTIVITY.%03d' "$n")"); done
cd "$board"
total_bytes=0
records=0
for log in "${logs[@]}"; do
  size=$(stat -c %s "$log")
  total_bytes=$((total_bytes + size))
  records=$((records + (size + 79) / 80))
done

# Program $1 once, its standard output to $1.out, standard input from /dev/null, measured by GNU
# time, which runs it directly so that its peak resident set is the program's own; appends the
# wall time in microseconds to $1.times and the peak resident set in KiB to $1.rsss.
run_program() {
  local p=$1 t0 t1
  local cmd
  case "$p" in
    korantix) cp VELDOR.ORG DISP/VELDOR.BBS; cmd=("$korantix") ;;
    floor) cmd=("$floor" "${logs[@]}") ;;
    grep) cmd=(env LC_ALL=C grep -c -F -e '(MAIL.BAT)' -e 'upload succes' -e 'download succes' "${logs[@]}") ;;
  esac
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$p.rss" "${cmd[@]}" >"$p.out" </dev/null ||
    { echo "run.sh: $p failed" >&2; cat "$p.out" "$p.rss" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 )) >>"$p.times"
  tail -n 1 "$p.rss" >>"$p.rsss"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

programs=(korantix floor grep)

# Every program once to fill the page cache and to check that KORANTIX and the floor count what
# grep -c counts, the lines that hold each text; then the timed runs, the programs taking turns
# so that a slow spell of the machine falls on all of them.
echo "Warming the page cache ..."
for p in "${programs[@]}"; do run_program "$p"; done
korantix_counts=$(tr -d '\r' <korantix.out |
  awk -F'= *' '/^Updating/ { v[++n] = $2 + 0 } END { print v[n - 2], v[n - 1], v[n] }')
floor_counts=$(cat floor.out)
grep_counts=$(for text in '(MAIL.BAT)' 'upload succes' 'download succes'; do
  LC_ALL=C grep -a -c -F -e "$text" "${logs[@]}" | awk -F: '{ n += $NF } END { print n }'
done | paste -s -d ' ')
if [ "$korantix_counts" != "$grep_counts" ] || [ "$floor_counts" != "$grep_counts" ]; then
  echo "run.sh: KORANTIX counted $korantix_counts, the floor $floor_counts, grep -c $grep_counts" >&2
  exit 1
fi
rm -f ./*.times ./*.rsss

echo "Timing $runs runs of each ..."
for ((r = 1; r <= runs; r++)); do
  for p in "${programs[@]}"; do run_program "$p"; done
done

declare -A wall rss
for p in "${programs[@]}"; do
  wall[$p]=$(median "$p.times")
  rss[$p]=$(sort -n "$p.rsss" | tail -n 1)
done

echo
echo "Logs: $nodes nodes, $total_bytes bytes, $records records of 80 bytes (the last of a log a part record); counts $floor_counts"
echo "Host: $(nproc) CPUs, $(uname -sr), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo
printf '%-10s %12s %12s %12s %14s\n' program "median s" "min s" "max s" "peak RSS MiB"
for p in "${programs[@]}"; do
  printf '%-10s %12.3f %12.3f %12.3f %14.2f\n' "$p" \
    "$(awk -v u="${wall[$p]}" 'BEGIN { print u / 1e6 }')" \
    "$(sort -n "$p.times" | head -n 1 | awk '{ print $1 / 1e6 }')" \
    "$(sort -n "$p.times" | tail -n 1 | awk '{ print $1 / 1e6 }')" \
    "$(awk -v k="${rss[$p]}" 'BEGIN { print k / 1024 }')"
done
echo
awk -v k="${wall[korantix]}" -v f="${wall[floor]}" -v g="${wall[grep]}" 'BEGIN {
  printf "KORANTIX/floor  %.3f\n", k / f
  printf "KORANTIX/grep   %.3f\n", k / g
  printf "per record: KORANTIX %.0f ns, floor %.0f ns\n", k * 1000 / '"$records"', f * 1000 / '"$records"'
}'
awk -v k="${wall[korantix]}" -v f="${wall[floor]}" -v m="${rss[korantix]}" 'BEGIN {
  printf "targets: KORANTIX/floor <= 1.10 %s; KORANTIX peak RSS <= 4 MiB %s\n",
    (k / f <= 1.10 ? "met" : "NOT MET"), (m <= 4096 ? "met" : "NOT MET")
}'
