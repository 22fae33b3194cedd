# Sourced by the scripts that run Windows programs under wine: the word size's prefix
# and loader. WINEARCH (win32 or win64) comes from the caller (the presets give it);
# without it, the program's own PE header decides (machine 0x14c: a 32-bit program).
# Sets WINEARCH, WINEPREFIX (default: build/mingw32/wineprefix or build/mingw64/wineprefix
# of the tree) and tarnis_wine (the loader: wine for 32-bit prefixes, wine64 otherwise).
tarnis_pe_is_32() {
  local f=$1 at
  [ -f "$f" ] || return 1
  at=$(od -An -tu4 -j60 -N4 "$f" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$at" ] || return 1
  [ "$(od -An -tx1 -j$((at + 4)) -N2 "$f" 2>/dev/null | tr -d ' ')" = 4c01 ]
}
tarnis_wine_env() {
  local tree program=${1:-}
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [ -z "${WINEARCH:-}" ]; then
    if tarnis_pe_is_32 "$program"; then WINEARCH=win32; else WINEARCH=win64; fi
  fi
  export WINEARCH
  if [ "$WINEARCH" = win32 ]; then
    export WINEPREFIX=${WINEPREFIX:-$tree/build/mingw32/wineprefix}
    tarnis_wine=/usr/lib/wine/wine
  else
    export WINEPREFIX=${WINEPREFIX:-$tree/build/mingw64/wineprefix}
    tarnis_wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  fi
}
