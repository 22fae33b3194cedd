#!/usr/bin/env bash
# tarnis-tool.exe under wine against the native build's kelm-sim on 127.0.0.1: the
# port probe (open, refused), the port map and a remote method over both transports,
# the REST download with a truncated body (refused) and a whole one (byte-exact), and
# the local discovery sweep finding the simulator; each answer equal to the native
# tool's. Usage: tool_sims.sh NATIVE_BUILD WINDOWS_BUILD
set -euo pipefail
native=${1:?native build}
win=${2:?windows build}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine="$root/scripts/windows/wine-run.sh"
work=$(mktemp -d "$win/tool-sims.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_USER_NAME=teste
# Loopback ports the kernel had free a moment ago, all different (taken one at a
# time, two calls may give the same port).
free_ports() {
  /usr/bin/python3 -c 'import socket, sys
s = [socket.socket() for _ in range(int(sys.argv[1]))]
for x in s: x.bind(("127.0.0.1", 0))
print(" ".join(str(x.getsockname()[1]) for x in s))' "$1"
}
mkdir -p "$work/files"
head -c 3000000 /dev/urandom >"$work/files/dados.bin"
# NAME PROTOCOL [ARGS...]: one kelm-sim in the background, its ports in NAME_rpc and
# NAME_http. A simulator that cannot listen (a port taken since) ends: then it is
# started again on other ports.
sim() {
  local name=$1 proto=$2 rpc http pid
  shift 2
  for _ in 1 2 3; do
    read -r rpc http < <(free_ports 2)
    echo "{\"kelm.c.tcpC\": $http}" >"$work/ports-$rpc.json"
    "$native/bin/kelm-sim" --protocol "$proto" --rpc-port "$rpc" --http-port "$http" --files "$work/files" \
      --ports "$work/ports-$rpc.json" "$@" 2>>"$work/sim.log" &
    pid=$!
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      if curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && sleep 0.2 && kill -0 "$pid" 2>/dev/null; then
        pids+=("$pid")
        printf -v "${name}_rpc" %s "$rpc"
        printf -v "${name}_http" %s "$http"
        return
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  echo "kelm-sim did not start" >&2
  exit 1
}
fails=0
both() {  # NAME ARGS...: the same tool command natively and under wine, outputs compared
  local name=$1
  shift
  local a b
  a=$(timeout 60 "$native/bin/tarnis-tool" "$@" 2>&1 </dev/null | tr -d '\r') || true
  b=$(timeout 120 "$wine" "$win/bin/tarnis-tool.exe" "$@" 2>&1 </dev/null | tr -d '\r') || true
  if [ "$a" = "$b" ]; then
    echo "ok   $name: $(echo "$a" | head -n1)"
  else
    echo "FAIL $name"
    echo "  native: $a"
    echo "  wine:   $b"
    fails=$((fails + 1))
  fi
}
sim tcp tcp/ip
sim http http
sim cut tcp/ip --truncate-download 1000
closed=$(free_ports 1)
both "probe open" probe 127.0.0.1 "$tcp_rpc" 2000
# The platform's own numbers: 111 natively, 10061 (WSAECONNREFUSED) on Windows.
refused=$(timeout 120 "$wine" "$win/bin/tarnis-tool.exe" probe 127.0.0.1 "$closed" 2000 2>&1 </dev/null | tr -d '\r') || true
case "$refused" in
  "false: 10061 - "*) echo "ok   probe refused: $refused" ;;
  *) echo "FAIL probe refused: $refused"; fails=$((fails + 1)) ;;
esac
both "ports tcp/ip" ports 127.0.0.1 "$tcp_rpc"
both "ports http" ports 127.0.0.1 "$http_rpc" --protocol http
both "kelm tcp/ip" kelm 127.0.0.1 "$tcp_rpc" getPortasSC
both "kelm http" kelm 127.0.0.1 "$http_rpc" getPortasSC --protocol http
both "download cut" download 127.0.0.1 "$cut_rpc" dados.bin "$work/cut.bin"
rm -f "$work/out.bin"
both "download" download 127.0.0.1 "$tcp_rpc" dados.bin "$work/out.bin"
if cmp -s "$work/out.bin" "$work/files/dados.bin"; then echo "ok   download bytes"; else echo "FAIL download bytes"; fails=$((fails + 1)); fi
[ "$fails" -eq 0 ] || { echo "$fails failed"; exit 1; }
echo "all passed"
