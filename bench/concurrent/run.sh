#!/usr/bin/env bash
# Eight unattended installations of one loopback server at the same moment, by one user and by two (the second unprivileged when run as root): every one must succeed
set -euo pipefail
build=${1:?build folder}
rounds=${2:-20}
cmake --build "$build" --target kelm-sim quillet-stub tarnis-tool tarnis >/dev/null 2>&1 ||
  cmake --build "$build" --target kelm-sim quillet-stub tarnis-tool tarnis
work=$(mktemp -d /tmp/bench-concurrent.XXXXXX)
chmod 0777 "$work"
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export TARNIS_SETTING_DSS_CREDENCIAL_INTERNA=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
unset QUILLET_STUB_LOG
# The second user: nobody when this runs as root, else the same account under another name.
if [ "$(id -u)" = 0 ]; then segundo=(setpriv --reuid=nobody --regid=nogroup --clear-groups); else segundo=(); fi

mkdir -p "$work/server"
cp "$build/bin/quillet-stub" "$work/server/quillet.exe"
"$build/bin/tarnis-tool" stamp-version "$work/server/quillet.exe" 3.2.0.0 >/dev/null
cp "$build/bin/tarnis" "$work/tarnis"
chmod -R a+rX "$work/server" "$work/tarnis"
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rpc=$(free_port)
http=$(free_port)
echo "{\"kelm.c.tcpC\": $http}" >"$work/server/ports.json"
"$build/bin/kelm-sim" --rpc-port "$rpc" --http-port "$http" --quillet "$work/server/quillet.exe" \
  --ports "$work/server/ports.json" --id 12 --name Matriz 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$http/sim/stats" && break
  sleep 0.1
done

# One round: a fresh workstation, eight runs started together; prints "OK N WALLMS".
round() {
  local two=$1 r=$work/round
  rm -rf "$r"
  mkdir -p "$r/common/vorkel" "$r/desktop" "$r/desktop2" "$r/common-desktop" "$r/local" "$r/home" "$r/home2" "$r/tmp" "$r/out"
  chmod -R 0777 "$r"
  local t0 i pids=()
  t0=$(date +%s%N)
  for i in 0 1 2 3 4 5 6 7; do
    (
      set +e
      export TARNIS_COMMON_APPDATA=$r/common TARNIS_COMMON_DESKTOP=$r/common-desktop XDG_DATA_HOME=$r/local TMPDIR=$r/tmp
      if [ "$two" = 1 ] && [ $((i % 2)) = 1 ]; then
        TARNIS_USER_NAME=segundo TARNIS_DESKTOP=$r/desktop2 HOME=$r/home2 "${segundo[@]}" "$work/tarnis" -instalar "127.0.0.1:$rpc:12"
      else
        TARNIS_USER_NAME=bench TARNIS_DESKTOP=$r/desktop HOME=$r/home "$work/tarnis" -instalar "127.0.0.1:$rpc:12"
      fi >"$r/out/$i" 2>&1
      echo $? >"$r/out/$i.rc"
    ) &
    pids+=($!)
  done
  wait "${pids[@]}"
  local ok=0
  for i in 0 1 2 3 4 5 6 7; do
    if [ "$(cat "$r/out/$i.rc")" = 0 ]; then ok=$((ok + 1)); else
      echo "  run $i failed: $(tail -1 "$r/out/$i")" >&2
    fi
  done
  echo "OK $ok $((($(date +%s%N) - t0) / 1000000))"
}

total=0 good=0
for two in 0 1; do
  label=$([ "$two" = 1 ] && echo "two users" || echo "one user")
  : >"$work/rounds.txt"
  for n in $(seq "$rounds"); do round "$two" >>"$work/rounds.txt"; done
  awk -v label="$label" '
    { ok += $2; runs += 8; if ($2 < 8) bad++; t[NR] = $3 }
    END {
      for (i = 2; i <= NR; i++) { x = t[i]; for (j = i - 1; j > 0 && t[j] > x; j--) t[j + 1] = t[j]; t[j + 1] = x }
      printf "%s: %d of %d runs succeeded in %d rounds (%d rounds with a failure); round wall time median %d ms, slowest %d ms\n",
        label, ok, runs, NR, bad, NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2, t[NR]
    }' "$work/rounds.txt"
  good=$((good + $(awk '{ s += $2 } END { print s }' "$work/rounds.txt")))
  total=$((total + 8 * rounds))
done
awk -v g="$good" -v t="$total" 'BEGIN { r = g / t; printf "concurrent ratio=%.3f target=1 %s\n", r, r == 1 ? "ok" : "short" }'
