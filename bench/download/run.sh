#!/usr/bin/env bash
# REST download of 1 GiB of random bytes from kelm-sim: curl -o time / tarnis-tool download time, alternated pairs (>= 1.0), peak RSS of tarnis-tool <= 16 MiB
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
cmake --build "$build" --target kelm-sim tarnis-tool >/dev/null
# The random file is made once and kept in the build folder.
data="$build/bench-download.data"
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" != $((1 << 30)) ]; then
  head -c $((1 << 30)) /dev/urandom >"$data.tmp" && mv "$data.tmp" "$data"
fi
work=$(mktemp -d "$build/bench-download.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files"
ln "$data" "$work/files/updater.bin" 2>/dev/null || cp "$data" "$work/files/updater.bin"
cat "$work/files/updater.bin" >/dev/null
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_USER_NAME=bench HOME=$work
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
runs=${BENCH_DOWNLOAD_RUNS:-5}
: >"$work/pairs"
for round in $(seq "$runs"); do
  rm -f "$work/ours.bin" "$work/curl.bin"
  read -r os orss < <(timed "$work/out" "$build/bin/tarnis-tool" download 127.0.0.1 "$rpc" updater.bin "$work/ours.bin" --ini "$work/erp.ini")
  cmp -s "$work/ours.bin" "$data" || { echo "the download differs from the file" >&2; exit 1; }
  rm -f "$work/ours.bin"
  read -r cs crss < <(timed "$work/out" curl -s -o "$work/curl.bin" "$url")
  rm -f "$work/curl.bin"
  echo "$os $cs $orss $crss" >>"$work/pairs"
  awk -v o="$os" -v c="$cs" -v r="$orss" -v cr="$crss" -v n="$round" \
    'BEGIN { printf "pair %d: tarnis-tool %.0f ms (%.0f MiB/s, peak RSS %.1f MiB), curl -o %.0f ms (%.0f MiB/s, peak RSS %.1f MiB)\n", n, o * 1000, 1024 / o, r / 1024, c * 1000, 1024 / c, cr / 1024 }'
done
ratio=$(awk '{ printf "%.6f\n", $2 / $1 }' "$work/pairs" | median)
rss=$(awk '$3 > m { m = $3 } END { print m }' "$work/pairs")
mo=$(awk '{ print $1 }' "$work/pairs" | median)
mc=$(awk '{ print $2 }' "$work/pairs" | median)
awk -v o="$mo" -v c="$mc" -v r="$rss" 'BEGIN { printf "medians: tarnis-tool %.0f ms, curl -o %.0f ms; peak RSS of tarnis-tool %.1f MiB (limit 16)\n", o * 1000, c * 1000, r / 1024 }'
ratio=$(printf '%.2f' "$ratio")
v=$(verdict "$ratio" ">=" 1.0)
[ "$rss" -le 16384 ] || v=short
echo "download ratio=$ratio target=1.0 $v"
