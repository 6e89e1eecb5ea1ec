#!/bin/sh
# Installs what is missing, builds the game (its art included) and starts it
# from the folder that holds its datafiles.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh

build=${ZORVANTS_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANTS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zorvants zorvants_art

cd "$build"
exec ./zorvants
