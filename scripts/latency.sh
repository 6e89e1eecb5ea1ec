#!/bin/sh
# The real game's input lag on a private Xvfb (the probe starts it): key
# presses sent through XTEST, the window's pixels read back as the X server
# reports them changed.
# Builds the game (Release) and the probe into build-lat/ unless a game binary
# is given, so that two builds can be compared on the same machine.
set -eu

usage() {
    cat <<'EOF'
Usage: scripts/latency.sh [GAME] [option]...
Measures the input lag of the game binary GAME (its datafiles beside it;
by default the Release build made here in build-lat/) under a private Xvfb:
  menu   Down -> the next entry highlighted
  round  Vexia's punch -> the first changed picture of her
200 presses each at random moments, each let go and the game idle again
before the next, and as many controls (no press) that must show nothing.
Prints min, median, mean, p95, p99 and max in ms and in 60 Hz frames, and
the share of presses in each one-frame bucket. Takes about 10 minutes.

  --presses N   presses of each kind, and as many controls (200)
  --only WHAT   only "menu" or only "round"
  --key KEY     "s" punch (the default) or "a" hard punch
  --poll        read the window with XGetImage as fast as it goes
  --seed N      seed of the random moments
  --cpu S       the game's processor share over S seconds at the menu and
                in a computer-against-computer round, instead of the lag
Exit status 1 when a control showed a reaction (the figures do not hold).
The build directory is ZORVANTS_LATENCY_BUILD (build-lat).
EOF
}

game=""
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
-* | "") ;;
*)
    # Taken from where the script was started, before it moves.
    game=$(realpath "$1")
    shift
    ;;
esac
cd "$(dirname "$0")/.."

./scripts/setup.sh bench

build=${ZORVANTS_LATENCY_BUILD:-build-lat}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVANTS_SANITIZE=OFF \
    -DZORVANTS_TESTS=OFF -DZORVANTS_BENCHMARKS=ON >/dev/null
if [ -z "$game" ]; then
    cmake --build "$build" -j 2 --target zorvants zorvants_art zorvants_input_lag
    game=$(realpath "$build/zorvants")
else
    cmake --build "$build" -j 2 --target zorvants_input_lag
fi

"$build/zorvants_input_lag" --game "$game" "$@"
