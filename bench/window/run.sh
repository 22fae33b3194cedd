#!/usr/bin/env bash
# First painted frame of the installer's window (manual mode, no search) / a minimal Qt 6 Widgets program's, same Xvfb server, alternated pairs (<= 1.5)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
. "$(dirname "$0")/../lib.sh"
cmake --build "$build" --target tarnis bench-window-minimal bench-window-shim bench-window-runner >/dev/null
root=$(mktemp -d)
xpid=
cleanup() {
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
start_xvfb "$root"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$root/run
mkdir -m 0700 "$root/run"
common=$root/common/vorkel
mkdir -p "$common" "$root/home" "$root/desktop"
cp "$build/bin/tarnis" "$common/tarnis.exe"
export TARNIS_COMMON_APPDATA=$root/common TARNIS_USER_NAME=bench HOME=$root/home TARNIS_DESKTOP=$root/desktop
export LD_PRELOAD=$build/bin/libbench-window-shim.so BENCH_FRAME_FILE=$root/frame
"$build/bin/bench-window-runner" "$root/frame" "${BENCH_WINDOW_RUNS:-15}" \
  -- "$common/tarnis.exe" -m -- "$build/bin/bench-window-minimal"
