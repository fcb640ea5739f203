#!/usr/bin/env bash
# Regenerates src/common/unicode_tables.inc from the system's ICU (libicu-dev).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -o "$work/generate" "$root/tools/unicode/generate_tables.cpp" \
  $(pkg-config --cflags --libs icu-uc)
"$work/generate" >"$work/tables.inc"
mv "$work/tables.inc" "$root/src/common/unicode_tables.inc"
