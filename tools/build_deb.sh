#!/usr/bin/env bash
# Builds the Debian package of Tarvik from this tree with Debian's own tools
# (dpkg-buildpackage, debhelper's CMake build system) and checks it with lintian, which
# must find no errors. The tree is copied first, so the build leaves nothing in it.
#
#   bash tools/build_deb.sh [output folder]     (default: build/deb)
#
# The packages end up in the output folder: install with apt-get install ./tarvik_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
out=$(realpath -m "${1:-build/deb}")
version=$(dpkg-parsechangelog -S Version)
src="$out/src/tarvik-$version"

started=$SECONDS
rm -rf "$out"
mkdir -p "$src"
# What git tracks, plus new files it does not ignore: never build folders.
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - | tar -C "$src" -xf -

(cd "$src" && dpkg-buildpackage -us -uc -b -Jauto)
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
rm -rf "$out/src"

changes=("$out"/tarvik_"${version}"_*.changes)
lintian --fail-on error --info "${changes[0]}"
echo "=== package built in $((SECONDS - started)) s: $(ls "$out"/tarvik_*.deb)"
