#!/usr/bin/env bash
# The Windows step of CI: the cached Windows libraries for both word sizes
# (scripts/windows/build-deps.sh; built once, about 11 CPU-minutes each, then kept
# outside the clone), the mingw64 preset built and its tests run under wine64 (prefix
# in build/mingw64; the native build's simulators given as TARNIS_NATIVE_BUILD), then
# the mingw32 preset's programs built and their files checked without running them
# (their suites are not run), then the two MSIs made (scripts/package-windows.sh)
# and installed and uninstalled under wine (scripts/windows/msi-test.sh, about 35 s).
# Every part runs; the step fails when any part failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${TARNIS_JOBS:-$(nproc)}
start=$SECONDS
failed=()
part() {
  echo "ci-windows: $1 ($((SECONDS - start)) s)"
  shift
  "$@" && return 0
  failed+=("$*")
  return 1
}
part "packages" scripts/install-deps.sh windows
for arch in x86_64 i686; do
  part "libraries $arch" env TARNIS_JOBS="$jobs" scripts/windows/build-deps.sh "$arch"
done
[ ${#failed[@]} -eq 0 ] || { echo "ci-windows: the libraries are missing"; exit 1; }
# The suites that meet the Linux simulators (file server, discovery, cloud) start
# kelm-sim and cloud-sim from the native build that scripts/test.sh made before; a
# missing one is built here (only those programs and the native tool).
native=$PWD/build/default
if [ ! -x "$native/bin/kelm-sim" ] || [ ! -x "$native/bin/cloud-sim" ] || [ ! -x "$native/bin/tarnis-tool" ]; then
  { [ -f "$native/build.ninja" ] || part "configure native simulators" cmake --preset default; } &&
    part "build native simulators" cmake --build "$native" -j "$jobs" --target kelm-sim cloud-sim tarnis-tool
fi
export WINEPREFIX=$PWD/build/mingw64/wineprefix
if part "configure mingw64" cmake --preset mingw64 -DTARNIS_NATIVE_BUILD="$native" && part "build mingw64" cmake --build --preset mingw64 -j "$jobs"; then
  # The prefix is made before the suites start, so that no test's time limit pays for it.
  scripts/windows/wine-run.sh build/mingw64/bin/quillet-stub.exe
  # The desktop is made and held by a program of ours, with its output going nowhere:
  # wine's desktop process keeps the standard error of the program that made it, and a
  # test that made it would count as running, a slot of ctest's taken, until the
  # desktop went (tests/support/fixtures/desktop_holder.win32.cpp).
  scripts/windows/wine-run.sh build/mingw64/bin/desktop-holder.exe </dev/null >/dev/null 2>&1 &
  part "tests under wine" ctest --preset mingw64 -j "$jobs"
  part "check x86_64 files" /usr/bin/python3 scripts/windows/check-pe.py build/mingw64/bin x86_64
fi
# i686: the programs, and the test that carries the embedded resources, whose files
# check-pe.py reads; the suites are not run here, so they are not built either.
if part "configure mingw32" cmake --preset mingw32 &&
  part "build mingw32" cmake --build --preset mingw32 -j "$jobs" --target tarnis tarnis-tool quillet-stub windows_backend_test; then
  part "check i686 files" /usr/bin/python3 scripts/windows/check-pe.py build/mingw32/bin i686
fi
# The MSI of each word size, installed and uninstalled under wine in fresh prefixes.
if [ -f build/mingw64/bin/tarnis.exe ] || [ -f build/mingw32/bin/tarnis.exe ]; then
  part "MSI packages" scripts/package-windows.sh &&
    part "MSI install and uninstall under wine" scripts/windows/msi-test.sh
fi
# The prefix's wine server would otherwise outlive the step.
wineserver -k 2>/dev/null || true
echo "ci-windows: done after $((SECONDS - start)) s"
times
if [ ${#failed[@]} -gt 0 ]; then
  printf 'ci-windows: failed: %s\n' "${failed[@]}"
  exit 1
fi
