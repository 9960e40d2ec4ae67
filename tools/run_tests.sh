#!/usr/bin/env bash
# Configures, builds and runs every test: the normal build, the sanitizer build and the
# bounded fuzz runs. Build folders live under build/ in the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_build() {  # folder, then extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DTRV_SANITIZE=ON
if [ -f fuzz/CMakeLists.txt ]; then
  run_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_FUZZ=ON -DTRV_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++
fi
