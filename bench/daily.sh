#!/usr/bin/env bash
# Daily-job benchmark: times the whole job, korantix-daily --quiet (settle nothing, take the
# logs aside, count them with the updater's procedure and a receipt, mark the batch done,
# delete it), side by side with a bare KORANTIX run in the same board over the same
# logs, interleaved; prints the medians and their ratio.
#
#   bench/daily.sh [--size MB] [--nodes N] [--runs R] [--korantix PATH] [--tmp DIR]
#
# Before every run the logs are put back from a pristine copy (hard links, so that both read
# the same cached pages) and VELDOR.BBS restored; only the command itself is timed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
size_mb=200 nodes=4 runs=5 tmp_root=/tmp
korantix="$root/build/bench/updater/KORANTIX"
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --korantix) korantix=$2; shift 2 ;;
    --tmp) tmp_root=$2; shift 2 ;;
    *) sed -n '7p' "$0" | sed 's/^# *//'; exit 2 ;;
  esac
done
[ -x "$korantix" ] || { echo "daily.sh: $korantix is missing; build the bench preset first" >&2; exit 2; }
korantix=$(realpath "$korantix")

work=$(mktemp -d "$tmp_root/vdbXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/logs" "$work/board/DISP"
# The daily job of the same build, beside updater/ in its daily/ folder.
daily_job=$(realpath "$(dirname "$korantix")/../daily/korantix-daily")
cp "$daily_job" "$work/bin/korantix-daily"
python3 "$here/gen_logs.py" "$work/logs" $((size_mb * 1000 * 1000)) "$nodes" >/dev/null
python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<h', $nodes) + b'DISP/'.ljust(126))" \
  >"$work/board/KORANTIX.CFG"
cp "$root/doc/examples/VELDOR.BBS" "$work/screen"
cat "$work/logs"/* >/dev/null

prepare() {
  rm -rf "$work/board"/ACTIVITY.* "$work/board/KORANTIX.BAT" "$work/board/KORANTIX.DON"
  ln "$work/logs"/* "$work/board/"
  cp "$work/screen" "$work/board/DISP/VELDOR.BBS"
  sync
}
seconds() {  # COMMAND...: its wall-clock seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/bare" && : >"$work/job"
for ((i = 0; i < runs; i++)); do
  prepare
  (cd "$work/board" && seconds "$korantix") >>"$work/bare"
  prepare
  seconds "$work/bin/korantix-daily" --quiet "$work/board" >>"$work/job"
done
bare=$(median <"$work/bare") job=$(median <"$work/job")
printf 'logs: %d MB on %d nodes, %d runs each\n' "$size_mb" "$nodes" "$runs"
printf 'KORANTIX alone:     %s s (median)\n' "$bare"
printf 'korantix-daily:     %s s (median)\n' "$job"
printf 'ratio job / bare:   %s\n' "$(echo "scale=3; $job / $bare" | bc)"
