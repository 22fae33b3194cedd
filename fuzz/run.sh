#!/usr/bin/env bash
# Runs one libFuzzer target for FUZZ_SECONDS (default 30) over its seed corpus; the
# test "fuzz.TARGET" of the fuzz preset. Fails when the target crashes, leaks or
# times out on one input. The inputs found are kept in RUNDIR/corpus, a crashing input
# in RUNDIR/artifacts, the whole output in RUNDIR/log.
#   run.sh TARGET-PROGRAM SEED-CORPUS RUNDIR
set -euo pipefail
program=$1 seeds=$2 run=$3
seconds="${FUZZ_SECONDS:-30}"
name=$(basename "$program")
mkdir -p "$run/corpus" "$run/artifacts"
echo "fuzz: $name for ${seconds}s over $seeds"
if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/artifacts/" "$run/corpus" "$seeds" >"$run/log" 2>&1; then
  tail -n 12 "$run/log" | grep -E '^(stat::number_of_executed_units|Done)' || true
else
  echo "fuzz: $name FAILED; from $run/log:"
  awk '/ERROR|runtime error|Test unit written|MS: /{p = !/^#/} p' "$run/log" | head -n 60
  exit 1
fi
