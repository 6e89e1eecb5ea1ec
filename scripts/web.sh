#!/bin/sh
# Builds ZORVANTS for a web page with Debian's emscripten:
#   1. the library: Allegro's own source, fetched and checked as the Windows
#      build does (scripts/lib/allegro-build.sh), with the browser port's
#      changes (web/allegro/patches), its portable core compiled with the
#      port's drivers (web/allegro), once (kept in build-web/allegro);
#   2. the art: a Linux build's datafiles, byte for byte (the CMake preset
#      web-native, build-web/native, which no other script touches; the
#      browser checks compare the page with the Linux game built there);
#   3. the game, its page and the headless runner for node (the preset web,
#      build-web/game and build-web/runner);
#   4. the site, build-web/ZORVANTS-<version>-web/: index.html, zorvants.js,
#      zorvants.wasm and the datafiles, which the page fetches; and
#      build-web/ZORVANTS-<version>-web.zip of the same files, with fixed
#      times and sorted entries, index.html at its root.
#
#   scripts/web.sh [--test]
#
#   --test   then checks the build: the runner under node plays the Linux
#            runner's rounds, trace for trace; the site's datafiles are the
#            Linux build's; and the page's checks in a headless browser
#            (tests/web/run.sh SITE build-web/native).
#
# ZORVANTS_JOBS sets how many compilers, ZORVANTS_NO_INSTALL=1 installs
# nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"
out="$root/build-web"
take_test_option "$@"

install_needs web
need_tools cmake apt-get sha256sum tar patch zip node emcc em++ emar emcmake
# emcc runs its JavaScript parts under node, which must find Debian's
# node modules (acorn).
NODE_PATH=/usr/share/nodejs
export NODE_PATH

version=$(project_version)
name="ZORVANTS-$version-web"
site="$out/$name"
mkdir -p "$out"

. "$root/scripts/lib/allegro-build.sh"
. "$root/scripts/lib/release.sh"

# The site: the page, the program and the datafiles, plain files for any
# host whatever the umask and the linker left; and its zip.
write_site() {
    rm -rf "$site"
    mkdir -p "$site"
    cp "$game/game/index.html" "$game/game/zorvants.js" "$game/game/zorvants.wasm" "$site/"
    copy_datafiles "$site"
    chmod 644 "$site"/*
    write_release_zip "$out/$name.zip" "$site"
    say "wrote $site and $out/$name.zip"
}

allegro="$out/allegro"
port="$root/web/allegro"
allegro_patches=$(ls "$port"/patches/*.patch)
allegro_compiler=emcc
build_allegro "for a web page" "" "" emcmake cmake -S "$port" -DALLEGRO_SOURCE_DIR="$allegro/src"
build_native_art web-native "$out/native.log" zorvants-runner
build_release_programs web "$out/game.log" "for a web page"
write_site

[ "$test" = yes ] || exit 0

# --- --test ----------------------------------------------------------------------

check_runner_rounds "the runner under node" "$game/runner" node --no-experimental-fetch zorvants-runner.js
check_datafiles "$site" "the site"
say "the site's datafiles are the Linux build's"

# The page against the Linux game, whose pictures the reader draws.
say "building the browser checks' picture reader in $native"
cmake --build "$native" -j"$jobs" --target zorvants_picture_reader >"$out/checks.log" 2>&1 ||
    { tail -n 30 "$out/checks.log" >&2; fail "the picture reader did not build; see $out/checks.log"; }
"$root/tests/web/run.sh" "$site" "$native" || fail "the page does not pass its checks in the browser"
