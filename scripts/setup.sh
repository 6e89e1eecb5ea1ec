#!/bin/sh
# Installs the Debian 12 packages one kind of work needs; does nothing when
# they are all present. Every script of the project calls it for its own set.
#
#   scripts/setup.sh [SET...]     (default: game)
#
#   game     build the game and its art, and play it (scripts/play.sh)
#   test     the test suite (scripts/test.sh): GoogleTest, Xvfb and the X
#            libraries that drive the game (XTEST, DAMAGE, shared memory),
#            the benchmarks it also builds, clang and valgrind for the
#            fuzzing run it includes
#   bench    the benchmarks and the input-lag tool (scripts/bench.sh,
#            scripts/latency.sh)
#   fuzz     the datafile fuzzer (fuzz/run.sh)
#   package  the Debian package and its checks (scripts/package.sh): the
#            packaging tools (lintian, blhc, hardening-check, autopkgtest,
#            reprotest with faketime, disorderfs and the locale compiler) and
#            the package's build dependencies
#   windows  the Windows zip and its checks under Wine (scripts/windows.sh):
#            the MinGW-w64 cross compiler, Wine, zip and the icon packer,
#            besides what the game's own build needs for the art, and
#            GoogleTest and the X test libraries for the checks that play it
#   web      the web page and its checks (scripts/web.sh): Debian's
#            emscripten, node and npm (the checks' packages come from their
#            lock file), zip, and Chromium and Firefox to play the page in,
#            besides what the game's own build needs for the art, and
#            GoogleTest, Xvfb and the X test libraries for the Linux game
#            the checks compare the page with
#
# ZORVANTS_NO_INSTALL=1 installs nothing, for those who manage their packages
# themselves: the sets' commands are looked for instead, and the first one
# missing is named.
set -eu
. "$(dirname "$0")/lib/common.sh"

game="cmake g++ make pkgconf liballegro4-dev libasound2-dev libx11-dev libpng-dev zlib1g-dev libfreetype-dev
fonts-dejavu-core fonts-dejavu-extra x11-utils"
fuzz="clang libclang-rt-14-dev valgrind"
test="googletest libgtest-dev libbenchmark-dev libx11-dev libxext-dev libxtst-dev libxdamage-dev
xvfb xdotool imagemagick alsa-utils allegro4-doc $fuzz"
bench="libbenchmark-dev libx11-dev libxext-dev libxtst-dev libxdamage-dev xvfb"
windows="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
binutils-mingw-w64-x86-64 patch wine wine64 zip unzip icoutils xvfb
googletest libgtest-dev libx11-dev libxext-dev libxtst-dev libxdamage-dev"
web="emscripten nodejs zip unzip patch chromium firefox-esr xvfb coturn
googletest libgtest-dev libx11-dev libxext-dev libxtst-dev libxdamage-dev"
package="build-essential debhelper dpkg-dev lintian desktop-file-utils appstream man-db xvfb
xdotool imagemagick blhc devscripts autopkgtest reprotest diffoscope-minimal faketime disorderfs
locales"

# The commands each set brings, looked for with ZORVANTS_NO_INSTALL=1.
mingw=x86_64-w64-mingw32
game_tools="cmake c++ make pkg-config"
fuzz_tools="clang++ valgrind"
test_tools="Xvfb xdotool import $fuzz_tools"
bench_tools="Xvfb"
windows_tools="$mingw-gcc-posix $mingw-g++-posix $mingw-windres $mingw-objdump $mingw-strip patch
wine wineserver zip unzip icotool Xvfb sha256sum"
web_tools="emcc em++ emar emcmake node npm zip unzip patch sha256sum chromium firefox-esr Xvfb turnserver"
package_tools="dpkg-buildpackage dpkg-checkbuilddeps lintian desktop-file-validate appstreamcli man
Xvfb xdotool import blhc hardening-check autopkgtest reprotest faketime disorderfs localedef"

[ $# -gt 0 ] || set -- game
packages=""
tools=""
for set in "$@"; do
    case $set in
    game) packages="$packages $game" tools="$tools $game_tools" ;;
    test) packages="$packages $game $test" tools="$tools $game_tools $test_tools" ;;
    bench) packages="$packages $game $bench" tools="$tools $game_tools $bench_tools" ;;
    fuzz) packages="$packages $game $fuzz" tools="$tools $game_tools $fuzz_tools" ;;
    package) packages="$packages $package" tools="$tools $package_tools" ;;
    windows) packages="$packages $game $windows" tools="$tools $game_tools $windows_tools" ;;
    web)
        packages="$packages $game $web" tools="$tools $game_tools $web_tools"
        # Debian's npm, unless a node from elsewhere brought its own.
        command -v npm >/dev/null 2>&1 || packages="$packages npm"
        ;;
    *) echo "setup: unknown set '$set' (game, test, bench, fuzz, package, windows, web)" >&2; exit 2 ;;
    esac
done

if [ "${ZORVANTS_NO_INSTALL:-0}" = 1 ]; then
    # shellcheck disable=SC2086
    need_tools $tools
    pkg-config --exists allegro || fail "the Allegro 4 library is missing (pkg-config allegro finds nothing)"
    exit 0
fi

need_tools dpkg-query apt-get
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        case " $missing " in *" $p "*) ;; *) missing="$missing $p" ;; esac
    fi
done

if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
export DEBIAN_FRONTEND=noninteractive
updated=no
if [ -n "$missing" ]; then
    say "installing$missing"
    $sudo apt-get update -q
    updated=yes
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
fi

# The package's own build dependencies, read from debian/control.
case " $* " in
*" package "*)
    if ! (cd "$root" && dpkg-checkbuilddeps >/dev/null 2>&1); then
        say "installing the build dependencies of debian/control"
        [ "$updated" = yes ] || $sudo apt-get update -q
        (cd "$root" && $sudo apt-get build-dep -y -q --no-install-recommends ./)
    fi
    ;;
esac
