# release.sh - what the scripts that release the game for another system
# (windows.sh, web.sh) share: the Linux build their art comes from, the zip,
# and the checks that the release holds the Linux build's datafiles and that
# its runner plays the Linux runner's rounds. Sourced after common.sh.
#
#   build_native_art PRESET LOG TARGET...
#       configures PRESET (a Linux build of the game's own) and builds the
#       art and the TARGETs in it; leaves the tree in $native.
#   build_release_programs PRESET LOG WHAT
#       configures PRESET (the build for the other system) and builds the
#       game and the runner in it; leaves the tree in $game.
#   copy_datafiles FOLDER
#       copies the datafiles of $native/assets.list into FOLDER.
#   write_release_zip ZIP FOLDER [TOP]
#       zips what FOLDER holds (or its one folder TOP, with the entries
#       under TOP/), with every time the release's and the entries sorted,
#       so that the same tree gives the same zip.
#   check_datafiles FOLDER WHERE
#       fails unless FOLDER holds each datafile of $native/assets.list, the
#       same bytes as the Linux build's; WHERE names FOLDER in the messages.
#   check_runner_rounds WHO FOLDER COMMAND...
#       fails unless COMMAND, run in FOLDER, plays the Linux runner's rounds
#       (its lines with carriage returns taken out); WHO names it.

# The release's time: SOURCE_DATE_EPOCH, or the last commit's, or the
# changelog's outside git. The zips' entries carry it, and Windows's strip
# writes it into the programs.
release_epoch() {
    echo "${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)}"
}

build_native_art() {
    _log=$2
    configure_preset "$1" "" "$_log"
    native=$tree
    shift 2
    say "building the art in $native"
    cmake --build "$native" -j"$jobs" --target zorvants_art "$@" >>"$_log" 2>&1 ||
        { tail -n 30 "$_log" >&2; fail "the Linux build failed; see $_log"; }
}

build_release_programs() {
    configure_preset "$1" "" "$2"
    game=$tree
    say "building the game and the runner $3 in $game"
    cmake --build "$game" -j"$jobs" --target zorvants zorvants-runner >>"$2" 2>&1 ||
        { grep -E 'error|Error' "$2" | head -n 30 >&2; fail "the build $3 failed; see $2"; }
}

copy_datafiles() {
    for _dat in $(cat "$native/assets.list"); do
        cp "$native/$_dat" "$1/$_dat"
    done
}

write_release_zip() {
    _zip=$1 _folder=$2 _top=${3:-.}
    _epoch=$(release_epoch)
    find "$_folder" -exec touch -h -d "@$_epoch" {} +
    rm -f "$_zip"
    (cd "$_folder" && find "$_top" | sed 's|^\./||' | grep -vx '\.' | LC_ALL=C sort |
        TZ=UTC zip -X -q -9 "$_zip" -@) || fail "zip could not write $_zip"
}

check_datafiles() {
    for _dat in $(cat "$native/assets.list"); do
        [ -f "$1/$_dat" ] || fail "$_dat is not in $2"
        cmp -s "$1/$_dat" "$native/$_dat" || fail "$_dat in $2 differs from the Linux build's"
    done
}

# Another system's runner (the command after WHO and FOLDER, run in FOLDER)
# given ARGS prints, line for line, what the Linux runner prints with them;
# WHAT says what that shows.
check_runner_as_linux() {
    _who=$1 _folder=$2 _what=$3 _args=$4
    shift 4
    [ -n "${work:-}" ] || make_work_dir
    # shellcheck disable=SC2086
    _linux=$(cd "$native" && ./zorvants-runner $_args) || fail "the Linux runner failed ($_args)"
    # shellcheck disable=SC2086
    (cd "$_folder" && "$@" $_args) >"$work/runner.out" 2>"$work/runner.err" ||
        { cat "$work/runner.out" "$work/runner.err" >&2; fail "$_who failed ($_args)"; }
    _out=$(tr -d '\r' <"$work/runner.out")
    if [ "$_out" != "$_linux" ]; then
        printf 'Linux:\n%s\n%s:\n%s\n' "$_linux" "$_who" "$_out" >&2
        fail "$_who differs from the Linux runner ($_args)"
    fi
    say "$_who $_what:"
    echo "$_out"
}

check_runner_rounds() {
    _runner_who=$1 _runner_folder=$2
    shift 2
    check_runner_as_linux "$_runner_who" "$_runner_folder" "plays the Linux runner's rounds" \
        "--rounds 2" "$@"
}

# The rollback check: every tick of rounds in each mode rolled back and run
# again, in step, with the Linux runner's ticks and rollbacks.
check_runner_sync_test() {
    _runner_who=$1 _runner_folder=$2
    shift 2
    check_runner_as_linux "$_runner_who" "$_runner_folder" \
        "rolls back every tick in step, as the Linux runner does" "--sync-test --rounds 4" "$@"
}
