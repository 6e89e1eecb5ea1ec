#!/bin/sh
# Builds the Debian package from a copy of this tree and checks it:
#   1. the source package (dpkg-source) and the binary package
#      (dpkg-buildpackage -us -uc -b, its headless tests included), built in a
#      temporary folder, so the tree stays as it was;
#   2. lintian on both, with no error and no warning allowed;
#   3. the installed desktop entry (desktop-file-validate), the metainfo
#      (appstreamcli validate --no-net) and the man page (man --warnings);
#   4. the installed game: started through its launcher under a private Xvfb
#      it must reach the menu, and leave through Exit with status 0; started
#      with no display it must say why on standard error and end with 1.
#
#   scripts/package.sh [--install] [--out DIR]
#
#   --install  install the built package on this machine (apt-get) and start
#              /usr/games/zorvants; without it the copy unpacked into a
#              temporary root (dpkg-deb -x), where its files are checked, is
#              started
#   --out DIR  keep the .deb, .changes, .buildinfo and the source package in
#              DIR; without it they go with the temporary folder
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/scripts/lib/xvfb.sh"
install=no
out=
while [ $# -gt 0 ]; do
    case $1 in
    --install) install=yes; shift ;;
    --out) out=$2; shift 2 ;;
    *) echo "package: unknown option $1" >&2; exit 2 ;;
    esac
done

"$source_dir/scripts/setup.sh" package

work=$(mktemp -d)
xvfb=
game=
cleanup() {
    # SIGKILL: on SIGTERM the library's own shutdown can hang on a lock.
    [ -z "$game" ] || kill -KILL "$game" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "package: $*" >&2
    exit 1
}

# 1. A copy of the tree as git sees it (tracked files and new ones not
# ignored, as they are now), or of the whole folder outside git.
name=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree="$work/$name-$version"
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files --cached --others --exclude-standard |
        while IFS= read -r f; do [ -e "$f" ] && printf '%s\n' "$f"; done |
        tar --verbatim-files-from -T - -cf -) | tar -C "$tree" -xf -
else
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -C "$tree" -xf -
fi

echo "package: building $name $version in $work"
(cd "$work" && dpkg-source -b "$name-$version" >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; fail "dpkg-source failed"; }
jobs=$(nproc)
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
    # What failed: a test's own report, else the end of the build.
    grep -A 12 -E '^[0-9]+: .*Failure$' "$work/build.log" | head -n 80 >&2 || true
    tail -n 40 "$work/build.log" >&2
    if [ -n "$out" ]; then
        mkdir -p "$out"
        cp "$work/build.log" "$out"/
        fail "dpkg-buildpackage failed; the whole log is $out/build.log"
    fi
    fail "dpkg-buildpackage failed (the whole log: run with --out DIR to keep it)"
fi
grep -E '^(100% tests passed|[0-9]+% tests passed|Total Test time)' "$work/build.log" || true
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="$work/${name}_${version}_$arch.deb"
[ -f "$deb" ] || fail "no $deb"

if [ -n "$out" ]; then
    mkdir -p "$out"
    cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* \
        "$work/build.log" "$out"/
    echo "package: kept in $out"
fi

# 2. lintian: errors and warnings fail, the rest is shown.
echo "package: lintian"
lintian --fail-on error,warning --display-info "$work"/*.changes "$work"/*.dsc ||
    fail "lintian found errors or warnings"

echo "package: contents (dpkg -c)"
dpkg -c "$deb"

# 3. The package's files, unpacked on their own (an installed copy would sit
# among every other package's).
root="$work/root"
dpkg-deb -x "$deb" "$root"
# The AppStream id, from the metainfo file the package holds.
metainfo=$(cd "$root" && ls usr/share/metainfo/*.metainfo.xml) || fail "no metainfo in the package"
app_id=$(basename "$metainfo" .metainfo.xml)
echo "package: desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry is not valid"
echo "package: appstreamcli validate --no-net, and validate-tree (desktop entry and icon found)"
appstreamcli validate --no-net "$root/$metainfo" || fail "the metainfo is not valid"
appstreamcli validate-tree --no-net "$root" >"$work/tree.log" 2>&1 ||
    { cat "$work/tree.log"; fail "the metainfo does not fit the package's files"; }
icon=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/$app_id.desktop")
for size in 48 64 128 256; do
    [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] ||
        fail "no ${size}x$size icon named $icon, as the desktop entry's Icon= says"
done
echo "package: man --warnings"
for page in "$root"/usr/share/man/man*/*; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "${page#"$root"}: $warnings"
    echo "${page#"$root"}: no warnings"
done

# 4. The installed game: the package installed on this machine, or the
# unpacked copy, whose launcher finds the game from where it lies.
if [ "$install" = yes ]; then
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --reinstall "$deb" \
        >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the package does not install"; }
    launcher=/usr/games/zorvants
else
    launcher="$root/usr/games/zorvants"
fi
[ -x "$launcher" ] || fail "no launcher $launcher"

# Waits until a command succeeds, checking ten times a second, for at most
# $1 seconds; fails with $2 when the game ends or the time runs out.
wait_until() {
    seconds=$1 what=$2
    shift 2
    tries=$((seconds * 10))
    while ! "$@"; do
        kill -0 "$game" 2>/dev/null || fail "the game ended before $what"
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "no $what after $seconds s"
        sleep 0.1
    done
}

find_window() {
    window=$(xdotool search --name '^zorvants$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

# The window's picture as a binary PPM (P6, maxval 255) in $work/shot.ppm.
grab_window() {
    import -silent -window "$window" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null
}

# "R G B" of pixel ($1, $2) of the last grab.
pixel() {
    header=$(head -n 3 "$work/shot.ppm" | wc -c)
    width=$(sed -n 2p "$work/shot.ppm" | cut -d ' ' -f 1)
    od -An -tu1 -j $((header + ($2 * width + $1) * 3)) -N 3 "$work/shot.ppm" | xargs
}

# The title card is drawn on black; the menu fills the window with one
# colour, so its four corners match and are not black. Shown, and the same
# in two grabs in a row, so that a later change is the game's answer to a key.
last=
menu_shown() {
    grab_window || return 1
    previous=$last
    last=$(md5sum <"$work/shot.ppm")
    corner=$(pixel 2 2)
    [ "$corner" != "0 0 0" ] && [ "$(pixel 637 2)" = "$corner" ] &&
        [ "$(pixel 2 477)" = "$corner" ] && [ "$(pixel 637 477)" = "$corner" ] &&
        [ "$last" = "$previous" ]
}

picture_changed() {
    grab_window && [ "$(md5sum <"$work/shot.ppm")" != "$1" ]
}

# A key held for a fifth of a second, as a player presses it: the game reads
# the keyboard once per logic step.
press() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
}

echo "package: the installed game without a display, and with one it cannot open"
status=0
env -u DISPLAY "$launcher" 2>"$work/nodisplay.err" >/dev/null || status=$?
cat "$work/nodisplay.err"
[ "$status" -eq 1 ] || fail "without a display the game ended with $status, not 1"
grep -q "^Unable to initialise Allegro: no DISPLAY is set" "$work/nodisplay.err" ||
    fail "without a display the game did not say why"
status=0
DISPLAY=:65000 "$launcher" 2>"$work/nodisplay.err" >/dev/null || status=$?
cat "$work/nodisplay.err"
[ "$status" -eq 1 ] || fail "with a display it cannot open the game ended with $status, not 1"
grep -q '^Unable to initialise Allegro: cannot open the X display ":65000"' "$work/nodisplay.err" ||
    fail "with a display it cannot open the game did not name it"

echo "package: the installed game under Xvfb, to the menu and out through Exit"
start_private_xvfb
# A home of its own: a silent ALSA device, so no box about a missing sound
# card waits for a click.
mkdir "$work/home"
printf 'pcm.!default { type null }\n' >"$work/home/.asoundrc"
started=$(date +%s)
HOME="$work/home" "$launcher" >"$work/game.out" 2>"$work/game.err" &
game=$!
wait_until 30 "window" find_window
wait_until 30 "menu" menu_shown
echo "package: menu shown after $(($(date +%s) - started)) s (window $window, background $corner)"
timeout 10 xdotool windowfocus --sync "$window" || fail "the window does not take the focus"
# Up from the first entry wraps round to Exit.
press Up
wait_until 10 "menu change after Up" picture_changed "$last"
press Return
tries=150
while kill -0 "$game" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the game did not end within 15 s of Exit"
    sleep 0.1
done
status=0
wait "$game" || status=$?
game=
echo "package: the game ended with status $status"
if [ -s "$work/game.err" ]; then
    echo "package: its standard error:"
    cat "$work/game.err"
fi
[ "$status" -eq 0 ] || fail "the game ended with $status after Exit, not 0"
if grep -q '^ALSA lib' "$work/game.err"; then
    fail "ALSA's probing messages reached standard error"
fi
echo "package: all checks passed"
