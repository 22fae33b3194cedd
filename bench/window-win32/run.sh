#!/usr/bin/env bash
# First painted frame of the Windows installer's window (x86_64 tarnis.exe under wine64, manual mode, no search) / a minimal Win32 program's, same wine and Xvfb server, alternated pairs (<= 1.5)
# Usage: bench/window-win32/run.sh NATIVE_BUILD [WINDOWS_BUILD]   (WINDOWS_BUILD defaults
# to $TARNIS_WINDOWS_BUILD or build/mingw64; configured with the mingw64 preset when it
# is not yet). Both programs are Windows programs of that build, started by the native
# build's runner with the frame shim preloaded into wine; wine's server and the prefix's
# services run for the whole benchmark, started before the shim is, so only the
# measured program marks a frame. Without wine, mingw-w64 or Xvfb it says so and ends
# (exit 0, no ratio line).
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../lib.sh
. "$tree/bench/lib.sh"
native=$(cd "${1:?native build folder}" && pwd)
win=${2:-${TARNIS_WINDOWS_BUILD:-$tree/build/mingw64}}
skip() {
  echo "window-win32: not measured: $1"
  exit 0
}
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || skip "no wine64 (scripts/install-deps.sh windows)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "no mingw-w64 (scripts/install-deps.sh windows)"
command -v Xvfb >/dev/null || skip "no Xvfb"
cmake --build "$native" --target bench-window-shim bench-window-runner >/dev/null
if [ ! -f "$win/CMakeCache.txt" ]; then
  [ "$win" = "$tree/build/mingw64" ] || skip "no Windows build in $win"
  echo "configuring the Windows build in $win (cmake --preset mingw64)"
  (cd "$tree" && cmake --preset mingw64 -DTARNIS_NATIVE_BUILD="$native" >/dev/null)
fi
win=$(cd "$win" && pwd)
# Without the Windows libraries (scripts/windows/build-deps.sh) the Windows build has no
# installer window.
grep -q '^build bin/tarnis.exe' "$win/build.ninja" 2>/dev/null ||
  skip "the Windows build in $win has no tarnis.exe (no Windows libraries cache)"
cmake --build "$win" -j4 --target tarnis bench-window-win32-minimal >/dev/null
# shellcheck source=../../scripts/windows/wine-env.sh
. "$tree/scripts/windows/wine-env.sh"
WINEARCH=win64 WINEPREFIX=${WINEPREFIX:-$win/wineprefix} tarnis_wine_env
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
root=$(mktemp -d "$native/bench-window-win32.XXXXXX")
xpid=
cleanup() {
  exec 4>&- 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
start_xvfb "$root"
# The prefix (made once, kept in the Windows build) and one wine session for the whole
# run on this display, begun before the shim is preloaded: a console program waiting on
# a pipe keeps the server and the prefix's services up between the measured programs.
"$tree/scripts/windows/wine-run.sh" cmd.exe /c exit </dev/null >/dev/null 2>&1
mkfifo "$root/keep"
"$tarnis_wine" cmd.exe <"$root/keep" >/dev/null 2>&1 &
exec 4>"$root/keep"
winpath() { echo "Z:${1//\//\\}"; }
common=$root/common/vorkel
mkdir -p "$common" "$root/home" "$root/desktop"
# Stripped, as the workstations receive it (cmake --install --strip): wine reads every
# section of the file, the debugging ones too.
x86_64-w64-mingw32-strip -o "$common/tarnis.exe" "$win/bin/tarnis.exe"
export TARNIS_COMMON_APPDATA=$(winpath "$root/common") TARNIS_USER_NAME=bench
export TARNIS_DESKTOP=$(winpath "$root/desktop") HOME=$root/home
export LD_PRELOAD=$native/bin/libbench-window-shim.so BENCH_FRAME_FILE=$root/frame
"$native/bin/bench-window-runner" "$root/frame" "${BENCH_WINDOW_RUNS:-11}" \
  -- "$tarnis_wine" "$common/tarnis.exe" -m -- "$tarnis_wine" "$win/bin/bench-window-win32-minimal.exe" |
  sed -e 's/minimal Qt program/minimal Win32 program/' -e 's/^window ratio=/window-win32 ratio=/'
