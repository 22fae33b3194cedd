#!/usr/bin/env bash
# Runs a Windows preset's suites under wine: ctest --preset PRESET [CTEST ARGS...]
# (PRESET mingw64 or mingw32), inside a network namespace of its own with only a
# loopback when the runner may make one (root, or unprivileged user namespaces), as the
# Linux broadcast tests do: the sweeps, the simulators and the fixed cloud ports then meet
# nobody else's programs on 127.0.0.1. Without one the suites share the machine's
# loopback (the tests that need it whole take the ctest lock shared_host) and a line
# says so. wine makes a program's sockets in its wine server, so the prefix's server
# must start inside the namespace: one already running for the prefix is ended first.
# The prefix is made, and the wine desktop started by a holder whose output goes
# nowhere, before the suites start (so that no test's time limit pays for either).
#   scripts/windows/ctest-wine.sh mingw32 -j2 -R net_
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: $0 mingw64|mingw32 [ctest args...]" >&2; exit 2; }
inside=0
if [ "$1" = --inside ]; then
  inside=1
  shift
fi
preset=$1
shift
case $preset in
  mingw64) export WINEARCH=win64 ;;
  mingw32) export WINEARCH=win32 ;;
  *) echo "$0: unknown preset $preset" >&2; exit 2 ;;
esac
export WINEPREFIX=$PWD/build/$preset/wineprefix
if [ "$inside" = 0 ]; then
  ns=()
  if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    ns=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    ns=(unshare -rn)  # an unprivileged user namespace: root inside it, the same files
  fi
  if [ ${#ns[@]} -gt 0 ]; then
    # Ended and waited for: a server still going down would take the first programs'
    # connections outside the namespace.
    for p in "$WINEPREFIX" "$WINEPREFIX-x11"; do
      WINEPREFIX=$p wineserver -k 2>/dev/null || true
      WINEPREFIX=$p timeout 30 wineserver -w 2>/dev/null || true
    done
    exec "${ns[@]}" bash "$0" --inside "$preset" "$@"
  fi
  echo "ctest-wine.sh: no network namespace can be made here: the suites share this machine's loopback"
else
  ip link set lo up
  echo "ctest-wine.sh: $preset's suites in a network namespace of their own"
fi
bin=$PWD/build/$preset/bin
scripts/windows/wine-run.sh "$bin/quillet-stub.exe" </dev/null >/dev/null 2>&1 || true
holder=
if [ -f "$bin/desktop-holder.exe" ]; then
  # wine's desktop process keeps the standard error of the program that made it: made by
  # a test, that test would count as running until the desktop went
  # (tests/support/fixtures/desktop_holder.win32.cpp).
  scripts/windows/wine-run.sh "$bin/desktop-holder.exe" </dev/null >/dev/null 2>&1 &
  holder=$!
fi
rc=0
ctest --preset "$preset" "$@" || rc=$?
[ -n "$holder" ] && { kill "$holder" 2>/dev/null || true; }
# The prefixes' wine servers would otherwise outlive the run.
wineserver -k 2>/dev/null || true
WINEPREFIX=$WINEPREFIX-x11 wineserver -k 2>/dev/null || true
exit "$rc"
