#!/usr/bin/env bash
# A .7z (LZMA2, default level) of about 50 MiB of mixed files: 7z a time / ql7zip::Compacta time, alternated pairs (>= 0.8), our peak memory below 7z's
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
cmake --build "$build" --target bench-compress >/dev/null 2>&1 || cmake --build "$build" --target bench-compress
here=$(cd "$(dirname "$0")" && pwd)
tree="$build/bench-compress.tree"
# The tree is made once and kept in the build folder (the archive benchmark's kinds of file, a quarter of them).
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  LC_ALL=C.UTF-8 /usr/bin/python3 "$here/../archive/gen.py" "$tree" 0.25 >/dev/null
  touch "$tree.done"
fi
work=$(mktemp -d "$build/bench-compress.XXXXXX")
trap 'rm -rf "$work"' EXIT
find "$tree" -type f -exec cat {} + >/dev/null
LC_ALL=C.UTF-8 exec "$build/bin/bench-compress" "$tree" "$work" "${BENCH_COMPRESS_RUNS:-3}"
