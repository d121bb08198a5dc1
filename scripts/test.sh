#!/usr/bin/env bash
# Builds everything and runs every test: the fuzzers briefly, the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the services and their clients under
# ThreadSanitizer, then the tests of the normal build. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
export LUDO_WERROR=ON

cleanup() { [ -n "${LUDO_PG_STOP:-}" ] && eval "$LUDO_PG_STOP" || true; }
trap cleanup EXIT
if [ -x scripts/start-test-postgres.sh ]; then
  # Prints the exports LUDO_TEST_PG (a connection string) and LUDO_PG_STOP (how to stop it).
  eval "$(scripts/start-test-postgres.sh)"
fi

./scripts/build.sh release
./scripts/build.sh asan
./scripts/build.sh tsan

if ls fuzz/*.cpp >/dev/null 2>&1; then
  ./scripts/build.sh fuzz
  secs=${LUDO_FUZZ_SECONDS:-15}
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus="fuzz/corpus/$name"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "fuzz: $name for ${secs}s"
    ./build-fuzz/fuzz/"$name" -max_total_time="$secs" -print_final_stats=0 "$work" >"$work.log" 2>&1 \
      || { tail -n 40 "$work.log"; echo "fuzz: $name found a fault"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
echo "== services, their clients and the programs under ThreadSanitizer"
# The storage pools, the HTTP workers and the UDP service threads are what run concurrently.
# Debian's cpp-httplib is built without ThreadSanitizer, so what it synchronises inside
# itself is invisible: accesses its own code makes are not checked, ours all are.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -L 'services|e2e' --output-on-failure -j "$jobs" --timeout 600
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
