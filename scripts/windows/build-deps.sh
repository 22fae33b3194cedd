#!/usr/bin/env bash
# Builds the Windows libraries that Debian does not ship for mingw, once, into a
# cache outside the clone, and prints the cache folder of the architecture:
#   7-Zip 7z.dll (and, for i686, the standalone 7za.dll) from Debian's 7zip source,
#   OpenSSL's static libcrypto and libssl from Debian's openssl source (the programs link
#   them in; no OpenSSL DLL is built or carried),
#   GoogleTest from /usr/src/googletest.
# Usage: scripts/windows/build-deps.sh x86_64|i686
# The cache is ${TARNIS_CACHE:-/var/cache/tarnis}/windows/ARCH; each part is keyed by
# its source version and rebuilt when its stamp is missing. Needs root (or sudo) only
# for the deb-src entry and the build packages, which scripts/install-deps.sh adds.
set -euo pipefail
arch=${1:?usage: build-deps.sh x86_64|i686}
case "$arch" in
  x86_64) ossl_target=mingw64; ossl_extra="" ;;
  # The 32-bit assembler routines of the legacy module need relocations that the
  # mingw assembler cannot write into a DLL: the C routines serve there.
  i686) ossl_target=mingw; ossl_extra=no-asm ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
cross=$arch-w64-mingw32
cache=${TARNIS_CACHE:-/var/cache/tarnis}/windows/$arch
jobs=${TARNIS_JOBS:-$(nproc)}
mkdir -p "$cache/src" "$cache/bin"
log() { echo "build-deps($arch): $*" >&2; }
# The compilers' output goes to a log in the cache; a failure names it.
buildlog="$cache/build.log"
: >"$buildlog"
trap 'log "failed; the last lines of $buildlog:"; tail -n 30 "$buildlog" >&2' ERR

source_version() {  # the version apt would fetch for a source package
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | head -n1
}

fetch_source() {  # NAME VERSION -> unpacked tree in $cache/src/NAME-VERSION
  local name=$1 ver=$2 dest="$cache/src/$1-$2"
  [ -d "$dest" ] && { echo "$dest"; return; }
  local tmp; tmp=$(mktemp -d "$cache/src/fetch.XXXXXX")
  (cd "$tmp" && apt-get source -d "$name=$ver" >/dev/null 2>&1) || { log "apt-get source $name failed (is a deb-src entry configured?)"; exit 1; }
  dpkg-source -x "$tmp"/*.dsc "$tmp/tree" >>"$buildlog" 2>&1
  mv "$tmp/tree" "$dest"
  rm -rf "$tmp"
  echo "$dest"
}

build_7zip() {
  local ver; ver=$(source_version 7zip)
  local stamp="$cache/7zip-$ver.stamp"
  [ -f "$stamp" ] && return
  local src; src=$(fetch_source 7zip "$ver")
  local tools="CC=$cross-gcc CXX=$cross-g++ RC=$cross-windres"
  log "7z.dll from 7zip $ver"
  (cd "$src/CPP/7zip/Bundles/Format7zF" && rm -rf _o &&
    make -f makefile.gcc IS_MINGW=1 DISABLE_RAR=1 $tools -j"$jobs" >>"$buildlog" 2>&1)
  cp "$src/CPP/7zip/Bundles/Format7zF/_o/7z.dll" "$cache/bin/7z.dll"
  if [ "$arch" = i686 ]; then
    log "7za.dll from 7zip $ver"
    "$here/7za-makefile.sh" "$src"
    (cd "$src/CPP/7zip/Bundles/Format7z" && rm -rf _o &&
      make -f makefile.gcc IS_MINGW=1 $tools -j"$jobs" >>"$buildlog" 2>&1)
    cp "$src/CPP/7zip/Bundles/Format7z/_o/7za.dll" "$cache/bin/7za.dll"
  fi
  touch "$stamp"
}

build_openssl() {
  local ver; ver=$(source_version openssl)
  local stamp="$cache/openssl-$ver.stamp"
  [ -f "$stamp" ] && return
  local src; src=$(fetch_source openssl "$ver")
  log "OpenSSL $ver ($ossl_target)"
  (cd "$src" && { [ -f Makefile ] && make clean >/dev/null 2>&1 || true; } &&
    ./Configure "$ossl_target" no-shared no-tests $ossl_extra --cross-compile-prefix="$cross-" \
      --prefix="$cache/openssl" --libdir=lib >>"$buildlog" 2>&1 &&
    make -j"$jobs" build_libs >>"$buildlog" 2>&1 && make install_dev >>"$buildlog" 2>&1)
  touch "$stamp"
}

build_gtest() {
  local ver; ver=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
  local stamp="$cache/gtest-$ver.stamp"
  [ -f "$stamp" ] && return
  log "GoogleTest $ver"
  local b="$cache/src/gtest-build"
  rm -rf "$b"
  cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cross-gcc-posix" \
    -DCMAKE_CXX_COMPILER="$cross-g++-posix" -DCMAKE_INSTALL_PREFIX="$cache/gtest" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >>"$buildlog" 2>&1
  cmake --build "$b" -j "$jobs" >>"$buildlog" 2>&1
  cmake --install "$b" >>"$buildlog" 2>&1
  rm -rf "$b"
  touch "$stamp"
}

build_7zip
build_openssl
build_gtest
echo "$cache"
