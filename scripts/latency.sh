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
       scripts/latency.sh --wine [option]...
       scripts/latency.sh --wine-floor [MODE] [option]...
Measures the input lag of the game binary GAME (its datafiles beside it;
by default the Release build made here in build-lat/) under a private Xvfb,
or with --wine that of zorvants.exe from the Windows zip (made by
scripts/windows.sh when missing) under Wine, in a prefix of its own, or with
--wine-floor that of benchmarks/wine_floor, a Windows program that only
answers Down as a menu does: Wine's own floor (MODE window, thread,
thread-wake or frames, as its source says; the menu alone):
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
wine=no
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
--wine)
    wine=game
    shift
    ;;
--wine-floor)
    wine=floor
    shift
    floor_mode=window
    case "${1:-}" in
    window | thread | thread-wake | frames)
        floor_mode=$1
        shift
        ;;
    esac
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

if [ "$wine" = no ]; then
    exec "$build/zorvants_input_lag" --game "$game" "$@"
fi

# The zip as a player unpacks it (or the floor program), and a Wine prefix
# of the probe's own, made once (about 10 s) with DirectDraw drawn through
# GDI as the Wine checks do.
./scripts/setup.sh windows
rm -rf "$build/wine-game"
mkdir -p "$build/wine-game"
if [ "$wine" = game ]; then
    zip=$(ls build-windows/ZORVANTS-*-windows-x86_64.zip 2>/dev/null | tail -n 1)
    [ -n "$zip" ] || { ./scripts/windows.sh && zip=$(ls build-windows/ZORVANTS-*-windows-x86_64.zip | tail -n 1); }
    unzip -q "$zip" -d "$build/wine-game"
    folder=$(realpath "$(dirname "$(ls "$build"/wine-game/*/zorvants.exe)")")
    set -- --wine "$folder" "$@"
else
    x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -Werror -static -mwindows \
        -o "$build/wine-game/wine_floor.exe" benchmarks/wine_floor/wine_floor.cpp -lwinmm -ldsound
    set -- --wine "$(realpath "$build/wine-game")" --exe "wine_floor.exe $floor_mode" --only menu "$@"
fi
WINEPREFIX=$(realpath "$build")/wine-prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM
if ! grep -qs '"renderer"="gdi"' "$WINEPREFIX/user.reg"; then
    . ./scripts/lib/xvfb.sh
    start_private_xvfb
    echo "latency: making the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 && wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f \
        >/dev/null 2>&1 && wineserver -w || { echo "latency: wineboot failed" >&2; exit 1; }
    kill "$xvfb"
    xvfb=
fi
"$build/zorvants_input_lag" "$@"
