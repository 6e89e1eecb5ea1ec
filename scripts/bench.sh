#!/bin/sh
# Builds the benchmarks (the bench preset: Release, -O2, no sanitizers) into
# build-bench/, runs them once with the repetitions of all of them
# interleaved at random, and prints each figure as a ratio to the
# memory-copy floor measured in the same run, beside its target. Then, under
# a private Xvfb: the frames per second drawn and shown in a real window, and
# the game's share of one processor over 10 s at the menu and in a round
# between the computers (target at most 10 % each). Between the two, what a
# rollback of an online round costs (zorvants_rollback_cost; target: an
# 8-tick rollback within 1 % of a frame, a saved state within 4 KB).
#
#   scripts/bench.sh [benchmark option]...
#
# Options go to the Google Benchmark program, for instance
#   --benchmark_filter=frame    only the benchmarks whose names match (keep
#                               floor_memcpy in it for the ratios)
#   --benchmark_repetitions=9   more repetitions than the 5 used
# (all of them: build-bench/zorvants_bench --help once it is built).
#
# ZORVANTS_BENCH_BUILD names another folder to build in, ZORVANTS_JOBS how
# many compilers, ZORVANTS_NO_INSTALL=1 installs nothing. The input lag of
# the real game is measured by scripts/latency.sh.
set -eu
. "$(dirname "$0")/lib/common.sh"
. "$root/scripts/lib/xvfb.sh"

install_needs bench
configure_preset bench "${ZORVANTS_BENCH_BUILD:-}"
cmake --build "$tree" -j "$jobs" --target zorvants_bench zorvants_rollback_cost zorvants-runner \
    zorvants_art zorvants
# The X client that drives the real game is built where the X libraries are.
if cmake --build "$tree" --target help | grep zorvants_input_lag >/dev/null; then
    cmake --build "$tree" --target zorvants_input_lag
fi

cd "$tree"
./zorvants_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out=bench.csv --benchmark_out_format=csv "$@"

# The least CPU time of each benchmark's repetitions: on a shared machine the
# time a benchmark waits for a processor is not its own cost, and whatever
# else runs only ever adds to it.
awk -F, '
function strip(s) { gsub(/"/, "", s); return s }
function us(t, unit) {
    if (unit == "ns") return t / 1000
    if (unit == "ms") return t * 1000
    if (unit == "s") return t * 1000000
    return t
}
# The file starts with the context of the run; the table starts at its header.
/^name,/ {
    for (i = 1; i <= NF; i++) column[strip($i)] = i
    next
}
!("cpu_time" in column) { next }
{
    name = strip($1)
    if (name ~ /_max$/) { sub(/_max$/, "", name); best_rate[name] = $column["items_per_second"]; next }
    if (name !~ /_min$/) next
    sub(/_min$/, "", name)
    time[name] = us($column["cpu_time"], strip($column["time_unit"]))
}
function show(label, name, target,    r) {
    if (!(name in time)) return
    r = time[name] / floor
    printf "%-48s %10.1f us %7.1fx floor", label, time[name], r
    if (target > 0) printf "   target <= %dx: %s", target, (r <= target ? "met" : "MISSED")
    printf "\n"
}
END {
    if (!("BM_floor_memcpy" in time)) { print "no floor in this run: run without a filter"; exit }
    floor = time["BM_floor_memcpy"]
    print ""
    print "Ratios to the floor, least CPU time of the repetitions in this one run:"
    printf "%-48s %10.2f us\n", "floor: memcpy of a frame, 387,200 bytes", floor
    show("frame, idle fighters", "BM_frame_idle", 5)
    show("frame, with a burst", "BM_frame_burst", 5)
    show("frame, aura on both fighters", "BM_frame_aura_both", 10)
    if ("BM_frame_aura_both_first_turns" in time) {
        t = time["BM_frame_aura_both_first_turns"] / 128
        printf "%-48s %10.1f us %7.1fx floor\n", "frame, aura on both, first showing of each turn", t, t / floor
    }
    show("frame the long way, idle fighters", "BM_frame_literal_idle", 0)
    show("frame the long way, with a burst", "BM_frame_literal_burst", 0)
    show("frame the long way, aura on both", "BM_frame_literal_aura_both", 0)
    if ("BM_logic_tick" in time)
        printf "%-48s %10.3f us\n", "logic tick, two computer fighters", time["BM_logic_tick"]
    if ("BM_headless_round" in time) {
        t = time["BM_headless_round"]
        x = best_rate["BM_headless_round"] / 60
        printf "%-48s %10.2f ms %7.0fx real time   target >= 10000x: %s\n", \
            "headless round, logic only", t / 1000, x, (x >= 10000 ? "met" : "MISSED")
    }
    if ("BM_init_power_and_datafiles" in time) {
        t = time["BM_init_power_and_datafiles"] / 1000
        printf "%-48s %10.2f ms   target <= 2.5 ms: %s\n", "init_power + loading both character datafiles", \
            t, (t <= 2.5 ? "met" : "MISSED")
    }
    if ("BM_init_power" in time)
        printf "%-48s %10.2f ms\n", "  of which init_power", time["BM_init_power"] / 1000
    if ("BM_load_both_datafiles" in time)
        printf "%-48s %10.2f ms\n", "  of which the two datafiles", time["BM_load_both_datafiles"] / 1000
    if ("BM_floor_load_datafile" in time)
        printf "%-48s %10.2f ms\n", "  floor: plain load_datafile of the two", \
            time["BM_floor_load_datafile"] / 1000
    if ("BM_prepare_round_pictures" in time)
        printf "%-48s %10.2f ms\n", "pictures made once per round", time["BM_prepare_round_pictures"] / 1000
    if ("BM_fill_buffer" in time)
        printf "%-48s %10.2f us\n", "fill_buffer, one sound buffer", time["BM_fill_buffer"]
}' bench.csv

# What a rollback costs: saving, loading and the deepest rollback.
echo
./zorvants_rollback_cost

# Frames drawn and shown in a real 640x480 window: a round between the
# computers, one frame per tick, cut after 20 seconds of play.
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "window: Xvfb not found, no window figure"
    exit 0
fi
start_private_xvfb
make_work_dir
echo "1200 esc" >"$work/window-keys.txt"
echo
./zorvants-runner --window --keys "$work/window-keys.txt" | grep '^window:'

# The real game, started as a player starts it: its share of a processor from
# /proc while it waits at the menu and while the computer plays itself.
echo
if [ -x ./zorvants_input_lag ]; then
    ./zorvants_input_lag --game ./zorvants --cpu 10
else
    echo "processor share: zorvants_input_lag not built (libx11-dev, libxtst-dev, libxdamage-dev)"
fi
