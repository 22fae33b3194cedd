#!/usr/bin/env bash
# The cross-compiling emulator of the mingw64 and mingw32 presets: runs a Windows
# program under wine in a prefix inside the build folder (created on first use, about
# 5 s), so no run touches the user's own ~/.wine: wine64 in build/mingw64/wineprefix,
# or the 32-bit wine in a 32-bit prefix (WINEARCH=win32) in build/mingw32/wineprefix
# (scripts/windows/wine-env.sh). WINEPREFIX and WINEARCH from the environment win.
set -euo pipefail
# shellcheck source=wine-env.sh
. "$(dirname "$0")/wine-env.sh"
tarnis_wine_env "${1:-}"
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration or mono/gecko prompts in a prefix made for tests.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
wine=$tarnis_wine
# A stamp written only after the prefix is complete: wineboot writes system.reg early,
# and a program started before it ends would meet a half-made prefix.
if [ ! -f "$WINEPREFIX/.tarnis-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # Two first runs at once would both create it: one creator at a time.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.tarnis-ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$WINEPREFIX/.tarnis-ready"
  fi
  flock -u 9
  exec 9>&-
fi
# The first program of a wine session starts the wine server and the prefix's services,
# which keep that program's standard output and error open to the end of the session:
# a caller that reads them to their end (ctest does) would wait for the whole session.
# So a session is begun here, with its output going nowhere, when none is running; the
# lock makes a second caller wait until that is done. The session ends
# TARNIS_WINE_LINGER seconds (default 3) after its last program: a build that lists
# the cases of one test program after another keeps one session for them all.
exec 8>"$WINEPREFIX.session.lock"
flock 8
if wineserver -p"${TARNIS_WINE_LINGER:-3}" </dev/null >/dev/null 2>&1 8>&-; then
  "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 8>&- || true
fi
flock -u 8
exec 8>&-
exec "$wine" "$@"
