#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang) and runs each for a bounded time over
# its seed corpus.  Fails when any target reports a finding: a crash, a sanitizer report, a
# broken property, a leak, a timeout or running out of memory.
#
#   fuzz/run.sh [--seconds N] [target ...]      default: 60 s each, every target
#
# The starting corpus in fuzz/corpus/<target> is only read; what a run learns goes into a scratch
# corpus that is thrown away, and a finding is kept as build/fuzz/findings/<target>/crash-*
# (add it to the starting corpus once it is fixed, so that it stays a regression case).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=(scan_number number_text normalize_path answer line_editor recfile)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

build=build/fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  echo "=== fuzz: $t, ${seconds} s ==="
  findings="$build/findings/$t"
  mkdir -p "$findings" "$work/$t"
  log="$work/$t.log"
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    failed+=("$t")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -n 2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs under $build/findings)"
  exit 1
fi
echo "fuzz: no findings in ${targets[*]}"
