#!/usr/bin/env bash
# 10,000 getPortaSocket calls on one connection per transport, through the Kelm client vs a bare prepared command (the lower of the two, >= 0.9)
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target kelm-sim bench-kelm-calls >/dev/null
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
worst=
for proto in tcp/ip http; do
  rpc=$(free_port)
  http=$(free_port)
  "$build/bin/kelm-sim" --rpc-port "$rpc" --protocol "$proto" --http-port "$http" 2>>"$work/sim.log" &
  pids+=($!)
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
    sleep 0.1
  done
  out=$("$build/bin/bench-kelm-calls" "$rpc" "$proto" 10000)
  ours=${out% *}
  raw=${out#* }
  r=$(awk -v a="$ours" -v b="$raw" 'BEGIN { printf "%.2f", a / b }')
  echo "$proto: client $ours calls/s, bare command $raw calls/s, ratio $r"
  if [ -z "$worst" ] || awk -v a="$r" -v b="$worst" 'BEGIN { exit !(a < b) }'; then worst=$r; fi
done
verdict=$(awk -v r="$worst" 'BEGIN { print (r >= 0.9) ? "ok" : "short" }')
echo "calls ratio=$worst target=0.9 $verdict"
