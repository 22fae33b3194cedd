#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it (the
# tree's .clang-format; the same files as the "format" target: src, tests, tools,
# bench and fuzz). Lists every such file; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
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
