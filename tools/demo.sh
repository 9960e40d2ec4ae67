#!/usr/bin/env bash
# The demo: builds tarvik, lays out the demo system of examples/demo/ in a temporary
# folder, puts a request from the node 2:5020/1 into its netmail folder, runs
# `tarvik scan /v` there and shows the reply as the node reads it and what changed in
# both configuration files. Set KEEP=1 to keep the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# A fresh machine may lack the build tools: install them (as root).
bash tools/setup.sh

build=build/demo
echo "=== Building tarvik in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_TESTS=OFF >/dev/null
cmake --build "$build" --target tarvik demo_netmail >/dev/null
tarvik=$PWD/$build/tarvik
netmail_tool=$PWD/$build/tools/demo_netmail

demo=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-demo.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$demo"' EXIT; fi
cp -R examples/demo/. "$demo/"
mkdir -p "$demo/netmail"
cp "$demo/Tarvik.CFG" "$demo/Tarvik.CFG.orig"
cp "$demo/squish.cfg" "$demo/squish.cfg.orig"
cd "$demo"

request=("-DEMO.CHAT" "+DEMO.TECH" "+DEMO.ANNOUNCE" "%PAUSE A" "+DEMO.NOPE")
echo
echo "=== The request from Anna Berg, 2:5020/1, to Tarvik at 2:5020/9999 (subject: her password)"
printf '    %s\n' "${request[@]}"
"$netmail_tool" post netmail "Anna Berg" 2:5020/1 Tarvik 2:5020/9999 apple "${request[@]}"

echo
echo "=== tarvik scan /v"
status=0
"$tarvik" scan /v 2>scan.log || status=$?
echo "(exit code $status: 1 means netmail was written)"
echo
echo "=== What tarvik logged"
grep -E '^[-*!] ' scan.log || true

echo
echo "=== The reply, as the node reads it"
"$netmail_tool" show netmail

for file in squish.cfg Tarvik.CFG; do
  echo "=== What changed in $file"
  diff -u --label "$file (before)" --label "$file (after)" "$file.orig" "$file" || true
  echo
done
if [ "${KEEP:-0}" = 1 ]; then echo "The demo system is kept in $demo"; fi
