#!/usr/bin/env bash
# Report benchmark: a history of --years years of --nodes nodes (a night a day), the monthly
# and the per-node report over all of it, each timed side by side with the sqlite3 shell
# running the same query on the same file (paired runs, interleaved); prints the medians and
# their ratio, and the file's size.
#
#   bench/history.sh [--years Y] [--nodes N] [--runs R] [--fill PATH] [--query PATH] [--daily PATH] [--tmp DIR]
#
# The report is korantix-daily --report --history FILE --days 100000 (--monthly or --nodes),
# the table with its bars to standard output; the shell runs the query the job runs
# (bench/history_query.cc prints it) with the same span.  The file is read once before the
# runs, so that both read it from the page cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
years=10 nodes=250 runs=11 tmp_root=/tmp
fill="$root/build/bench/bench/history_fill"
query_of="$root/build/bench/bench/history_query"
daily="$root/build/bench/daily/korantix-daily"
while [ $# -gt 0 ]; do
  case "$1" in
    --years) years=$2; shift 2 ;;
    --nodes) nodes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --fill) fill=$2; shift 2 ;;
    --query) query_of=$2; shift 2 ;;
    --daily) daily=$2; shift 2 ;;
    --tmp) tmp_root=$2; shift 2 ;;
    *) sed -n '7p' "$0" | sed 's/^# *//'; exit 2 ;;
  esac
done
for tool in "$fill" "$query_of" "$daily"; do
  [ -x "$tool" ] || { echo "history.sh: $tool is missing; build the bench preset first" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "history.sh: the sqlite3 shell (package sqlite3) is missing" >&2; exit 2; }

work=$(mktemp -d "$tmp_root/vhbXXX")
trap 'rm -rf "$work"' EXIT
history="$work/KORANTIX.HIS"
report() { "$daily" --report "$work" --history "$history" --days 100000 "--$1"; }
nights=$((years * 365))
"$fill" "$history" "$nights" "$nodes"
rows=$(sqlite3 "$history" 'SELECT count(*) FROM node_nights')
cat "$history" >/dev/null

seconds() {  # COMMAND...: its wall-clock seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf 'history: %d nights of %d nodes, %d node rows, %d bytes; %d runs each\n' \
  "$nights" "$nodes" "$rows" "$(stat -c %s "$history")" "$runs"
for kind in months nodes; do
  option=$([ "$kind" = months ] && echo monthly || echo nodes)
  query=$("$query_of" "$kind")
  : >"$work/report" && : >"$work/shell"
  for ((i = 0; i < runs; i++)); do
    seconds report "$option" >>"$work/report"
    seconds sqlite3 "$history" ".parameter set ?1 100000" "$query" >>"$work/shell"
  done
  # Both give the same figures: the report's rows are the shell's, the bars aside.
  diff <(report "$option" | sed '1d;$d' | awk '{ print $1 "|" $2 "|" $3 "|" $4 "|" $5 }') \
    <(sqlite3 "$history" ".parameter set ?1 100000" "$query") >/dev/null ||
    { echo "history.sh: the report and the shell disagree on the $kind" >&2; exit 1; }
  r=$(median <"$work/report") s=$(median <"$work/shell")
  printf '%-6s report %s s, sqlite3 shell %s s (medians), ratio %s\n' "$kind" "$r" "$s" \
    "$(echo "scale=3; $r / $s" | bc)"
done
