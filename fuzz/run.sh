#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang) and runs each for a bounded time over
# its seed corpus.  Fails when any target reports a finding: a crash, a sanitizer report, a
# broken property, a leak, a timeout or running out of memory.
#
#   fuzz/run.sh [--seconds N] [--jobs J] [target ...]   default: 60 s each, every target
#
# The targets run side by side, at most J at a time (default: one per processor), each for the
# same N seconds; a target's report is printed when all have finished, in the order given.
# The starting corpus in fuzz/corpus/<target> is only read; what a run learns goes into a scratch
# corpus that is thrown away, and a finding is kept as build/fuzz/findings/<target>/crash-*
# (add it to the starting corpus once it is fixed, so that it stays a regression case: the
# ordinary test run replays every corpus, as FuzzReplay.<target>).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
parallel=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    --jobs) parallel="$2"; shift 2 ;;
    --jobs=*) parallel="${1#*=}"; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz/run.sh: --jobs needs a count of 1 or more" >&2; exit 2; }
if [ ${#targets[@]} -eq 0 ]; then
  targets=(scan_number number_text normalize_path answer line_editor recfile log_lines journal receipt)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

build=build/fuzz
work=$(mktemp -d)
# The fuzzers are this script's own children: stopping the script stops those still running.
trap 'kill $(jobs -p) 2>/dev/null || true; wait; rm -rf "$work"' EXIT

# One target in the background for $seconds over its corpus, its output to $work/<target>.log.
declare -A target_of status_of
start_target() {
  local t=$1 findings="$build/findings/$1"
  mkdir -p "$findings" "$work/$t"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$work/$t" "fuzz/corpus/$t" \
    >"$work/$t.log" 2>&1 &
  target_of[$!]=$t
}
# Waits for the next target to finish and keeps its exit status.
reap_target() {
  local pid status=0
  wait -n -p pid || status=$?
  status_of[${target_of[$pid]}]=$status
}

echo "=== fuzz: ${targets[*]}; ${seconds} s each, ${parallel} at a time ==="
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    reap_target
    running=$((running - 1))
  fi
  start_target "$t"
  running=$((running + 1))
done
for ((; running > 0; running--)); do reap_target; done

failed=()
for t in "${targets[@]}"; do
  echo "=== fuzz: $t, ${seconds} s ==="
  if [ "${status_of[$t]}" != 0 ]; then
    tail -n 60 "$work/$t.log"
    failed+=("$t")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$t.log" | tail -n 2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs under $build/findings)"
  exit 1
fi
echo "fuzz: no findings in ${targets[*]}"
