#!/usr/bin/env bash
# File hash and REST download of tarnis-tool.exe under wine64 vs the native Linux build (ratios; wine is not Windows, so no target)
# Usage: bench/wine/run.sh NATIVE_BUILD [WINDOWS_BUILD]   (WINDOWS_BUILD defaults to
# $TARNIS_WINDOWS_BUILD or build/mingw64, configured with the mingw64 preset). Both
# builds' tarnis-tool hash the same 512 MiB file and download it from one kelm-sim of
# the native build over 127.0.0.1; each figure is the best of three rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "${1:?native build folder}" && pwd)
win=${2:-${TARNIS_WINDOWS_BUILD:-$root/build/mingw64}}
win=$(cd "$win" 2>/dev/null && pwd) || { echo "no Windows build folder" >&2; exit 2; }
[ -f "$win/CMakeCache.txt" ] || { echo "no Windows build in $win (cmake --preset mingw64)" >&2; exit 2; }
cmake --build "$native" --target kelm-sim tarnis-tool >/dev/null
cmake --build "$win" --target tarnis-tool >/dev/null
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix}
wine="$root/scripts/windows/wine-run.sh"
work=$(mktemp -d "$native/bench-wine.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files"
head -c $((512 << 20)) /dev/urandom >"$work/files/updater.bin"
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_USER_NAME=bench
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc=$(free_port)
http=$(free_port)
echo "{\"kelm.c.tcpC\": $http}" >"$work/ports.json"
"$native/bin/kelm-sim" --rpc-port "$rpc" --http-port "$http" --files "$work/files" --ports "$work/ports.json" \
  2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
  sleep 0.1
done
"$wine" "$win/bin/tarnis-tool.exe" hash "$work/files/updater.bin" >/dev/null </dev/null  # the prefix, once
# One wine server for the whole run: a program that starts while the previous one's
# server is shutting down can hang.
wineserver -p60 2>/dev/null || true
ms() { echo $(($(date +%s%N) / 1000000)); }
best() {  # best of three runs of a command, in ms; the command must succeed
  local b=0 t0 t
  for _ in 1 2 3; do
    t0=$(ms)
    "$@" >"$work/out" 2>"$work/err" </dev/null || { cat "$work/out" "$work/err" >&2; exit 1; }
    t=$(($(ms) - t0))
    { [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; } && b=$t
  done
  echo "$b"
}
hash_native=$(best timeout 300 "$native/bin/tarnis-tool" hash "$work/files/updater.bin")
expected=$(cat "$work/out")
hash_wine=$(best timeout 300 "$wine" "$win/bin/tarnis-tool.exe" hash "$work/files/updater.bin")
[ "$(tr -d '\r' <"$work/out")" = "$expected" ] || { echo "the hashes differ" >&2; exit 1; }
dl() { rm -f "$work/dest.bin"; timeout 300 "$@" 127.0.0.1 "$rpc" updater.bin "$work/dest.bin"; cmp -s "$work/dest.bin" "$work/files/updater.bin"; }
down_native=$(best dl "$native/bin/tarnis-tool" download)
down_wine=$(best dl "$wine" "$win/bin/tarnis-tool.exe" download)
# What a start of the Windows program costs under wine alone (a command that reads no file).
start_wine=$(best timeout 300 "$wine" "$win/bin/tarnis-tool.exe" version "$win/bin/quillet-stub.exe")
mib=512
echo "wine start-up alone: $start_wine ms (part of every wine figure below)"
echo "hash 512 MiB: native $hash_native ms, wine $hash_wine ms"
echo "REST download 512 MiB: native $down_native ms ($((mib * 1000 / (down_native + 1))) MiB/s), wine $down_wine ms ($((mib * 1000 / (down_wine + 1))) MiB/s)"
hr=$(awk -v a="$hash_native" -v b="$hash_wine" 'BEGIN { printf "%.2f", a / b }')
dr=$(awk -v a="$down_native" -v b="$down_wine" 'BEGIN { printf "%.2f", a / b }')
echo "hash ratio=$hr download ratio=$dr (native time / wine time)"
echo "wine ratio=$(awk -v a="$hr" -v b="$dr" 'BEGIN { printf "%.2f", (a < b) ? a : b }') target=none ok"
