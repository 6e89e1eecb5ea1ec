#!/bin/sh
# Builds the Debian package from a copy of this tree and checks it:
#   1. the source package (dpkg-source) and the binary package
#      (dpkg-buildpackage -us -uc -b, its headless tests included), built in a
#      temporary folder, so the tree stays as it was;
#   2. lintian on both, with no error and no warning allowed;
#   3. the package's files (desktop-file-validate, appstreamcli validate, man
#      --warnings) and its dependency on the library version whose internals
#      the game was checked against;
#   4. hardening: blhc on the build log prints nothing, and hardening-check
#      finds PIE, the stack protector, fortified functions, read-only
#      relocations and immediate binding in the game;
#   5. the installed game, through the package's autopkgtest (debian/tests):
#      started under a private Xvfb it reaches the menu, plays a round of the
#      computer against itself, goes back to the menu and leaves through Exit
#      with status 0; started with no display it says why and ends with 1;
#   6. reproducibility: reprotest builds the source package once more with
#      another build path, date (faketime), time zone, locale, umask, home,
#      PATH, environment, CPU count, kernel name, file order and host name,
#      without its tests, and the .debs must be byte for byte those of 1.
#
#   scripts/package.sh [--install] [--out DIR]
#
#   --install  run the autopkgtest with its null server, which installs the
#              built package on this machine (apt); without it the test
#              scripts are run on the copy unpacked into a temporary root
#              (dpkg-deb -x), where its files are checked
#   --out DIR  keep the .deb, .changes, .buildinfo, the source package and the
#              build log in DIR (and diffoscope's report when reprotest finds
#              a difference); without it they go with the temporary folder
#
# ZORVANTS_JOBS sets how many compilers, ZORVANTS_NO_INSTALL=1 installs
# nothing (the package's build dependencies included).
set -eu
. "$(dirname "$0")/lib/common.sh"
install=no
out=
while [ $# -gt 0 ]; do
    case $1 in
    --install) install=yes; shift ;;
    --out) out=$2; shift 2 ;;
    *) fail "unknown option $1 (--help lists them)" ;;
    esac
done

install_needs package
make_work_dir

# The time each step took, shown as it ends and all together at the end.
began=$(date +%s)
step_began=$began
times=
took() {
    now=$(date +%s)
    say "$1 took $((now - step_began)) s"
    times="$times, $1 $((now - step_began)) s"
    step_began=$now
}

# 1. A copy of the tree as git sees it (tracked files and new ones not
# ignored, as they are now), or of the whole folder outside git.
name=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
source_copy="$work/$name-$version"
mkdir "$source_copy"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files --cached --others --exclude-standard |
        while IFS= read -r f; do [ -e "$f" ] && printf '%s\n' "$f"; done |
        tar --verbatim-files-from -T - -cf -) | tar -C "$source_copy" -xf -
else
    (cd "$root" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -C "$source_copy" -xf -
fi

say "building $name $version in $work"
(cd "$work" && dpkg-source -b "$name-$version" >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; fail "dpkg-source failed"; }
# In the C locale, so that blhc can read the log.
if ! (cd "$source_copy" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" LC_ALL=C.UTF-8 \
    LANGUAGE= dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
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
dsc="$work/${name}_$version.dsc"
[ -f "$deb" ] || fail "no $deb"
took "the build"

if [ -n "$out" ]; then
    mkdir -p "$out"
    cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* \
        "$work/build.log" "$out"/
    say "kept in $out"
fi

# 2. lintian: errors and warnings fail, the rest is shown.
say "lintian"
lintian --fail-on error,warning --display-info "$work"/*.changes "$work"/*.dsc ||
    fail "lintian found errors or warnings"

say "contents (dpkg -c)"
dpkg -c "$deb"

# 3. The package's files, unpacked on their own (an installed copy would sit
# among every other package's).
unpacked="$work/root"
dpkg-deb -x "$deb" "$unpacked"
# The AppStream id, from the metainfo file the package holds.
metainfo=$(cd "$unpacked" && ls usr/share/metainfo/*.metainfo.xml) || fail "no metainfo in the package"
app_id=$(basename "$metainfo" .metainfo.xml)
say "desktop-file-validate"
desktop-file-validate "$unpacked/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry is not valid"
say "appstreamcli validate --no-net, and validate-tree (desktop entry and icon found)"
appstreamcli validate --no-net "$unpacked/$metainfo" || fail "the metainfo is not valid"
appstreamcli validate-tree --no-net "$unpacked" >"$work/tree.log" 2>&1 ||
    { cat "$work/tree.log"; fail "the metainfo does not fit the package's files"; }
icon=$(sed -n 's/^Icon=//p' "$unpacked/usr/share/applications/$app_id.desktop")
for size in 48 64 128 256; do
    [ -f "$unpacked/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] ||
        fail "no ${size}x$size icon named $icon, as the desktop entry's Icon= says"
done
say "man --warnings"
for page in "$unpacked"/usr/share/man/man*/*; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "${page#"$unpacked"}: $warnings"
    echo "${page#"$unpacked"}: no warnings"
done

# The library's internals the game uses were checked in this version: the
# build dependency says so, and the runtime dependency the library's shlibs
# give must not ask for less.
allegro_min=$(sed -n 's/^ *liballegro4-dev (>= \([^)]*\)).*/\1/p' "$root/debian/control")
[ -n "$allegro_min" ] || fail "debian/control names no least version of liballegro4-dev"
depends=$(dpkg-deb -f "$deb" Depends)
allegro_dep=$(echo "$depends" | tr ',' '\n' | sed -n 's/^ *liballegro4\.4 (>= \([^)]*\))$/\1/p')
[ -n "$allegro_dep" ] && dpkg --compare-versions "$allegro_dep" ge "$allegro_min" ||
    fail "the dependency on liballegro4.4 is not at least $allegro_min: $depends"
say "depends on liballegro4.4 (>= $allegro_dep), built against at least $allegro_min"
took "lintian and the files"

# 4. Hardening. blhc reads the compiler and linker lines of the log (the C
# locale's). hardening-check's control flow line stays "no" on Debian 12,
# whose C start-up files carry no IBT/SHSTK note, so it is shown, not asked.
say "blhc"
blhc_out=$(blhc "$work/build.log" 2>&1) || fail "blhc: $blhc_out"
[ -z "$blhc_out" ] || fail "blhc: $blhc_out"
program=$(cd "$unpacked" && ls usr/lib/games/*/* | head -n 1)
say "hardening-check"
hardening-check "$unpacked/$program" | sed "s|$unpacked||" || true
hardening-check --quiet --nocfprotection "$unpacked/$program" >/dev/null ||
    fail "hardening-check: the game lacks a hardening feature"
took "the hardening checks"

# 5. The game, through the package's own tests: installed by autopkgtest, or
# the unpacked copy, whose launcher finds the game from where it lies.
if [ "$install" = yes ]; then
    say "autopkgtest (null server: the package installed on this machine)"
    summary="$work/autopkgtest.summary"
    status=0
    autopkgtest --output-dir="$work/autopkgtest" --summary="$summary" \
        "$deb" "$dsc" -- null >"$work/autopkgtest.log" 2>&1 || status=$?
    touch "$summary"
    cat "$summary"
    echo "$(grep -c ' PASS' "$summary") passed, $(grep -c ' FAIL' "$summary") failed"
    [ "$status" = 0 ] || { tail -n 60 "$work/autopkgtest.log" >&2; fail "autopkgtest failed"; }
    [ -x "/usr/games/$name" ] || fail "the package is not installed"
else
    for t in $(sed -n 's/^Tests: *//p' "$source_copy/debian/tests/control"); do
        say "debian/tests/$t on the unpacked copy"
        ZORVANTS_LAUNCHER="$unpacked/usr/games/$name" "$source_copy/debian/tests/$t" ||
            fail "debian/tests/$t failed"
    done
fi
took "the game's tests"

# 6. Reproducibility: reprotest's one build, with every variation it can make
# here, against the build above as its control. Not tested again (nocheck):
# the tests build nothing that is installed. Left out: user_group (it needs
# sudo and a second account), and whichever of file order (FUSE), host name
# (a user namespace) and kernel name and address layout (setarch) this
# machine cannot give.
vary=-user_group
probe="$work/probe"
mkdir -p "$probe/a" "$probe/b"
if disorderfs "$probe/a" "$probe/b" >/dev/null 2>&1; then
    fusermount -u "$probe/b"
else
    vary="$vary,-fileordering"
fi
unshare -r --uts true 2>/dev/null || vary="$vary,-domain_host"
setarch "$(uname -m)" -R --uname-2.6 true 2>/dev/null || vary="$vary,-kernel,-aslr"
# The other build's locale (Estonian, whose order of letters differs),
# compiled here rather than installed for the whole machine.
mkdir "$work/locale"
localedef -i et_EE -f UTF-8 "$work/locale/et_EE.UTF-8" ||
    fail "cannot compile the et_EE.UTF-8 locale"
# The control build laid out as reprotest keeps its own builds' artifacts.
mkdir -p "$work/control/source-root"
cp "$work"/*.deb "$work/control/source-root/"
say "reprotest --vary=$vary, one build against the one above"
if ! (cd "$work" && LOCPATH="$work/locale" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
    reprotest --vary="$vary" --control-build "$work/control" --store-dir "$work/reprotest" \
    "$dsc" >"$work/reprotest.log" 2>&1); then
    tail -n 20 "$work/reprotest.log" >&2
    report=$(ls "$work"/reprotest/*.diffoscope.out 2>/dev/null | head -n 1)
    if [ -n "$report" ]; then
        head -n 60 "$report" >&2
        [ -z "$out" ] || cp "$report" "$out"/
    fi
    fail "the package does not build reproducibly"
fi
grep -E '^(Reproduction successful|No differences)' "$work/reprotest.log"
took "reprotest"

say "all checks passed in $(($(date +%s) - began)) s (${times#, })"
