#!/bin/sh
# Builds ZORVANTS for 64-bit Windows on Debian, by cross-compiling:
#   1. the library: Allegro's own source from Debian's allegro4.4 source
#      package (the orig tarball, checked against the .dsc), with the
#      changes in packaging/windows/ (its keyboard under Wine, no sound device),
#      built static with its own CMake, once (kept in build-windows/allegro;
#      scripts/lib/allegro-build.sh);
#   2. the art: the Linux build's datafiles, byte for byte, and the icon cut
#      at the sizes Windows shows (the windows-native preset's Linux build,
#      in build-windows/native, which no other script touches);
#   3. the game and the headless runner (the windows preset, with
#      cmake/mingw-w64-x86_64.cmake, in build-windows/game);
#   4. build-windows/ZORVANTS-<version>-windows-x86_64.zip: the two programs,
#      the datafiles, LICENSE.txt and README.txt (CRLF line ends), with fixed
#      times and sorted entries, so the same tree gives the same zip.
#
#   scripts/windows.sh [--test]
#
#   --test   then checks the zip: the programs import only Windows' own DLLs,
#            the files and their line ends are right, and under Wine (a
#            private prefix, a private Xvfb) zorvants-runner.exe plays the
#            same rounds as the Linux runner, trace for trace; then the
#            tests' driver plays zorvants.exe (tests/wine, built in
#            build-windows/native): its menu is the Linux game's picture, a
#            round counts down, Exit, the close button, a missing data.dat
#            and no sound device behave as on Linux.
#
# ZORVANTS_JOBS sets how many compilers, ZORVANTS_NO_INSTALL=1 installs
# nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"
out="$root/build-windows"
take_test_option "$@"

install_needs windows
need_tools apt-get sha256sum tar

mingw=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
version=$(project_version)
name="ZORVANTS-$version-windows-x86_64"
mkdir -p "$out"

. "$root/scripts/lib/allegro-build.sh"
. "$root/scripts/lib/release.sh"

# --- 1. The library ---------------------------------------------------------

allegro="$out/allegro"
allegro_patches=$(ls "$root"/packaging/windows/allegro-*.patch)
allegro_inputs=$toolchain
allegro_compiler=$mingw-gcc-posix
build_windows_allegro() {
    # The core library alone.
    build_allegro "for Windows" \
        " -lgdi32 -lwinmm -lole32 -ldxguid -ldinput -lddraw -ldsound -lkernel32 -luser32 -lcomdlg32" \
        " -DALLEGRO_STATICLINK" \
        cmake -S "$allegro/src" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSHARED=off -DWANT_ALLEGROGL=off \
        -DWANT_LOADPNG=off -DWANT_LOGG=off -DWANT_JPGALLEG=off -DWANT_EXAMPLES=off -DWANT_TOOLS=off \
        -DWANT_TESTS=off -DWANT_DOCS=off
}

# --- 2. The art, from the Linux build ----------------------------------------

build_art() {
    build_native_art windows-native "$out/native.log" zorvants_icon zorvants-runner zorvants-keys
    # The sizes Windows picks from: small ones for lists and title bars, 256
    # for large icon views (stored as PNG inside the .ico).
    rm -rf "$out/icons"
    "$native/artgen/zorvants_icon" "$native/data.dat" "$out/icons" zorvants 16 24 32 48 64 128 256 ||
        fail "the icon could not be cut from data.dat"
    small=""
    for size in 16 24 32 48 64 128; do
        small="$small $out/icons/${size}x$size/zorvants.png"
    done
    # shellcheck disable=SC2086
    icotool -c -o "$out/zorvants.ico" $small --raw="$out/icons/256x256/zorvants.png" ||
        fail "icotool could not make zorvants.ico"
}

# --- 3. The game and the runner for Windows -----------------------------------

build_game() {
    # The preset finds the library and the icon where these say.
    ZORVANTS_ALLEGRO_PREFIX="$allegro/install"
    ZORVANTS_WINDOWS_ICON="$out/zorvants.ico"
    export ZORVANTS_ALLEGRO_PREFIX ZORVANTS_WINDOWS_ICON
    build_release_programs windows "$out/game.log" "for Windows"
}

# --- 4. The zip ----------------------------------------------------------------

# Unix text to Windows text.
crlf() {
    sed 's/\r$//; s/$/\r/' "$1" >"$2"
}

write_readme() {
    # The key table comes from the game's own key sets.
    keys=$("$native/zorvants-keys" text) || fail "the key table could not be written"
    cat <<EOF
ZORVANTS $version for Windows (64-bit)
=======================================

A two-fighter fighting game: Vexia against Quillane, one round of 60 seconds.
Keep all the files of this folder together and start zorvants.exe. The game
reads data.dat, vexia.dat and quillane.dat from the folder it is started in.

Menu
  Up and Down choose an entry, Enter takes it; Left and Right set the sound
  volume on the "Sound" entry. "2 Players" puts two players at one keyboard,
  "Player vs Vexia" and "Player vs Quillane" put you against the computer,
  "Vexia vs Quillane" lets the computer fight itself. Escape ends a round;
  "Exit" or the window's close button ends the game.

$keys
  special       Down, then Forward with the hard punch on the next moment

How to play
  Walk up to the other fighter and strike; a blow that lands takes health
  off the bar at the top. A round ends when the clock runs out or three
  seconds after a fighter's health reaches 0; the one with more health wins.

zorvants-runner.exe plays rounds without a window, the computer on both
sides, and prints one line per round: zorvants-runner.exe --help says more.

Licences
  ZORVANTS is under the MIT licence (LICENSE.txt). data.dat holds letters
  drawn from the DejaVu Sans Bold and DejaVu Sans Condensed Bold fonts, which
  come under the Bitstream Vera licence (in LICENSE.txt). The programs
  contain the Allegro 4 library (giftware) and the MinGW-w64 runtime, whose
  terms are in LICENSE.txt as well.
EOF
}

write_licence() {
    cat "$root/LICENSE"
    echo
    echo "-------------------------------------------------------------------------------"
    echo "Fonts in data.dat"
    echo
    # Taken from the Debian copyright file, where the fonts' licence is kept.
    awk '/^Comment:/ { on = 1; sub(/^Comment: /, "") } /^$/ { on = 0 } on' \
        "$root/debian/copyright" | sed 's/^ //'
    echo
    awk '/^License: bitstream-vera/ { on = 1; next } /^[^ ]/ { on = 0 } on' \
        "$root/debian/copyright" | sed 's/^ \.$//; s/^ //'
    echo "-------------------------------------------------------------------------------"
    echo "Allegro 4 (linked into both programs), from its own source"
    echo
    cat "$allegro/src/docs/txt/license.txt"
    echo
    echo "-------------------------------------------------------------------------------"
    echo "MinGW-w64 runtime and winpthreads (linked into both programs), as Debian"
    echo "ships them"
    echo
    cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
}

write_zip() {
    stage="$out/stage/$name"
    rm -rf "$out/stage"
    mkdir -p "$stage"
    # The build time strip writes into the programs is the release's.
    epoch=$(release_epoch)
    for exe in zorvants.exe zorvants-runner.exe; do
        SOURCE_DATE_EPOCH=$epoch $mingw-strip -o "$stage/$exe" "$game/$exe"
    done
    copy_datafiles "$stage"
    write_readme >"$out/stage/README"
    write_licence >"$out/stage/LICENSE"
    crlf "$out/stage/README" "$stage/README.txt"
    crlf "$out/stage/LICENSE" "$stage/LICENSE.txt"
    rm "$out/stage/README" "$out/stage/LICENSE"
    zip_file="$out/$name.zip"
    write_release_zip "$zip_file" "$out/stage" "$name"
    say "wrote $zip_file"
}

build_windows_allegro
build_art
build_game
write_zip

[ "$test" = yes ] || exit 0

# --- --test ----------------------------------------------------------------------

make_work_dir

# DLLs that every Windows has; anything else would have to ship beside the
# programs.
windows_dlls="kernel32.dll user32.dll gdi32.dll msvcrt.dll ole32.dll oleaut32.dll winmm.dll
ddraw.dll dsound.dll dinput.dll dinput8.dll advapi32.dll shell32.dll comdlg32.dll"
windows_dlls=" $(echo $windows_dlls) "
unzip -q "$zip_file" -d "$work"
unpacked="$work/$name"
for exe in zorvants.exe zorvants-runner.exe; do
    dlls=$($mingw-objdump -p "$unpacked/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        tr 'A-Z' 'a-z' | tr -d '\r')
    [ -n "$dlls" ] || fail "$exe imports no DLL at all: objdump could not read it"
    for dll in $dlls; do
        case $windows_dlls in
        *" $dll "*) ;;
        *) fail "$exe imports $dll, which Windows does not ship" ;;
        esac
    done
    say "$exe imports only Windows' own DLLs:" $dlls
done

expected=$({ echo LICENSE.txt README.txt zorvants-runner.exe zorvants.exe | tr ' ' '\n'
    cat "$native/assets.list"; } | LC_ALL=C sort | tr '\n' ' ')
found=$(unzip -Z1 "$zip_file" | sed "s|^$name/||" | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected" ] || fail "the zip holds: $found; expected: $expected"
for text in LICENSE.txt README.txt; do
    # Every line ends in CR LF: no LF without its CR.
    if tr -d '\r' <"$unpacked/$text" | cmp -s - "$unpacked/$text" ||
        [ "$(grep -c "$(printf '\r')\$" "$unpacked/$text")" != "$(wc -l <"$unpacked/$text")" ]; then
        fail "$text does not have CR LF line ends"
    fi
done
check_datafiles "$unpacked" "the zip"
say "the zip holds the expected files, with CR LF text and the Linux datafiles"

# Wine in a prefix of its own under build-windows (made once: about 10 s),
# on a private X server, without its offers to install Mono or Gecko.
. "$root/scripts/lib/xvfb.sh"
start_private_xvfb
WINEPREFIX="$out/wine-prefix"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
at_exit 'wineserver -k 2>/dev/null'
if [ ! -f "$WINEPREFIX/user.reg" ] || ! grep -q '"renderer"="gdi"' "$WINEPREFIX/user.reg"; then
    say "making the Wine prefix $WINEPREFIX"
    wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
    # DirectDraw drawn through GDI, not through OpenGL, which Xvfb only has
    # in software: the game's window shows the same pixels either way, and
    # the game's share of a core drops from 35-90 % to about 6 %.
    wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f >>"$work/wineboot.log" 2>&1 &&
        wineserver -w || { cat "$work/wineboot.log" >&2; fail "Wine's renderer could not be set"; }
fi
check_runner_rounds "zorvants-runner.exe under Wine" "$unpacked" wine zorvants-runner.exe
check_runner_sync_test "zorvants-runner.exe under Wine" "$unpacked" wine zorvants-runner.exe

# The game itself under Wine, through the driver the Linux game's tests use.
say "building the checks of zorvants.exe under Wine in $native"
cmake --build "$native" -j"$jobs" --target wine_checks >"$out/checks.log" 2>&1 ||
    { tail -n 30 "$out/checks.log" >&2; fail "the checks under Wine did not build; see $out/checks.log"; }
ZORVANTS_WINE_GAME_DIR="$unpacked" "$native/tests/wine/wine_checks" ||
    fail "zorvants.exe does not pass its checks under Wine"
