#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test: the workflow preset
# "default" (configure, build, test). Arguments go to ctest (then the three steps run
# one by one, as the workflow takes none).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh linux
if [ $# -eq 0 ]; then
  cmake --workflow --preset default
else
  cmake --preset default
  cmake --build --preset default
  ctest --preset default "$@"
fi
