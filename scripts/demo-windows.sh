#!/usr/bin/env bash
# The Windows program as a user meets it, under wine64 with an X server of its own
# (Xvfb) and a fresh wine prefix: tarnis.exe started from a download folder places
# itself in the prefix's C:\ProgramData\vorkel and starts from there; the Linux
# kelm-sim answers the sweep on 127.0.0.1 (local mode); with one server the window
# installs it at once (folder, erp.ini, tn.json, the .lnk shortcuts, the updater
# checked against the published hash) and starts quillet.exe with "-allSisDir"; a
# second start hands over to Quillet without a window. A picture of the window is
# saved at each state.
#   scripts/demo-windows.sh [--keep] [--servers=N]
# --servers=3 lists three servers and stops at the choice (the picture in docs/).
# BUILD=<mingw64 build folder> (default build/mingw64), LINUX_BUILD=<Linux build
# folder> (default build/default) for kelm-sim and tarnis-tool.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
servers=1
for a in "$@"; do
  case $a in
    --keep) keep=1 ;;
    --servers=*) servers=${a#--servers=} ;;
    *) echo "usage: $0 [--keep] [--servers=N]" >&2; exit 2 ;;
  esac
done

if [ -z "${BUILD:-}" ]; then
  cmake --preset mingw64 >/dev/null
  BUILD=$PWD/build/mingw64
fi
cmake --build "$BUILD" --target tarnis quillet-stub
if [ -z "${LINUX_BUILD:-}" ]; then
  cmake --preset default >/dev/null
  LINUX_BUILD=$PWD/build/default
fi
cmake --build "$LINUX_BUILD" --target kelm-sim tarnis-tool
win=$BUILD/bin
lin=$LINUX_BUILD/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-demo-windows.XXXXXX")
pids=()
xvfb=
export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  if [ "$keep" = 1 ]; then echo "temporary tree kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The display: a server of its own, on the first free number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
read -r -t 30 n <"$work/display"
export DISPLAY=:$n
echo "X server $DISPLAY; wine prefix $WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
drive_c=$WINEPREFIX/drive_c
common=$drive_c/ProgramData/vorkel
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$work/server" "$work/pictures" "$work/Downloads"
export TARNIS_CAPTURA_ESTADOS=$(winpath "$work/pictures")
export QUILLET_STUB_LOG=$(winpath "$work/quillet-started.log")
TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA
# The servers' updater: the Windows stub, stamped with a version.
cp "$win/quillet-stub.exe" "$work/server/quillet.exe"
"$lin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
u=$((23000 + RANDOM % 2900))
names=("Matriz" "Filial Sul" "Posto Rodovia")
ids=(12 7 21)
for i in $(seq 0 $((servers - 1))); do
  rpc=$(free_port) http=$(free_port)
  cat >"$work/server/ports-$i.json" <<EOF
{"kelm.c.tcp": $rpc, "kelm.c.tcpC": $http, "db.porta": 3025, "sc.c.mc": 3050, "sc.c.http": 3052}
EOF
  "$lin/kelm-sim" --id "${ids[$i]}" --name "${names[$i]}" --host 127.0.0.1 --ips 127.0.0.1 \
    --kelm-tcp "$rpc" --kelm-tcpc "$http" --rpc-port "$rpc" --http-port "$http" \
    --udp-port $((u + 31 * i)) --quillet "$work/server/quillet.exe" --ports "$work/server/ports-$i.json" \
    --slow-bytes-per-s 400000 2>"$work/kelm-sim-$i.log" &
  pids+=($!)
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break; sleep 0.1; done
done
echo "$servers server(s) answer the sweep on 127.0.0.1"

# Started from the download folder: it places itself in C:\ProgramData\vorkel and
# starts that copy, which shows the window.
cp "$win/tarnis.exe" "$work/Downloads/tarnis.exe"
start=$(date +%s)
"$wine" "$(winpath "$work/Downloads/tarnis.exe")" -local -l >"$work/tarnis.out" 2>&1 || true
done=0
for _ in $(seq 1200); do
  if [ "$servers" = 1 ] && [ -s "$work/quillet-started.log" ]; then done=1; break; fi
  if [ "$servers" != 1 ] && grep -qa 'Escolha o servidor' "$common/tarnis.exe.log" "$common/tarnis.log" 2>/dev/null; then
    sleep 2
    done=1
    break
  fi
  sleep 0.1
done
echo "finished in $(($(date +%s) - start)) s"
shots() {
  for b in "$work"/pictures/*.bmp; do
    [ -f "$b" ] || continue
    convert "$b" "${b%.bmp}.png" && rm -f "$b"
  done
}
if [ "$servers" != 1 ]; then
  # The window waits for the user's choice: its picture, then the window is closed.
  sleep 1
  shots
  wineserver -k 2>/dev/null || true
  mkdir -p "${OUT:-$work/out}"
  last=$(ls "$work"/pictures/*.png | tail -n 1)
  cp "$last" "${OUT:-$work/out}/window-windows.png"
  echo "picture of the window with $servers servers: ${OUT:-$work/out}/window-windows.png"
  exit 0
fi
if [ "$done" != 1 ]; then
  echo "Quillet was not started; the installer's log ends with:"
  tail -n 12 "$common"/tarnis*.log 2>/dev/null || true
  shots
  mkdir -p "${OUT:-$work/out}"
  cp "$work"/pictures/*.png "${OUT:-$work/out}/" 2>/dev/null || true
  echo "pictures of the window up to there: ${OUT:-$work/out}"
  exit 1
fi
wineserver -w || true
shots

echo
echo "== C:\\ProgramData\\vorkel"
(cd "$common" && find . -mindepth 1 | sort | sed 's|^\./|  |')
for d in "$common"/*/; do
  [ -f "$d/erp.ini" ] || continue
  echo "== $(basename "$d")/erp.ini ($(file -b "$d/erp.ini"))"
  iconv -f CP1252 -t UTF-8 "$d/erp.ini" | tr -d '\r' | grep -E '^\[quillet.interno\]|^(ip|host|tcp)=' | head -n 8 | sed 's/^/  /'
  echo "  quillet.exe $("$lin/tarnis-tool" version "$d/quillet.exe" | cut -d' ' -f1)," \
    "hash $("$lin/tarnis-tool" hash "$d/quillet.exe" 2>/dev/null | head -n 1)"
done
echo "== tn.json"
sed 's/^/  /' "$common/tn.json"
echo
echo "== shortcuts (lnkinfo)"
while IFS= read -r -d '' f; do
  echo "  ${f#$drive_c/}"
  lnkinfo "$f" | grep -E 'Local path|Working directory|Command line|Description' | sed 's/^\s*/    /'
done < <(find "$drive_c/users" "$common" -name '*.lnk' -print0 2>/dev/null)
echo "== Quillet was started with"
sed 's/^/  quillet.exe /' "$work/quillet-started.log"

# Second start, from the common copy: the user has an installation, so Quillet starts
# at once and no window shows.
before=$(ls "$work"/pictures | wc -l)
lines=$(wc -l <"$work/quillet-started.log")
"$wine" 'C:\ProgramData\vorkel\tarnis.exe' >/dev/null 2>&1 || true
for _ in $(seq 300); do [ "$(wc -l <"$work/quillet-started.log")" -gt "$lines" ] && break; sleep 0.1; done
wineserver -w || true
echo "== second start: Quillet started again with"
tail -n +$((lines + 1)) "$work/quillet-started.log" | sed 's/^/  quillet.exe /'
[ "$(ls "$work"/pictures | wc -l)" = "$before" ] && echo "  (no window was shown)"

mkdir -p "${OUT:-$work/out}"
cp "$work"/pictures/*.png "${OUT:-$work/out}/"
echo "== pictures of the window, one per state: ${OUT:-$work/out}"
ls "${OUT:-$work/out}" | sed 's/^/  /'
