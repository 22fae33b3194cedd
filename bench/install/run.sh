#!/usr/bin/env bash
# Whole installation (button to Quillet started) of one loopback server with a 50 MiB updater: the other steps together / the download step (<= 0.5), medians of the rounds
set -euo pipefail
build=${1:?build folder}
cmake --build "$build" --target kelm-sim quillet-stub tarnis-tool bench-install >/dev/null 2>&1 ||
  cmake --build "$build" --target kelm-sim quillet-stub tarnis-tool bench-install
work=$(mktemp -d "$build/bench-install.XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
export TARNIS_USER_NAME=bench
unset QUILLET_STUB_LOG

# The server's updater: the stub grown to 50 MiB, with a version.
mkdir -p "$work/server"
cp "$build/bin/quillet-stub" "$work/server/quillet.exe"
truncate -s 50M "$work/server/quillet.exe"
"$build/bin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null
cat "$work/server/quillet.exe" >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc=$(free_port)
http=$(free_port)
echo "{\"kelm.c.tcpC\": $http, \"sc.c.mc\": 3050, \"db.porta\": 3025}" >"$work/server/ports.json"
"$build/bin/kelm-sim" --rpc-port "$rpc" --http-port "$http" --quillet "$work/server/quillet.exe" \
  --ports "$work/server/ports.json" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
  sleep 0.1
done
url="http://127.0.0.1:$http/rs/TdssMArquivo/downFile/quillet.exe?json=false"

# Each round installs into a fresh tree (so the updater is really downloaded), then
# curl fetches the same file.
rounds=5
: >"$work/rounds.txt"
for round in $(seq $rounds); do
  r=$work/r$round
  mkdir -p "$r/common/vorkel" "$r/desktop" "$r/common-desktop" "$r/local" "$r/home" "$r/tmp"
  : >"$r/common/vorkel/erp.ini"
  # The installer always runs as the common folder's "tarnis.exe" by the time it
  # installs (it places itself there first): so does the runner.
  cp "$build/bin/bench-install" "$r/common/vorkel/tarnis.exe"
  out=$(TARNIS_COMMON_APPDATA=$r/common TARNIS_DESKTOP=$r/desktop TARNIS_COMMON_DESKTOP=$r/common-desktop \
    XDG_DATA_HOME=$r/local HOME=$r/home TMPDIR=$r/tmp \
    "$r/common/vorkel/tarnis.exe" "$rpc" "$http" "$r/common/vorkel/erp.ini")
  rm -rf "$r"
  cbps=$(curl -s -o "$work/curl.bin" -w '%{speed_download}' "$url")
  rm -f "$work/curl.bin"
  echo "$out" | awk -v round="$round" -v cbps="${cbps%.*}" '
    { t[$1] = $2; order[++n] = $1 }
    END {
      line = "round " round ":"
      for (i = 1; i <= n; i++) if (order[i] != "bytes") line = line sprintf(" %s=%.1fms", order[i], t[order[i]] * 1000)
      print line
      others = t["total"] - t["download"]
      printf "DATA %.6f %.6f %.0f %.0f\n", t["download"], others, t["bytes"] / t["download"], cbps
    }' >>"$work/rounds.txt"
done
grep -v '^DATA' "$work/rounds.txt"
# Medians over the rounds.
grep '^DATA' "$work/rounds.txt" | awk '
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { d[NR] = $2; o[NR] = $3; b[NR] = $4; c[NR] = $5 }
  END {
    md = median(d, NR); mo = median(o, NR); mb = median(b, NR); mc = median(c, NR)
    printf "median: download %.1f ms at %d MiB/s; curl -o %d MiB/s; other steps together %.1f ms\n",
      md * 1000, mb / 1048576, mc / 1048576, mo * 1000
    printf "download step against curl -o: %.2f\n", mb / mc
    ratio = mo / md
    printf "install ratio=%.2f target=0.5 %s\n", ratio, (ratio <= 0.5) ? "ok" : "short"
  }'
