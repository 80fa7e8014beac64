#!/usr/bin/env bash
# Daily-job benchmark: the cost of a whole night, side by side on the same board and the same
# logs, in turns:
#
#   job    korantix-daily --quiet BOARD (nothing left behind: the logs taken aside, counted with
#          a receipt, the batch marked done and deleted, every step that needs it synced)
#   C      bench/night.c, the same night in plain C with only the syncs exactly-once needs,
#          the night's rows recorded in the history as the job records them
#   C-H    the C night without the history (night -H), for what the history's transaction costs
#   bare   a bare KORANTIX run over the same logs in place (no batch, no receipt)
#
#   bench/daily.sh [--sample | --size MB --nodes N] [--runs R] [--job PATH] [--korantix PATH]
#                  [--night PATH] [--spawn-time PATH] [--tmp DIR]
#
# --sample times the sample board (sample/board: its logs, its KORANTIX.CFG, its screen);
# otherwise synthetic logs of MB megabytes over N nodes (bench/gen_logs.py, fixed seed; default
# 200 MB over 20 nodes).  R turns (default 31 for the sample board, 7 otherwise), each runs the
# four in a rotating order so that none always comes first; the ratio of each turn is taken
# and the medians of the times and of the ratios printed, with the ratios' quartiles.  Before
# every run the logs are put back from a pristine copy (hard links, so that every run reads the
# same cached pages), the screen is put back and everything written so far is synced; only the
# run itself is timed (bench/spawn_time.c: its own session, no terminal, output to /dev/null).
# Before the timed runs each program runs once: the screens must be byte for byte the same,
# and the job and the C night must leave an equal history (KORANTIX.HIS: the same schema, the
# same night with the same figures, the same rows of the nodes; only the night's times differ).
# The history is removed with the batch before every run, so that each run makes it anew.  The job is the korantix-daily of the build (daily/ beside the updater/ of KORANTIX)
# unless --job names another.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
sample=0 size_mb=200 nodes=20 runs='' tmp_root=/tmp
korantix="$root/build/bench/updater/KORANTIX"
job=''
night="$root/build/bench/bench/night"
spawn_time="$root/build/bench/bench/spawn_time"
usage() { sed -n '12,13p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --sample) sample=1; shift ;;
    --size) size_mb=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --job) job=$2; shift 2 ;;
    --korantix) korantix=$2; shift 2 ;;
    --night) night=$2; shift 2 ;;
    --spawn-time) spawn_time=$2; shift 2 ;;
    --tmp) tmp_root=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$runs" ] || { [ $sample = 1 ] && runs=31 || runs=7; }
# The daily job of the same build, beside updater/ in its daily/ folder.
[ -n "$job" ] || job="$(dirname "$korantix")/../daily/korantix-daily"
for tool in "$korantix" "$job" "$night" "$spawn_time"; do
  [ -x "$tool" ] || { echo "daily.sh: $tool is missing; build the bench preset first" >&2; exit 2; }
done
korantix=$(realpath "$korantix") job=$(realpath "$job") night=$(realpath "$night")
spawn_time=$(realpath "$spawn_time")

work=$(mktemp -d "$tmp_root/vdbXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/logs" "$work/board"

if [ $sample = 1 ]; then
  cp "$root/sample/board/"ACTIVITY.* "$work/logs/"
  cp "$root/sample/board/KORANTIX.CFG" "$work/board/"
  screen_dir=DISPLAY
  cp "$root/sample/board/DISPLAY/VELDOR.BBS" "$work/screen"
  what="the sample board ($(ls "$work/logs" | wc -l) nodes, $(cat "$work/logs"/* | wc -c) bytes of logs)"
else
  python3 "$here/gen_logs.py" "$work/logs" $((size_mb * 1000 * 1000)) "$nodes" >/dev/null
  python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<h', $nodes) + b'DISP/'.ljust(126))" \
    >"$work/board/KORANTIX.CFG"
  screen_dir=DISP
  cp "$root/doc/examples/VELDOR.BBS" "$work/screen"
  what="$size_mb MB of logs over $nodes nodes"
fi
mkdir -p "$work/board/$screen_dir"
cat "$work/logs"/* >/dev/null

# Puts the board back as it was before any run: the logs, the screen, no batch; all synced, so
# that no run pays for the writes of the one before.
prepare() {
  rm -rf "$work/board"/ACTIVITY.* "$work/board/KORANTIX.BAT" "$work/board/KORANTIX.DON" \
    "$work/board"/KORANTIX.HIS*
  ln "$work/logs"/* "$work/board/"
  cp "$work/screen" "$work/board/$screen_dir/VELDOR.BBS"
  sync
}
programs=(job C C-H bare)
# One run of program $1, its wall time in microseconds appended to $work/$1.
time_run() {
  prepare
  case $1 in
    job) (cd "$work" && "$spawn_time" /dev/null /dev/null w "$job" --quiet "$work/board") ;;
    C) (cd "$work/board" && "$spawn_time" /dev/null /dev/null w "$night") ;;
    C-H) (cd "$work/board" && "$spawn_time" /dev/null /dev/null w "$night" -H) ;;
    bare) (cd "$work/board" && "$spawn_time" /dev/null /dev/null w "$korantix") ;;
  esac >>"$work/$1" || { echo "daily.sh: $1 failed" >&2; exit 1; }
}

# What a history holds but the night's times and batch name: its schema, its night's figures,
# its nodes' rows with their sums.
history_of() {
  [ -f "$1" ] || { echo none; return; }
  sqlite3 "$1" .schema 'PRAGMA user_version' 'PRAGMA journal_mode' \
    'SELECT count(*), screen_date, local_date, door_entries_before, uploads_before,
            downloads_before, door_entries_after, uploads_after, downloads_after FROM nights' \
    'SELECT count(*), sum(node), sum(door_entries), sum(uploads), sum(downloads) FROM node_nights' \
    'SELECT node, door_entries, uploads, downloads FROM node_nights ORDER BY night, node'
}

echo "Checking that they leave the same screen and the job and the C night an equal history ..."
for p in "${programs[@]}"; do
  time_run "$p" >/dev/null
  cp "$work/board/$screen_dir/VELDOR.BBS" "$work/screen.$p"
  history_of "$work/board/KORANTIX.HIS" >"$work/history.$p"
  [ -e "$work/board/KORANTIX.BAT" ] || [ -e "$work/board/KORANTIX.DON" ] &&
    { echo "daily.sh: $p left a batch behind" >&2; exit 1; }
  rm -f "$work/$p"
done
for p in C C-H bare; do
  cmp -s "$work/screen.job" "$work/screen.$p" ||
    { echo "daily.sh: the screen $p leaves differs from the job's" >&2; exit 1; }
done
grep -q '^1|' "$work/history.job" ||
  { echo "daily.sh: the job left no night in its history" >&2; exit 1; }
cmp -s "$work/history.job" "$work/history.C" ||
  { echo "daily.sh: the history the C night leaves differs from the job's:" >&2
    diff "$work/history.job" "$work/history.C" >&2; exit 1; }
for p in C-H bare; do
  [ "$(cat "$work/history.$p")" = none ] ||
    { echo "daily.sh: $p left a history" >&2; exit 1; }
done

echo "Timing $runs turns ..."
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    time_run "${programs[$(((r + k) % ${#programs[@]}))]}"
  done
done

quantile() {  # FILE Q: the quantile Q of the numbers in FILE, between neighbours as needed
  sort -n "$1" | awk -v q="$2" '{ v[NR] = $1 }
    END { p = 1 + (NR - 1) * q; i = int(p); print (i < NR) ? v[i] + (p - i) * (v[i + 1] - v[i]) : v[i] }'
}
ratio() {  # A B: the median of the turns' ratios A/B and their quartiles
  paste "$work/$1" "$work/$2" | awk '{ print $1 / $2 }' >"$work/ratios"
  printf '%.3f (%.2f-%.2f)' "$(quantile "$work/ratios" 0.5)" "$(quantile "$work/ratios" 0.25)" \
    "$(quantile "$work/ratios" 0.75)"
}
ms() { awk -v u="$(quantile "$work/$1" 0.5)" 'BEGIN { printf "%.3f", u / 1000 }'; }

echo
echo "Host: $(nproc) CPUs, $(uname -sr); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Board: $what; $runs turns; times are medians"
printf '%-28s %12s\n' "korantix-daily" "$(ms job) ms"
printf '%-28s %12s\n' "the C night (bench/night.c)" "$(ms C) ms"
printf '%-28s %12s\n' "the C night, no history" "$(ms C-H) ms"
printf '%-28s %12s\n' "KORANTIX alone" "$(ms bare) ms"
echo "job / C night:             $(ratio job C)"
echo "job / KORANTIX:            $(ratio job bare)"
echo "C night / KORANTIX:        $(ratio C bare)"
echo "C night / C, no history:   $(ratio C C-H)"
paste "$work/C" "$work/C-H" | awk '{ print $1 - $2 }' >"$work/history-cost"
echo "the history's transaction: $(awk -v u="$(quantile "$work/history-cost" 0.5)" \
  'BEGIN { printf "%.3f", u / 1000 }') ms (median of the turns' C night minus C, no history)"
