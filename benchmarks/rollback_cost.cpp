// rollback_cost.cpp - what rolling a round back costs: saving a round's
// state, loading one, naming one by its checksum, one tick from records, and
// the deepest rollback a session makes (a state loaded, then eight ticks run
// again, each saved), over the states of a whole "2 Players" round with
// random keys, as a share of a 60 Hz frame. A timed program rather than a
// Google Benchmark one, so that the same source runs natively and under
// node in the web build. Run it beside the datafiles.
//
//   zorvants_rollback_cost [--repetitions N]
//
// Each figure is the least of N repetitions (5): on a shared machine other
// work only ever adds time.
#include "match.h"
#include "online/session.h"
#include "online_sim.h"
#include "platform/platform.h"
#include "round.h"
#include "startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double FRAME_US = 1e6 / 60;
// The targets: an 8-tick rollback within 1 % of a frame, a state within 4 KB.
constexpr double ROLLBACK_TARGET_US = FRAME_US / 100;
constexpr std::size_t STATE_TARGET_BYTES = 4096;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "zorvants_rollback_cost: %s (run it beside the datafiles)\n", what);
    std::exit(1);
}

double now_us()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// The least, over the repetitions, of the mean time of `work` done `count`
// times.
template <class Work> double least_mean_us(int repetitions, int count, Work work)
{
    double best = 1e30;
    for (int r = 0; r < repetitions; r++) {
        const double start = now_us();
        for (int i = 0; i < count; i++)
            work(i);
        best = std::min(best, (now_us() - start) / count);
    }
    return best;
}

void report(const char *what, double us)
{
    std::printf("%-34s %9.3f us  %7.4f %% of a frame\n", what, us, 100 * us / FRAME_US);
}

} // namespace

int main(int argc, char **argv)
{
    int repetitions = 5;
    if (argc == 3 && std::strcmp(argv[1], "--repetitions") == 0)
        repetitions = std::max(1, std::atoi(argv[2]));
    else if (argc != 1)
        fail("usage: zorvants_rollback_cost [--repetitions N]");
    keep_freed_memory();
    if (!start_headless_library())
        fail("cannot start Allegro");
    if (!set_up_online_match())
        fail("cannot load vexia.dat and quillane.dat");

    // A whole round from random keys, every tick's state kept.
    const std::vector<std::uint16_t> first = make_random_keys(4, 4000);
    const std::vector<std::uint16_t> second = make_random_keys(5, 4000);
    std::vector<INPUT_RECORD> records(4000);
    for (std::size_t t = 0; t < records.size(); t++)
        records[t].held = {first[t], second[t]};
    ROUND round;
    if (!start_round(&round, &vexia, &quillane, ROUND_ONLINE, round_unseen))
        fail("cannot start a round");
    std::vector<ROUND_STATE> states(1);
    save_round(&round, &states[0]);
    while (round_goes_on(&round)) {
        run_round_tick(&round, records[round.ticks], 1);
        states.emplace_back();
        save_round(&round, &states.back());
    }
    const int ticks = static_cast<int>(states.size()) - 1;
    std::printf("a round of %d ticks, random keys; least of %d repetitions\n", ticks, repetitions);
    std::printf("%-34s %9zu bytes (target <= %zu: %s)\n", "saved state", sizeof(ROUND_STATE),
                STATE_TARGET_BYTES, sizeof(ROUND_STATE) <= STATE_TARGET_BYTES ? "met" : "MISSED");

    ROUND_STATE scratch;
    report("save", least_mean_us(repetitions, ticks, [&](int t) {
               load_round(&round, states[t]);
               save_round(&round, &scratch);
           }) - least_mean_us(repetitions, ticks, [&](int t) { load_round(&round, states[t]); }));
    report("load", least_mean_us(repetitions, ticks, [&](int t) { load_round(&round, states[t]); }));
    std::uint64_t sums = 0;
    report("checksum", least_mean_us(repetitions, ticks,
                                     [&](int t) { sums += checksum_round_state(states[t]); }));
    report("tick from a record", least_mean_us(repetitions, ticks - 1, [&](int t) {
               load_round(&round, states[t]);
               run_round_tick(&round, records[t], 0);
           }) - least_mean_us(repetitions, ticks - 1, [&](int t) { load_round(&round, states[t]); }));

    // The deepest rollback: back MAX_ROLLBACK ticks, each tick since run
    // again silent and saved, as a session does it; each one timed alone,
    // the least of the repetitions kept for each.
    std::vector<ROUND_STATE> slots(MAX_ROLLBACK);
    std::vector<double> rollbacks(ticks + 1 - MAX_ROLLBACK, 1e30);
    for (int r = 0; r < repetitions; r++)
        for (int t = MAX_ROLLBACK; t <= ticks; t++) {
            const double start = now_us();
            load_round(&round, states[t - MAX_ROLLBACK]);
            for (int k = 0; k < MAX_ROLLBACK; k++) {
                run_round_tick(&round, records[t - MAX_ROLLBACK + k], 0);
                save_round(&round, &slots[k]);
            }
            const double us = now_us() - start;
            double &best = rollbacks[t - MAX_ROLLBACK];
            best = std::min(best, us);
        }
    double mean = 0;
    for (double us : rollbacks)
        mean += us;
    mean /= static_cast<double>(rollbacks.size());
    std::sort(rollbacks.begin(), rollbacks.end());
    const double p99 = rollbacks[rollbacks.size() * 99 / 100];
    report("8-tick rollback, mean", mean);
    report("8-tick rollback, 99th percentile", p99);
    report("8-tick rollback, slowest", rollbacks.back());
    std::printf("8-tick rollback target <= %.0f us (1 %% of a frame): %s at the 99th percentile\n",
                ROLLBACK_TARGET_US, p99 <= ROLLBACK_TARGET_US ? "met" : "MISSED");
    // The checksums are used, so that their work is not optimised away.
    std::printf("(checksum of the checksums %016llx)\n", static_cast<unsigned long long>(sums));
    end_round(&round);
    end_match();
    return 0;
}
