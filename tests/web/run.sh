#!/bin/sh
# Browser checks of the game's web build: serves SITE from 127.0.0.1, plays
# it in Debian's headless Chromium over the DevTools protocol and judges its
# canvas against the Linux game of NATIVE (its readers and its own menu
# picture): the web-native preset's tree, build-web/native, in which
# scripts/web.sh --test builds the game and the picture reader.
#
#   tests/web/run.sh [--figures] [--browser chromium|firefox|all] SITE NATIVE
#
# --figures times the page instead (figures.mjs) and prints the figures.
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
[ $# -eq 2 ] || fail "usage: tests/web/run.sh [--figures] [--browser chromium|firefox|all] SITE NATIVE"
site=$(cd "$1" 2>/dev/null && pwd) || fail "no site folder $1"
native=$(cd "$2" 2>/dev/null && pwd) || fail "no native build folder $2"
[ -f "$site/index.html" ] || fail "$site has no index.html"
[ -x "$native/tests/web/zorvants_picture_reader" ] ||
    fail "$native has no picture reader: scripts/web.sh --test builds it"
[ "$browsers" = all ] && browsers="chromium firefox"

# The browsers, node and Xvfb for the Linux game (the web set).
install_needs web
need_tools node npm Xvfb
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

status=0
for browser in $browsers; do
    if [ "$figures" = 1 ]; then
        node "$here/figures.mjs" --site "$site" --native "$native" --browser "$browser" || status=1
    else
        node "$here/checks.mjs" --site "$site" --native "$native" --browser "$browser" || status=1
    fi
done
[ "$status" = 0 ] || fail "browser checks failed"
