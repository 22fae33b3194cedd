#!/usr/bin/env bash
# Builds the sanitizer preset (address and undefined behaviour) and runs its tests.
# Any sanitizer report fails the test it happens in: undefined behaviour stops the
# program like a memory error does.
set -euo pipefail
cd "$(dirname "$0")/.."
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan "$@"
