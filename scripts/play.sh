#!/bin/sh
# Installs what building and playing need (nothing for the tests), builds the
# game and its art (the play preset, in build/), and starts it from the
# folder that holds its datafiles.
#
#   scripts/play.sh
#
# ZORVANTS_BUILD names another folder to build in, ZORVANTS_JOBS how many
# compilers, ZORVANTS_NO_INSTALL=1 installs nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"

install_needs game
configure_preset play "${ZORVANTS_BUILD:-}"
cmake --build "$tree" -j "$jobs" --target zorvants zorvants_art

cd "$tree"
exec ./zorvants
