#!/usr/bin/env bash
# CI: makes the .deb (scripts/package.sh), installs it on this machine with apt, and
# runs the installed "tarnis --version" (which places nothing, opens no window and
# searches nothing); the package is removed again at the end. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh | tail -n 1)
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$deb"
trap 'apt-get remove -y tarnis >/dev/null || true' EXIT
version=$(/usr/bin/tarnis --version)
echo "$version"
want="tarnis $(dpkg-deb -f "$deb" Version)"
if [ "$version" != "$want" ]; then
  echo "ci-package: /usr/bin/tarnis --version printed \"$version\", expected \"$want\"" >&2
  exit 1
fi
/usr/bin/tarnis --help >/dev/null
test -d /var/lib/vorkel && [ "$(stat -c %a /var/lib/vorkel)" = 777 ]
echo "ci-package: the installed package answers --version and --help"
