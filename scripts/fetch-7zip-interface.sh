#!/usr/bin/env bash
# Puts Debian's p7zip source package (the 7-Zip interface declarations that ql7zip's
# library route is built against) into a cache outside the tree:
# ${TARNIS_CACHE:-/var/cache/tarnis}/linux/p7zip-VERSION. The build finds it there;
# without it the library route answers an error. Does nothing when a source is already
# cached (rm the folder to fetch again). Needs a deb-src entry (install-deps.sh
# adds one) and dpkg-dev. Never copies anything into the tree.
set -euo pipefail
cache=${TARNIS_CACHE:-/var/cache/tarnis}/linux
# The version of the carried library: the source it was built from.
ver=$(dpkg-query -W -f='${source:Version}' p7zip-full 2>/dev/null || true)
upstream=${ver%-*}
upstream=${upstream#*:}
if [ -n "$upstream" ] && [ -f "$cache/p7zip-$upstream/CPP/7zip/Archive/IArchive.h" ]; then
  echo "$cache/p7zip-$upstream"
  exit 0
fi
# Another release of the same series (the registry may lag behind a security update of
# the binary): its interface is the same.
for d in "$cache"/p7zip-*; do
  if [ -f "$d/CPP/7zip/Archive/IArchive.h" ]; then
    echo "$d"
    exit 0
  fi
done
mkdir -p "$cache"
tmp=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The installed version when the registry still has its source, else the newest one.
(cd "$tmp" && { [ -n "$ver" ] && apt-get source -q -d "p7zip=$ver" >/dev/null 2>&1 || apt-get source -q -d p7zip >/dev/null; }) ||
  { echo "apt-get source p7zip failed (is a deb-src entry configured?)" >&2; exit 1; }
dsc=$(ls "$tmp"/*.dsc | head -1)
dpkg-source -x "$dsc" "$tmp/tree" >/dev/null
got=$(basename "$dsc" .dsc)
got=${got#p7zip_}
got=${got%-*}
rm -rf "$cache/p7zip-$got"
mv "$tmp/tree" "$cache/p7zip-$got"
echo "$cache/p7zip-$got"
