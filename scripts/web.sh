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
#   4. the site, build-web/ZORVANTS-<version>-web/: index.html and page.js,
#      zorvants.js, zorvants.wasm and the datafiles, which the page fetches,
#      the manifest, icons and service worker that make it an app that plays
#      offline (web/make_site.mjs); and
#      build-web/ZORVANTS-<version>-web.zip of the same files, with fixed
#      times and sorted entries, index.html at its root; with them the
#      page's online play (web/online/page/) and PeerJS's client, from the
#      npm packages that web/online/package-lock.json pins; and the game in
#      one file, build-web/ZORVANTS-<version>.html, which plays from a disk
#      (a copy of it in the site too).
#
#   scripts/web.sh [--test]
#   scripts/web.sh --serve [--port N] [--listen ADDR]
#                  [--allow-origin ORIGIN...] [--trust-proxy ADDR]
#                  [--places-per-address N] [--connections-per-address N]
#                  [--max-connections N]
#                  [--turn-secret-file FILE --turn-url URL...]
#
#   --test   then checks the build: the runner under node plays the Linux
#            runner's rounds, trace for trace; the site's datafiles are the
#            Linux build's; the page's checks in a headless browser
#            (tests/web/run.sh SITE build-web/native); and online play, two
#            pages in a headless browser (web/online/checks/run.sh).
#   --serve  builds the site if it is not built, then serves it and the
#            lobby that online play needs on one port (8000 unless --port
#            says), on 127.0.0.1 unless --listen names another address
#            (0.0.0.0: every address of the machine), and prints the
#            address to open. Ctrl+C ends it. With a relay (coturn with
#            use-auth-secret) the lobby gives pages short-lived credentials
#            for the --turn-url addresses, made from the secret shared with
#            coturn in FILE (or in ZORVANTS_TURN_SECRET). The lobby's
#            limits (other sites allowed, a proxy in front, places and
#            connections per address, connections in all) are in
#            docs/web-online.md. If the lobby ever ends unasked, this says
#            how, and ends too.
#
# ZORVANTS_JOBS sets how many compilers, ZORVANTS_NO_INSTALL=1 installs
# nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"
out="$root/build-web"
test=no
serve=no
serve_port=8000
serve_listen=127.0.0.1
serve_turn=
serve_lobby=
while [ $# -gt 0 ]; do
    case $1 in
    --test) test=yes ;;
    --serve) serve=yes ;;
    --port) [ $# -ge 2 ] || fail "--port needs a number"; serve_port=$2; shift ;;
    --listen) [ $# -ge 2 ] || fail "--listen needs an address"; serve_listen=$2; shift ;;
    --turn-secret-file | --turn-url)
        [ $# -ge 2 ] || fail "$1 needs a value"
        case $2 in *[[:space:]]*) fail "$1 \"$2\": a relay option holds no spaces" ;; esac
        serve_turn="$serve_turn $1=$2"; shift ;;
    --allow-origin | --trust-proxy | --places-per-address | --connections-per-address | --max-connections)
        [ $# -ge 2 ] || fail "$1 needs a value"
        case $2 in *[[:space:]]*) fail "$1 \"$2\": a lobby option holds no spaces" ;; esac
        serve_lobby="$serve_lobby $1=$2"; shift ;;
    *) fail "unknown option $1 (--help lists them)" ;;
    esac
    shift
done
case $serve_port in
'' | *[!0-9]*) fail "--port $serve_port is not a port number" ;;
esac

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

online="$root/web/online"

# The lobby's and the page's npm packages, exactly as the lock file pins
# them; installed again only when the lock file changed.
install_online_packages() {
    need_tools npm
    stamp="$online/node_modules/.zorvants-package-lock.json"
    cmp -s "$online/package-lock.json" "$stamp" && return 0
    say "installing online play's npm packages (npm ci)"
    (cd "$online" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null) ||
        fail "npm ci failed in web/online"
    cp "$online/package-lock.json" "$stamp"
}

# The site: the page, the program, online play's scripts and the
# datafiles; then the page's own files, the app's and the one-file game
# (make_site.mjs, which lists every file for the offline copy); plain files
# for any host whatever the umask and the linker left; and its zip.
write_site() {
    rm -rf "$site"
    mkdir -p "$site"
    cp "$game/game/index.html" "$game/game/zorvants.js" "$game/game/zorvants.wasm" "$site/"
    cp "$online/page/online.js" "$online/page/online-ticks.js" "$online/page/replay.js" \
        "$online/page/watch.js" \
        "$online/node_modules/peerjs/dist/peerjs.min.js" "$site/"
    copy_datafiles "$site"
    node "$root/web/make_site.mjs" --site "$site" --native "$native" \
        --one-file "$out/ZORVANTS-$version.html" || fail "the page could not be written"
    chmod 644 "$site"/*
    write_release_zip "$out/$name.zip" "$site"
    say "wrote $site and $out/$name.zip"
}

install_online_packages
if [ "$serve" = yes ] && [ -f "$site/index.html" ] && [ -f "$site/zorvants.wasm" ]; then
    say "serving the site built in $site"
else
    allegro="$out/allegro"
    port="$root/web/allegro"
    allegro_patches=$(ls "$port"/patches/*.patch)
    allegro_compiler=emcc
    build_allegro "for a web page" "" "" emcmake cmake -S "$port" -DALLEGRO_SOURCE_DIR="$allegro/src"
    build_native_art web-native "$out/native.log" zorvants-runner zorvants-keys zorvants_icon
    build_release_programs web "$out/game.log" "for a web page"
    write_site
fi

if [ "$serve" = yes ]; then
    # Each relay option one word (spaces refused above), and no file names
    # made of a URL's "?".
    set -f
    # The lobby as a child, not exec'd: when it ends unasked (its own last
    # words on standard error), this says so and how. Ctrl+C or SIGTERM here
    # is passed on; the lobby ends with status 0 only when so asked.
    # shellcheck disable=SC2086
    node "$online/lobby.mjs" --site "$site" --port "$serve_port" --listen "$serve_listen" \
        $serve_lobby $serve_turn &
    lobby=$!
    trap 'kill -TERM "$lobby" 2>/dev/null || true' INT TERM
    while :; do
        status=0
        wait "$lobby" || status=$?
        # A trapped signal ends the wait, not the lobby: wait on.
        kill -0 "$lobby" 2>/dev/null || break
    done
    trap - INT TERM
    [ "$status" = 0 ] && exit 0
    if [ "$status" -gt 128 ]; then
        fail "the lobby ended, killed by signal $((status - 128)) ($(kill -l "$status" 2>/dev/null || echo ?)); the site and online play are down"
    fi
    fail "the lobby ended (status $status; its message is above); the site and online play are down"
fi
[ "$test" = yes ] || exit 0

# --- --test ----------------------------------------------------------------------

check_runner_rounds "the runner under node" "$game/runner" node --no-experimental-fetch zorvants-runner.js
check_runner_sync_test "the runner under node" "$game/runner" node --no-experimental-fetch zorvants-runner.js
check_datafiles "$site" "the site"
say "the site's datafiles are the Linux build's"

# The page against the Linux game, whose pictures the reader draws.
say "building the browser checks' picture reader in $native"
cmake --build "$native" -j"$jobs" --target zorvants_picture_reader >"$out/checks.log" 2>&1 ||
    { tail -n 30 "$out/checks.log" >&2; fail "the picture reader did not build; see $out/checks.log"; }
"$root/tests/web/run.sh" "$site" "$native" || fail "the page does not pass its checks in the browser"
"$online/checks/run.sh" "$site" "$native" || fail "online play does not pass its checks"
