#!/bin/sh
# Builds ZORVANTS for a web page with Debian's emscripten:
#   1. the library: Allegro's own source, fetched and checked as the Windows
#      build does (scripts/lib/allegro-source.sh), with the browser port's
#      changes (web/allegro/patches), its portable core compiled with the
#      port's drivers (web/allegro), once (kept in build-web/allegro);
#   2. the art: a Linux build's datafiles, byte for byte (the CMake preset
#      web-native, build-web/native, which no other script touches; the
#      browser checks compare the page with the Linux game built there);
#   3. the game, its page and the headless runner for node (the preset web,
#      build-web/game and build-web/runner);
#   4. the site, build-web/ZORVANTS-<version>-web/: index.html and page.js,
#      zorvants.js, zorvants.wasm and the datafiles, which the page fetches,
#      the manifest, icons and service worker that make it an app that plays
#      offline (web/make_site.mjs); and
#      build-web/ZORVANTS-<version>-web.zip of the same files, with fixed
#      times and sorted entries, index.html at its root; and the game in one
#      file, build-web/ZORVANTS-<version>.html, which plays from a disk (a
#      copy of it in the site too).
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

# --- 1. The library ---------------------------------------------------------

. "$root/scripts/lib/allegro-source.sh"
allegro="$out/allegro"
allegro_prefix="$allegro/install"
port="$root/web/allegro"
allegro_patches=$(ls "$port"/patches/*.patch)

build_allegro() {
    set -- $(allegro_orig_tarball "$allegro")
    tarball=$1
    # The source is unpacked again when the tarball or a patch changes; the
    # port's own files are built like any project's, file by file.
    stamp="$1 $2 $(cat $allegro_patches | sha256sum | cut -d' ' -f1) $(emcc --version | head -n 1) $port"
    if [ "$(cat "$allegro/stamp" 2>/dev/null)" != "$stamp" ]; then
        say "unpacking Allegro from $(basename "$tarball") (SHA-256 $2, as the .dsc says)"
        rm -rf "$allegro/build" "$allegro_prefix" "$allegro/stamp"
        # shellcheck disable=SC2086
        unpack_allegro_source "$tarball" "$allegro/src" $allegro_patches
        echo "$stamp" >"$allegro/stamp"
    fi
    started=$(date +%s)
    { [ -f "$allegro/build/CMakeCache.txt" ] ||
        emcmake cmake -S "$port" -B "$allegro/build" -DALLEGRO_SOURCE_DIR="$allegro/src" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro_prefix"; } \
        >"$allegro/build.log" 2>&1 ||
        { tail -n 30 "$allegro/build.log" >&2; fail "Allegro did not configure; see $allegro/build.log"; }
    install_allegro_build "$allegro/build" "$allegro_prefix" "$tarball" "for a web page" "" ""
    say "Allegro for the web built in $(($(date +%s) - started)) s"
}

# --- 2. The art, from a Linux build -------------------------------------------

native="$out/native"
build_art() {
    say "building the art in $native"
    configure_preset web-native "" "$out/native.log"
    cmake --build "$native" -j"$jobs" --target zorvants_art zorvants-runner zorvants-keys zorvants_icon \
        >>"$out/native.log" 2>&1 ||
        { tail -n 30 "$out/native.log" >&2; fail "the Linux build failed; see $out/native.log"; }
}

# --- 3. The game and the runner ------------------------------------------------

build_game() {
    say "building the game and the runner in $out"
    configure_preset web "" "$out/game.log"
    cmake --build "$out" -j"$jobs" --target zorvants zorvants-runner >>"$out/game.log" 2>&1 ||
        { grep -E 'error|Error' "$out/game.log" | head -n 30 >&2; fail "the web build failed; see $out/game.log"; }
}

# --- 4. The site and its zip -----------------------------------------------------

write_site() {
    rm -rf "$site"
    mkdir -p "$site"
    cp "$out/game/index.html" "$out/game/zorvants.js" "$out/game/zorvants.wasm" "$site/"
    for dat in $(cat "$native/assets.list"); do
        cp "$native/$dat" "$site/$dat"
    done
    node "$root/web/make_site.mjs" --site "$site" --native "$native" \
        --one-file "$out/ZORVANTS-$version.html" || fail "the page could not be written"
    # The last commit's time, or the changelog's outside git.
    epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)}
    # Plain files for any host, whatever the umask and the linker left.
    chmod 644 "$site"/*
    find "$site" -exec touch -h -d "@$epoch" {} +
    zip_file="$out/$name.zip"
    rm -f "$zip_file"
    (cd "$site" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -q -9 "$zip_file" -@) ||
        fail "zip could not write $zip_file"
    say "wrote $site and $zip_file"
}

build_allegro
build_art
build_game
write_site

[ "$test" = yes ] || exit 0

# --- --test ----------------------------------------------------------------------

runner="$out/runner"
linux_rounds=$(cd "$native" && ./zorvants-runner --rounds 2) || fail "the Linux runner failed"
node_rounds=$(node --no-experimental-fetch "$runner/zorvants-runner.js" --rounds 2) ||
    fail "the runner failed under node"
if [ "$node_rounds" != "$linux_rounds" ]; then
    printf 'Linux:\n%s\nnode:\n%s\n' "$linux_rounds" "$node_rounds" >&2
    fail "the runner under node plays other rounds than the Linux runner"
fi
say "the runner under node plays the Linux runner's rounds:"
echo "$node_rounds"

for dat in $(cat "$native/assets.list"); do
    cmp -s "$site/$dat" "$native/$dat" || fail "$dat in the site differs from the Linux build's"
done
say "the site's datafiles are the Linux build's"

# The page against the Linux game, whose pictures the reader draws.
say "building the browser checks' picture reader in $native"
cmake --build "$native" -j"$jobs" --target zorvants_picture_reader >"$out/checks.log" 2>&1 ||
    { tail -n 30 "$out/checks.log" >&2; fail "the picture reader did not build; see $out/checks.log"; }
"$root/tests/web/run.sh" "$site" "$native" || fail "the page does not pass its checks in the browser"
