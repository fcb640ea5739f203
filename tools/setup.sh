#!/usr/bin/env bash
# Installs what Nimbrel needs on Debian 12: only the packages that are missing, with apt-get
# (through sudo when not root). Safe to run again and again.
#   tools/setup.sh run    what building and running the program needs (make run)
#   tools/setup.sh        that, and what the tests and benchmarks need (make test)
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libssl-dev openssl libpng-dev libdeflate-dev libicu-dev
  nlohmann-json3-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev librsvg2-common
  libx11-dev libxtst-dev libxfixes-dev
  xvfb xauth dbus python3 xdg-utils
)
if [[ "${1:-test}" != run ]]; then
  packages+=(
    clang-format libgtest-dev libgmock-dev libbenchmark-dev
    xclip xdotool webkit2gtk-driver fonts-noto-cjk imagemagick openbox x11-utils xterm dpkg-dev
  )
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  echo "setup: installing ${missing[*]}"
  # A fresh machine has no package lists yet: refresh them when a package is not known.
  for package in "${missing[@]}"; do
    if ! apt-cache show "$package" >/dev/null 2>&1; then
      "${sudo[@]}" apt-get update -q
      break
    fi
  done
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages (Node.js 20 and npm come with the machine): installed again only when
# the lock file changed since the last install.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -f "$root/ui/package-lock.json" ]]; then
  if ! command -v npm >/dev/null; then
    echo "setup: npm (Node.js 20 or later) is needed to build the page" >&2
    exit 1
  fi
  installed="$root/ui/node_modules/.package-lock.json"
  if [[ ! -f $installed || $root/ui/package-lock.json -nt $installed ]]; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
  fi
fi
