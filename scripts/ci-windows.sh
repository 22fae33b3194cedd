#!/usr/bin/env bash
# The Windows step of CI: the cached Windows libraries for both word sizes
# (scripts/windows/build-deps.sh; built once, about 5 CPU-minutes each, then kept
# outside the clone), the mingw64 and mingw32 presets configured and built, the
# x86_64 tests run under wine64 (prefix in build/mingw64), and the i686 files checked
# without running them (this kernel runs no 32-bit programs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARNIS_JOBS:-$(nproc)}
start=$SECONDS
for arch in x86_64 i686; do
  TARNIS_JOBS=$jobs scripts/windows/build-deps.sh "$arch" >/dev/null
done
echo "ci-windows: libraries ready after $((SECONDS - start)) s"
cmake --preset mingw64 >/dev/null
cmake --build --preset mingw64 -j "$jobs"
cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j "$jobs"
echo "ci-windows: both builds done after $((SECONDS - start)) s"
status=0
# The prefix is made before the suites start, so that no test's time limit pays for it.
WINEPREFIX=$PWD/build/mingw64/wineprefix scripts/windows/wine-run.sh build/mingw64/bin/quillet-stub.exe
ctest --preset mingw64 -j "$jobs" || status=1
/usr/bin/python3 scripts/windows/check-pe.py build/mingw64/bin x86_64 >/dev/null || {
  /usr/bin/python3 scripts/windows/check-pe.py build/mingw64/bin x86_64 | grep FAIL; status=1; }
/usr/bin/python3 scripts/windows/check-pe.py build/mingw32/bin i686 || status=1
# The prefix's wine server would otherwise outlive the step.
WINEPREFIX=$PWD/build/mingw64/wineprefix wineserver -k 2>/dev/null || true
echo "ci-windows: done after $((SECONDS - start)) s (status $status)"
times
exit $status
