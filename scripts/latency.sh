#!/bin/sh
# The real game's input lag on a private Xvfb (the probe starts it): key
# presses sent through XTEST, the window's pixels read back as the X server
# reports them changed.
#
#   scripts/latency.sh [GAME] [option]...
#   scripts/latency.sh --wine [option]...
#   scripts/latency.sh --wine-floor [MODE] [option]...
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
# --wine measures zorvants.exe from the Windows zip (made by
# scripts/windows.sh when missing) under Wine instead, in a Wine prefix of
# its own (build-lat/wine-prefix); --wine-floor measures the floor program,
# benchmarks/wine_floor, a Windows program that only answers Down as a menu
# does: Wine's own floor on the same path (MODE window, thread, thread-wake,
# thread-look or frames, as its source says; the menu alone).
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
wine=no
case "${1:-}" in
--wine)
    wine=game
    shift
    ;;
--wine-floor)
    wine=floor
    shift
    floor_mode=window
    case "${1:-}" in
    window | thread | thread-wake | thread-look | frames)
        floor_mode=$1
        shift
        ;;
    esac
    ;;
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

if [ "$wine" = no ]; then
    exec "$tree/zorvants_input_lag" --game "$game" "$@"
fi

# The zip as a player unpacks it (or the floor program), and a Wine prefix
# of the probe's own, made once (about 10 s) with DirectDraw drawn through
# GDI as the Wine checks do.
install_needs windows
rm -rf "$tree/wine-game"
mkdir -p "$tree/wine-game"
if [ "$wine" = game ]; then
    zip=$(ls "$root"/build-windows/ZORVANTS-*-windows-x86_64.zip 2>/dev/null | tail -n 1)
    if [ -z "$zip" ]; then
        "$root/scripts/windows.sh"
        zip=$(ls "$root"/build-windows/ZORVANTS-*-windows-x86_64.zip | tail -n 1)
    fi
    unzip -q "$zip" -d "$tree/wine-game"
    set -- --wine "$(dirname "$(ls "$tree"/wine-game/*/zorvants.exe)")" "$@"
else
    x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -Werror -static -mwindows \
        -o "$tree/wine-game/wine_floor.exe" "$root/benchmarks/wine_floor/wine_floor.cpp" \
        -lwinmm -ldsound || fail "the floor program did not build"
    set -- --wine "$tree/wine-game" --exe "wine_floor.exe $floor_mode" --only menu "$@"
fi
WINEPREFIX="$tree/wine-prefix"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
at_exit 'wineserver -k 2>/dev/null'
if ! grep -qs '"renderer"="gdi"' "$WINEPREFIX/user.reg"; then
    . "$root/scripts/lib/xvfb.sh"
    start_private_xvfb
    say "making the Wine prefix $WINEPREFIX"
    { wineboot -i && wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f &&
        wineserver -w; } >/dev/null 2>&1 || fail "the Wine prefix could not be made"
    kill "$xvfb"
fi
"$tree/zorvants_input_lag" "$@"
