#!/usr/bin/env bash
# The main job against local simulators: builds everything, starts kelm-sim on
# 127.0.0.1 (discovery answer, Kelm service, REST, a quillet-stub published as
# "quillet.exe"), runs "tarnis -local" with every platform folder inside a temporary
# tree, and prints what it installed and how Quillet was started. With a display the
# real window shows; without one it runs offscreen. Either way a picture of the
# window is saved at each state it passes through.
#   scripts/demo.sh [--keep]        (--keep leaves the temporary tree in place)
# BUILD=<folder> uses an existing build folder instead of the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
[ "${1:-}" = "--keep" ] && keep=1

scripts/install-deps.sh
if [ -z "${BUILD:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default
  BUILD=$PWD/build/default
else
  cmake --build "$BUILD" --target tarnis tarnis-tool kelm-sim quillet-stub
fi
bin=$BUILD/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-demo.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  # A window still open after the time-out: end it by its own id.
  for p in $(pgrep -f "^$work/common/vorkel/tarnis.exe" 2>/dev/null || true); do kill "$p" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then echo "temporary tree kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Every folder the program uses lies in the temporary tree.
export TARNIS_COMMON_APPDATA=$work/common
export TARNIS_DESKTOP=$work/desktop
export TARNIS_COMMON_DESKTOP=$work/common-desktop
export XDG_DATA_HOME=$work/local
export HOME=$work/home
export TMPDIR=$work/tmp
export TARNIS_USER_NAME=demo
export QUILLET_STUB_LOG=$work/quillet-started.log
export TARNIS_CAPTURA_ESTADOS=$work/pictures
mkdir -p "$TARNIS_COMMON_APPDATA" "$TARNIS_DESKTOP" "$TARNIS_COMMON_DESKTOP" "$XDG_DATA_HOME" "$HOME" \
  "$TMPDIR" "$TARNIS_CAPTURA_ESTADOS" "$work/server"
# The key of the internal server connections, fresh for this run, shared with the simulator.
TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA

# The server's updater: the stub, stamped with a version.
cp "$bin/quillet-stub" "$work/server/quillet.exe"
"$bin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc=$(free_port)
http=$(free_port)
udp=$((23000 + RANDOM % 3000))
cat >"$work/server/ports.json" <<EOF
{"kelm.c.tcp": $rpc, "kelm.c.tcpC": $http, "db.porta": 3025, "sc.c.mc": 3050, "sc.c.http": 3052}
EOF
"$bin/kelm-sim" --bind 127.0.0.1 --id 12 --name "Matriz Demo" --host 127.0.0.1 --ips 127.0.0.1 \
  --kelm-tcp "$rpc" --kelm-tcpc "$http" --udp-port "$udp" --rpc-port "$rpc" --http-port "$http" \
  --quillet "$work/server/quillet.exe" --ports "$work/server/ports.json" 2>"$work/kelm-sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
  sleep 0.1
done
echo "kelm-sim: discovery on udp 127.0.0.1:$udp, Kelm service on $rpc, REST on $http"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "showing the window on the display"
else
  export QT_QPA_PLATFORM=offscreen
  echo "no display: the window runs offscreen"
fi

# The program places itself in the common folder and hands over to that copy, which
# shows the window, finds the server, installs it and starts Quillet.
start=$(date +%s)
"$bin/tarnis" -local -l 2>"$work/tarnis.stderr" || true
common=$work/common/vorkel
done=0
for _ in $(seq 600); do
  if [ -s "$QUILLET_STUB_LOG" ] && ! pgrep -f "^$common/tarnis.exe" >/dev/null; then
    done=1
    break
  fi
  sleep 0.1
done
echo "finished in $(($(date +%s) - start)) s"
echo
if [ "$done" != 1 ]; then
  echo "Quillet was not started; the installer's log ends with:"
  tail -n 20 "$common/tarnis.log" 2>/dev/null || true
  exit 1
fi

rel() { sed "s|$work|<tree>|g"; }
echo "== installed tree (common folder)"
(cd "$common" && find . -mindepth 1 -not -path './arq*' | sort | sed 's|^\./|  |')
echo
for d in "$common"/*/; do
  [ -f "$d/erp.ini" ] || continue
  echo "== $(basename "$d")/erp.ini: connection block and port map"
  tr -d '\r' <"$d/erp.ini" | awk '
    /^\[/ { s = $0; shown = 0; next }
    /^$/ || /^proxy\./ { next }
    s == "[quillet.interno]" || s == "[kelm.comunicacao]" || (s == "[sc.comunicacao]" && /^(mc|ip|host)=/) {
      if (!shown) print "  " s
      shown = 1
      print "    " $0
    }' | rel
  cmp -s "$d/erp.ini" "$d/erp_base.ini" && echo "  (erp_base.ini holds the same content)"
  echo "  quillet.exe version: $("$bin/tarnis-tool" version "$d/quillet.exe" | cut -d' ' -f1)"
done
echo
echo "== tn.json"
sed 's/^/  /' "$common/tn.json" | rel
echo
echo
echo "== shortcuts"
for f in "$TARNIS_DESKTOP"/*.desktop "$TARNIS_COMMON_DESKTOP"/*.desktop "$common"/*.desktop; do
  [ -f "$f" ] || continue
  echo "  $f: $(grep '^Exec=' "$f")" | rel
done
echo
echo "== Quillet was started with"
sed 's/^/  quillet.exe /' "$QUILLET_STUB_LOG"
echo
echo "== pictures of the window, one per state"
for p in "$TARNIS_CAPTURA_ESTADOS"/*.png; do
  [ -f "$p" ] || continue
  n=$(basename "$p" .png)
  # The status line of that state, from the installer's log ("a: " lines in order).
  # The first picture is the window as it opens, with its initial status line.
  s=$( (echo "Procurando servidor..."; grep -a '# a:  ' "$common/tarnis.log" 2>/dev/null | sed 's/^.*# a:  //') |
    awk '!seen[$0]++' | sed -n "$((10#$n))p")
  echo "  $p  ${s:+($s)}" | rel
done
if [ "$keep" != 1 ]; then
  mkdir -p build/demo-pictures
  cp "$TARNIS_CAPTURA_ESTADOS"/*.png build/demo-pictures/ 2>/dev/null || true
  echo "  (copied to build/demo-pictures/)"
fi
