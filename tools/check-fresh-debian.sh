#!/usr/bin/env bash
# Proves the set-up on a clean Debian 12: makes a minimal root with debootstrap, puts this
# checkout into it and runs what `make run` runs there (set-up and build, not the start: no
# display), then asks the built program its version. Not part of CI: it downloads a few
# hundred megabytes of packages. Run as root; the root stays in the folder given (default
# /var/tmp/nimbrel-fresh-debian) for a look afterwards.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:-/var/tmp/nimbrel-fresh-debian}
# The same Debian mirror as this machine's (or DEBIAN_MIRROR).
mirror=${DEBIAN_MIRROR:-$(grep -hoE '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null |
                          head -1 | sed 's/^URIs: *//')}
[[ -n $mirror ]] || { echo "check-fresh-debian: set DEBIAN_MIRROR" >&2; exit 1; }

command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap
if [[ ! -x $target/usr/bin/apt-get ]]; then
  debootstrap --variant=minbase bookworm "$target" "$mirror"
fi
# This machine's package sources, so that the root gets the same updates.
mkdir -p "$target/etc/apt/sources.list.d"
cp /etc/apt/sources.list.d/*.sources "$target/etc/apt/sources.list.d/" 2>/dev/null || true
[[ -f /etc/apt/sources.list ]] && cp /etc/apt/sources.list "$target/etc/apt/sources.list"
cp /etc/resolv.conf "$target/etc/resolv.conf"
# This network's own certificate authorities (a proxy's, for one), as this machine trusts them.
mkdir -p "$target/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/" 2>/dev/null || true

rm -rf "$target/root/nimbrel"
mkdir -p "$target/root/nimbrel"
git -C "$here" archive HEAD | tar -x -C "$target/root/nimbrel"

mount --bind /proc "$target/proc"
trap 'umount "$target/proc"' EXIT
# A fresh Debian: only the README's command, after the one tool it presumes.
chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} \
  bash -euc 'apt-get update -q && apt-get install -y -q --no-install-recommends make ca-certificates &&
             update-ca-certificates >/dev/null &&
             cd /root/nimbrel && time make program && build/release/nimbrel --version'
echo "fresh Debian 12: set-up and build passed in $target"
