#!/usr/bin/env bash
# Extraction of a 7z archive of about 200 MiB of mixed files: ql7zip::descompacta against the 7z program over the same archive (7z x time / ours >= 0.9), peak memory of both
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
cmake --build "$build" --target bench-archive >/dev/null 2>&1 || cmake --build "$build" --target bench-archive
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-archive.data"
archive="$data/mixed.7z"
# The tree and its archive are made once and kept in the build folder.
if [ ! -f "$archive" ]; then
  rm -rf "$data"
  mkdir -p "$data/tree"
  LC_ALL=C.UTF-8 /usr/bin/python3 "$here/gen.py" "$data/tree" >/dev/null
  (cd "$data/tree" && LC_ALL=C.UTF-8 7z a -t7z -m0=lzma2 -mx=5 -bd "$archive.tmp" . >/dev/null)
  mv "$archive.tmp" "$archive"
  rm -rf "$data/tree"
fi
work=$(mktemp -d "$build/bench-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat "$archive" >/dev/null
LC_ALL=C.UTF-8 exec "$build/bin/bench-archive" "$archive" "$work" "${BENCH_ARCHIVE_RUNS:-5}"
