#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it (the
# tree's .clang-format). The files are the "format" target's, from the list the
# configure step writes (BUILD/format-files.txt; BUILD is build/default unless set;
# the default preset is configured first when the list is missing). Lists every such
# file; `clang-format -i FILE` or `cmake --build --preset default --target format`
# mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/default}
if [ ! -f "$build/format-files.txt" ]; then
  if [ -n "${BUILD:-}" ]; then
    echo "check-format: $build/format-files.txt is missing: configure $build first" >&2
    exit 1
  fi
  cmake --preset default >/dev/null
fi
mapfile -t files < <(grep -v '^$' "$build/format-files.txt")
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files are not formatted:"
  printf '  %s\n' "${bad[@]}"
  echo "check-format: the first differences:"
  clang-format --dry-run -Werror "${bad[0]}" 2>&1 | head -n 20 || true
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
