#!/usr/bin/env bash
# Process log: entries per second and median log() latency from 4 threads, against fprintf to a file under a mutex
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target bench-log >"$build/bench-log.build.txt" 2>&1 || { cat "$build/bench-log.build.txt" >&2; exit 1; }
dir="$build/bench-log.data"
rm -rf "$dir"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$build/bin/bench-log" "$dir" "${BENCH_LOG_ENTRIES:-250000}" "${BENCH_LOG_RUNS:-5}"
