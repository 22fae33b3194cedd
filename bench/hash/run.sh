#!/usr/bin/env bash
# hashArquivo of a 1 GiB file in the page cache against cat FILE >/dev/null, alternated pairs (cat time / ours >= 1.2)
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target bench-hash >/dev/null
data="$build/bench-hash.data"
want=$((1024 * 1024 * 1024))
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" != "$want" ]; then
  head -c "$want" /dev/urandom >"$data.tmp" && mv "$data.tmp" "$data"
fi
cat "$data" >/dev/null  # into the page cache
exec "$build/bin/bench-hash" "$data" "${BENCH_HASH_RUNS:-9}"
