#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each one briefly over
# its committed seed corpus, fuzz/FOLDER/corpus: every target is a test of the fuzz
# preset (fuzz/CMakeLists.txt registers each one, fuzz/run.sh runs it). Fails when a
# target crashes, leaks or times out on one input. The inputs found are kept in
# build/fuzz/fuzz-runs/TARGET/corpus, a crashing input in .../artifacts.
#   FUZZ_SECONDS=N  run time of each target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
cmake --workflow --preset fuzz
echo "ci-fuzz: every target ran ${FUZZ_SECONDS}s without a fault"
