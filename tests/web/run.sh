#!/bin/sh
# Browser checks of the game's web build: serves SITE from 127.0.0.1, plays
# it in Debian's headless Chromium over the DevTools protocol and judges its
# canvas against the Linux game (its readers and its own menu picture, from
# a native build of the checks' own), and runs the node runner in RUNNER.
#
#   tests/web/run.sh [--figures] [--browser chromium|firefox|all] SITE RUNNER
#
# --figures times the page instead (figures.mjs) and prints the figures.
# ZORVANTS_WEB_NATIVE_BUILD names the native build tree (build-webcheck);
# ZORVANTS_JOBS the compiler jobs.
set -eu
script_name=web-checks
. "$(dirname "$0")/../../scripts/lib/common.sh"
here="$root/tests/web"

figures=0
browsers=chromium
while [ $# -gt 0 ]; do
    case $1 in
    --figures) figures=1 ;;
    --browser) [ $# -ge 2 ] || fail "--browser needs a name"; browsers=$2; shift ;;
    --*) fail "unknown option $1" ;;
    *) break ;;
    esac
    shift
done
[ $# -eq 2 ] || fail "usage: tests/web/run.sh [--figures] [--browser chromium|firefox|all] SITE RUNNER"
site=$(cd "$1" 2>/dev/null && pwd) || fail "no site folder $1"
runner=$(cd "$2" 2>/dev/null && pwd) || fail "no runner folder $2"
[ -f "$site/index.html" ] || fail "$site has no index.html"
[ "$browsers" = all ] && browsers="chromium firefox"

# The browsers and node (the web set); the native reference is built with
# the e2e tests' driver (the test set: GoogleTest, the X test libraries,
# Xvfb).
install_needs web test
need_tools node npm cmake Xvfb
for browser in $browsers; do
    case $browser in
    chromium) binary=${ZORVANTS_CHROMIUM:-/usr/bin/chromium} ;;
    firefox) binary=${ZORVANTS_FIREFOX:-/usr/bin/firefox-esr} ;;
    *) fail "unknown browser $browser" ;;
    esac
    [ -x "$binary" ] || fail "$binary is missing (scripts/setup.sh web installs it)"
done

# The npm packages, exactly as the lock file pins them; installed again only
# when the lock file changed. No browser download: Debian's are used.
stamp="$here/node_modules/.zorvants-package-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
    say "installing the checks' npm packages (npm ci)"
    (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >/dev/null) ||
        fail "npm ci failed in tests/web"
    cp "$here/package-lock.json" "$stamp"
fi

# The Linux side: the game, its datafiles and runner, and the picture reader.
native=${ZORVANTS_WEB_NATIVE_BUILD:-$root/build-webcheck}
say "building the native reference in $native"
mkdir -p "$native"
log="$native/web-checks-build.log"
on_failure='tail -n 30 "$log"'
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANTS_TESTS=ON \
    -DZORVANTS_BENCHMARKS=OFF >"$log" 2>&1 || fail "cmake failed for $native"
cmake --build "$native" -j "$jobs" --target zorvants_picture_reader zorvants-runner zorvants-keys \
    >>"$log" 2>&1 ||
    fail "the native build failed: see $log"
on_failure=

status=0
for browser in $browsers; do
    if [ "$figures" = 1 ]; then
        node "$here/figures.mjs" --site "$site" --native "$native" --browser "$browser" || status=1
    else
        node "$here/checks.mjs" --site "$site" --runner "$runner" --native "$native" \
            --browser "$browser" || status=1
    fi
done
[ "$status" = 0 ] || fail "browser checks failed"
