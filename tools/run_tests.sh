#!/usr/bin/env bash
# Configures, builds and runs every test: the normal build, the sanitizer build and the
# bounded fuzz runs. Build folders live under build/ in the source tree. Every build runs
# even when an earlier one failed, so one run shows all failures; the exit code is 1 when
# any of them failed.
#
# Every build treats a compiler warning as an error (TRV_WERROR), so that none creeps in.
#
# TRV_FIXTURES_DIR in the environment names the folder of the real fixture files and makes
# them required (a missing fixture fails its test); without it the builds look beside the
# checkout and skip the tests that read fixtures when that folder is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
failed=()
fixtures=()
if [ -n "${TRV_FIXTURES_DIR:-}" ]; then
  fixtures=("-DTRV_FIXTURES_DIR=$(realpath -m "$TRV_FIXTURES_DIR")")
fi

run_build() {  # name, then extra cmake arguments
  local name=$1; shift
  local dir=build/$name
  echo "=== $name: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja -DTRV_WERROR=ON "$@" >/dev/null ||
     ! cmake --build "$dir" -j "$jobs"; then
    failed+=("$name (build)")
    return
  fi
  echo "=== $name: tests"
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600; then
    failed+=("$name (tests)")
  fi
}

run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${fixtures[@]}"
run_build asan -DCMAKE_BUILD_TYPE=Debug -DTRV_SANITIZE=ON "${fixtures[@]}"
if [ -f fuzz/CMakeLists.txt ]; then
  run_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_FUZZ=ON -DTRV_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "=== FAILED: ${failed[*]}"
  exit 1
fi
echo "=== all builds and tests passed"
