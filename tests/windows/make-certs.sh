#!/bin/sh
# The certificates of the Windows HTTPS tests, made once per build on the host with
# openssl (the tests run under wine and cannot start it): a test CA, a server
# certificate it signed for 127.0.0.1, and a self-signed one nobody trusts.
set -eu
d=$1
mkdir -p "$d"
cd "$d"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
san="subjectAltName=IP:127.0.0.1,DNS:localhost"
echo "$san" > ext.cnf
openssl req -x509 $ec -keyout ca.key -out ca.pem -days 60 -subj "/CN=Tarnis Windows Test CA" 2>/dev/null
openssl req $ec -keyout srv.key -out srv.csr -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 60 -extfile ext.cnf 2>/dev/null
openssl req -x509 $ec -keyout self.key -out self.pem -days 60 -subj "/CN=127.0.0.1" -addext "$san" 2>/dev/null
