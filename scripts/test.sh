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
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fifo"' EXIT INT TERM
display=$(head -n 1 "$fifo")
export DISPLAY=":$display"

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
