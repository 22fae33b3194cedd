# Helpers the benchmarks' run.sh scripts source.

# A free TCP port of 127.0.0.1.
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_xvfb FOLDER: an X server of our own on a free display, which it tells when it is
# ready; sets xpid (for the caller's cleanup) and exports DISPLAY. Its log goes to
# FOLDER/xvfb.log. Ends the script when the server does not start within 10 s.
start_xvfb() {
  exec 3<> <(:)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 2>"$1/xvfb.log" &
  xpid=$!
  local display=
  for _ in $(seq 100); do
    read -r -t 0.1 display <&3 && break || true
  done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$1/xvfb.log" >&2; exit 1; }
  export DISPLAY=:$display
}

# timed OUT CMD...: runs CMD (its output to OUT), prints "SECONDS PEAK_RSS_KIB" of that
# process alone (start to exit); fails when CMD fails.
timed() {
  /usr/bin/python3 - "$@" <<'PY'
import os, sys, time
out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
t = time.monotonic()
pid = os.fork()
if pid == 0:
    os.dup2(out, 1)
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, ru = os.wait4(pid, 0)
s = time.monotonic() - t
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: " + " ".join(sys.argv[2:]))
print("%.6f %d" % (s, ru.ru_maxrss))
PY
}

# median: the median of the numbers on stdin, one a line.
median() {
  sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# verdict RATIO OP TARGET: "ok" when RATIO OP TARGET holds (OP is >= or <=), else "short".
verdict() {
  awk -v r="$1" -v t="$3" -v op="$2" 'BEGIN { ok = (op == ">=") ? (r >= t) : (r <= t); print ok ? "ok" : "short" }'
}
