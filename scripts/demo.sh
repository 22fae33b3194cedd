#!/usr/bin/env bash
# The job a user meets, against local simulators: three servers answer the broadcast
# sweep (inside two network namespaces joined by a veth pair when this runs as root
# and can make them, else on 127.0.0.1 in local mode), the user picks one whose file
# service is down (the failure and its cause show in the window), then another one,
# whose updater comes slowly enough for the download to advance picture by picture;
# it is installed and Quillet is started. Every platform folder lies in a temporary
# tree. With a display the real window shows; without one it runs offscreen. A
# picture of the window is saved at each state, and the script ends by saying where.
#   scripts/demo.sh [--keep]        (--keep leaves the temporary tree in place)
# BUILD=<folder> uses an existing build folder instead of the default preset;
# DEMO_LOOPBACK=1 skips the namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=0
[ "${1:-}" = "--keep" ] && keep=1

scripts/install-deps.sh linux
if [ -z "${BUILD:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tarnis tarnis-tool kelm-sim quillet-stub
  BUILD=$PWD/build/default
else
  cmake --build "$BUILD" --target tarnis tarnis-tool kelm-sim quillet-stub
fi
bin=$BUILD/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-demo.XXXXXX")
chmod 0755 "$work"
pids=()
ns_srv=
ns_ws=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  # A window still open after the time-out: end it by its own id.
  for p in $(pgrep -f "^$work/common/vorkel/tarnis.exe" 2>/dev/null || true); do kill "$p" 2>/dev/null || true; done
  [ -n "$ns_srv" ] && ip netns del "$ns_srv" 2>/dev/null || true
  [ -n "$ns_ws" ] && ip netns del "$ns_ws" 2>/dev/null || true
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
# The key of the internal server connections, fresh for this run, shared with the simulators.
TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA

# The servers' updater: the stub, stamped with a version.
cp "$bin/quillet-stub" "$work/server/quillet.exe"
"$bin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null

# Where the servers live: a namespace of their own (three addresses, one per server
# machine) and one for the workstation, or this machine's loopback.
in_srv=()
in_ws=()
mode=loopback
if [ "${DEMO_LOOPBACK:-0}" != 1 ] && [ "$(id -u)" = 0 ] && command -v ip >/dev/null; then
  n=$$
  ns_srv=tarnis-demo-srv-$n
  ns_ws=tarnis-demo-ws-$n
  net=10.$((200 + n % 50)).$(((n / 50) % 250)).
  if ip netns add "$ns_srv" 2>/dev/null && ip netns add "$ns_ws" 2>/dev/null &&
    ip -n "$ns_srv" link add "tdm${n}s" type veth peer name "tdm${n}w" netns "$ns_ws" &&
    ip -n "$ns_srv" addr add "${net}1/24" dev "tdm${n}s" &&
    ip -n "$ns_srv" addr add "${net}3/24" dev "tdm${n}s" &&
    ip -n "$ns_srv" addr add "${net}4/24" dev "tdm${n}s" &&
    ip -n "$ns_ws" addr add "${net}2/24" dev "tdm${n}w" &&
    ip -n "$ns_srv" link set lo up && ip -n "$ns_ws" link set lo up &&
    ip -n "$ns_srv" link set "tdm${n}s" up && ip -n "$ns_ws" link set "tdm${n}w" up &&
    ip -n "$ns_ws" route add default dev "tdm${n}w"; then
    mode=netns
    in_srv=(ip netns exec "$ns_srv")
    in_ws=(ip netns exec "$ns_ws")
  else
    echo "could not make the network namespaces: the demo runs on 127.0.0.1"
    ip netns del "$ns_srv" 2>/dev/null || true
    ip netns del "$ns_ws" 2>/dev/null || true
    ns_srv=
    ns_ws=
  fi
fi

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# server: id, name, address, remote-method port, REST port, UDP port, extra options
start_server() {
  local id=$1 name=$2 addr=$3 rpc=$4 http=$5 udp=$6
  shift 6
  local bind=127.0.0.1
  [ "$mode" = netns ] && bind=0.0.0.0
  cat >"$work/server/ports-$id.json" <<EOF
{"kelm.c.tcp": $rpc, "kelm.c.tcpC": $http, "db.porta": 3025, "sc.c.mc": 3050, "sc.c.http": 3052}
EOF
  "${in_srv[@]}" "$bin/kelm-sim" --bind "$bind" --id "$id" --name "$name" --host "$addr" --ips "$addr" \
    --kelm-tcp "$rpc" --kelm-tcpc "$http" --udp-port "$udp" --quillet "$work/server/quillet.exe" \
    --ports "$work/server/ports-$id.json" "$@" 2>"$work/kelm-sim-$id.log" &
  pids+=($!)
}
if [ "$mode" = netns ]; then
  a1=${net}1 a2=${net}3 a3=${net}4
  p=(3560 3561 3570 3571 3580 3581)
  switches=()
  echo "servers in network namespace $ns_srv (${a1}, ${a2}, ${a3}); the workstation in $ns_ws (${net}2)"
else
  a1=127.0.0.1 a2=127.0.0.1 a3=127.0.0.1
  p=($(free_port) $(free_port) $(free_port) $(free_port) $(free_port) $(free_port))
  switches=(-local)
  echo "servers on 127.0.0.1; the window sweeps in local mode"
fi
u=$((23000 + RANDOM % 2900))
# Matriz: sends its updater at about 200 KB/s, so the download takes a few seconds.
start_server 12 "Matriz" "$a1" "${p[0]}" "${p[1]}" "$u" --rpc-port "${p[0]}" --http-port "${p[1]}" \
  --slow-bytes-per-s 200000
start_server 7 "Filial Sul" "$a2" "${p[2]}" "${p[3]}" $((u + 31)) --rpc-port "${p[2]}" --http-port "${p[3]}"
# Posto Rodovia answers the sweep, but its file service is down: nothing listens on its ports.
start_server 21 "Posto Rodovia" "$a3" "${p[4]}" "${p[5]}" $((u + 67))
for port in "${p[1]}" "${p[3]}"; do
  for _ in $(seq 50); do
    "${in_srv[@]}" curl -s -o /dev/null "http://127.0.0.1:$port/sim/stats" && break
    sleep 0.1
  done
done
echo "three servers answer the sweep: 12 Matriz, 7 Filial Sul, 21 Posto Rodovia (its file service is down)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "showing the window on the display"
else
  export QT_QPA_PLATFORM=offscreen
  echo "no display: the window runs offscreen"
fi

# The user's choices: first Posto Rodovia (it fails, the box is closed), then Matriz.
export TARNIS_DEMO_ROTEIRO=21,12
# The program places itself in the common folder and hands over to that copy, which
# shows the window, sweeps, lists the three servers and installs the one chosen.
start=$(date +%s)
"${in_ws[@]}" env "$bin/tarnis" "${switches[@]}" -l 2>"$work/tarnis.stderr" || true
common=$work/common/vorkel
done=0
for _ in $(seq 900); do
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
echo "== the failure and its cause (installer's log)"
grep -a -E '# (causa: |a:  Sem conexão com |Uma ou mais)' "$common/tarnis.log" | sed 's/^[^#]*# /  /' | rel
echo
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
echo "== pictures of the window, one per state (status line, download percent)"
sed 's/^/  /' "$TARNIS_CAPTURA_ESTADOS/legendas.txt" 2>/dev/null || true
out=build/demo-pictures
rm -rf "$out"
mkdir -p "$out"
cp "$TARNIS_CAPTURA_ESTADOS"/*.png "$TARNIS_CAPTURA_ESTADOS"/legendas.txt "$out"/ 2>/dev/null || true
echo
echo "The pictures are in $PWD/$out/ (legendas.txt says what each one shows)."
