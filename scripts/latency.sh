#!/bin/sh
# The real game's input lag on a private Xvfb (the probe starts it): key
# presses sent through XTEST, the window's pixels read back as the X server
# reports them changed.
#
#   scripts/latency.sh [GAME] [option]...
#
# Measures the input lag of the game binary GAME (its datafiles beside it;
# by default the Release build of the latency preset, in build-lat/, so that
# two builds can be compared on the same machine):
#   menu   Down -> the next entry highlighted
#   round  Vexia's punch -> the first changed picture of her
# 200 presses each at random moments, each let go and the game idle again
# before the next, and as many controls (no press) that must show nothing.
# Prints min, median, mean, p95, p99 and max in ms and in 60 Hz frames, and
# the share of presses in each one-frame bucket. Takes about 10 minutes.
#
#   --presses N   presses of each kind, and as many controls (200)
#   --only WHAT   only "menu" or only "round"
#   --key KEY     "s" punch (the default) or "a" hard punch
#   --poll        read the window with XGetImage as fast as it goes
#   --seed N      seed of the random moments
#   --cpu S       the game's processor share over S seconds at the menu and
#                 in a computer-against-computer round, instead of the lag
# Exit status 1 when a control showed a reaction (the figures do not hold).
# ZORVANTS_LATENCY_BUILD names another folder to build in, ZORVANTS_JOBS how
# many compilers, ZORVANTS_NO_INSTALL=1 installs nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"

game=""
case "${1:-}" in
-* | "") ;;
*)
    game=$(realpath "$1")
    shift
    ;;
esac

install_needs bench
configure_preset latency "${ZORVANTS_LATENCY_BUILD:-}"
if [ -z "$game" ]; then
    cmake --build "$tree" -j "$jobs" --target zorvants zorvants_art zorvants_input_lag
    game="$tree/zorvants"
else
    cmake --build "$tree" -j "$jobs" --target zorvants_input_lag
fi

"$tree/zorvants_input_lag" --game "$game" "$@"
