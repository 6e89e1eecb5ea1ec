#!/bin/sh
# Online play, checked with two players' pages in Debian's headless Chromium
# on loopback (checks.mjs): a round with keys on both sides replayed by the
# runner, rounds at 60, 120 and 200 ms round trip with jitter and loss, a
# round relayed by coturn, every failure a player can meet, a hidden page,
# a rematch; and the lobby's limits, the lobby kept alive through what once
# ended it, and the relay's configuration refusing peers in its own
# networks. The browser checks in a network namespace of the checks' own
# (unshare -n) where the system allows one, so nothing leaves loopback.
#
#   web/online/checks/run.sh [--browser chromium|firefox|all] SITE NATIVE
#
# NATIVE is a Linux build with zorvants-runner and the datafiles.
set -eu
script_name=online-checks
. "$(dirname "$0")/../../../scripts/lib/common.sh"
online="$root/web/online"
tests_web="$root/tests/web"

browsers=chromium
while [ $# -gt 0 ]; do
    case $1 in
    --browser) [ $# -ge 2 ] || fail "--browser needs a name"; browsers=$2; shift ;;
    --*) fail "unknown option $1" ;;
    *) break ;;
    esac
    shift
done
[ $# -eq 2 ] || fail "usage: web/online/checks/run.sh [--browser chromium|firefox|all] SITE NATIVE"
site=$(cd "$1" 2>/dev/null && pwd) || fail "no site folder $1"
native=$(cd "$2" 2>/dev/null && pwd) || fail "no native build folder $2"
[ -x "$native/zorvants-runner" ] || fail "$native has no zorvants-runner"
[ "$browsers" = all ] && browsers="chromium firefox"

install_needs web
need_tools node npm

# Each folder's npm packages exactly as its lock file pins them, installed
# again only when the lock file changed: the lobby's here, the browser
# driver from the page's checks.
for dir in "$online" "$tests_web"; do
    stamp="$dir/node_modules/.zorvants-package-lock.json"
    cmp -s "$dir/package-lock.json" "$stamp" && continue
    say "installing the npm packages of $dir (npm ci)"
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >/dev/null) ||
        fail "npm ci failed in $dir"
    cp "$dir/package-lock.json" "$stamp"
done

# Loopback only: a namespace with nothing but lo, where allowed.
isolate=
if unshare -n true 2>/dev/null; then
    isolate="unshare -n"
    say "in a network namespace of the checks' own"
else
    say "no network namespace here (unshare -n refused): on this machine's loopback"
fi

status=0
node "$online/checks/lobby-limits.mjs" || status=1
node "$online/checks/lobby-load.mjs" || status=1
node "$online/checks/lobby-survives.mjs" || status=1
node "$online/checks/relay-peers.mjs" || status=1
for browser in $browsers; do
    # shellcheck disable=SC2086
    $isolate sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh \
        node "$online/checks/checks.mjs" --site "$site" --native "$native" --browser "$browser" ||
        status=1
done
[ "$status" = 0 ] || fail "online checks failed"
