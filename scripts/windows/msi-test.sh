#!/usr/bin/env bash
# Installs and uninstalls the MSIs of scripts/package-windows.sh under wine, each in a
# fresh prefix of its own in a temporary folder (removed at the end): the x64 package
# under wine64, the x86 one under the 32-bit loader (a win32 prefix) when it is there.
# Checks what each step leaves in C:\ProgramData\vorkel and the Start menu:
#   msiexec /i PKG /qn SERVIDOR=HOST:PORTA   the program, the seed erp.ini, the shortcuts
#   msiexec /x PKG /qn                       they go; the users' data stay
#   msiexec /i PKG /qn SERVIDOR=nonsense     fails and leaves nothing (rolled back)
#   msiexec /i OLD, then /i PKG             the upgrade replaces the older product (the
#                                            same program stamped 0.9.0.0 with the native
#                                            tarnis-tool of LINUX_BUILD, default
#                                            build/default; skipped without it)
# Every msiexec is bounded by a time-out. Exits 1 when a check failed.
#   scripts/windows/msi-test.sh [MSI...]     default: build/package-windows/*.msi
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
msis=("$@")
[ ${#msis[@]} -gt 0 ] || msis=(build/package-windows/*.msi)
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
work=$(mktemp -d /tmp/tarnis-msi-test.XXXXXX)
cleanup() {
  for p in "$work"/prefix-*; do [ -d "$p" ] && WINEPREFIX=$p wineserver -k 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
for msi in "${msis[@]}"; do
  [ -f "$msi" ] || { echo "msi-test: $msi not found" >&2; failures=$((failures + 1)); continue; }
  case "$msi" in
    *-x86.msi) wine=/usr/lib/wine/wine arch=win32 ;;
    *) wine=/usr/lib/wine/wine64 arch=win64 ;;
  esac
  if [ ! -x "$wine" ]; then
    echo "msi-test: $wine missing: $msi not tried"
    continue
  fi
  echo "--- $(basename "$msi") ($arch)"
  export WINEPREFIX=$work/prefix-$arch WINEARCH=$arch
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1
  wineserver -w
  C=$WINEPREFIX/drive_c/ProgramData/vorkel
  menu() { find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Vorkel/Vorkel Vuzuzezo.lnk' | head -n 1; }
  msiexec_() { timeout 300 "$wine" msiexec "$@" >"$work/msiexec.out" 2>&1; }

  msiexec_ /i "$(realpath "$msi")" /qn SERVIDOR=servidor.empresa.local:3560
  check "install with SERVIDOR succeeds" test $? = 0
  check "tarnis.exe is placed in the common folder" test -s "$C/tarnis.exe"
  check "the seed erp.ini names the server" \
    grep -q $'^host=servidor.empresa.local\r$' "$C/erp.ini"
  check "the seed erp.ini names the port" grep -q $'^tcp=3560\r$' "$C/erp.ini"
  check "the seed erp.ini is for the local network" grep -q $'^Internet=0\r$' "$C/erp.ini"
  check "the reinstall shortcut is written" test -f "$C/Definir empresas para o usuário.lnk"
  check "the Start-menu shortcut is made" test -n "$(menu)"

  # What users and the program make there afterwards.
  mkdir -p "$C/12-Matriz"
  echo '{}' >"$C/tn.json"
  printf '[gresh]\r\n' >"$C/12-Matriz/erp.ini"
  echo x >"$C/7za.dll"
  echo x >"$C/tarnis.exe.old"
  msiexec_ /x "$(realpath "$msi")" /qn
  check "uninstall succeeds" test $? = 0
  check "uninstall removes tarnis.exe and what the program placed" \
    test ! -e "$C/tarnis.exe" -a ! -e "$C/tarnis.exe.old" -a ! -e "$C/7za.dll"
  check "uninstall removes the shortcuts" test ! -e "$C/Definir empresas para o usuário.lnk" -a -z "$(menu)"
  check "the users' data stay" test -f "$C/tn.json" -a -f "$C/12-Matriz/erp.ini" -a -f "$C/erp.ini"

  rm -f "$C/erp.ini"
  msiexec_ /i "$(realpath "$msi")" /qn SERVIDOR=servidor-sem-porta
  check "a bad SERVIDOR fails the installation" test $? != 0
  check "and nothing of it stays" test ! -e "$C/tarnis.exe" -a ! -e "$C/erp.ini" -a -z "$(menu)"
  msiexec_ /i "$(realpath "$msi")" /qn
  check "install without SERVIDOR succeeds" test $? = 0
  check "and writes no seed" test ! -e "$C/erp.ini" -a -s "$C/tarnis.exe"
  msiexec_ /x "$(realpath "$msi")" /qn

  # The same package one version older, installed first, then upgraded.
  tool=${LINUX_BUILD:-build/default}/bin/tarnis-tool
  if [ -x "$tool" ]; then
    old=$work/old-$arch
    mkdir -p "$old/bin" "$old/msi"
    (cd "$old" && msiextract "$(realpath "$OLDPWD/$msi")" >/dev/null) &&
      mv "$old/vorkel/tarnis.exe" "$old/bin/tarnis.exe" &&
      "$tool" stamp-version "$old/bin/tarnis.exe" 0.9.0.0 >/dev/null &&
      if [ "$arch" = win32 ]; then b32=$old b64=$old/none; else b32=$old/none b64=$old; fi &&
      BUILD32=$b32 BUILD64=$b64 OUT=$old/msi scripts/package-windows.sh >/dev/null 2>&1
    oldmsi=$(ls "$old"/msi/*-"${msi##*-}" 2>/dev/null | head -n 1)
    check "an older package is made" test -n "$oldmsi"
    if [ -n "$oldmsi" ]; then
      msiexec_ /i "$oldmsi" /qn SERVIDOR=servidor.empresa.local:3560
      check "the older package installs" test "$("$tool" version "$C/tarnis.exe" | cut -d' ' -f1)" = 0.9.0.0
      echo '{}' >"$C/tn.json"
      msiexec_ /i "$(realpath "$msi")" /qn
      check "the upgrade succeeds" test $? = 0
      check "the upgrade places the newer program" \
        test "$("$tool" version "$C/tarnis.exe" | cut -d' ' -f1)" != 0.9.0.0
      check "the upgrade keeps the users' data and the seed" test -f "$C/tn.json" -a -f "$C/erp.ini"
      check "one product is installed after the upgrade" test "$(timeout 60 "$wine" reg query \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c '{')" = 1
      msiexec_ /x "$(realpath "$msi")" /qn
      check "and its uninstall leaves no product" test "$(timeout 60 "$wine" reg query \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -c '{')" = 0
    fi
  fi
  wineserver -k 2>/dev/null
done
if [ "$failures" -gt 0 ]; then
  echo "msi-test: $failures check(s) failed" >&2
  exit 1
fi
echo "msi-test: every package installed and uninstalled as expected"
