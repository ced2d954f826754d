#!/usr/bin/env bash
# The long fuzz run: every target for SECONDS (default 600) at once, from its
# seeds and what earlier runs found. Prints the executions each reached and
# fails if any target found a crash; a crashing input lands in
# build/fuzz/tests/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-600}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

bin=build/fuzz/tests/fuzz
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
targets=(fuzz_options fuzz_cmdline fuzz_reader)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$bin/corpus/$t" "$bin/artifacts"
  "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$bin/artifacts/$t-" \
    "$bin/corpus/$t" "tests/fuzz/corpus/$t" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-14s %14s %8s  %s\n' target executions seconds result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log")
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$logs/$t.log")
  printf '%-14s %14s %8s  %s\n' "$t" "${runs:-?}" "${time:-?}" "$result"
  if [ "$result" = FAILED ]; then tail -n 40 "$logs/$t.log"; fi
done
exit "$failed"
