#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [release|asan|tsan|fuzz]
# With LUDO_WERROR=ON in the environment (the test run sets it) warnings are errors; the
# build folder keeps that setting until it is given again.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=$(nproc)
case "$flavour" in
  release) dir=build; opts=() ;;
  asan) dir=build-asan; opts=(-DLUDO_SANITIZE=ON -DLUDO_DESKTOP=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  # Optimised, as ThreadSanitizer's cost is in every memory access; the services and their
  # clients are what run threads, so no window.
  tsan) dir=build-tsan; opts=(-DLUDO_TSAN=ON -DLUDO_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  fuzz) dir=build-fuzz; opts=(-DLUDO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  *) echo "build.sh: unknown flavour $flavour (release, asan, tsan or fuzz)" >&2; exit 2 ;;
esac
if [ -n "${LUDO_WERROR:-}" ]; then
  opts+=(-DLUDO_WERROR="$LUDO_WERROR")
fi
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
