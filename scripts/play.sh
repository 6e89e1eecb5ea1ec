#!/bin/sh
# Installs what building and playing need (nothing for the tests), builds the
# game and its art, and starts it from the folder that holds its datafiles.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh game

build=${ZORVANTS_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANTS_TESTS=OFF \
    -DZORVANTS_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zorvants zorvants_art

cd "$build"
exec ./zorvants
