#!/usr/bin/env bash
# Installs the .deb into a throwaway root with dpkg, checks what it put there and that the
# program in it runs, then removes it and checks that nothing of it is left.
set -euo pipefail
deb=$(ls "${1:-build/package}"/nimbrel_*_amd64.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --force-depends --force-not-root --log=/dev/null)

fail() { echo "package: $*" >&2; exit 1; }

# Debian's own checks of a package: no error and no warning.
lintian_said=$(lintian --allow-root --no-tag-display-limit "$deb" 2>&1 || true)
if grep -q '^[EW]:' <<<"$lintian_said"; then fail "lintian: $lintian_said"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libssl3 xdg-utils; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

"${dpkg[@]}" -i "$deb" >/dev/null 2>&1 || fail "dpkg -i failed"
for file in usr/bin/nimbrel usr/share/applications/com.corvalent.app.desktop \
            usr/share/icons/hicolor/scalable/apps/com.corvalent.app.svg usr/share/man/man1/nimbrel.1.gz \
            usr/share/doc/nimbrel/copyright usr/share/doc/nimbrel/changelog.gz; do
  [[ -f $root/$file ]] || fail "$file not installed"
done
file "$root/usr/bin/nimbrel" | grep -q "stripped" && ! file "$root/usr/bin/nimbrel" | grep -q "not stripped" \
  || fail "the program is not stripped"
grep -q '^Comment=A small, fast clipboard history' "$root/usr/share/applications/com.corvalent.app.desktop" \
  || fail "the desktop entry has no English Comment"
grep -qx 'StartupWMClass=Nimbrel' "$root/usr/share/applications/com.corvalent.app.desktop" \
  || fail "the desktop entry does not name the window's class"
# The menu's icon reads on a dark menu: drawn on black, it is mostly light.
brightness=$(rsvg-convert -w 48 "$root/usr/share/icons/hicolor/scalable/apps/com.corvalent.app.svg" |
  convert - -background black -flatten -colorspace Gray -format '%[fx:mean]' info:)
awk -v b="$brightness" 'BEGIN { exit !(b > 0.5) }' || fail "the menu icon is dark on a dark menu ($brightness)"
version=$("$root/usr/bin/nimbrel" --version)
[[ $version == "Nimbrel $(dpkg-deb -f "$deb" Version)" ]] || fail "the installed program says: $version"
gzip -dc "$root/usr/share/man/man1/nimbrel.1.gz" | grep -q '^\.TH NIMBREL 1' || fail "no manual page"

"${dpkg[@]}" -r nimbrel >/dev/null 2>&1 || fail "dpkg -r failed"
left=$(find "$root/usr" -type f 2>/dev/null | head -5 || true)
[[ -z $left ]] || fail "left behind after removal: $left"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes) installs, runs and removes cleanly"
