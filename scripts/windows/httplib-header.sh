#!/usr/bin/env bash
# The single-header form of cpp-httplib for the Windows build. Debian's
# /usr/include/httplib.h holds the declarations only (the code is in its compiled
# library, which exists for Linux alone), so the Windows build takes the header from
# Debian's cpp-httplib source package of the same version, fetched once into
# ${TARNIS_CACHE:-/var/cache/tarnis}/windows/cpp-httplib-VERSION/. Prints that folder.
# Needs a deb-src entry (scripts/install-deps.sh adds it).
set -euo pipefail
cache=${TARNIS_CACHE:-/var/cache/tarnis}/windows
ver=$(apt-cache showsrc cpp-httplib | sed -n 's/^Version: //p' | head -n1)
[ -n "$ver" ] || { echo "httplib-header: no cpp-httplib source (is a deb-src entry configured?)" >&2; exit 1; }
dest="$cache/cpp-httplib-$ver"
if [ ! -f "$dest/httplib.h" ]; then
  mkdir -p "$cache"
  tmp=$(mktemp -d "$cache/httplib.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get source -d "cpp-httplib=$ver" >/dev/null 2>&1) ||
    { echo "httplib-header: apt-get source cpp-httplib failed" >&2; exit 1; }
  dpkg-source -x "$tmp"/*.dsc "$tmp/tree" >/dev/null 2>&1
  mkdir -p "$dest"
  cp "$tmp/tree/httplib.h" "$tmp/tree/LICENSE" "$dest/"
fi
echo "$dest"
