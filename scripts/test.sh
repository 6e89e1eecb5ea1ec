#!/bin/sh
# Installs what is missing, builds the game and its tests with AddressSanitizer
# and UBSan (the test preset, in build-test/), and runs every test. The
# end-to-end tests start each game on an X server of its own (Xvfb), so they
# run side by side and beside the others; a game spends most of its time
# asleep between passes, so more tests run at once than there are cores.
#
#   scripts/test.sh [ctest option]...     (-L e2e, -R Menu, ...)
#
# ZORVANTS_TEST_BUILD names another folder to build in, ZORVANTS_TEST_JOBS
# how many tests run at once (twice the processors), ZORVANTS_JOBS how many
# compilers, ZORVANTS_NO_INSTALL=1 installs nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"

install_needs test
configure_preset test "${ZORVANTS_TEST_BUILD:-}"
cmake --build "$tree" -j "$jobs"

ctest --test-dir "$tree" --output-on-failure -j "${ZORVANTS_TEST_JOBS:-$((jobs * 2))}" "$@"
