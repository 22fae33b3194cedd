#!/usr/bin/env bash
# Runs a Windows test program under wine with an X server (Xvfb): wine creates no
# window without a display. Used as the view tests' emulator. All programs of one
# prefix share one server, because the prefix's desktop process stays bound to the
# display of the program that started it; the prefix is a sibling of the usual one
# ("-x11"), so programs without windows never start that desktop without a display.
# The server lives until "--stop" (the cleanup step of the tests that use it), so the
# desktop process never outlives its display. Its screen (1920x1200) holds the window at
# 200 %.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# Listing the tests (at build time) opens no window: no server is started for it.
for a in "$@"; do
  [ "$a" = --gtest_list_tests ] && exec "$here/scripts/windows/wine-run.sh" "$@"
done
# shellcheck source=../../scripts/windows/wine-env.sh
. "$here/scripts/windows/wine-env.sh"
tarnis_wine_env "${1:-}"
export WINEPREFIX=$WINEPREFIX-x11
state=$WINEPREFIX.display
mkdir -p "$(dirname "$state")"
exec 8>"$state.lock"
flock 8
if [ "${1:-}" = --stop ]; then
  if [ -s "$state" ]; then
    read -r pid _ <"$state" || true
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    rm -f "$state"
  fi
  exit 0
fi
display=
if [ -s "$state" ]; then
  read -r pid display <"$state" || true
  kill -0 "$pid" 2>/dev/null || display=
fi
if [ -z "$display" ]; then
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-wine.XXXXXX")
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" \
    >/dev/null 2>&1 </dev/null &
  pid=$!
  read -r -t 30 display <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; exit 1; }
  rm -f "$fifo"
  echo "$pid $display" >"$state"
  # The session is held for the whole run by desktop-holder (beside the test programs),
  # its output going nowhere: a session that ended between two tests (a gap while one
  # waits for a lock) would let the next program start while the wine server shuts
  # down, which can hang it; and the desktop keeps the standard error of the program
  # that made it. The second, waited-for start returns once the desktop exists, so no
  # test makes it.
  holder=$(dirname "${1:-.}")/desktop-holder.exe
  if [ -f "$holder" ]; then
    DISPLAY=":$display" setsid "$here/scripts/windows/wine-run.sh" "$holder" \
      </dev/null >/dev/null 2>&1 8>&- &
    DISPLAY=":$display" timeout 60 "$here/scripts/windows/wine-run.sh" "$holder" --once \
      </dev/null >/dev/null 2>&1 8>&- || true
  fi
fi
flock -u 8
exec 8>&-
export DISPLAY=":$display"
exec "$here/scripts/windows/wine-run.sh" "$@"
