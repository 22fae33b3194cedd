#!/usr/bin/env bash
# CI: makes the .deb (scripts/package.sh), checks it with lintian, and installs,
# upgrades, reconfigures, removes and purges it for real on this machine (as root):
# an older build of the same package (stamped 0.9.0.0) first, then the new one over
# it. It checks what each step leaves in the common folder /var/lib/vorkel (which
# nothing else on this machine uses) and in /etc/tarnis, and purges the package at the
# end whatever happened. Every apt or dpkg call is bounded by a time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
  echo "ci-package: run as root (it installs the package)" >&2
  exit 1
fi
C=/var/lib/vorkel
deb=$(scripts/package.sh | tail -n 1)
build=${BUILD:-$PWD/build/package}
cmake --build "$build" -j "${JOBS:-4}" --target tarnis-tool >/dev/null
tool="$build/bin/tarnis-tool"
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends
work=$(mktemp -d /tmp/tarnis-ci-package.XXXXXX)
chmod 755 "$work"
export DEBIAN_FRONTEND=noninteractive
apt_() { timeout 300 apt-get "$@" -y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold; }
cleanup() {
  timeout 300 apt-get purge -y -q tarnis >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
version_of() { "$tool" version "$1" 2>/dev/null | cut -d ' ' -f 1; }
# As nobody, outside every group: the command must fail.
refused_to_nobody() { ! setpriv --reuid=nobody --regid=nogroup --clear-groups "$@" 2>/dev/null; }
mode_of() { stat -c %a "$1"; }
names_in() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

# Nothing of an earlier run may be left: this run owns /var/lib/vorkel.
timeout 300 apt-get purge -y -q tarnis >/dev/null 2>&1 || true
rm -rf "$C"

# lintian as an unprivileged user (it warns when run as root); errors fail the step.
cp "$deb" "$work/tarnis.deb"
chmod 644 "$work/tarnis.deb"
echo "--- lintian"
lint=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" \
  timeout 300 lintian --display-info --pedantic "$work/tarnis.deb" 2>&1) || true
echo "$lint"
check "lintian reports no error" test -z "$(echo "$lint" | grep '^E:' || true)"

# The older package: the same files, the program stamped 0.9.0.0.
dpkg-deb -R "$deb" "$work/old"
"$tool" stamp-version "$work/old/usr/bin/tarnis" 0.9.0.0 >/dev/null
sed -i 's/^Version: .*/Version: 0.9.0.0/' "$work/old/DEBIAN/control"
(cd "$work/old" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$work/old" "$work/tarnis_0.9.0.0_amd64.deb" >/dev/null

echo "--- install 0.9.0.0"
apt_ install "$work/tarnis_0.9.0.0_amd64.deb" >/dev/null
check "the program is placed in $C" test "$(version_of $C/tarnis.exe)" = 0.9.0.0
check "the reinstall launcher is written" test -f "$C/Definir empresas para o usuário.desktop"
check "$C has the everyone-rights" test "$(mode_of $C)" = 777
check "the central settings are a conffile" grep -qx /etc/tarnis/tarnis.settings /var/lib/dpkg/info/tarnis.conffiles
check "the package ships the self-update off" grep -qx 'autoupdate = off' /etc/tarnis/tarnis.settings
check "the self-update thread does not start" \
  test "$(TARNIS_SETTING_CLOUD_HOST=127.0.0.1 "$tool" self-update "$work/none.exe" -vpn | tail -n 1)" = "no thread started"
check "no tarnis-tool is installed" test ! -e /usr/bin/tarnis-tool
check "the manual page is installed" test -f /usr/share/man/man1/tarnis.1.gz
check "no design documents are installed" test ! -e /usr/share/doc/tarnis/docs

# What users make there.
mkdir -p "$C/12-Matriz" "$C/arq/temp/ana"
echo '{"ana":[{"id":12,"nm":"Matriz","dir":"x"}]}' >"$C/tn.json"
printf '[gresh]\n' >"$C/erp.ini"
printf '[gresh]\n' >"$C/12-Matriz/erp.ini"
cp /bin/true "$C/12-Matriz/quillet.exe"
echo x >"$C/7za.dll"
echo x >"$C/arq/temp/ana/download.part"
users="12-Matriz erp.ini tn.json "

echo "--- upgrade to $(dpkg-deb -f "$deb" Version)"
apt_ install "$deb" >/dev/null
want=$(dpkg-deb -f "$deb" Version)
check "the upgrade places the newer program" test "$(version_of $C/tarnis.exe)" = "$want"
check "the installed tarnis answers --version" test "$(/usr/bin/tarnis --version)" = "tarnis $want"
check "the installed tarnis answers --help" sh -c '/usr/bin/tarnis --help >/dev/null'
check "the users' data stay" test -s "$C/tn.json" -a -f "$C/12-Matriz/erp.ini"

echo "--- a newer copy in $C stays"
"$tool" stamp-version "$C/tarnis.exe" 9.0.0.0 >/dev/null
check "the copy there reads 9.0.0.0" test "$(version_of $C/tarnis.exe)" = 9.0.0.0
timeout 300 dpkg-reconfigure tarnis
check "reconfigure keeps the newer copy" test "$(version_of $C/tarnis.exe)" = 9.0.0.0

echo "--- the common folder reserved to a group"
echo 'common.folder.group = root' >>/etc/tarnis/tarnis.settings
timeout 300 dpkg-reconfigure tarnis
check "$C is the group's, set-group-id" test "$(stat -c '%a %G' $C)" = "2775 root"
check "the server folder too" test "$(stat -c '%a %G' $C/12-Matriz)" = "2775 root"
check "nobody cannot replace tarnis.exe" refused_to_nobody sh -c "echo x > $C/tarnis.exe"
check "nobody cannot replace quillet.exe" \
  refused_to_nobody cp "$C/tn.json" "$C/12-Matriz/quillet.exe"

echo "--- remove"
apt_ remove tarnis >/dev/null
check "remove keeps only the users' data" test "$(names_in $C)" = "$users"
check "remove keeps the central settings" test -f /etc/tarnis/tarnis.settings
check "remove takes the program" test ! -e /usr/bin/tarnis

echo "--- purge"
apt_ purge tarnis >/dev/null
check "purge removes $C" test ! -e "$C"
check "purge removes /etc/tarnis" test ! -e /etc/tarnis

if [ "$failures" -gt 0 ]; then
  echo "ci-package: $failures check(s) failed" >&2
  exit 1
fi
echo "ci-package: install, upgrade, reconfigure, remove and purge behaved"
