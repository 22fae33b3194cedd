#!/usr/bin/env bash
# Makes the Debian package of Tarnis: a release build (the program stripped right after
# linking) and its manual page in build/package, then CPack. Prints the path of the .deb.
#   scripts/package.sh            BUILD=<folder> builds elsewhere
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package >/dev/null
build=${BUILD:-$PWD/build/package}
# Only what the package holds is built: installing does not depend on "all". The
# hardening Debian builds its own packages with: checked string and memory calls, and
# every symbol bound at start with the relocations read-only after.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNIS_BUILD_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_C_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target tarnis tarnis-man
(cd "$build" && cpack -G DEB -B "$build/deb" >/dev/null)
deb=$(ls -t "$build"/deb/tarnis_*.deb | head -n 1)
echo "$deb"
