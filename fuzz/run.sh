#!/bin/sh
# Builds the fuzzers with clang and runs each for a bounded time. The
# datafile fuzzer runs over a corpus seeded with the game's real datafiles
# and small ones of every object type, then its corpus is replayed under
# valgrind, which sees inside the library's own loader where the sanitizers
# cannot. The packet fuzzer feeds the online packets' reader and a rollback
# session whatever bytes could come from the other machine, from a corpus
# seeded with good packets of every kind. The replay fuzzer feeds the replay
# reader whatever an unpacked replay file or link could hold.
#
#   fuzz/run.sh [--seconds N] [--fuzzer all|datafile|packet|replay] [--build-dir DIR]
#               [--art-dir DIR] [--corpus DIR] [--no-valgrind]
#
# --art-dir is a game build, with the datafiles its assets.list names
# (default: build/, the play preset's tree); --build-dir is where the fuzz
# preset builds (default: build-fuzz/); a given --corpus is kept and grows
# from run to run. Inputs that once failed, kept in fuzz/regressions (and the
# packet fuzzer's in fuzz/packet-regressions), are run every time. --fuzzer
# runs one of them (all by default), each for --seconds; the packet fuzzer
# keeps its corpus in packets/ of --corpus, the replay fuzzer in replays/.
# Exit status 0 when no input crashed, leaked, tripped a sanitizer or made
# valgrind complain. ZORVANTS_JOBS sets how many
# compilers, ZORVANTS_NO_INSTALL=1 installs nothing.
set -eu
script_name=fuzz
. "$(dirname "$0")/../scripts/lib/common.sh"
seconds=60
build=
art="$root/build"
corpus=
valgrind=yes
fuzzer=all
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --fuzzer) fuzzer=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --art-dir) art=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --no-valgrind) valgrind=no; shift ;;
    *) fail "unknown option $1 (--help lists them)" ;;
    esac
done

case $fuzzer in
all|datafile|packet|replay) ;;
*) fail "--fuzzer is all, datafile, packet or replay" ;;
esac

# The build lists the datafiles it writes.
if [ "$fuzzer" = all ] || [ "$fuzzer" = datafile ]; then
    [ -f "$art/assets.list" ] || fail "no $art/assets.list: build the game there first"
    datafiles=$(cat "$art/assets.list")
    for f in $datafiles; do
        [ -f "$art/$f" ] || fail "no $art/$f to seed the corpus with"
    done
fi

install_needs fuzz
configure_preset fuzz "$build"
cmake --build "$tree" -j "$jobs" >/dev/null
build="$tree/fuzz"
make_work_dir

# Runs fuzzer $1 for the seconds over the folders after it; on a failure,
# says what failed and shows the inputs that did it.
run_fuzzer() {
    name=$1
    shift
    log="$work/$name.log"
    mkdir -p "$work/artifacts-$name"
    status=0
    "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts-$name/" "$@" \
        >"$log" 2>&1 || status=$?
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "$script_name: $name stopped with status $status" >&2
        grep -E 'ERROR|fuzz_|SUMMARY|runtime error|^    #' "$log" | head -40 >&2 || true
        for a in "$work/artifacts-$name"/*; do
            [ -f "$a" ] && echo "$script_name: crashing input (base64): $(base64 -w0 "$a" | head -c 4000)" >&2
        done
        fail "$name found a failing input"
    fi
}

if [ "$fuzzer" = all ] || [ "$fuzzer" = replay ]; then
    replay_seeds="$work/replay-seeds"
    replay_corpus=${corpus:+$corpus/replays}
    replay_corpus=${replay_corpus:-$work/replay-corpus}
    mkdir -p "$replay_seeds" "$replay_corpus"
    "$build/write_replay_seeds" "$replay_seeds" >/dev/null
    run_fuzzer fuzz_replay "$replay_corpus" "$replay_seeds"
    say "replays: $seconds s, corpus of $(ls "$replay_corpus" | wc -l) inputs"
fi
[ "$fuzzer" != replay ] || exit 0

if [ "$fuzzer" != datafile ]; then
    packet_seeds="$work/packet-seeds"
    packet_corpus=${corpus:+$corpus/packets}
    packet_corpus=${packet_corpus:-$work/packet-corpus}
    mkdir -p "$packet_seeds" "$packet_corpus"
    "$build/write_packet_seeds" "$packet_seeds" >/dev/null
    run_fuzzer fuzz_packet "$packet_corpus" "$packet_seeds" "$root/fuzz/packet-regressions"
    say "packets: $seconds s, corpus of $(ls "$packet_corpus" | wc -l) inputs"
fi
[ "$fuzzer" != packet ] || exit 0

seeds="$work/seeds"
mkdir -p "$seeds"
if [ -z "$corpus" ]; then
    corpus="$work/corpus"
fi
mkdir -p "$corpus"
"$build/replay_datafiles" --write-seeds "$seeds" >/dev/null
for f in $datafiles; do
    cp "$art/$f" "$seeds/"
done

run_fuzzer fuzz_datafile -dict="$root/fuzz/datafile.dict" "$corpus" "$seeds" "$root/fuzz/regressions"
say "datafiles: $seconds s, corpus of $(ls "$corpus" | wc -l) inputs"

if [ "$valgrind" = yes ]; then
    need_tools valgrind
    if ! valgrind -q --error-exitcode=3 --leak-check=no \
        "$build/replay_datafiles" "$corpus" "$seeds" "$root/fuzz/regressions" \
        >"$work/replay.log" 2>&1; then
        head -60 "$work/replay.log" >&2
        fail "valgrind found errors replaying the corpus"
    fi
    say "$(tail -n 1 "$work/replay.log") under valgrind, no errors"
fi
