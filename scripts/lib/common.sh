# common.sh - sourced first by every script of the project, from wherever
# the script lies:
#   . "$(dirname "$0")/lib/common.sh"                  (scripts/)
#   . "$(dirname "$0")/../scripts/lib/common.sh"       (fuzz/, .ci/)
# Gives $root (the project's top folder), say and fail prefixed with the
# script's name (script_name, set before sourcing, or the file's name),
# -h/--help printing the script's header comment, clean-up on exit, the job
# count, installing through scripts/setup.sh and configuring through a
# preset of CMakePresets.json.

script_name=${script_name:-$(basename "$0" .sh)}

say() {
    echo "$script_name: $*"
}

# The message on standard error, then $on_failure (a command the script may
# set, to show a log say) and exit status 1.
fail() {
    echo "$script_name: $*" >&2
    [ -z "${on_failure:-}" ] || eval "$on_failure" >&2 || true
    exit 1
}

# The header comment: every comment line after the first line, up to the
# first line that is not a comment.
usage() {
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

for _arg in "$@"; do
    case $_arg in
    -h | --help)
        usage
        exit 0
        ;;
    esac
done
unset _arg

# The folder above the script that holds scripts/lib.
root=$(cd "$(dirname "$0")" && pwd)
while [ ! -f "$root/scripts/lib/common.sh" ]; do
    [ "$root" != / ] || fail "cannot find the project's top folder above $0"
    root=$(dirname "$root")
done

# Clean-up: commands run when the script ends, however it ends, the last
# registered first. Each is a line of shell, expanded when it runs.
_at_exit=
at_exit() {
    _at_exit="$1
$_at_exit"
}
_run_at_exit() {
    _status=$?
    trap - EXIT
    eval "$_at_exit" || true
    exit "$_status"
}
trap _run_at_exit EXIT
trap 'exit 1' INT TERM HUP

# A temporary folder of the script's own in $work, removed at exit.
make_work_dir() {
    work=$(mktemp -d "${AUTOPKGTEST_TMP:-${TMPDIR:-/tmp}}/zorvants-$script_name.XXXXXX")
    at_exit 'rm -rf "$work"'
}

# Compiler jobs: ZORVANTS_JOBS, else one a processor.
jobs=${ZORVANTS_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The Debian packages of the sets named (scripts/setup.sh --help lists
# them); with ZORVANTS_NO_INSTALL=1 only a check that their tools are here.
install_needs() {
    "$root/scripts/setup.sh" "$@" || exit 1
}

# Fails naming the first of the commands given that is not on the PATH.
need_tools() {
    for _tool in "$@"; do
        command -v "$_tool" >/dev/null 2>&1 && continue
        if [ "${ZORVANTS_NO_INSTALL:-0}" = 1 ]; then
            fail "$_tool is missing, and ZORVANTS_NO_INSTALL=1 installs nothing: install it (scripts/setup.sh --help says which set needs it)"
        fi
        fail "$_tool is missing (scripts/setup.sh installs it)"
    done
}

# Configures a build tree through a preset of CMakePresets.json, into the
# preset's own folder or into the folder given, and leaves the folder in
# $tree. CMake's output goes to the log named (by default into the tree),
# and its end is shown when it fails.
configure_preset() {
    _preset=$1
    _log=$(mktemp)
    need_tools cmake
    if ! cmake -S "$root" --preset "$_preset" ${2:+-B "$2"} >"$_log" 2>&1; then
        tail -n 30 "$_log" >&2
        [ -z "${3:-}" ] || mv "$_log" "$3"
        rm -f "$_log"
        fail "the $_preset preset did not configure${2:+ $2}"
    fi
    tree=$(sed -n 's/^-- Build files have been written to: //p' "$_log" | tail -n 1)
    [ -n "$tree" ] || { cat "$_log" >&2; rm -f "$_log"; fail "cmake did not say where the $_preset preset built"; }
    if [ -n "${3:-}" ]; then mv "$_log" "$3"; else mv "$_log" "$tree/configure.log"; fi
}

# The project's version, as CMakeLists.txt gives it: the release folders and
# zips are named after it.
project_version() {
    _version=$(sed -n 's/^project(zorvants VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    [ -n "$_version" ] || fail "no project version in CMakeLists.txt"
    echo "$_version"
}

# Sets test=yes when --test is the option given, test=no with none: the
# build scripts that can check what they build take this one option.
take_test_option() {
    test=no
    for _arg in "$@"; do
        case $_arg in
        --test) test=yes ;;
        *) fail "unknown option $_arg (--help lists them)" ;;
        esac
    done
}
