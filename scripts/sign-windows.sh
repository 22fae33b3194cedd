#!/usr/bin/env bash
# Authenticode-signs Windows files (programs, DLLs, MSI packages) in place with
# osslsigncode (Debian package osslsigncode), SHA-256, replacing a signature the file
# already has.
#   TARNIS_SIGN_PFX=cert.pfx TARNIS_SIGN_PASSWORD=... scripts/sign-windows.sh FILE...
# TARNIS_SIGN_PFX       the PKCS#12 file holding the code-signing certificate, its chain
#                       and its private key
# TARNIS_SIGN_PASSWORD  that file's password (may be empty, but must be set); it is
#                       handed to osslsigncode on its standard input, never on a
#                       command line
# TARNIS_SIGN_TIMESTAMP_URL (optional) an RFC 3161 time-stamp server: the signature
#                       then stays valid after the certificate expires
# A file is replaced only by its signed copy: on any failure it is left as it was. Exits
# 2 on a usage or setting error, 1 when a file could not be signed.
set -euo pipefail
die() {
  echo "sign-windows.sh: $*" >&2
  exit 2
}
[ $# -gt 0 ] || die "usage: TARNIS_SIGN_PFX=FILE TARNIS_SIGN_PASSWORD=... $0 FILE..."
[ -n "${TARNIS_SIGN_PFX:-}" ] ||
  die "TARNIS_SIGN_PFX is not set: give the PKCS#12 file (.pfx) of the code-signing certificate"
[ -f "$TARNIS_SIGN_PFX" ] && [ -r "$TARNIS_SIGN_PFX" ] ||
  die "TARNIS_SIGN_PFX: cannot read $TARNIS_SIGN_PFX"
[ -n "${TARNIS_SIGN_PASSWORD+set}" ] ||
  die "TARNIS_SIGN_PASSWORD is not set: give the password of $TARNIS_SIGN_PFX (empty for none)"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (apt-get install osslsigncode)"
for f in "$@"; do
  [ -f "$f" ] || die "no such file: $f"
done
stamp=()
if [ -n "${TARNIS_SIGN_TIMESTAMP_URL:-}" ]; then
  stamp=(-ts "$TARNIS_SIGN_TIMESTAMP_URL")
fi
failed=0
for f in "$@"; do
  # A folder beside the file, so that the rename that puts the copy in place stays on
  # one file system (osslsigncode writes no file that exists already).
  tmp=$(mktemp -d "$(dirname "$f")/.signing.XXXXXX")
  if printf '%s' "$TARNIS_SIGN_PASSWORD" |
    osslsigncode sign -pkcs12 "$TARNIS_SIGN_PFX" -readpass - -h sha256 -n "Tarnis" \
      "${stamp[@]}" -in "$f" -out "$tmp/signed" >"$tmp/log" 2>&1; then
    chmod --reference="$f" "$tmp/signed"
    mv -f "$tmp/signed" "$f"
    echo "signed $f"
  else
    echo "sign-windows.sh: could not sign $f:" >&2
    sed 's/^/  /' "$tmp/log" >&2
    failed=1
  fi
  rm -rf "$tmp"
done
exit "$failed"
