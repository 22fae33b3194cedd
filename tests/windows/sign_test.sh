#!/usr/bin/env bash
# scripts/sign-windows.sh against a certificate made here for the run: a program signed
# with it verifies (osslsigncode verify, the certificate as the trusted root), signing
# again replaces the signature, and every refusal (a setting missing, a wrong password,
# a file that is no program) names its cause and leaves the file as it was.
#   sign_test.sh SOURCE_DIR PROGRAM.exe
set -uo pipefail
src=$1
program=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-sign-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
sign=$src/scripts/sign-windows.sh
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarnis test signing/O=Vorkel" \
  -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
  -keyout key.pem -out cert.pem >/dev/null 2>&1 || { echo "openssl could not make the certificate"; exit 1; }
openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:segredo -out cert.pfx >/dev/null 2>&1 ||
  { echo "openssl could not make the PKCS#12 file"; exit 1; }
printf 'not a program' >text.exe

# Refusals: NAME|ENVIRONMENT (KEY=VALUE, space separated; "-" for none)|FILE|exit code|text
# the message must hold. The environment is only what the row gives.
refusals=(
  "no PFX|TARNIS_SIGN_PASSWORD=segredo|app.exe|2|TARNIS_SIGN_PFX is not set"
  "no password|TARNIS_SIGN_PFX=cert.pfx|app.exe|2|TARNIS_SIGN_PASSWORD is not set"
  "PFX not there|TARNIS_SIGN_PFX=none.pfx TARNIS_SIGN_PASSWORD=segredo|app.exe|2|cannot read none.pfx"
  "wrong password|TARNIS_SIGN_PFX=cert.pfx TARNIS_SIGN_PASSWORD=errada|app.exe|1|could not sign app.exe"
  "not a program|TARNIS_SIGN_PFX=cert.pfx TARNIS_SIGN_PASSWORD=segredo|text.exe|1|could not sign text.exe"
  "no such file|TARNIS_SIGN_PFX=cert.pfx TARNIS_SIGN_PASSWORD=segredo|gone.exe|2|no such file: gone.exe"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name vars file code text <<<"$row"
  cp "$program" app.exe
  before=$(sha256sum "$file" 2>/dev/null)
  read -ra assignments <<<"$vars"
  out=$(env -i PATH=/usr/bin:/bin "${assignments[@]}" bash "$sign" "$file" 2>&1)
  rc=$?
  [ "$rc" = "$code" ] || fail "$name: exit $rc, expected $code ($out)"
  case $out in *"$text"*) ;; *) fail "$name: the message does not say \"$text\": $out" ;; esac
  [ "$(sha256sum "$file" 2>/dev/null)" = "$before" ] || fail "$name: $file was changed"
  left=$(ls -A | grep signing)
  [ -z "$left" ] || fail "$name: a temporary was left: $left"
done

# Signed twice: verifies against the run's certificate, one signature, the program's
# bytes otherwise unchanged (its version block still reads).
cp "$program" app.exe
for round in 1 2; do
  env -i PATH=/usr/bin:/bin TARNIS_SIGN_PFX=cert.pfx TARNIS_SIGN_PASSWORD=segredo \
    bash "$sign" app.exe >sign.out 2>&1 || fail "signing round $round: $(cat sign.out)"
done
osslsigncode verify -CAfile cert.pem -in app.exe >verify.out 2>&1 ||
  fail "osslsigncode verify: $(tail -n 5 verify.out)"
grep -q 'Signature verification: ok' verify.out || fail "no good signature: $(tail -n 5 verify.out)"
n=$(grep -c '^Signature Index:' verify.out)
[ "$n" = 1 ] || fail "$n signatures after two rounds, expected 1"
# Another root does not verify it: the check above is not vacuous.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Someone else" \
  -keyout other.key -out other.pem >/dev/null 2>&1
osslsigncode verify -CAfile other.pem -in app.exe >/dev/null 2>&1 &&
  fail "verify accepted the signature against an unrelated root"
/usr/bin/python3 - "$program" app.exe <<'EOF' || fail "the signed program's version block differs"
import sys, pefile
def version(p):
    pe = pefile.PE(p, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    v = pe.VS_FIXEDFILEINFO[0]
    return v.FileVersionMS, v.FileVersionLS
sys.exit(version(sys.argv[1]) != version(sys.argv[2]))
EOF

[ "$failures" = 0 ] && echo "sign-windows.sh: every case as expected"
[ "$failures" = 0 ]
