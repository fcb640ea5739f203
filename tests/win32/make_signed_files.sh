#!/usr/bin/env bash
# Signs copies of a Windows program with a throwaway certificate authority, for the update
# tests under Wine:   tests/win32/make_signed_files.sh PROGRAM.exe OUT_DIR
#   right.exe     signed by "CN=Nimbrel Test Publisher, O=Nimbrel Tests"
#   other.exe     signed by "CN=Someone Else" (same authority)
#   tampered.exe  right.exe with one byte changed after signing
#   unsigned.exe  the program as built
# and leaves beside them the authority (authority.pem), the two signers' certificates and keys
# (publisher.*, other.*), and a time-stamp signer (stamper.*) with the configuration for
# `openssl ts -reply -config extensions.cnf`, for the release signing test.
# The keys live only in OUT_DIR and only as long as the build.
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
cd "$out"

cat >extensions.cnf <<'CNF'
[req]
distinguished_name = name
[name]
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[stamper]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
default_tsa = stamps
[stamps]
serial = ./serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CNF

quiet() { "$@" >/dev/null 2>&1 || { "$@"; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -config extensions.cnf -extensions authority \
  -subj "/CN=Nimbrel Test Authority" -keyout authority.key -out authority.pem
issue() {  # name subject
  quiet openssl req -newkey rsa:2048 -nodes -config extensions.cnf -subj "$2" -keyout "$1.key" -out "$1.csr"
  quiet openssl x509 -req -days 2 -in "$1.csr" -CA authority.pem -CAkey authority.key -CAcreateserial \
    -extfile extensions.cnf -extensions signer -out "$1.pem"
}
issue publisher "/CN=Nimbrel Test Publisher/O=Nimbrel Tests"
issue other "/CN=Someone Else"
openssl req -newkey rsa:2048 -nodes -config extensions.cnf -subj "/CN=Nimbrel Test Stamps" \
  -keyout stamper.key -out stamper.csr >/dev/null 2>&1
quiet openssl x509 -req -days 2 -in stamper.csr -CA authority.pem -CAkey authority.key \
  -CAcreateserial -extfile extensions.cnf -extensions stamper -out stamper.pem
echo 01 >serial
openssl x509 -in authority.pem -outform der -out authority.der

cp "$program" unsigned.exe
rm -f right.exe other.exe
quiet osslsigncode sign -certs publisher.pem -key publisher.key -h sha256 -in unsigned.exe -out right.exe
quiet osslsigncode sign -certs other.pem -key other.key -h sha256 -in unsigned.exe -out other.exe
cp right.exe tampered.exe
printf 'X' | dd of=tampered.exe bs=1 seek=4096 conv=notrunc status=none
