#!/bin/sh
# Long play of the game, with no crash, hang or sanitizer report allowed:
#   1. headless computer-against-computer rounds (the match runner), every
#      frame drawn, built with AddressSanitizer and UBSan;
#   2. consecutive real matches in the window, started with real key events,
#      the game's resident memory read at the menu after each; measured on a
#      build without sanitizers, whose memory is the game's own (the
#      sanitizers keep freed memory back on purpose);
#   3. random keys from both key sets and the menu, on the sanitizer build;
#   4. online matches between two machines simulated in the runner, over
#      links drawn at random (round trip, jitter, loss, duplicates,
#      reordering, pauses), with random keys, on the sanitizer build: no
#      desync, and each match's settled ticks those of its local replay.
#
# The four run at once.
#
#   scripts/soak.sh           short form (CI): 50 rounds, 6 matches cut to
#                             5 s, 45 s of keys, 10 online matches; a minute
#                             or two
#   scripts/soak.sh --full    1,000 rounds, 50 whole matches, 10 minutes of
#                             keys, 1,000 online matches; under an hour
#
#   --seed N      the seed of the online matches (by default one drawn for
#                 the run, and printed, so that a failing run can be played
#                 again)
#
#   --build DIR   a sanitizer build to use as it is (the test tree, when
#                 ctest runs the short form); by default the soak preset's,
#                 configured and built here in build-hard/
#   --plain DIR   the build without sanitizers (default: the soak-plain
#                 preset's, build-hard-plain/), configured and built here
#
# Each game runs on an X server of its own (Xvfb). Prints the figures.
# ZORVANTS_JOBS sets how many compilers, ZORVANTS_NO_INSTALL=1 installs
# nothing.
set -eu
. "$(dirname "$0")/lib/common.sh"
build=
plain=
full=no
seed=$(od -An -N3 -tu4 /dev/urandom | tr -d ' ')
while [ $# -gt 0 ]; do
    case $1 in
    --full) full=yes; shift ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --plain) plain=$2; shift 2 ;;
    *) fail "unknown option $1 (--help lists them)" ;;
    esac
done

install_needs test

if [ "$full" = yes ]; then
    rounds=1000 matches=50 match_seconds=0 key_seconds=600 online=1000
else
    rounds=50 matches=6 match_seconds=5 key_seconds=45 online=10
fi

# A build given is someone else's tree: built in, never configured.
if [ -z "$build" ]; then
    configure_preset soak
    build=$tree
fi
cmake --build "$build" -j "$jobs" --target zorvants zorvants-runner soak_game zorvants_art >/dev/null
configure_preset soak-plain "$plain"
plain=$tree
cmake --build "$plain" -j "$jobs" --target zorvants >/dev/null

make_work_dir

sanitizer_report() {
    grep -E 'AddressSanitizer|LeakSanitizer|runtime error:' "$1" >/dev/null
}

# The three parts run at once, each game on an X server of its own: the
# rounds keep a core busy, the games in their windows mostly sleep between
# passes. Each part writes its report to a file; they are shown in order.

# 1. Headless rounds under the sanitizers, reading the art from the build.
# Every frame is drawn; an interval longer than any round keeps none of them.
play_rounds() {
    say "$rounds headless computer-against-computer rounds, every frame drawn (ASan, UBSan)"
    start=$(date +%s)
    mkdir "$work/frames"
    if ! (cd "$build" && ./zorvants-runner --mode cpu-cpu --rounds "$rounds" \
        --frames "$work/frames" --every 1000000) \
        >"$work/rounds.out" 2>"$work/rounds.err"; then
        say "the runner failed"
        head -40 "$work/rounds.err"
        return 1
    fi
    if sanitizer_report "$work/rounds.err"; then
        say "sanitizer report from the runner"
        head -40 "$work/rounds.err"
        return 1
    fi
    played=$(grep -c '^round ' "$work/rounds.out" || true)
    if [ "$played" -ne "$rounds" ]; then
        say "$played rounds of $rounds reported"
        return 1
    fi
    say "$played rounds in $(($(date +%s) - start)) s, no sanitizer report"
}

# One test of soak_game, its settings given as NAME=VALUE after the first
# four arguments: shows the figures its log holds, or its failure.
run_soak_game() {
    what=$1 filter=$2 log=$3 figures=$4
    shift 4
    if ! env "$@" "$build/tests/hardening/soak_game" --gtest_filter="Soak.$filter" >"$log" 2>&1; then
        grep -vE 'Missing charsets|^ALSA' "$log" | tail -40
        say "$what failed"
        return 1
    fi
    grep -E "$figures" "$log"
}

# 2. Consecutive matches in the window, memory from the build without
# sanitizers.
play_matches() {
    say "$matches consecutive matches in the window"
    run_soak_game "the matches" ConsecutiveMatchesKeepMemoryFlat "$work/matches.log" \
        '^aura: |^match |^resident memory|^hang checks' ZORVANTS_E2E_GAME="$plain/zorvants" \
        ZORVANTS_SOAK_MATCHES="$matches" ZORVANTS_SOAK_MATCH_SECONDS="$match_seconds"
}

# 3. Random keys on the sanitizer build.
press_keys() {
    say "$key_seconds s of random keys from both key sets and the menu (ASan, UBSan)"
    run_soak_game "the random keys" RandomKeysFromBothSetsAndTheMenu "$work/keys.log" \
        '^random keys|^hang checks' ZORVANTS_SOAK_KEY_SECONDS="$key_seconds"
}

# 4. Online matches over random links, under the sanitizers. The runner's
# exit status says whether every match settled its replay's ticks on both
# machines.
play_online() {
    say "$online online matches over random links, seed $seed (ASan, UBSan)"
    start=$(date +%s)
    status=0
    (cd "$build" && ./zorvants-runner --online-sim random --seed "$seed" --rounds "$online") \
        >"$work/online.out" 2>"$work/online.err" || status=$?
    if sanitizer_report "$work/online.err"; then
        say "sanitizer report from the runner"
        head -40 "$work/online.err"
        return 1
    fi
    if [ "$status" -ne 0 ] || ! grep -qx 'desyncs 0' "$work/online.out"; then
        grep -E 'machine|desyncs' "$work/online.out" | head -20
        head -5 "$work/online.err"
        say "online matches did not all end alike (status $status); --seed $seed plays them again"
        return 1
    fi
    played=$(grep -c ', replay trace ' "$work/online.out" || true)
    say "$played matches in $(($(date +%s) - start)) s, $(tail -n 2 "$work/online.out" | tr '\n' ' ')"
}

play_rounds >"$work/part1" 2>&1 &
rounds_pid=$!
play_matches >"$work/part2" 2>&1 &
matches_pid=$!
press_keys >"$work/part3" 2>&1 &
keys_pid=$!
play_online >"$work/part4" 2>&1 &
online_pid=$!
failed=0
for part in 1 2 3 4; do
    case $part in
    1) pid=$rounds_pid ;;
    2) pid=$matches_pid ;;
    3) pid=$keys_pid ;;
    4) pid=$online_pid ;;
    esac
    if wait "$pid"; then
        cat "$work/part$part"
    else
        cat "$work/part$part" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
say "no crash, hang or sanitizer report"
