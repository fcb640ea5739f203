#!/usr/bin/env bash
# Signs a Windows build for publication: nimbrel.exe and nimbrel.com, then the installer and
# the uninstaller it writes, all with the publisher's one Authenticode certificate, SHA-256,
# each with an RFC 3161 time stamp, so that the signatures outlive the certificate. The
# certificate's subject must be the build's update publisher: installed copies take only
# updates signed by it.
#
#   tools/sign-windows-release.sh [BUILD_DIR]        (default build/windows; `make windows-release`)
#
# Reads from the environment:
#   NIMBREL_SIGN_CERTS      the publisher's certificate, then any intermediate ones (PEM)
#   NIMBREL_SIGN_KEY        its private key (PEM)
#   NIMBREL_SIGN_PASS_FILE  a file holding the key's password, when it has one; the password
#                           is never put on a command line, where other users could read it
#   NIMBREL_TIMESTAMP_URL   the time-stamp authority (RFC 3161), e.g. http://timestamp.digicert.com
#   NIMBREL_SIGN_CA         (only for checking) the authority to verify the signatures against,
#                           when it is not one the system trusts
#
# Writes BUILD_DIR/release/: nimbrel-<version>-setup.exe and nimbrel-<version>-windows-x64.zip.
# Needs osslsigncode, makensis, zip and openssl.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "sign-windows-release: $*" >&2
  exit 1
}

# Signs one file in place. makensis calls this for the installer and the uninstaller.
sign_file() {
  local file=$1 signed="$1.signing"
  local arguments=(sign -certs "$NIMBREL_SIGN_CERTS" -key "$NIMBREL_SIGN_KEY" -h sha256
                   -ts "$NIMBREL_TIMESTAMP_URL" -in "$file" -out "$signed")
  [[ -n ${NIMBREL_SIGN_PASS_FILE:-} ]] && arguments+=(-readpass "$NIMBREL_SIGN_PASS_FILE")
  rm -f "$signed"
  if ! osslsigncode "${arguments[@]}" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "$file could not be signed"
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
}

verify_file() {
  local arguments=(verify -in "$1")
  [[ -n ${NIMBREL_SIGN_CA:-} ]] && arguments+=(-CAfile "$NIMBREL_SIGN_CA" -TSA-CAfile "$NIMBREL_SIGN_CA")
  local answer
  answer=$(osslsigncode "${arguments[@]}" 2>&1) || { echo "$answer" >&2; fail "$1: the signature does not verify"; }
  grep -q "^Timestamp Server Signature verification: ok" <<<"$answer" || fail "$1: no valid time stamp"
}

if [[ ${1:-} == --sign-file ]]; then
  sign_file "$2"
  exit 0
fi

build=$(cd "${1:-$root/build/windows}" && pwd)
for variable in NIMBREL_SIGN_CERTS NIMBREL_SIGN_KEY NIMBREL_TIMESTAMP_URL; do
  [[ -n ${!variable:-} ]] || fail "$variable is not set (see the top of this script)"
done
for tool in osslsigncode makensis zip openssl; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

# The publisher the build checks updates against, as Windows writes a subject.
publisher=$(sed -n 's/^NIMBREL_UPDATE_PUBLISHER:STRING=//p' "$build/CMakeCache.txt")
[[ -n $publisher ]] ||
  fail "this build takes no updates: configure it with -DNIMBREL_UPDATE_PUBLISHER='<the certificate's subject>'"
subject=$(openssl x509 -in "$NIMBREL_SIGN_CERTS" -noout -subject -nameopt sep_comma_plus_space,utf8 |
  sed 's/^subject=//')
[[ $subject == "$publisher" ]] ||
  fail "the certificate's subject \"$subject\" is not the build's update publisher \"$publisher\""

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "$build has no project version: is it a configured build?"
for file in nimbrel.exe nimbrel.com WebView2Loader.dll generated/nimbrel.ico; do
  [[ -f $build/$file ]] || fail "$build/$file is missing: build it first (make windows-installer)"
done

release=$build/release
rm -rf "$release"
mkdir -p "$release/program"
cp "$build/nimbrel.exe" "$build/nimbrel.com" "$build/WebView2Loader.dll" "$release/program/"
# The web view's loader comes signed by Microsoft.
sign_file "$release/program/nimbrel.exe"
sign_file "$release/program/nimbrel.com"

installer=$release/nimbrel-$version-setup.exe
makensis -V2 -DVERSION="$version" -DBUILD_DIR="$build" -DPROGRAM_DIR="$release/program" \
  -DOUTPUT="$installer" -DSIGN_COMMAND="$root/tools/sign-windows-release.sh --sign-file" \
  "$root/data/windows/nimbrel.nsi"
(cd "$release/program" && zip -X -q "$release/nimbrel-$version-windows-x64.zip" \
  nimbrel.exe nimbrel.com WebView2Loader.dll)

for file in "$release/program/nimbrel.exe" "$release/program/nimbrel.com" "$installer"; do
  verify_file "$file"
done
echo "signed: $installer and $release/nimbrel-$version-windows-x64.zip"
