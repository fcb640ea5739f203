#!/usr/bin/env bash
# Builds the libraries the Windows program links statically, from Debian's own sources, with
# the mingw-w64 compiler: libdeflate, libpng (with Debian's security patches; zlib comes from
# Debian's libz-mingw-w64-dev) and GoogleTest (from /usr/src/googletest). Everything else is
# either header-only (JSON, Asio) or Windows' own (BCrypt, WinVerifyTrust).
#   tools/windows-deps.sh PREFIX     installs into PREFIX; does nothing when PREFIX is complete
set -euo pipefail

prefix=$(realpath -m "${1:?usage: windows-deps.sh PREFIX}")
stamp="$prefix/.complete-1"
[[ -f $stamp ]] && exit 0

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$root/cmake/mingw-w64.cmake"
work="$prefix.work"
rm -rf "$work" && mkdir -p "$work/downloads" "$prefix/include" "$prefix/lib"
debian=http://deb.debian.org

# Each source file with its pinned SHA-256: a changed download is refused.
fetch() {
  local url=$1 sum=$2 file="$work/downloads/${1##*/}"
  curl -fsSL --retry 3 -o "$file" "$url"
  echo "$sum  $file" | sha256sum -c --quiet - || { echo "windows-deps: $url changed" >&2; exit 1; }
}
fetch $debian/debian/pool/main/libd/libdeflate/libdeflate_1.14.orig.tar.gz \
  89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac
fetch $debian/debian/pool/main/libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz \
  a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
fetch "$debian/debian-security/pool/updates/main/libp/libpng1.6/libpng1.6_1.6.39-2+deb12u3.debian.tar.xz" \
  92e2c156f9be57eab8bc6cbe8c07ad1fc8323e1945bfa284da8592d749faa962

cross_build() {  # SOURCE_DIR NAME [CMAKE ARGUMENTS...]
  local source=$1 name=$2
  shift 2
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$work/$name.log"
  cmake --build "$work/build-$name" >>"$work/$name.log"
  cmake --install "$work/build-$name" >>"$work/$name.log"
  echo "windows-deps: $name built"
}

cd "$work"
# libdeflate 1.14 has only a Makefile for Unix: its library is its lib/ sources.
tar xf downloads/libdeflate_1.14.orig.tar.gz
(cd libdeflate-1.14 &&
  for source in lib/*.c lib/*/*.c; do
    x86_64-w64-mingw32-gcc-posix -O2 -I. -c "$source" -o "${source//\//_}.o" || exit 1
  done &&
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libdeflate.a" ./*.o &&
  cp libdeflate.h "$prefix/include/")
echo "windows-deps: libdeflate built"

tar xf downloads/libpng1.6_1.6.39.orig.tar.gz
tar xf "downloads/libpng1.6_1.6.39-2+deb12u3.debian.tar.xz"
(cd libpng-1.6.39 && grep -v '^#' ../debian/patches/series |
  while read -r patch; do [[ -n $patch ]] && patch -p1 -s <"../debian/patches/$patch"; done)
cross_build libpng-1.6.39 libpng -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

cross_build /usr/src/googletest googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

# The header-only libraries, seen without the rest of /usr/include.
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
ln -sfn /usr/include/asio "$prefix/include/asio"
ln -sfn /usr/include/asio.hpp "$prefix/include/asio.hpp"

rm -rf "$work"
touch "$stamp"
