#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each one briefly over
# its committed seed corpus, fuzz/FOLDER/corpus. Fails when a target crashes, leaks,
# times out on one input or is built but missing from the table below. The inputs
# found are kept in build/fuzz/corpus/TARGET, a crashing input in build/fuzz/artifacts.
#   FUZZ_SECONDS=N  run time of each target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
# target=folder of its seed corpus
targets=(
  frame_fuzz=frame
  fuzz_ini_file=ini
  fuzz_ini_tqini=ini
  fuzz_tnjson=tnjson
  fuzz-version=version
)
names=()
for t in "${targets[@]}"; do names+=("${t%%=*}"); done
# Every target that fuzz/ defines must be in the table.
for name in $(sed -n 's/^add_executable(\([^ )]*\).*/\1/p' fuzz/*/CMakeLists.txt); do
  if [[ " ${names[*]} " != *" $name "* ]]; then
    echo "ci-fuzz: fuzz target $name is not run: add it to scripts/ci-fuzz.sh" >&2
    exit 1
  fi
done
cmake --preset fuzz
cmake --build --preset fuzz --target "${names[@]}"
bin=build/fuzz/bin
failed=()
for t in "${targets[@]}"; do
  name="${t%%=*}"
  seeds="fuzz/${t#*=}/corpus"
  [ -d "$seeds" ] || { echo "ci-fuzz: no seed corpus $seeds" >&2; exit 1; }
  work="build/fuzz/corpus/$name"
  artifacts="build/fuzz/artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  echo "ci-fuzz: $name for ${seconds}s over $seeds"
  if "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "$seeds" >"build/fuzz/$name.log" 2>&1; then
    tail -n 12 "build/fuzz/$name.log" | grep -E '^(stat::number_of_executed_units|Done)' || true
  else
    echo "ci-fuzz: $name FAILED; from build/fuzz/$name.log:" >&2
    awk '/ERROR|runtime error|Test unit written|MS: /{p = !/^#/} p' "build/fuzz/$name.log" | head -n 60 >&2
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "ci-fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "ci-fuzz: every target ran ${seconds}s without a fault"
