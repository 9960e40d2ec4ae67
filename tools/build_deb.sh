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

# The package's version must be the packaged program's whole version, with "~" before
# the letters of a pre-release (0.99a8 is 0.99~a8): debian/changelog follows version.cc.
debs=("$out"/tarvik_"${version}"_*.deb)
unpacked=$(mktemp -d)
dpkg-deb -x "${debs[0]}" "$unpacked"
program=$("$unpacked/usr/bin/tarvik" --version | sed -n 's/^.*, v\([^/]*\)\/.*$/\1/p')
rm -rf "$unpacked"
if [ "$(echo "$program" | sed 's/\([0-9]\)\([a-z]\)/\1~\2/')" != "$version" ]; then
  echo "build_deb: the package is $version but the program is $program: update debian/changelog" >&2
  exit 1
fi
echo "=== package built in $((SECONDS - started)) s: $(ls "$out"/tarvik_*.deb)"
