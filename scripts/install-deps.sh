#!/usr/bin/env bash
# Installs the Debian packages a kind of work needs. Debian 12; run as root (or
# through sudo).
#   scripts/install-deps.sh [linux] [package] [windows] [all]
# linux:   the Linux build, its tests, the simulators, the benchmarks and the demo
#          (scripts/test.sh, scripts/demo.sh); no wine and no mingw-w64: without them
#          the tests of the Windows version-resource fixtures skip.
# package: linux and what makes and checks the .deb (scripts/package.sh, ci-package.sh).
# windows: linux, the mingw-w64 cross build, wine, the MSI and signing tools
#          (scripts/ci-windows.sh, scripts/package-windows.sh, scripts/demo-windows.sh)
#          and the PE files of Debian packages the version tests read.
# all:     everything (.ci/run). Without a word: all.
set -euo pipefail
linux=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev openssl
  libarchive-dev libxxhash-dev p7zip-full 7zip
  python3 python3-pefile python3-jwt
  desktop-file-utils xvfb xauth imagemagick
  iproute2 util-linux procps curl
  dpkg-dev passwd
)
package=(lintian help2man)
windows=(
  mingw-w64 libz-mingw-w64 libgpg-error-mingw-w64-dev win32-loader
  wine64 liblnk-utils wine32:i386
  msitools wixl osslsigncode
)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(all)
packages=("${linux[@]}")
want_windows=""
for k in "${kinds[@]}"; do
  case "$k" in
    linux) ;;
    package) packages+=("${package[@]}") ;;
    windows) packages+=("${windows[@]}"); want_windows=1 ;;
    all) packages+=("${package[@]}" "${windows[@]}"); want_windows=1 ;;
    *) echo "usage: $0 [linux] [package] [windows] [all]" >&2; exit 2 ;;
  esac
done
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
# An earlier install that was cut short (killed, out of memory) leaves dpkg half done,
# and apt refuses everything until it is finished.
if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO dpkg --configure -a
fi
# The 32-bit wine loader runs the i686 build, the word size users run.
if [ -n "$want_windows" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  [ ${#missing[@]} -eq 0 ] || $SUDO apt-get install -y "${missing[@]}"
fi
# Source packages (apt-get source: the 7-Zip interface below, the Windows libraries)
# need a deb-src entry: a copy of the system's Debian entry with Types: deb-src.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The first entry (the main archive), for the suite bookworm only.
    awk 'NF == 0 { exit } /^#/ { next } /^Types:/ { print "Types: deb-src"; next }
         /^Suites:/ { print "Suites: bookworm"; next } { print }' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    $SUDO apt-get update
  fi
fi
# 7-Zip's interface declarations for ql7zip's library route, cached outside the tree.
$SUDO env TARNIS_CACHE="${TARNIS_CACHE:-/var/cache/tarnis}" bash "$(dirname "$0")/fetch-7zip-interface.sh" >/dev/null ||
  echo "warning: no 7-Zip interface declarations; ql7zip's library route will answer an error" >&2
