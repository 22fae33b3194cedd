#!/usr/bin/env bash
# The Windows program as a user meets it, under wine with an X server of its own
# (Xvfb) and a fresh wine prefix (32-bit for the i686 program, the word size users
# run; wine64 for the x86_64 one): tarnis.exe started from a download folder places
# itself in the prefix's C:\ProgramData\vorkel and starts from there; the Linux
# kelm-sim answers the sweep on 127.0.0.1 (local mode); with one server the window
# installs it at once (folder, erp.ini in code page 1252, tn.json, the .lnk shortcuts,
# the updater checked against the published hash) and starts quillet.exe with
# "-allSisDir"; meanwhile the self-update thread fetches a newer tarnis.exe from the
# Linux cloud-sim (127.0.0.1:23435, direct mode "-vpn") and puts it in place of the
# running program by rename. A second start hands over to Quillet without a window.
# A picture of the window is saved at each state. Each state is checked and printed;
# the script exits 1 when one is wrong.
#   scripts/demo-windows.sh [--arch i686|x86_64] [--keep] [--servers=N] [--dpi=N] [--check]
# --arch: the program's word size (default i686, the preset mingw32; x86_64: mingw64).
# --servers=3 lists three servers and stops at the choice (the picture in docs/).
# --dpi=144 gives the prefix that display scale (wine's LogPixels; 96 is 100 %).
# --check builds nothing (BUILD and LINUX_BUILD must be given) and keeps no pictures
# unless OUT is set: the end-to-end test of the Windows run.
# BUILD=<Windows build folder of that word size> (default build/mingw32 or
# build/mingw64), LINUX_BUILD=<Linux build folder> (default build/default) for
# kelm-sim, cloud-sim and tarnis-tool.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
servers=1
check=0
arch=i686
dpi=
usage() {
  echo "usage: $0 [--arch i686|x86_64] [--keep] [--servers=N] [--dpi=N] [--check]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --servers=*) servers=${1#--servers=} ;;
    --dpi=*) dpi=${1#--dpi=} ;;
    --check) check=1 ;;
    --arch=*) arch=${1#--arch=} ;;
    --arch) [ $# -ge 2 ] || usage; arch=$2; shift ;;
    *) usage ;;
  esac
  shift
done
case $arch in
  i686) preset=mingw32 winearch=win32 ;;
  x86_64) preset=mingw64 winearch=win64 ;;
  *) echo "--arch: i686 or x86_64, not $arch" >&2; exit 2 ;;
esac
case $dpi in
  '' | [0-9] | [0-9][0-9] | [0-9][0-9][0-9]) ;;
  *) echo "--dpi: a number of dots per inch (96 is 100 %)" >&2; exit 2 ;;
esac

if [ "$check" = 1 ]; then
  [ -n "${BUILD:-}" ] && [ -n "${LINUX_BUILD:-}" ] || { echo "--check needs BUILD and LINUX_BUILD" >&2; exit 2; }
else
  if [ -z "${BUILD:-}" ]; then
    cmake --preset "$preset" >/dev/null
    BUILD=$PWD/build/$preset
  fi
  cmake --build "$BUILD" --target tarnis quillet-stub
  if [ -z "${LINUX_BUILD:-}" ]; then
    cmake --preset default >/dev/null
    LINUX_BUILD=$PWD/build/default
  fi
  cmake --build "$LINUX_BUILD" --target kelm-sim cloud-sim tarnis-tool
fi
win=$BUILD/bin
lin=$LINUX_BUILD/bin
for f in "$win/tarnis.exe" "$win/quillet-stub.exe" "$lin/kelm-sim" "$lin/cloud-sim" "$lin/tarnis-tool"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing: $f" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-demo-windows.XXXXXX")
pids=()
xvfb=
# The prefix's shell folders link to $HOME: a home inside the tree, so no shortcut
# lands on the real desktop.
export HOME=$work/home
mkdir -p "$HOME"
export WINEPREFIX=$work/wineprefix
export WINEARCH=$winearch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=windows/wine-env.sh
. scripts/windows/wine-env.sh
tarnis_wine_env
wine=$tarnis_wine
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  if [ "$keep" = 1 ]; then echo "temporary tree kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

failures=0
# check DESCRIPTION COMMAND...: runs the command quietly and prints the verdict.
check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "  ok    $what"
  else
    echo "  WRONG $what"
    failures=$((failures + 1))
  fi
}

# The display: a server of its own, on the first free number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
read -r -t 30 n <"$work/display"
export DISPLAY=:$n
echo "X server $DISPLAY; wine prefix $WINEPREFIX ($arch)"
timeout 90 "$wine" wineboot -i >/dev/null 2>&1 || true
timeout 30 wineserver -w || true
if [ -n "$dpi" ]; then
  # Read by each program when it starts: the scale of every window from then on.
  timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1 || { echo "could not set LogPixels" >&2; exit 1; }
  timeout 30 wineserver -w || true
fi
drive_c=$WINEPREFIX/drive_c
common=$drive_c/ProgramData/vorkel
# Folders of their own where the prefix links to Linux ones, as on Windows.
for l in "$drive_c"/users/*/*; do
  if [ -L "$l" ]; then rm "$l" && mkdir "$l"; fi
done
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$work/server" "$work/cloud" "$work/pictures" "$work/Downloads"
export TARNIS_CAPTURA_ESTADOS=$(winpath "$work/pictures")
export QUILLET_STUB_LOG=$(winpath "$work/quillet-started.log")
touch "$work/quillet-started.log"
hex() { od -An -N32 -tx1 /dev/urandom | tr -d ' \n'; }
TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(hex)
TARNIS_SETTING_SAWKEYJWT=$(hex)
TARNIS_SETTING_WSKEYJWT=$(hex)
TARNIS_SETTING_TOKENHMACKEY=$(hex)
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA TARNIS_SETTING_SAWKEYJWT TARNIS_SETTING_WSKEYJWT \
  TARNIS_SETTING_TOKENHMACKEY
export TARNIS_SETTING_CLOUD_HOST=127.0.0.1
# The servers' updater: the Windows stub, stamped with a version.
cp "$win/quillet-stub.exe" "$work/server/quillet.exe"
"$lin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null

# The update service publishes a newer tarnis.exe (the same program without its debug
# information, another version).
cp "$win/tarnis.exe" "$work/cloud/tarnis.exe"
"$arch-w64-mingw32-strip" "$work/cloud/tarnis.exe" 2>/dev/null || true
"$lin/tarnis-tool" stamp-version "$work/cloud/tarnis.exe" 9.1.0.0 >/dev/null
cat >"$work/cloud/data.json" <<EOF
{"arquivos":[{"arq":"tarnis.exe","idsis":21,"tparq":1,"caminho":"$work/cloud/tarnis.exe"}]}
EOF
"$lin/cloud-sim" --data "$work/cloud/data.json" --listen http:23435 --log "$work/cloud/requests.log" \
  >"$work/cloud/out" 2>"$work/cloud/err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/cloud/out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/cloud/out" || { echo "cloud-sim did not start: $(cat "$work/cloud/err")" >&2; exit 1; }

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
u=$((23000 + RANDOM % 2900))
names=("Matriz Paraná" "Filial Sul" "Posto Rodovia")
ids=(12 7 21)
rpc0=
for i in $(seq 0 $((servers - 1))); do
  rpc=$(free_port) http=$(free_port)
  [ -z "$rpc0" ] && rpc0=$rpc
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
echo "$servers server(s) answer the sweep on 127.0.0.1; the update service on 127.0.0.1:23435"

# Started from the download folder: it places itself in C:\ProgramData\vorkel and
# starts that copy, which shows the window.
cp "$win/tarnis.exe" "$work/Downloads/tarnis.exe"
start=$(date +%s)
timeout 60 "$wine" "$(winpath "$work/Downloads/tarnis.exe")" -local -l -vpn >"$work/tarnis.out" 2>&1 || true
done=0
# The installation ends in Quillet or in an error box (its text in the debug log).
erro='Não foi possível|Uma ou mais empresas|Selecione ao menos|Erro desconhecido'
while [ "$(date +%s)" -lt $((start + 90)) ]; do
  if [ "$servers" = 1 ] && [ -s "$work/quillet-started.log" ]; then done=1; break; fi
  if [ "$servers" = 1 ] && grep -qaE "$erro" "$common/tarnis.log" 2>/dev/null; then sleep 1; break; fi
  if [ "$servers" != 1 ] && grep -qa 'Escolha o servidor' "$common/tarnis.exe.log" "$common/tarnis.log" 2>/dev/null; then
    sleep 2
    done=1
    break
  fi
  sleep 0.1
done
echo "window's work finished in $(($(date +%s) - start)) s"
shots() {
  for b in "$work"/pictures/*.bmp; do
    [ -f "$b" ] || continue
    convert "$b" "${b%.bmp}.png" && rm -f "$b"
  done
}
out=${OUT:-$work/out}
if [ "$servers" != 1 ]; then
  # The window waits for the user's choice: its picture, then the window is closed.
  sleep 1
  shots
  wineserver -k 2>/dev/null || true
  mkdir -p "$out"
  last=$(ls "$work"/pictures/*.png | tail -n 1)
  cp "$last" "$out/window-windows.png"
  echo "picture of the window with $servers servers: $out/window-windows.png"
  exit 0
fi
if [ "$done" != 1 ]; then
  [ "$check" = 1 ] && keep=1  # what it shows, for the failed test
  echo "Quillet was not started; the installer's log ends with:"
  tail -n 12 "$common"/tarnis*.log 2>/dev/null || true
  echo "kelm-sim's log ends with:"
  tail -n 8 "$work"/kelm-sim-0.log 2>/dev/null || true
  echo "the update service's requests:"
  cat "$work/cloud/requests.log" 2>/dev/null || true
  shots
  mkdir -p "$out"
  cp "$work"/pictures/*.png "$out/" 2>/dev/null || true
  echo "pictures of the window up to there: $out"
  exit 1
fi
# The process ends after its self-update thread.
timeout 30 wineserver -w || true
shots

server_dir=$common/12-${names[0]}
published_hash=$("$lin/tarnis-tool" hash "$work/server/quillet.exe" | head -n 1)
echo
echo "== C:\\ProgramData\\vorkel"
(cd "$common" && find . -mindepth 1 | sort | sed 's|^\./|  |')
check "tarnis.exe placed itself in C:\\ProgramData\\vorkel" test -f "$common/tarnis.exe"
check "the server's folder ${server_dir#$drive_c/}" test -d "$server_dir"
check "its erp.ini and erp_base.ini" test -f "$server_dir/erp.ini" -a -f "$server_dir/erp_base.ini"
echo "== ${server_dir#$common/}/erp.ini ($(file -b "$server_dir/erp.ini" 2>/dev/null))"
iconv -f CP1252 -t UTF-8 "$server_dir/erp.ini" 2>/dev/null | tr -d '\r' |
  grep -E '^\[quillet.interno\]|^\[gresh\]|^(ip|host|tcp|nome)=' | head -n 10 | sed 's/^/  /' || true
ini() { "$lin/tarnis-tool" ini-get "$server_dir/erp.ini" "$1" "$2"; }
check "erp.ini: [gresh] nome is the server's name" test "$(ini gresh nome)" = "${names[0]}"
# Code page 1252: "á" is the one byte E1, never UTF-8's C3 A1.
check "erp.ini is written in code page 1252" \
  /usr/bin/python3 -c 'import sys; b=open(sys.argv[1],"rb").read(); sys.exit(not (b"Paran\xe1" in b and b"\xc3" not in b))' "$server_dir/erp.ini"
check "erp.ini: [quillet.interno] ip 127.0.0.1, tcp the server's port" \
  test "$(ini quillet.interno ip):$(ini quillet.interno tcp)" = "127.0.0.1:$rpc0"
echo "== updater: published hash $published_hash"
check "the server's quillet.exe has the published hash" \
  test "$("$lin/tarnis-tool" hash "$server_dir/quillet.exe" 2>/dev/null | head -n 1)" = "$published_hash"
check "the shared quillet.exe is the server's (3.2.0.0)" \
  test "$("$lin/tarnis-tool" version "$common/quillet.exe" 2>/dev/null | cut -d' ' -f1)" = 3.2.0.0
check "no temporary or lock left beside the shared quillet.exe" \
  test -z "$(find "$common" -maxdepth 1 -name 'quillet.exe.*')"
echo "== tn.json"
{ sed 's/^/  /' "$common/tn.json" && echo; } 2>/dev/null || true
check "tn.json lists the server (id, name, folder)" /usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8"))["root"]
ok = len(r) == 1 and r[0]["id"] == 12 and r[0]["nm"] == sys.argv[2]
ok = ok and r[0]["dir"].lower() == ("c:\\programdata\\vorkel\\12-" + sys.argv[2] + "\\").lower()
sys.exit(not ok)' "$common/tn.json" "${names[0]}"

echo "== shortcuts (lnkinfo)"
lnk_field() { lnkinfo "$1" 2>/dev/null | sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" | head -n 1; }
desk=
reinstall=
while IFS= read -r -d '' f; do
  echo "  ${f#$drive_c/}"
  lnkinfo "$f" | grep -E 'Local path|Working directory|Command line|Description' | sed 's/^\s*/    /'
  case $f in
    */Desktop/"Vorkel Vuzuzezo.lnk") desk=$f ;;
    "$common/Definir empresas para o usuário.lnk") reinstall=$f ;;
  esac
done < <(find "$drive_c/users" "$common" -name '*.lnk' -print0 2>/dev/null)
check "the desktop shortcut \"Vorkel Vuzuzezo\" runs C:\\ProgramData\\vorkel\\tarnis.exe" \
  test "$(lnk_field "$desk" 'Local path' | tr A-Z a-z)" = 'c:\programdata\vorkel\tarnis.exe'
check "its description" test "$(lnk_field "$desk" Description)" = \
  "Instalador do sistema de gestão empresarial para estação de trabalho"
check "the reinstall shortcut runs tarnis.exe -f" \
  test "$(lnk_field "$reinstall" 'Local path' | tr A-Z a-z) $(lnk_field "$reinstall" 'Command line arguments')" \
  = 'c:\programdata\vorkel\tarnis.exe -f'

echo "== Quillet was started with"
sed 's/^/  quillet.exe /' "$work/quillet-started.log"
check "Quillet was started once, with -allSisDir" \
  test "$(sed 's/[[:space:]]*$//' "$work/quillet-started.log")" = "-allSisDir"

echo "== self-update (the update service's requests)"
sed 's/^/  /' "$work/cloud/requests.log" 2>/dev/null || true
check "the running tarnis.exe was replaced by the published one" \
  cmp -s "$common/tarnis.exe" "$work/cloud/tarnis.exe"
check "the program it replaced is kept as tarnis.exe.old" cmp -s "$common/tarnis.exe.old" "$win/tarnis.exe"

# Second start, from the common copy (now the updated program): the user has an
# installation, so Quillet starts at once and no window shows; the update service
# has nothing newer.
before=$(ls "$work"/pictures | wc -l)
lines=$(wc -l <"$work/quillet-started.log")
# Answered requests only: a stranger on the port (another test's client, with other
# keys) is refused and does not count.
asked() { grep -c "$1 200\$" "$work/cloud/requests.log" 2>/dev/null || true; }
downloaded=$(asked downFilesStr) queried=$(asked dadosArquivo)
timeout 60 "$wine" 'C:\ProgramData\vorkel\tarnis.exe' -vpn >/dev/null 2>&1 || true
for _ in $(seq 300); do [ "$(wc -l <"$work/quillet-started.log")" -gt "$lines" ] && break; sleep 0.1; done
timeout 30 wineserver -w || true
echo "== second start: Quillet started again with"
tail -n +$((lines + 1)) "$work/quillet-started.log" | sed 's/^/  quillet.exe /'
check "the second start handed over to Quillet with the user's switches" \
  test "$(tail -n +$((lines + 1)) "$work/quillet-started.log" | sed 's/[[:space:]]*$//')" = "-vpn"
check "no window was shown" test "$(ls "$work"/pictures | wc -l)" = "$before"
check "the updated program asked the update service again and downloaded nothing" \
  test "$(asked dadosArquivo):$(asked downFilesStr)" = "$((queried + 1)):$downloaded"

if [ "$check" = 0 ] || [ -n "${OUT:-}" ]; then
  mkdir -p "$out"
  cp "$work"/pictures/*.png "$out/" 2>/dev/null || true
  echo "== pictures of the window, one per state: $out"
  ls "$out" | sed 's/^/  /'
fi
echo "finished in $(($(date +%s) - start)) s: $failures wrong"
[ "$check" = 1 ] && [ "$failures" != 0 ] && keep=1
[ "$failures" = 0 ]
