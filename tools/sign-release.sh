#!/usr/bin/env bash
# Signs a Nimbrel build for publication as an update, and manages the publisher's key.
#
#   tools/sign-release.sh new-key <private-key.pem>
#       makes a new Ed25519 key pair; the file holds the private key (mode 600) and must
#       never leave the publisher's hands
#   tools/sign-release.sh public-key <private-key.pem>
#       prints the public key as 64 hex digits, for -DNIMBREL_UPDATE_PUBLIC_KEY=...
#   tools/sign-release.sh sign <private-key.pem> <executable> <version> <signed-output>
#       writes <executable bytes><version><its length, 1 byte><64-byte Ed25519 signature over
#       all of that><marker "NIMBSIG2">; the version (e.g. 1.2.0) is what installed copies
#       compare with their own: only a later one is installed
#
# Needs the openssl command (OpenSSL 3).
set -euo pipefail

readonly marker="NIMBSIG2"

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

public_key_hex() {
  # An Ed25519 public key in DER is a fixed 12-byte header followed by the 32 key bytes.
  openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
}

command=${1:-}
case "$command" in
  new-key)
    [[ $# -eq 2 ]] || usage
    if [[ -e $2 ]]; then
      echo "sign-release: $2 exists; not overwriting a key" >&2
      exit 1
    fi
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    echo "public key: $(public_key_hex "$2")"
    ;;
  public-key)
    [[ $# -eq 2 ]] || usage
    public_key_hex "$2"
    echo
    ;;
  sign)
    [[ $# -eq 5 ]] || usage
    key=$2 input=$3 version=$4 output=$5
    if ! [[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || ((${#version} > 32)); then
      echo "sign-release: the version must be numbers joined by dots, e.g. 1.2.0" >&2
      exit 1
    fi
    if tail -c ${#marker} "$input" | cmp -s - <(printf '%s' "$marker"); then
      echo "sign-release: $input is already signed" >&2
      exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The version and its length follow the build; the signature covers all three.
    { cat "$input"; printf '%s' "$version"; printf "\\$(printf '%03o' "${#version}")"; } \
      >"$work/message"
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/message" -out "$work/signature"
    if [[ $(wc -c <"$work/signature") -ne 64 ]]; then
      echo "sign-release: $key is not an Ed25519 key" >&2
      exit 1
    fi
    # Check the signature with the public half before anything is published.
    openssl pkey -in "$key" -pubout -out "$work/public.pem"
    openssl pkeyutl -verify -rawin -pubin -inkey "$work/public.pem" -in "$work/message" \
      -sigfile "$work/signature" >/dev/null
    { cat "$work/message" "$work/signature"; printf '%s' "$marker"; } >"$work/signed"
    chmod --reference="$input" "$work/signed"
    mv "$work/signed" "$output"
    echo "signed: $output, version $version (public key $(public_key_hex "$key"))"
    ;;
  *)
    usage
    ;;
esac
