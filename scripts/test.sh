#!/bin/sh
# Installs what is missing, builds the game and its tests with AddressSanitizer
# and UBSan, and runs every test. The end-to-end tests start each game on an X
# server of its own (Xvfb), so they run side by side and beside the others;
# a game spends most of its time asleep between passes, so more tests run at
# once than there are cores (ZORVANTS_TEST_JOBS says how many).
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh test

build=${ZORVANTS_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZORVANTS_SANITIZE=ON -DZORVANTS_TESTS=ON \
    -DZORVANTS_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

jobs=${ZORVANTS_TEST_JOBS:-$(($(nproc) * 2))}
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
