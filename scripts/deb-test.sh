#!/usr/bin/env bash
# Builds the .deb with CPack in a Release build directory of its own, has
# lintian check it (any error or warning fails the run), checks what it holds,
# extracts it, and runs the packaged kelm and kelm-dump: kelm converts a
# sample, kelm-dump checks the dictionary and its text gives the same
# dictionary back.
# Usage: scripts/deb-test.sh [build directory, default build-deb]
# The directory is configured without tests and benchmarks: give it one that
# nothing else uses.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-deb}
scripts/install-deps.sh lintian
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELM_BUILD_TESTS=OFF -DKELM_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j2
(cd "$dir" && rm -f kelm_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/kelm_*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Maintainer\|Depends\):/   \1:/p'

echo "== lintian"
lintian --display-info --pedantic --fail-on error,warning "$deb"

version=$(dpkg-deb --field "$deb" Version)
logged=$(dpkg-parsechangelog --file packaging/changelog --show-field Version)
if [ "$version" != "$logged" ]; then
  echo "the package is version $version, packaging/changelog's last entry $logged" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/kelm
for f in usr/bin/kelm usr/bin/kelm-dump usr/share/man/man1/kelm.1.gz usr/share/man/man1/kelm-dump.1.gz \
    usr/share/doc/kelm/README.md usr/share/doc/kelm/copyright usr/share/doc/kelm/changelog.gz; do
  [ -f "$work/root/$f" ] || { echo "the package lacks $f" >&2; exit 1; }
done
# Compressed without name or time stamp: the same bytes as gzip -9n gives here.
for page in kelm.1 kelm-dump.1; do
  gzip -9n -c "man/$page" | cmp - "$work/root/usr/share/man/man1/$page.gz"
done
gzip -9n -c packaging/changelog | cmp - "$doc/changelog.gz"
# The licence in the copyright file is LICENSE's, word for word.
sed -n 's/^ //p' "$doc/copyright" | sed 's/^\.$//' >"$work/notice"
grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)\$" "$doc/copyright"
sed -n '/^Permission is hereby granted/,$p' LICENSE | cmp - "$work/notice"

bin=$work/root/usr/bin
"$bin/kelm-dump" --version
export SOURCE_DATE_EPOCH=1700000000 TEMP=$work
"$bin/kelm" examples/sample-utf8.txt "$work/a.dic" >/dev/null
"$bin/kelm-dump" --check "$work/a.dic"
"$bin/kelm-dump" "$work/a.dic" >"$work/a.txt"
"$bin/kelm" "$work/a.txt" "$work/b.dic" >/dev/null
cmp "$work/a.dic" "$work/b.dic"
echo "== the packaged programs run: kelm-dump's text gives kelm the same dictionary"
