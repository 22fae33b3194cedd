#!/usr/bin/env bash
# The Windows step of CI, for both word sizes: the cached Windows libraries
# (scripts/windows/build-deps.sh; built once, about 11 CPU-minutes each, then kept
# outside the clone); each preset built and its suites run under wine against the
# native build's simulators (TARNIS_NATIVE_BUILD), in a network namespace of their own
# (scripts/windows/ctest-wine.sh): mingw32, the i686 program users run, under the 32-bit
# wine in a 32-bit prefix, every suite; mingw64 under wine64, every suite but those that
# only repeat the i686 run (the window's view tests and the whole installation, which
# hold no word-size dependent code of their own). Then each build's files are checked
# (scripts/windows/check-pe.py), its programs published stripped (cmake --install
# --strip into build/PRESET/publish, sizes printed), signed with a certificate made for
# the run (scripts/sign-windows.sh) and verified (osslsigncode verify); then the two
# MSIs made (scripts/package-windows.sh) and installed and uninstalled under wine
# (scripts/windows/msi-test.sh, about 35 s). Every part runs; the step fails when any
# part failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${TARNIS_JOBS:-$(nproc)}
start=$SECONDS
failed=()
part() {
  local from=$SECONDS
  echo "ci-windows: $1 (at $((SECONDS - start)) s)"
  shift
  if "$@"; then
    echo "ci-windows: ... took $((SECONDS - from)) s"
    return 0
  fi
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
# What the x86_64 run leaves to the i686 one (ctest -E).
repeated='^((Win32View|Win32Janela|Console)\.|windows_install_e2e_test$)'
published=()
for preset in mingw32 mingw64; do
  case $preset in
    mingw32) arch=i686 skip=() ;;
    mingw64) arch=x86_64 skip=(-E "$repeated") ;;
  esac
  b=build/$preset
  part "configure $preset" cmake --preset $preset -DTARNIS_NATIVE_BUILD="$native" || continue
  part "build $preset" env TARNIS_WINE_LINGER=30 cmake --build --preset $preset -j "$jobs" || continue
  part "tests under wine ($arch)" scripts/windows/ctest-wine.sh $preset -j "$jobs" "${skip[@]}"
  part "check $arch files" /usr/bin/python3 scripts/windows/check-pe.py $b/bin $arch
  rm -rf $b/publish
  if part "publish $arch" cmake --install $b --prefix $b/publish --strip >/dev/null &&
    part "check published $arch files" /usr/bin/python3 scripts/windows/check-pe.py $b/publish/bin $arch --published; then
    for f in $b/publish/bin/*.exe; do
      echo "ci-windows: published $arch $(basename "$f"): $(stat -c %s "$f") bytes (built: $(stat -c %s $b/bin/"$(basename "$f")"))"
      published+=("$f")
    done
  fi
done
# Signing as a release is signed, with a certificate made for this run and trusted only
# by the check that follows.
sign_and_verify() {
  local certs rc=0 f
  certs=$(mktemp -d)
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Tarnis CI/O=Vorkel" \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$certs/key.pem" -out "$certs/cert.pem" >/dev/null 2>&1 &&
    openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -passout pass:ci \
      -out "$certs/cert.pfx" >/dev/null 2>&1 &&
    TARNIS_SIGN_PFX=$certs/cert.pfx TARNIS_SIGN_PASSWORD=ci scripts/sign-windows.sh "$@" || rc=1
  for f in "$@"; do
    if osslsigncode verify -CAfile "$certs/cert.pem" -in "$f" >"$certs/verify" 2>&1 &&
      grep -q '^Signature verification: ok' "$certs/verify"; then
      echo "verified $f"
    else
      echo "NOT verified: $f"
      tail -n 5 "$certs/verify"
      rc=1
    fi
  done
  rm -rf "$certs"
  return $rc
}
if [ ${#published[@]} -gt 0 ]; then
  part "sign and verify the published programs" sign_and_verify "${published[@]}"
fi
# The MSI of each word size, installed and uninstalled under wine in fresh prefixes.
if [ -f build/mingw64/bin/tarnis.exe ] || [ -f build/mingw32/bin/tarnis.exe ]; then
  part "MSI packages" scripts/package-windows.sh &&
    part "MSI install and uninstall under wine" scripts/windows/msi-test.sh
fi
echo "ci-windows: done after $((SECONDS - start)) s"
times
if [ ${#failed[@]} -gt 0 ]; then
  printf 'ci-windows: failed: %s\n' "${failed[@]}"
  exit 1
fi
