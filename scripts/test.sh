#!/bin/sh
# Installs what is missing, builds the game and its tests with AddressSanitizer
# and UBSan, starts a private X server and runs every test.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh test

build=${ZORVANTS_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZORVANTS_SANITIZE=ON -DZORVANTS_TESTS=ON \
    -DZORVANTS_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# A private X server for the end-to-end tests; -displayfd picks a free number.
. scripts/lib/xvfb.sh
start_private_xvfb
trap 'kill $xvfb 2>/dev/null || true' EXIT INT TERM

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
