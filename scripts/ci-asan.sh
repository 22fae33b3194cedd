#!/usr/bin/env bash
# Builds the sanitizer preset (address and undefined behaviour) and runs its tests:
# the workflow preset "asan". Every test of the tree runs (about 400, under two
# minutes on two cores). Any sanitizer report fails the test it happens in: the preset
# makes undefined behaviour stop the program like a memory error does (UBSAN_OPTIONS
# halt_on_error=1). Arguments go to ctest (then the three steps run one by one).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  cmake --workflow --preset asan
else
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan "$@"
fi
