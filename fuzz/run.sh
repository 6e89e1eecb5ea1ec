#!/bin/sh
# Builds the datafile fuzzer with clang and runs it for a bounded time over a
# corpus seeded with the game's real datafiles and small ones of every object
# type, then replays the corpus under valgrind, which sees inside the
# library's own loader where the sanitizers cannot.
#
#   fuzz/run.sh [--seconds N] [--build-dir DIR] [--art-dir DIR] [--corpus DIR]
#               [--no-valgrind]
#
# --art-dir is a game build, with the datafiles its assets.list names
# (default: build); a given --corpus is kept and grows from run to run. Inputs
# that once failed, kept in fuzz/regressions, are run every time. Exit status
# 0 when no input crashed, leaked, tripped a sanitizer or made valgrind
# complain.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
build="$source_dir/build-fuzz"
art="$source_dir/build"
corpus=
valgrind=yes
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --art-dir) art=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --no-valgrind) valgrind=no; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

# The build lists the datafiles it writes.
if [ ! -f "$art/assets.list" ]; then
    echo "fuzz: no $art/assets.list: build the game there first" >&2
    exit 1
fi
datafiles=$(cat "$art/assets.list")
for f in $datafiles; do
    if [ ! -f "$art/$f" ]; then
        echo "fuzz: no $art/$f to seed the corpus with" >&2
        exit 1
    fi
done

cmake -S "$source_dir/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
seeds="$work/seeds"
mkdir -p "$seeds" "$work/artifacts"
if [ -z "$corpus" ]; then
    corpus="$work/corpus"
fi
mkdir -p "$corpus"
"$build/replay_datafiles" --write-seeds "$seeds" >/dev/null
for f in $datafiles; do
    cp "$art/$f" "$seeds/"
done

log="$work/fuzz.log"
status=0
"$build/fuzz_datafile" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$source_dir/fuzz/datafile.dict" \
    -artifact_prefix="$work/artifacts/" "$corpus" "$seeds" "$source_dir/fuzz/regressions" \
    >"$log" 2>&1 || status=$?
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
echo "fuzz: $seconds s, corpus of $(ls "$corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
    echo "fuzz: the fuzzer stopped with status $status" >&2
    grep -E 'ERROR|fuzz_datafile:|SUMMARY|runtime error|^    #' "$log" | head -40 >&2 || true
    for a in "$work"/artifacts/*; do
        [ -f "$a" ] && echo "fuzz: crashing input (base64): $(base64 -w0 "$a" | head -c 4000)" >&2
    done
    exit 1
fi

if [ "$valgrind" = yes ]; then
    if ! command -v valgrind >/dev/null; then
        echo "fuzz: valgrind is missing" >&2
        exit 1
    fi
    if ! valgrind -q --error-exitcode=3 --leak-check=no \
        "$build/replay_datafiles" "$corpus" "$seeds" "$source_dir/fuzz/regressions" \
        >"$work/replay.log" 2>&1; then
        echo "fuzz: valgrind found errors replaying the corpus" >&2
        head -60 "$work/replay.log" >&2
        exit 1
    fi
    echo "fuzz: $(tail -n 1 "$work/replay.log") under valgrind, no errors"
fi
