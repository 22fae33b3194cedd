#!/usr/bin/env bash
# REST download of a 1 GiB file from kelm-sim through the Kelm client vs curl -o of the same URL (>=0.9x, peak RSS <=32 MiB)
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target kelm-sim bench-kelm-download >/dev/null
work=$(mktemp -d "$build/bench-download.XXXXXX")
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files"
truncate -s 1G "$work/files/updater.bin"
cat "$work/files/updater.bin" >/dev/null
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_USER_NAME=bench
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc=$(free_port)
http=$(free_port)
echo "{\"kelm.c.tcpC\": $http}" >"$work/ports.json"
"$build/bin/kelm-sim" --rpc-port "$rpc" --http-port "$http" --files "$work/files" --ports "$work/ports.json" \
  2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
  sleep 0.1
done
url="http://127.0.0.1:$http/rs/TdssMArquivo/downFile/updater.bin?json=false"
best_ours=0
best_curl=0
rss=0
for round in 1 2 3; do
  out=$("$build/bin/bench-kelm-download" "$rpc" updater.bin "$work/ours.bin")
  rm -f "$work/ours.bin"
  bps=${out% *}
  kib=${out#* }
  [ "$bps" -gt "$best_ours" ] && best_ours=$bps
  [ "$kib" -gt "$rss" ] && rss=$kib
  cbps=$(curl -s -o "$work/curl.bin" -w '%{speed_download}' "$url")
  cbps=${cbps%.*}
  rm -f "$work/curl.bin"
  [ "$cbps" -gt "$best_curl" ] && best_curl=$cbps
  echo "round $round: client $((bps / 1048576)) MiB/s (peak RSS $kib KiB), curl $((cbps / 1048576)) MiB/s"
done
echo "client best: $((best_ours / 1048576)) MiB/s; curl best: $((best_curl / 1048576)) MiB/s; peak RSS: $((rss / 1024)) MiB"
ratio=$(awk -v a="$best_ours" -v b="$best_curl" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" -v m="$rss" 'BEGIN { print (r >= 0.9 && m <= 32768) ? "ok" : "short" }')
echo "download ratio=$ratio target=0.9 $verdict"
