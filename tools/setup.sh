#!/usr/bin/env bash
# Installs, with apt-get, the build and test tools that this machine lacks: the compilers,
# CMake and Ninja, GoogleTest, Google Benchmark, libFuzzer's runtime, the JSON library,
# Python 3 and the CrashMail II tosser that the message base tests use as a peer,
# Chromium with its driver and Python's WebDriver client for the web page's browser test,
# and debhelper and lintian for the Debian package. Does nothing when all of them are there; needs root otherwise.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev python3 crashmail debhelper dpkg-dev lintian
          chromium chromium-driver python3-selenium)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing, run as root to install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
