#!/usr/bin/env bash
# Peak memory of a 126 MiB reply frame (nested arrays refused, a blob accepted) as a multiple of its size (<=5x)
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target bench-frame >/dev/null
out=$("$build/bin/bench-frame" "${FRAME_MIB:-126}")
echo "$out"
# The target covers the two kinds a hostile or a normal server sends in bulk; the flat
# array of numbers is printed for information (one JSON node per two bytes).
worst=$(echo "$out" | awk '$1 == "nested" || $1 == "blob" { sub("ratio=", "", $4); if ($4 > w) w = $4 } END { printf "%.2f", w }')
verdict=$(awk -v r="$worst" 'BEGIN { print (r <= 5) ? "ok" : "short" }')
echo "frame ratio=$worst target=5 $verdict"
