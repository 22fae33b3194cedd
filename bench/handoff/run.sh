#!/usr/bin/env bash
# Hand-off (valid installation, no window) from process start to Quillet started, vs a program with the same libraries that only posix_spawns the stub (<= 1.1)
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
cmake --build "$build" --target tarnis quillet-stub bench_handoff_baseline bench_handoff_runner >/dev/null
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
common=$root/common/vorkel
mkdir -p "$common/1-loja" "$root/home"
cp "$build/bin/tarnis" "$common/tarnis.exe"
cp "$build/bin/quillet-stub" "$common/quillet.exe"
cp "$build/bin/quillet-stub" "$common/1-loja/quillet.exe"
printf '{"bench":[{"id":1,"nm":"loja","dir":"%s/1-loja/"}]}' "$common" >"$common/tn.json"
export TARNIS_COMMON_APPDATA=$root/common TARNIS_USER_NAME=bench HOME=$root/home
export QUILLET_STUB_LOG=$root/stub.log
# No display: the hand-off must not need one.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$build/bin/bench_handoff_runner" "$common/tarnis.exe" "$build/bin/bench_handoff_baseline" "$common/quillet.exe" 40
