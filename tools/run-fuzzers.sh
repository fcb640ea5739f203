#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for SECONDS each, from its seed corpus in fuzz/corpus
# plus what earlier runs found (kept in build/fuzz/corpus). Prints one line per target; a
# target that finds a crash or a failed check stops the run with the input that caused it.
#   tools/run-fuzzers.sh SECONDS
set -euo pipefail

seconds=${1:?usage: tools/run-fuzzers.sh SECONDS}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
mkdir -p "$build/crashes"

for program in "$build"/fuzz_*; do
  target=${program##*/fuzz_}
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/$target.log
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/$target-" "$corpus" "$root/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "fuzz: $target failed; the input is in $build/crashes/ (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, no crash ($(ls "$corpus" | wc -l) inputs kept)"
done
